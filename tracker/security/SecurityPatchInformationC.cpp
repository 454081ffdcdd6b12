// The results object: the records, their indexes and the small tables.
#include "tracker/security/SecurityPatchInformationC.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/errors/ErrCatalog.h"
#include "foundation/containers/StringMapC.h"
#include "os/status/StatusCodes.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/compare/lod_PkgComparerC.h"
#include "tracker/security/SecurityLibraryFiles.h"

namespace {

constexpr char kKeySeparator = ';';

std::string Utf8(const StringC& text) { return text.ToStdString(); }

StringC Key2(const StringC& a, const StringC& b) {
  std::string key = Utf8(a);
  key += kKeySeparator;
  key += Utf8(b);
  return StringC::FromUtf8(key);
}

StringC Key3(const StringC& a, const StringC& b, const StringC& c) {
  std::string key = Utf8(a);
  key += kKeySeparator;
  key += Utf8(b);
  key += kKeySeparator;
  key += Utf8(c);
  return StringC::FromUtf8(key);
}

// The pieces of names between ";", each trimmed of blanks and tabs; empty
// pieces are kept.
std::vector<StringC> SplitNames(const StringC& names) {
  const std::string text = Utf8(names);
  std::vector<StringC> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(';', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    size_t first = start;
    size_t last = stop;
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    pieces.push_back(StringC::FromUtf8(std::string_view(text).substr(first, last - first)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

std::string Lower(const StringC& name) { return Utf8(name.ToLower()); }

// The record GetPatch answers for a patch no index holds: one for the
// process, overwritten by each such query.
SecurityPatchC& Placeholder() {
  static SecurityPatchC placeholder;
  return placeholder;
}

template <typename T>
void DeleteAll(VrdRecordArrayM<T>& array) {
  for (T* item : array.Items()) delete item;
  array.RemoveAll();
}

}  // namespace

// ---- records ---------------------------------------------------------------

void SecurityPatchArrayC::Sort() {
  // The keys once, not per comparison: the sort of a large analysis is
  // otherwise spent converting texts.
  std::vector<std::pair<std::pair<std::string, std::string>, SecurityPatchC*>> keyed;
  keyed.reserve(Count());
  for (SecurityPatchC* patch : Items()) {
    keyed.push_back({{Utf8(patch->BulletinId), Utf8(patch->Name)}, patch});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) Items()[i] = keyed[i].second;
}

const char* PatchStatusText(int32_t status) {
  switch (status) {
    case kVrdPatchNotApplied:
      return "NotApplied";
    case kVrdPatchNotAnalysed:
      return "NotAnalysed";
    case kVrdPatchWarning:
      return "Warning";
    case kVrdPatchNotApplicable:
      return "NotApplicable";
    case kVrdPatchSuperseded:
      return "Superseded";
    case kVrdPatchApplied:
      return "Applied";
    default:
      return "Unknown";
  }
}

const char* RiskText(int32_t risk) {
  switch (risk) {
    case 1:
      return "Critical";
    case 2:
      return "High";
    case 3:
      return "Elevated";
    case 4:
      return "Low";
    case 5:
      return "None";
    default:
      return "NotApplicable";
  }
}

// ---- indexes ---------------------------------------------------------------

// An index entry naming a record; the main index's entries own theirs.
class RecordElemC final : public StringKeyedHashElemC {
 public:
  RecordElemC(const StringC& key, SecurityPatchC* patch, bool owns)
      : StringKeyedHashElemC(key), patch_(patch), owns_(owns) {}
  ~RecordElemC() override {
    if (owns_) delete patch_;
  }
  RecordElemC(const RecordElemC&) = delete;
  RecordElemC& operator=(const RecordElemC&) = delete;

  SecurityPatchC* Patch() const { return patch_; }
  void Disown() { owns_ = false; }

 private:
  SecurityPatchC* patch_;
  bool owns_;
};

struct SecurityPatchInformationC::IndexedT {
  RecordElemC* main = nullptr;
  RecordElemC* location = nullptr;
  RecordElemC* qNumber = nullptr;
};

class SecurityPatchInformationC::MainIndexC final : public StringKeyedHashC {
 public:
  MainIndexC() : StringKeyedHashC(false) {}
};

class SecurityPatchInformationC::RefIndexC final : public StringKeyedHashC {
 public:
  RefIndexC() : StringKeyedHashC(true) {}
};

namespace {

SecurityPatchC* RecordOf(HashElemI* element) {
  return element != nullptr ? static_cast<RecordElemC*>(element)->Patch() : nullptr;
}

}  // namespace

SecurityPatchInformationC::SecurityPatchInformationC()
    : main_(std::make_unique<MainIndexC>()),
      byQNumber_(std::make_unique<RefIndexC>()),
      byLocation_(std::make_unique<RefIndexC>()),
      dataSourceDate_(0, 0, 0) {}

SecurityPatchInformationC::~SecurityPatchInformationC() { (void)Clear(kVrdKindAll); }

SecurityPatchInformationC& SecurityPatchInformationC::Instance() {
  static SecurityPatchInformationC instance;
  return instance;
}

SecurityPatchC* SecurityPatchInformationC::GetPatch(StringC bulletinId, StringC names,
                                                    StringC locationPath) {
  SecurityPatchC* found = nullptr;
  for (const StringC& piece : SplitNames(names)) {
    const StringC key = Key2(bulletinId, piece);
    if (SecurityPatchC* patch = RecordOf(main_->Find(&key))) {
      found = patch;
      if (patch->Status != kVrdPatchUnknown) break;
    }
  }
  if (found == nullptr && !locationPath.IsEmpty()) {
    const StringC key = Key3(bulletinId, names, locationPath);
    found = RecordOf(byLocation_->Find(&key));
  }
  if (found != nullptr) return found;
  SecurityPatchC& placeholder = Placeholder();
  placeholder.Reset();
  placeholder.BulletinId = bulletinId;
  placeholder.Name = names;
  placeholder.LocationPath = locationPath;
  placeholder.Status = kVrdPatchNotApplicable;
  return &placeholder;
}

SecurityPatchC* SecurityPatchInformationC::FindPatch(StringC bulletinId, StringC name) {
  const StringC key = Key2(bulletinId, name);
  return RecordOf(main_->Find(&key));
}

SecurityPatchC* SecurityPatchInformationC::FindPatchByQNumber(StringC bulletinId, StringC qNumber) {
  const StringC key = Key2(bulletinId, qNumber);
  return RecordOf(byQNumber_->Find(&key));
}

SecurityPatchArrayC* SecurityPatchInformationC::GetPatches(bool analysedOnly) {
  SecurityPatchArrayC& array = analysedOnly ? analysedPatches_ : allPatches_;
  array.RemoveAll();
  array.Reserve(main_->Count());
  HashIteratorC walk(main_.get(), true);
  int32_t status = 0;
  for (HashElemI* element = walk.Next(&status); element != nullptr; element = walk.Next(&status)) {
    SecurityPatchC* patch = RecordOf(element);
    if (!analysedOnly || patch->Status != kVrdPatchNotAnalysed) array.Append(patch);
  }
  array.Sort();
  return &array;
}

SecurityPatchC* SecurityPatchInformationC::CreatePatch() { return new SecurityPatchC(); }

void SecurityPatchInformationC::Unindex(SecurityPatchC* patch) {
  const auto it = held_.find(patch);
  if (it == held_.end()) return;
  IndexedT entries = it->second;
  held_.erase(it);
  delete entries.location;  // unlinks itself
  delete entries.qNumber;
  entries.main->Disown();
  delete entries.main;
}

void SecurityPatchInformationC::Index(SecurityPatchC* patch) {
  IndexedT entries;
  entries.main = new RecordElemC(Key2(patch->BulletinId, patch->Name), patch, true);
  main_->Insert(entries.main);
  // An entry of another record under the same key gives way; that record
  // is then no longer found there.
  const auto place = [this](RefIndexC& index, RecordElemC* element, RecordElemC* IndexedT::*slot) {
    if (HashElemI* old = index.Replace(element)) {
      const auto other = held_.find(RecordOf(old));
      if (other != held_.end() && other->second.*slot == old) other->second.*slot = nullptr;
      delete old;
    }
  };
  entries.location =
      new RecordElemC(Key3(patch->BulletinId, patch->Name, patch->LocationPath), patch, false);
  place(*byLocation_, entries.location, &IndexedT::location);
  if (!patch->QNumber.IsEmpty()) {
    entries.qNumber = new RecordElemC(Key2(patch->BulletinId, patch->QNumber), patch, false);
    place(*byQNumber_, entries.qNumber, &IndexedT::qNumber);
  }
  held_[patch] = entries;
}

int32_t SecurityPatchInformationC::AddPatch(SecurityPatchC* patch) {
  if (patch == nullptr) return kComFail;
  // The placeholder GetPatch hands out belongs to the process and is
  // overwritten by the next query: what is kept is a copy of it.
  if (patch == &Placeholder()) patch = new SecurityPatchC(*patch);
  // A record already held is indexed again under its present texts.
  Unindex(patch);
  const StringC key = Key2(patch->BulletinId, patch->Name);
  if (SecurityPatchC* old = RecordOf(main_->Find(&key))) {
    Unindex(old);
    delete old;
  }
  Index(patch);
  return kComOk;
}

int32_t SecurityPatchInformationC::SetDataSourceDate(DateC* date) {
  if (date == nullptr) return kComOk;
  if (!dataSourceDate_.IsValid() || date->IsAfter(dataSourceDate_)) dataSourceDate_ = *date;
  return kComOk;
}

int32_t SecurityPatchInformationC::SetDataSourceVersion(StringC version) {
  if (dataSourceVersion_.IsEmpty()) {
    dataSourceVersion_ = version;
    return kComOk;
  }
  lod_PkgComparerC comparer;
  if (comparer.CompareVersions(Utf8(dataSourceVersion_).c_str(), Utf8(version).c_str()) == 1) {
    dataSourceVersion_ = version;
  }
  return kComOk;
}

int32_t SecurityPatchInformationC::AnalyzePatches(bool first, bool second) {
  return Analyze((first ? kVrdKindPatches : 0) | (second ? kVrdKindOfficePatches : 0), true);
}

VulnerabilityC* SecurityPatchInformationC::CreateVulnerability() { return new VulnerabilityC(); }

int32_t SecurityPatchInformationC::AddVulnerability(VulnerabilityC* vulnerability) {
  if (vulnerability == nullptr) return kComInvalidArg;
  vulnerabilities_.Append(vulnerability);
  return kComOk;
}

SecurityMalwareVariantC* SecurityPatchInformationC::CreateMalwareVariant() {
  return new SecurityMalwareVariantC();
}

int32_t SecurityPatchInformationC::AddMalwareVariant(SecurityMalwareVariantC* variant) {
  if (variant == nullptr) return kComInvalidArg;
  malware_.Append(variant);
  return kComOk;
}

int32_t SecurityPatchInformationC::GetProperty(StringC name) {
  const auto it = properties_.find(Lower(name));
  return it == properties_.end() ? kComFail : it->second;
}

int32_t SecurityPatchInformationC::SetProperty(StringC name, int32_t value) {
  properties_[Lower(name)] = value;
  return kComOk;
}

int32_t SecurityPatchInformationC::Clear(uint32_t flags) {
  if ((flags & (kVrdKindPatches | kVrdKindOfficePatches)) != 0) {
    held_.clear();
    byQNumber_->DeleteAll();
    byLocation_->DeleteAll();
    main_->DeleteAll();
    allPatches_.RemoveAll();
    analysedPatches_.RemoveAll();
  }
  if ((flags & kVrdKindVulnerabilities) != 0) DeleteAll(vulnerabilities_);
  if ((flags & kVrdKindMalware) != 0) DeleteAll(malware_);
  return kComOk;
}

int32_t SecurityPatchInformationC::ImportPackagePatches(lod_AppInfoC& package) {
  const std::unique_ptr<StringMapC> symbols = package.GetSymbols();
  if (symbols == nullptr) return kComOk;
  const StringC* marked = symbols->Lookup(StringC("SecurityPatch", "ascii"));
  const StringC* bulletin = symbols->Lookup(StringC("BulletinID", "ascii"));
  const StringC* names = symbols->Lookup(StringC("PatchName", "ascii"));
  const StringC* qNumber = symbols->Lookup(StringC("QNumber", "ascii"));
  if (marked == nullptr || !EqualsIgnoringCase(*marked, StringC("true", "ascii")) ||
      bulletin == nullptr || names == nullptr) {
    return kComOk;
  }
  SecurityPatchC* patch = nullptr;
  for (const StringC& piece : SplitNames(*names)) {
    patch = FindPatch(*bulletin, piece);
    if (patch != nullptr) break;
  }
  if (patch == nullptr) {
    patch = CreatePatch();
    patch->BulletinId = *bulletin;
    patch->QNumber = qNumber != nullptr ? *qNumber : StringC();
    patch->Name = *names;
    patch->Status = kVrdPatchNotApplicable;
    (void)AddPatch(patch);
  } else if (patch->Status == kVrdPatchUnknown) {
    patch->Status = kVrdPatchApplied;
    // The message catalogue's text, else the built-in one.
    int32_t severity = 0;
    FormatErrorMessage(&patch->AnalysisText, &severity, kSecMsgAppliedByBrackwater,
                       StatusDefaultText(kSecMsgAppliedByBrackwater), NoArgs);
  }
  const char* packageName = package.GetPackageName();
  if (packageName != nullptr) {
    patch->PackageName = StringC::FromUtf8(packageName);
    patch->PackageVersion = package.GetVersion().ToStringC();
    patch->PackageId = package.GetObjectId();
  }
  const StringC status = StringC(PatchStatusText(patch->Status), "ascii");
  LogSecurity('S', kSecMsgPatchFromPackage, &patch->BulletinId, &patch->Name, &patch->PackageId,
              &status);
  return kComOk;
}
