// The installed packages as read-only sub-keys of the native Uninstall key:
// the package half of HiveStoreC.
#include <memory>
#include <optional>
#include <unordered_set>

#include "os/machine/MachineI.h"
#include "os/registry/HiveStoreC.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"

namespace {

constexpr std::u16string_view kUninstallPath[] = {
    u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion", u"Uninstall"};

// The values of a package, in the order an installer writes them: their
// data one after the other in one text, each value a name, a type and its
// bytes' place in that text.
class PackageValuesC {
 public:
  struct ValueT {
    std::u16string_view name;
    uint32_t type;
    size_t offset;
    size_t size;
  };

  explicit PackageValuesC(const InstalledPackageT& package) {
    Text(u"DisplayName", package.displayName);
    Text(u"DisplayVersion", package.displayVersion);
    Text(u"Publisher", package.publisher);
    Text(u"Comments", package.comments);
    if (package.estimatedSizeKb) {
      const size_t offset = data_.size();
      for (int i = 0; i < 4; ++i) {
        data_.push_back(static_cast<char>((*package.estimatedSizeKb >> (8 * i)) & 0xFF));
      }
      values_[count_++] = {u"EstimatedSize", REG_DWORD, offset, 4};
    }
    Text(u"InstallDate", package.installDate);
    Text(u"URLInfoAbout", package.urlInfoAbout);
    Text(u"InstallSource", package.installSource);
  }

  size_t Count() const { return count_; }
  const ValueT& At(size_t i) const { return values_[i]; }
  std::string_view Data(size_t i) const {
    return std::string_view(data_).substr(values_[i].offset, values_[i].size);
  }
  size_t DataBytes() const { return data_.size(); }
  // The values on their own, answered from the machine.
  std::vector<RegValueT> Loose() const {
    std::vector<RegValueT> values;
    values.reserve(count_);
    for (size_t i = 0; i < count_; ++i) {
      values.emplace_back(values_[i].name, values_[i].type, Data(i)).hardware = true;
    }
    return values;
  }

 private:
  void Text(std::u16string_view name, const std::string& value) {
    if (value.empty()) return;
    const size_t offset = data_.size();
    RegAppendUtf16Bytes(value, &data_);
    data_.append(2, '\0');
    values_[count_++] = {name, REG_SZ, offset, data_.size() - offset};
  }

  ValueT values_[8];
  size_t count_ = 0;
  std::string data_;
};

bool SameValues(const std::vector<RegValueT>& shown, const std::vector<RegValueT>& wanted) {
  if (shown.size() != wanted.size()) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].Type() != wanted[i].Type() || shown[i].Data() != wanted[i].Data() ||
        shown[i].Name() != wanted[i].Name()) {
      return false;
    }
  }
  return true;
}

// A file lists the key or gives it a value.
bool Provided(RegKeyT* key) {
  if (key->owner != kNoFile || key->HasShadowed()) return true;
  for (const RegValueViewT value : key->Values()) {
    if (!value.hardware) return true;
  }
  return false;
}

}  // namespace

