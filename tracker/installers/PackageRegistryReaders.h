// Readers of the InstallAnywhere and BEA product registries (XML).
//
// InstallAnywhere: each <product name= version= location= last_modified=>
// directly below <products> is one record ("InstallLocation", the install
// time, and its own text as "Summary"); a <vendor name=> inside it gives
// "Publisher". BEA: after <bea-product-information>, each <release> of a
// <product name=> that is not "uninstalled" is one record (version
// level[.ServicePackLevel][.PatchLevel]), and so is each <component> inside
// such a release; both are published by "Oracle Corporation". Element and
// attribute names compare ignoring case; records lacking a name or a version
// are not made. A file that is missing or not well-formed gives the records
// read before the problem.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text/StringC.h"
#include "tracker/installers/PackageInfoC.h"
#include "xml/XmlParserC.h"

class IARegistryParserC final : public XmlParserC {
 public:
  // The records go to output (borrowed).
  explicit IARegistryParserC(PackageRecordListT* output);

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override;
  void EndElement(const StringC& name) override;
  void CharacterData(const StringC& text) override;

 private:
  std::vector<StringC> open_;
  PackageRecordListT* output_;
  PackageInfoC* current_ = nullptr;
  StringC text_;
};

class BEARegistryParserC final : public XmlParserC {
 public:
  explicit BEARegistryParserC(PackageRecordListT* output);

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override;
  void EndElement(const StringC& name) override;

 private:
  PackageRecordListT* output_;
  StringC product_;
  bool inRelease_ = false;
  bool inInformation_ = false;
};

// Empties list and reads the registry files of the kind found with mask
// into it. Always 0.
int32_t ReadIARegistries(PackageRecordListT* list, uint32_t mask);
int32_t ReadBEARegistries(PackageRecordListT* list, uint32_t mask);
