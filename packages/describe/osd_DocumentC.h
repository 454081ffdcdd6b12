// The root of a package description (SOFTPKG) in memory: its attributes,
// its value children and its object children (osd_Elements.h), the raw
// text of the file it was read from, and a note a caller may attach.
//
// SOFTPKG reads NAME, VERSION, TYPE, FORMAT, HREF, SELFUPDATE and SELFPATCH;
// the value children ABSTRACT and TITLE (their text), LICENSE and the
// splash "Tessvale:Splash" or "WENDMOOR::SPLASH" (their HREF); the object
// children IMPLEMENTATION, DEPENDENCY, user domain, symbol and property.
// The root element's own name is not examined.
#pragma once

#include <string>

#include "packages/describe/osd_ElementM.h"
#include "packages/describe/osd_Interfaces.h"

class Document;

class osd_DocumentC final : public osd_ElementM<osd_DocumentI> {
 public:
  static constexpr char kTypeId = 0;
  // From the parsed document's element (GetRootElement).
  explicit osd_DocumentC(Document* document);
  // From element (a DEPENDENCY's nested SOFTPKG).
  explicit osd_DocumentC(Element* element);

  const void* GetTypeId() const override { return &kTypeId; }
  bool GetAbstract(const char** out) const override { return osd::Give(abstract_, out); }
  bool GetLicense(const char** out) const override { return osd::Give(license_, out); }
  bool GetTitle(const char** out) const override { return osd::Give(title_, out); }
  bool GetSplash(const char** out) const override { return osd::Give(splash_, out); }
  bool GetName(const char** out) const override { return osd::Give(name_, out); }
  bool GetVersion(const char** out) const override { return osd::Give(version_, out); }
  bool GetType(const char** out) const override { return osd::Give(type_, out); }
  bool GetFormat(const char** out) const override { return osd::Give(format_, out); }
  bool GetHref(const char** out) const override { return osd::Give(href_, out); }
  bool IsSelfUpdate() const override { return selfUpdate_; }
  bool IsSelfPatch() const override { return selfPatch_; }
  bool GetNote(const char** out) const override { return osd::Give(note_, out); }
  [[nodiscard]] int32_t Save(const char* path) override;
  void SetText(std::string text) override { text_ = std::move(text); }
  void SetNote(const char* text) override;

 private:
  bool ReadValueChild(const char* tag, Element* child) override;
  bool AcceptsChild(const char* tag) const override;
  osd_BaseI* CreateChild(const char* tag, Element* child) override;
  void ReadAttribute(const char* name, const char* value) override;

  osd_TextT abstract_;
  osd_TextT license_;
  osd_TextT title_;
  osd_TextT splash_;
  osd_TextT name_;
  osd_TextT version_;
  osd_TextT type_;
  osd_TextT format_;
  osd_TextT href_;
  osd_TextT note_;
  osd_TextT text_;
  bool selfUpdate_ = false;
  bool selfPatch_ = false;
};
