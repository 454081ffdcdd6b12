// Package records and listers.
#include "tracker/installers/PackageInfoC.h"

#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "tracker/installers/PackageRegistryReaders.h"

namespace {

// Compares a package with the records of the installer registries, and lists those records.
// CheckInstalledVersion drives the comparison through GetInstalledVersion and CountInstalled,
// which each read the registries anew by way of the ReadRegistries of the package's type. A lister
// reads once, in Start, and Next then hands out the records one by one. The two Create functions
// at the end choose the classes by type name. Messages go through LogError, which does nothing
// when there is no log manager.
template <typename... Args>
void LogError(uint32_t code, const Args&... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 2, code, StatusDefaultText(code), args.ToStdString().c_str()...),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

int32_t PackageInfoC::ReservedQuery6(int32_t) { return -1; }

// The install time, the properties and the reading position belong to one version, so SetVersion
// calls this to keep old values from showing under the new one.
void PackageInfoC::Reset() {
  installTime_ = 0;
  properties_.clear();
  nextProperty_ = 0;
}

void PackageInfoC::SetVersion(const StringC& text) {
  version_.Parse(text, PackageVersionC::kWithRelease);
  Reset();
}

bool PackageInfoC::GetInstallDate(DateTimeC* date) const {
  // An install time of 0 means that none is known; date is then left untouched.
  if (installTime_ == 0 || date == nullptr) return false;
  date->SetFromTime(installTime_);
  date->ConvertZone(0);
  return true;
}

// Names are unique: a second value for a name replaces the first and keeps its place, so the order
// NextProperty follows does not change.
void PackageInfoC::SetProperty(const StringC& name, const StringC& value) {
  for (auto& [existing, old] : properties_) {
    if (existing == name) {
      old = value;
      return;
    }
  }
  properties_.emplace_back(name, value);
}

bool PackageInfoC::NextProperty(StringC* name, StringC* value) {
  if (nextProperty_ >= properties_.size()) return false;
  *name = properties_[nextProperty_].first;
  *value = properties_[nextProperty_].second;
  ++nextProperty_;
  return true;
}

// Returns 1 for the same version, 2 if it also needs repair, 3 if not installed, 4 if this package
// is newer and 5 if it is older. 0 means that the query failed, or that the versions compare equal
// though no record was counted.
int32_t PackageInfoC::CheckInstalledVersion(bool verify) {
  const StringC mine = version_.Format(true);
  PackageVersionC installed;
  const int32_t status = GetInstalledVersion(&installed);
  if (status == kStatusPkgNotInstalled) {
    LogError(kMsgPkgNotInstalled, mine, type_, name_);
    return 3;
  }
  if (status != 0) {
    LogError(kMsgPkgQueryFailed, mine, type_, name_);
    return 0;
  }
  const StringC theirs = installed.Format(true);
  LogError(kMsgPkgComparing, mine, theirs, type_, name_);
  int32_t count = 0;
  // Counted before comparing, because several versions may be installed. With records 1.0 and 2.0,
  // installed holds 2.0, yet a package 1.0 finds its own record and gives 1, not 5.
  if (CountInstalled(&count) == 0 && count >= 1) {
    LogError(kMsgPkgSame);
    if (verify && Verify() == 1) {
      LogError(kMsgPkgNeedsRepair);
      return 2;
    }
    return 1;
  }
  const int32_t order = version_.Compare(installed);
  if (order > 0) {
    LogError(kMsgPkgNewer, mine, theirs);
    return 4;
  }
  if (order < 0) {
    LogError(kMsgPkgOlder, mine, theirs);
    return 5;
  }
  return 0;
}

int32_t PackageRegistryInfoC::CountInstalled(int32_t* count) {
  *count = 0;
  int32_t result = kStatusPkgNotInstalled;
  PackageRecordListT records;
  (void)ReadRegistries(&records, kPkgRecordMask);
  // A plain or empty version matches every record of the same name.
  const bool anyVersion =
      GetVersion().GetKind() == PackageVersionC::kPlain || GetVersion().GetVersion().empty();
  for (const auto& record : records) {
    if (record->GetName() != GetName()) continue;
    if (anyVersion || GetVersion().Compare(record->GetVersion()) == 0) {
      ++*count;
      result = 0;
    }
  }
  return result;
}

int32_t PackageRegistryInfoC::GetInstalledVersion(PackageVersionC* version) {
  int32_t result = kStatusPkgNotInstalled;
  PackageRecordListT records;
  (void)ReadRegistries(&records, kPkgRecordMask);
  for (const auto& record : records) {
    // There is no break, so the last record of the name wins, not the highest version.
    if (record->GetName() != GetName()) continue;
    *version = record->GetVersion();
    result = 0;
  }
  return result;
}

int32_t IAPackageInfoC::ReadRegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadIARegistries(list, mask);
}

int32_t BEAPackageInfoC::ReadRegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadBEARegistries(list, mask);
}

int32_t PackageRegistryListerC::Start() {
  next_ = 0;
  return ReadRegistries(&records_, kPkgListerMask);
}

// The lister keeps ownership: the pointer is valid until the following call of Next, and the
// caller must not delete it. Freed records leave empty slots, so the positions of the others stay
// the same.
int32_t PackageRegistryListerC::Next(PackageInfoC** record) {
  // The record handed out before is freed now.
  if (next_ > 0 && next_ <= records_.size()) records_[next_ - 1].reset();
  if (next_ >= records_.size()) {
    *record = nullptr;
    return kStatusPkgEndOfList;
  }
  *record = records_[next_++].get();
  return 0;
}

int32_t IAPackageListerC::ReadRegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadIARegistries(list, mask);
}

int32_t BEAPackageListerC::ReadRegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadBEARegistries(list, mask);
}

// The type is matched without regard to case; an unknown one gives null, which the caller has to
// check.
std::unique_ptr<PackageInfoC> CreatePackageInfo(const StringC& type) {
  if (EqualsIgnoringCase(type, StringC::Ascii("IA"))) return std::make_unique<IAPackageInfoC>(type);
  if (EqualsIgnoringCase(type, StringC::Ascii("BEA")))
    return std::make_unique<BEAPackageInfoC>(type);
  return nullptr;
}

std::unique_ptr<PackageListerC> CreatePackageLister(const StringC& type, int32_t value) {
  if (EqualsIgnoringCase(type, StringC::Ascii("IA")))
    return std::make_unique<IAPackageListerC>(type, value);
  if (EqualsIgnoringCase(type, StringC::Ascii("BEA"))) {
    return std::make_unique<BEAPackageListerC>(type, value);
  }
  return nullptr;
}