void HiveStoreC::InitialisePackages() {
  packages_.sources = PackageSourcesOf(machine_);
  if (!packages_.sources.Any()) return;
  const std::u16string below = u"Microsoft\\Windows\\CurrentVersion\\Uninstall";
  packages_.key = Pin(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + below);
  if (is64Bit_) Pin(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" + below);
}

bool HiveStoreC::IsPackageKey(const RegKeyT* key) const {
  return packages_.key != nullptr && key->Parent() == packages_.key && key->readOnly;
}

void HiveStoreC::Reach(const std::vector<std::u16string_view>& path) {
  if (path.size() >= 2 && RegNamesEqual(path[0], u"HKEY_USERS")) OpenAccountHive(path[1]);
  if (packages_.key == nullptr) return;
  constexpr size_t kDepth = std::size(kUninstallPath);
  if (path.size() < kDepth) return;
  // Opening a package below a key already read looks no further: the
  // sources are looked at again when the Uninstall key itself is opened
  // (before its sub-keys are enumerated).
  if (packages_.read && path.size() > kDepth) return;
  for (size_t i = 0; i < kDepth; ++i) {
    if (!RegNamesEqual(path[i], kUninstallPath[i])) return;
  }
  AnswerPackages();
}

void HiveStoreC::ReadPackagesAhead() {
  if (!initialised_) Initialise();
  if (packages_.key == nullptr || packages_.read || packages_.ahead != nullptr) return;
  packages_.ahead = std::make_unique<PackageReadAheadC>(machine_, packages_.sources);
}

void HiveStoreC::AnswerPackages() {
  // A read started ahead ends first: rpm's folder is then found with the
  // stand-in loaded already.
  std::unique_ptr<PackageReadAheadC> ahead = std::move(packages_.ahead);
  if (ahead != nullptr) ahead->Wait();
  PackageStampT stamp = StampPackageSources(machine_, packages_.sources, packages_.rpmFolder);
  if (packages_.read && stamp == packages_.stamp) return;
  packages_.read = true;
  if (packages_.sources.rpm) {
    std::string folder = FindRpmFolder(machine_);
    // The stamp covers the database about to be read: one found elsewhere
    // than where the last stamp looked (rpm's configured folder) is stamped
    // now, or the next look would see a change and read everything again.
    if (folder != packages_.rpmFolder) {
      packages_.rpmFolder = std::move(folder);
      stamp = StampPackageSources(machine_, packages_.sources, packages_.rpmFolder);
    }
  }
  // Stamped before the read: a change made while it reads is read next time.
  packages_.stamp = stamp;
  std::optional<std::vector<InstalledPackageT>> readAhead;
  if (ahead != nullptr) readAhead = ahead->Take(packages_.sources, packages_.rpmFolder, stamp);
  std::vector<InstalledPackageT> packages =
      readAhead ? std::move(*readAhead)
                : ReadInstalledPackages(machine_, packages_.sources, packages_.rpmFolder);

  RegKeyT* uninstall = packages_.key;
  std::unordered_set<RegKeyT*> gone(packages_.keys.begin(), packages_.keys.end());
  std::unordered_set<RegKeyT*> seen;
  std::vector<RegKeyT*> keys;
  keys.reserve(packages.size());
  std::u16string name;
  for (InstalledPackageT& package : packages) {
    name.clear();
    RegAppendUtf16(package.keyName, &name);
    RegKeyT* key = uninstall->FindKid(name);
    if (key == nullptr) key = uninstall->AddKid(name);
    // Two sources naming one key: the first one answers.
    if (!seen.insert(key).second) continue;
    gone.erase(key);
    keys.push_back(key);
    key->readOnly = true;
    key->pinned = true;
    const PackageValuesC answers(package);
    package = InstalledPackageT();
    auto hidden = packages_.hidden.find(key);
    if (hidden != packages_.hidden.end()) {
      hidden->second = answers.Loose();
      continue;
    }
    if (key->Values().empty()) {
      // A new key (the common case): its values as they are.
      key->ReserveValues(answers.Count(), answers.DataBytes());
      for (size_t i = 0; i < answers.Count(); ++i) {
        const PackageValuesC::ValueT& value = answers.At(i);
        key->AddValue(value.name, value.type, answers.Data(i), kNoFile, true, 0);
      }
      continue;
    }
    const std::vector<RegValueT> values = answers.Loose();
    std::vector<RegValueT> shown;
    for (size_t i = 0; i < key->ValueCount(); ++i) {
      if (key->ValueAt(i).hardware) shown.push_back(key->CopyValue(i));
    }
    if (SameValues(shown, values)) continue;
    key->RemoveValuesIf([](const RegValueViewT& v) { return v.hardware; });
    Unshadow(key);
    for (const RegValueT& value : values) {
      if (key->FindValue(value.Name()) < 0) key->AddValue(value);
    }
  }
  for (RegKeyT* key : gone) DropPackageKey(key);
  packages_.keys = std::move(keys);
  LayerPackages();
}

void HiveStoreC::DropPackageKey(RegKeyT* key) {
  packages_.hidden.erase(key);
  key->RemoveValuesIf([](const RegValueViewT& v) { return v.hardware; });
  Unshadow(key);
  key->readOnly = false;
  key->pinned = false;
  // What a file gives stays, as a key of that file.
  if (!Provided(key) && key->KidCount() == 0) Bury(key->Parent()->TakeKid(key));
}

void HiveStoreC::LayerPackages() {
  for (RegKeyT* key : packages_.keys) {
    if (Provided(key)) {
      bool answered = false;
      for (const RegValueViewT value : key->Values()) answered = answered || value.hardware;
      if (!answered) continue;
      std::vector<RegValueT>& kept = packages_.hidden[key];
      kept.clear();
      for (size_t i = 0; i < key->ValueCount(); ++i) {
        if (key->ValueAt(i).hardware) kept.push_back(key->CopyValue(i));
      }
      key->RemoveValuesIf([](const RegValueViewT& v) { return v.hardware; });
      Unshadow(key);
      continue;
    }
    auto hidden = packages_.hidden.find(key);
    if (hidden == packages_.hidden.end()) continue;
    for (const RegValueT& value : hidden->second) {
      if (key->FindValue(value.Name()) < 0) key->AddValue(value);
    }
    packages_.hidden.erase(hidden);
  }
  packages_.layered = files_.Changes();
}
