// The interfaces of a package description in memory: one per element kind
// of the description (the root SOFTPKG, its implementations, dependencies,
// symbols, properties, platform conditions, code bases, prerequisites and
// callouts), each after the four operations of osd_BaseI.
//
// Getters follow one convention. A text getter stores the element's own
// text (null when absent; it stays owned by the element and lives as long
// as it) and answers whether the value is present. A number getter stores
// the number (0 when absent) and answers whether it is present. A flag
// getter stores the flag and answers whether the attribute was present.
// Texts are bytes in the system code page.
#pragma once

#include <cstdint>
#include <string>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "packages/describe/osd_BaseC.h"

// The root of a description (SOFTPKG), also nested in a DEPENDENCY.
class osd_DocumentI : public osd_BaseI {
 public:
  virtual bool GetAbstract(const char** out) const = 0;
  virtual bool GetLicense(const char** out) const = 0;
  virtual bool GetTitle(const char** out) const = 0;
  virtual bool GetSplash(const char** out) const = 0;
  virtual bool GetName(const char** out) const = 0;
  virtual bool GetVersion(const char** out) const = 0;
  virtual bool GetType(const char** out) const = 0;
  virtual bool GetFormat(const char** out) const = 0;
  virtual bool GetHref(const char** out) const = 0;
  // A SELFUPDATE attribute, or the launcher's own package name.
  virtual bool IsSelfUpdate() const = 0;
  // A SELFPATCH attribute, whatever its value.
  virtual bool IsSelfPatch() const = 0;
  virtual bool GetNote(const char** out) const = 0;
  // Writes the file's raw text (see SetText) to path with CR LF line ends,
  // replacing the file whole. 0; 1 when path's directory does not exist;
  // 2 when the file cannot be created, written, flushed or renamed into
  // place (the old file stays); 3 when there is no raw text (nothing is
  // written).
  [[nodiscard]] virtual int32_t Save(const char* path) = 0;
  // Keeps the raw text of the file the description was read from (its line
  // ends as single line feeds).
  virtual void SetText(std::string text) = 0;
  // Keeps a copy of text (null: none).
  virtual void SetNote(const char* text) = 0;
};

class osd_PropertyI : public osd_BaseI {
 public:
  virtual StringC GetName() const = 0;
  virtual StringC GetValue() const = 0;
};

class osd_SymbolI : public osd_BaseI {
 public:
  virtual bool GetName(const char** out) const = 0;
  virtual bool GetValue(const char** out) const = 0;
  virtual bool GetMode(const char** out) const = 0;
};

class osd_UserDomainI : public osd_BaseI {
 public:
  virtual bool GetDefault(const char** out) const = 0;
  virtual bool GetInherit(bool* flag) const = 0;
  virtual bool GetUserSelect(bool* flag) const = 0;
};

class osd_DependencyI : public osd_BaseI {
 public:
  virtual bool GetAction(const char** out) const = 0;
  virtual bool GetType(const char** out) const = 0;
  virtual bool GetPkgName(const char** out) const = 0;
  // A child is an OS, LANGUAGE or ARCHITECTURE condition.
  virtual bool HasPlatformConditions() const = 0;
};

class osd_ImplementationI : public osd_BaseI {
 public:
  virtual bool GetDiskSize(int32_t* out) const = 0;
  virtual bool GetMemSize(int32_t* out) const = 0;
  virtual bool GetImplType(const char** out) const = 0;
  virtual bool GetVm(const char** out) const = 0;
  virtual bool GetBanner(const char** out) const = 0;
  virtual bool GetBannerHyperlink(const char** out) const = 0;
  // The expected MD5 digest of the package's file (an MD5 DIGEST child).
  virtual bool GetDigest(const char** out) const = 0;
  // A child is a DEPENDENCY.
  virtual bool HasDependency() const = 0;
};

// The one operation of the platform conditions LANGUAGE, ARCHITECTURE, OS,
// PROCESSOR, LOCALE and OSVERSION: each kind shares it and tells itself
// apart by its type id.
class osd_LanguageI : public osd_BaseI {
 public:
  virtual bool GetValue(const char** out) const = 0;
};
using osd_ArchitectureI = osd_LanguageI;
using osd_OsI = osd_LanguageI;
using osd_ProcessorI = osd_LanguageI;
using osd_LocaleI = osd_LanguageI;
using osd_OsVersionI = osd_LanguageI;

class osd_CodeBaseI : public osd_BaseI {
 public:
  virtual bool GetFilename(const char** out) const = 0;
  virtual bool GetHref(const char** out) const = 0;
  virtual bool GetSize(int32_t* out) const = 0;
};

class osd_PrerequisiteI : public osd_BaseI {
 public:
  virtual bool GetType(const char** out) const = 0;
  // True only for TYPE "Software" (ignoring case); then each out (any may
  // be null) receives its value or null.
  virtual bool GetSoftware(const char** name, const char** version, const char** match,
                           const char** productCode) const = 0;
  // True only for TYPE "Hardware" (ignoring case).
  virtual bool GetHardware(const char** className, const char** property) const = 0;
};

class osd_HardwareValueI : public osd_BaseI {
 public:
  virtual bool GetValue(const char** out) const = 0;
  virtual bool GetMatch(const char** out) const = 0;
};

// A callout answers the dependency operations as an "Install" dependency
// of its own TYPE, without package name or platform conditions.
class osd_CalloutI : public osd_DependencyI {
 public:
  virtual bool GetClsid(const char** out) const = 0;
  virtual bool GetClass(const char** out) const = 0;
  virtual bool GetMandatory(bool* flag) const = 0;
  virtual int32_t GetCodebaseCount() const = 0;
  // The HREF of the CODEBASE child at index; null outside the children or
  // without HREF.
  virtual const char* GetCodebaseHref(int32_t index) const = 0;
  // Every attribute's name and value, in the order the parser gave them.
  virtual const StringArrayC& GetAttributeNames() const = 0;
  virtual const StringArrayC& GetAttributeValues() const = 0;
};
