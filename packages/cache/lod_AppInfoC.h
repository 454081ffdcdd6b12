// A package record: one package as a package cache reports it, with the
// values of its catalogue record and its package description, which is
// read from the package directory the first time a caller needs it.
//
// A record is a value: the caches fill it, callers copy it freely. Each
// record owns its own description reader; a copy gets a reader of its own
// and reads the description again when it needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/text/StringC.h"
#include "foundation/containers/StringMapC.h"
#include "foundation/text/KVXStringC.h"
#include "packages/describe/osd_DocumentFactoryC.h"

class ngi_ImageSpecC;
class ngi_InteractionManagerI;
class osd_DocumentI;

// The values a record is made from. The package name, directory path and
// catalog name are bytes in the system code page, absent when not set.
struct lod_AppInfoValuesT {
  std::optional<std::string> packageName;
  std::optional<std::string> directoryPath;
  KVXStringC cacheName;
  std::optional<std::string> catalogName;
  StringC installDate;
  StringC policyName;
  StringC policyGuid;
  StringC policyVersion;
  StringC policyType;
  StringC objectId;
  StringC installType;
  StringC postponedVersion;
  StringC postponePeriodStart;
  StringC postponePeriodEnd;
  bool exclusive = false;
  StringC securityPatchName;
  bool selfUpdate = false;
  bool selfPatch = false;
  bool removable = false;
  bool policyInstalled = false;
};

class lod_AppInfoC {
 public:
  // Everything empty or false, type "Application", no description.
  lod_AppInfoC();
  // The values; empty type, no description.
  explicit lod_AppInfoC(const lod_AppInfoValuesT& values);
  // Every value and the image reference; a reader copied from the
  // source's; the description is not copied.
  lod_AppInfoC(const lod_AppInfoC& other);
  // As the copy: the target gives back its own description first.
  lod_AppInfoC& operator=(const lod_AppInfoC& other);
  // Gives the description back to its reader.
  ~lod_AppInfoC();

  // The name of the cache the record came from ("Public", "Private",
  // "Launcher", "Callout").
  const KVXStringC& GetName() const { return values_.cacheName; }
  void SetCacheName(const KVXStringC& name) { values_.cacheName = name; }
  // Null when absent.
  const char* GetPackageName() const { return Text(values_.packageName); }
  const char* GetDirectoryPath() const { return Text(values_.directoryPath); }
  const char* GetCatalogName() const { return Text(values_.catalogName); }
  // The catalog name when there is one, else the package name.
  const char* GetCatalogOrPackageName() const;
  // "Application" in a default record, empty otherwise.
  const KVXStringC& GetType() const { return type_; }

  // The description's version and title, reading the description first
  // when needed; empty without description or value.
  KVXStringC GetVersion();
  KVXStringC GetTitle();
  // One entry per property of the description (name to text, names
  // compared without case, document order; a repeated name keeps its
  // first text); null without description.
  std::unique_ptr<StringMapC> GetSymbols();
  // The description, read when needed; null when it cannot be read. Then,
  // when error is not null, it receives the reason: with a manager the
  // message 0xE07500C8 formatted through the manager's string manager with
  // the reader's error text, without one the reader's error text itself.
  // With a description, *error is reset.
  osd_DocumentI* GetDocument(std::optional<std::string>* error, ngi_InteractionManagerI* manager);
  // Gives the description back; the next getter reads it again.
  void UnloadDocument();

  // The install date; when the record has none and has a directory path,
  // the package directory's creation time as local time (date "T" time),
  // which is then kept. Empty when none can be found.
  StringC GetInstallDate();

  StringC GetPolicyName() const { return values_.policyName; }
  StringC GetPolicyGuid() const { return values_.policyGuid; }
  StringC GetPolicyVersion() const { return values_.policyVersion; }
  StringC GetPolicyType() const { return values_.policyType; }
  StringC GetObjectId() const { return values_.objectId; }
  StringC GetInstallType() const { return values_.installType; }
  StringC GetPostponedVersion() const { return values_.postponedVersion; }
  StringC GetPostponePeriodStart() const { return values_.postponePeriodStart; }
  StringC GetPostponePeriodEnd() const { return values_.postponePeriodEnd; }
  StringC GetSecurityPatchName() const { return values_.securityPatchName; }
  bool IsExclusive() const { return values_.exclusive; }
  bool IsSelfUpdate() const { return values_.selfUpdate; }
  bool IsSelfPatch() const { return values_.selfPatch; }
  bool IsRemovable() const { return values_.removable; }
  bool IsPolicyInstalled() const { return values_.policyInstalled; }

  // The values as they stand (the install date as last found).
  const lod_AppInfoValuesT& GetValues() const { return values_; }
  // Replaces the values that the policy data of a commit sets.
  void SetPolicyValues(const lod_AppInfoValuesT& values);

  // The image reference; no code of the agent sets one.
  const ngi_ImageSpecC* GetImage() const { return image_.get(); }
  void SetImage(const ngi_ImageSpecC* image);

 private:
  static const char* Text(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }
  // Reads the description when there is none and the record has a name and
  // a directory; keeps it only when it names the record's package. A
  // description the reader refused (status 3) is not read again for the
  // record: its refusal is logged once.
  void LoadDocument();

  std::unique_ptr<ngi_ImageSpecC> image_;
  std::unique_ptr<osd_DocumentFactoryC> factory_;
  osd_DocumentI* document_ = nullptr;
  bool documentRefused_ = false;
  lod_AppInfoValuesT values_;
  KVXStringC second_;
  KVXStringC type_;
};

// The name, before ".osd", of the description file of a package
// directory: "base" in base mode (context flag 0x10), "stg" when staging
// (flags 0x01 and 0x40 set, 0x02 clear), else "pkg".
StringC lod_DescriptionPrefix(uint32_t contextFlags);
