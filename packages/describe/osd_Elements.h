// The element classes of a package description below its root: one per
// element kind, each built from the validating parser's element of that
// kind (osd_ElementM.h) and read-only afterwards. The root SOFTPKG is
// osd_DocumentC (osd_DocumentC.h).
//
// Where each kind stands and what it reads:
//   IMPLEMENTATION (under SOFTPKG): value children DISKSIZE, MEMSIZE
//     (their VALUE as numbers), IMPLTYPE, VM (VALUE), BANNER,
//     BANNERHYPERLINK (HREF), the digest "Tessvale:Digest", DIGEST or
//     "WENDMOOR::DIGEST" (VALUE, when ALGORITHM is "MD5"); object children
//     DEPENDENCY, LANGUAGE, LOCALE, ARCHITECTURE, OS, PROCESSOR, CODEBASE,
//     symbol, callout, prerequisite.
//   DEPENDENCY (SOFTPKG, IMPLEMENTATION): ACTION (default "Assert"), TYPE,
//     PKGNAME; children SOFTPKG (a nested description), CODEBASE, symbol,
//     OS, ARCHITECTURE, LANGUAGE.
//   user domain "Tessvale:UserDomain", USERDOMAIN, "WENDMOOR::USERDOMAIN"
//     (SOFTPKG): DEFAULT, INHERIT, USERSELECT.
//   symbol "Tessvale:Symbol", SYMBOL, "WENDMOOR::SYMBOL", and ENVSYMBOL
//     under OS: NAME, VALUE, MODE.
//   property "Tessvale:Property", "WENDMOOR::PROPERTY" (SOFTPKG): NAME; the
//     element's own text is the value.
//   LANGUAGE, ARCHITECTURE, PROCESSOR, LOCALE, OSVERSION: VALUE; OS: VALUE
//     and the children OSVERSION, ENVSYMBOL.
//   CODEBASE: FILENAME, HREF, SIZE (number).
//   prerequisite "WENDMOOR::PREREQ", "Tessvale:Prereq" (IMPLEMENTATION):
//     TYPE, NAME, VERSION, PRODUCTCODE, CLASS, PROPERTY, MATCH; children
//     hardware value "WENDMOOR::HARDWAREVALUE", "Tessvale:HardwareValue"
//     (VALUE, MATCH).
//   callout "Tessvale:Callout", CALLOUT, "WENDMOOR::CALLOUT"
//     (IMPLEMENTATION): CLSID, CLASS, MANDATORY, TYPE and every attribute
//     in two lists; CODEBASE children with their HREFs.
// Flags (INHERIT, USERSELECT, MANDATORY) are true for "true" ignoring case
// and record that the attribute was there.
#pragma once

#include <cstdint>
#include <vector>

#include "packages/describe/osd_ElementM.h"
#include "packages/describe/osd_Interfaces.h"

class osd_ImplementationC final : public osd_ElementM<osd_ImplementationI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_ImplementationC(Element* element) { Build(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetDiskSize(int32_t* out) const override { return osd::GiveNumber(diskSize_, out); }
  bool GetMemSize(int32_t* out) const override { return osd::GiveNumber(memSize_, out); }
  bool GetImplType(const char** out) const override { return osd::Give(implType_, out); }
  bool GetVm(const char** out) const override { return osd::Give(vm_, out); }
  bool GetBanner(const char** out) const override { return osd::Give(banner_, out); }
  bool GetBannerHyperlink(const char** out) const override {
    return osd::Give(bannerHyperlink_, out);
  }
  bool GetDigest(const char** out) const override { return osd::Give(digest_, out); }
  bool HasDependency() const override;

 private:
  bool ReadValueChild(const char* tag, Element* child) override;
  bool AcceptsChild(const char* tag) const override;
  osd_BaseI* CreateChild(const char* tag, Element* child) override;

  int32_t diskSize_ = -1;
  int32_t memSize_ = -1;
  osd_TextT implType_;
  osd_TextT vm_;
  osd_TextT banner_;
  osd_TextT bannerHyperlink_;
  osd_TextT digest_;
};

class osd_DependencyC final : public osd_ElementM<osd_DependencyI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_DependencyC(Element* element);

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetAction(const char** out) const override { return osd::Give(action_, out); }
  bool GetType(const char** out) const override { return osd::Give(type_, out); }
  bool GetPkgName(const char** out) const override { return osd::Give(pkgName_, out); }
  bool HasPlatformConditions() const override;

 private:
  bool AcceptsChild(const char* tag) const override;
  osd_BaseI* CreateChild(const char* tag, Element* child) override;
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT action_;
  osd_TextT type_;
  osd_TextT pkgName_;
};

