// Package records read from other installers' registries, and the listers
// that hand the records of one kind to the package tracker.
//
// Kinds: "IA" (the InstallAnywhere product registry) and "BEA" (the BEA
// product registry of each BEA home); the kind names compare ignoring case.
// A record has a name, a version (with epoch and release), an architecture,
// an install time (seconds since 1970, 0 for none) and named properties
// ("InstallLocation", "Publisher", "Summary") kept in the order they were
// first set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "common/time/DateTimeC.h"
#include "tracker/installers/PackageVersionC.h"

class PackageInfoC;
using PackageRecordListT = std::vector<std::unique_ptr<PackageInfoC>>;

// Location masks of the registry files (see PackageRegistryPaths.h).
constexpr uint32_t kPkgLocationDefault = 1;
constexpr uint32_t kPkgLocationHome = 2;
constexpr uint32_t kPkgLocationExtra = 4;
constexpr uint32_t kPkgListerMask = 7;
constexpr uint32_t kPkgRecordMask = 3;

class PackageInfoC {
 public:
  explicit PackageInfoC(const StringC& type) : type_(type) {}
  virtual ~PackageInfoC() = default;
  PackageInfoC(const PackageInfoC&) = delete;
  PackageInfoC& operator=(const PackageInfoC&) = delete;

  // How many installed packages of this record's name (and version, when it
  // has one) the kind knows: 0 and *count, or 0xE1AA0064 with none.
  [[nodiscard]] virtual int32_t CountInstalled(int32_t* count) = 0;
  // The installed version of this record's name: 0, or 0xE1AA0064.
  [[nodiscard]] virtual int32_t GetInstalledVersion(PackageVersionC* version) = 0;
  // 1 when the installed package needs repair; 2 when that cannot be told.
  [[nodiscard]] virtual int32_t Verify() = 0;
  // A query nothing calls; registry records answer 1.
  virtual int32_t ReservedQuery4(int32_t value) = 0;
  // Compares this version with the installed one, logging the outcome:
  // 1 same, 2 same but needing repair (with verify), 3 not installed, 4
  // this one newer, 5 this one older, 0 undecided or failed.
  virtual int32_t CheckInstalledVersion(bool verify);
  // A query nothing calls; -1 here, 1 in registry records.
  virtual int32_t ReservedQuery6(int32_t value);
  // Install time 0; properties emptied.
  virtual void Reset();

  const StringC& GetType() const { return type_; }
  const StringC& GetName() const { return name_; }
  void SetName(const StringC& name) { name_ = name; }
  // The version of the text (with epoch and release), then Reset.
  void SetVersion(const StringC& text);
  const PackageVersionC& GetVersion() const { return version_; }
  const StringC& GetArchitecture() const { return architecture_; }
  void SetArchitecture(const StringC& architecture) { architecture_ = architecture; }
  int64_t GetInstallTime() const { return installTime_; }
  void SetInstallTime(int64_t seconds) { installTime_ = seconds; }
  // The install time in local time; false when there is none.
  bool GetInstallDate(DateTimeC* date) const;

  // Sets (or replaces) a property.
  void SetProperty(const StringC& name, const StringC& value);
  // Restarts the iteration of NextProperty.
  void ResetProperties() { nextProperty_ = 0; }
  // The next property in order; false after the last.
  bool NextProperty(StringC* name, StringC* value);

 private:
  StringC type_;
  StringC name_;
  PackageVersionC version_;
  StringC architecture_;
  int64_t installTime_ = 0;
  std::vector<std::pair<StringC, StringC>> properties_;
  size_t nextProperty_ = 0;
};

// A record read from another installer's registry files.
class PackageRegistryInfoC : public PackageInfoC {
 public:
  using PackageInfoC::PackageInfoC;

  [[nodiscard]] int32_t CountInstalled(int32_t* count) override;
  [[nodiscard]] int32_t GetInstalledVersion(PackageVersionC* version) override;
  [[nodiscard]] int32_t Verify() override { return 2; }
  int32_t ReservedQuery4(int32_t) override { return 1; }
  int32_t ReservedQuery6(int32_t) override { return 1; }
  // Empties list and fills it with the records of the registry files of the
  // kind found with the location mask. Always 0.
  virtual int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) = 0;
};

class IAPackageInfoC final : public PackageRegistryInfoC {
 public:
  using PackageRegistryInfoC::PackageRegistryInfoC;
  int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) override;
};

class BEAPackageInfoC final : public PackageRegistryInfoC {
 public:
  using PackageRegistryInfoC::PackageRegistryInfoC;
  int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) override;
};

class PackageListerC {
 public:
  PackageListerC(const StringC& type, int32_t value) : type_(type), value_(value) {}
  virtual ~PackageListerC() = default;
  PackageListerC(const PackageListerC&) = delete;
  PackageListerC& operator=(const PackageListerC&) = delete;

  // Reads the records; 0 or a failure.
  [[nodiscard]] virtual int32_t Start() = 0;
  // The next record, valid until the next call or the lister's end; 0, or
  // 0xE1AA0068 after the last.
  [[nodiscard]] virtual int32_t Next(PackageInfoC** record) = 0;

  const StringC& GetType() const { return type_; }
  int32_t GetValue() const { return value_; }

 private:
  StringC type_;
  int32_t value_;
};

class PackageRegistryListerC : public PackageListerC {
 public:
  using PackageListerC::PackageListerC;

  [[nodiscard]] int32_t Start() override;
  [[nodiscard]] int32_t Next(PackageInfoC** record) override;
  virtual int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) = 0;

 private:
  PackageRecordListT records_;
  size_t next_ = 0;
};

class IAPackageListerC final : public PackageRegistryListerC {
 public:
  using PackageRegistryListerC::PackageRegistryListerC;
  int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) override;
};

class BEAPackageListerC final : public PackageRegistryListerC {
 public:
  using PackageRegistryListerC::PackageRegistryListerC;
  int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask) override;
};

// A new record of the kind ("IA" or "BEA", ignoring case); null for any
// other type. The type text is kept as given.
std::unique_ptr<PackageInfoC> CreatePackageInfo(const StringC& type);
// A new lister of the kind, likewise.
std::unique_ptr<PackageListerC> CreatePackageLister(const StringC& type, int32_t value);