class osd_UserDomainC final : public osd_ElementM<osd_UserDomainI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_UserDomainC(Element* element) { ReadAttributes(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetDefault(const char** out) const override { return osd::Give(default_, out); }
  bool GetInherit(bool* flag) const override;
  bool GetUserSelect(bool* flag) const override;

 private:
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT default_;
  osd_TextT inherit_;
  osd_TextT userSelect_;
};

class osd_SymbolC final : public osd_ElementM<osd_SymbolI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_SymbolC(Element* element) { ReadAttributes(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetName(const char** out) const override { return osd::Give(name_, out); }
  bool GetValue(const char** out) const override { return osd::Give(value_, out); }
  bool GetMode(const char** out) const override { return osd::Give(mode_, out); }

 private:
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT name_;
  osd_TextT value_;
  osd_TextT mode_;
};

class osd_PropertyC final : public osd_ElementM<osd_PropertyI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_PropertyC(Element* element);

  const void* GetTypeId() const override { return &kTypeId; }
  StringC GetName() const override { return name_; }
  StringC GetValue() const override { return value_; }

 private:
  void ReadAttribute(const char* name, const char* value) override;

  StringC name_;
  StringC value_;
};

// LANGUAGE, ARCHITECTURE, PROCESSOR, LOCALE and OSVERSION: a VALUE, and a
// type id of each kind's own.
template <int KindT>
class osd_ValueElementM final : public osd_ElementM<osd_LanguageI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_ValueElementM(Element* element) { ReadAttributes(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetValue(const char** out) const override { return osd::Give(value_, out); }

 private:
  void ReadAttribute(const char* name, const char* value) override {
    if (osd::SameName(name, "VALUE")) value_ = value;
  }

  osd_TextT value_;
};
using osd_LanguageC = osd_ValueElementM<0>;
using osd_ArchitectureC = osd_ValueElementM<1>;
using osd_ProcessorC = osd_ValueElementM<2>;
using osd_LocaleC = osd_ValueElementM<3>;
using osd_OsVersionC = osd_ValueElementM<4>;

class osd_OsC final : public osd_ElementM<osd_OsI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_OsC(Element* element) { Build(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetValue(const char** out) const override { return osd::Give(value_, out); }

 private:
  bool AcceptsChild(const char* tag) const override;
  osd_BaseI* CreateChild(const char* tag, Element* child) override;
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT value_;
};

class osd_CodeBaseC final : public osd_ElementM<osd_CodeBaseI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_CodeBaseC(Element* element) { ReadAttributes(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetFilename(const char** out) const override { return osd::Give(filename_, out); }
  bool GetHref(const char** out) const override { return osd::Give(href_, out); }
  bool GetSize(int32_t* out) const override { return osd::GiveNumber(size_, out); }

 private:
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT filename_;
  osd_TextT href_;
  int32_t size_ = -1;
};

class osd_HardwareValueC final : public osd_ElementM<osd_HardwareValueI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_HardwareValueC(Element* element) { ReadAttributes(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetValue(const char** out) const override { return osd::Give(value_, out); }
  bool GetMatch(const char** out) const override { return osd::Give(match_, out); }

 private:
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT value_;
  osd_TextT match_;
};

class osd_PrerequisiteC final : public osd_ElementM<osd_PrerequisiteI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_PrerequisiteC(Element* element) { Build(element); }

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetType(const char** out) const override { return osd::Give(type_, out); }
  bool GetSoftware(const char** name, const char** version, const char** match,
                   const char** productCode) const override;
  bool GetHardware(const char** className, const char** property) const override;

 private:
  bool AcceptsChild(const char* tag) const override;
  osd_BaseI* CreateChild(const char* tag, Element* child) override;
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT type_;
  osd_TextT name_;
  osd_TextT version_;
  osd_TextT productCode_;
  osd_TextT class_;
  osd_TextT property_;
  osd_TextT match_;
};

class osd_CalloutC final : public osd_ElementM<osd_CalloutI> {
 public:
  static constexpr char kTypeId = 0;
  explicit osd_CalloutC(Element* element);

  const void* GetTypeId() const override { return &kTypeId; }
  // The dependency operations: an "Install" of the callout's TYPE.
  bool GetAction(const char** out) const override { return osd::Give(action_, out); }
  bool GetType(const char** out) const override { return osd::Give(type_, out); }
  bool GetPkgName(const char** out) const override { return osd::Give(osd_TextT(), out); }
  bool HasPlatformConditions() const override { return false; }
  bool GetClsid(const char** out) const override { return osd::Give(clsid_, out); }
  bool GetClass(const char** out) const override { return osd::Give(class_, out); }
  bool GetMandatory(bool* flag) const override;
  int32_t GetCodebaseCount() const override { return children_.GetCount(); }
  const char* GetCodebaseHref(int32_t index) const override;
  const StringArrayC& GetAttributeNames() const override { return names_; }
  const StringArrayC& GetAttributeValues() const override { return values_; }

 private:
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT action_;
  osd_TextT type_;
  osd_TextT clsid_;
  osd_TextT class_;
  osd_TextT mandatory_;
  StringArrayC names_;
  StringArrayC values_;
  std::vector<osd_TextT> hrefs_;
};
