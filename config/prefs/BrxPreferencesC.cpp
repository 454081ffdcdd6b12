// The application preference object: finding and reading the chain of
// preference files, lookups, and the search diagnostics.
#include "config/prefs/BrxPreferencesC.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/SecretOptions.h"
#include "foundation/files/PathHelpers.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr char kEnvironmentSection[] = "Environment";

// Compiled-in texts of the diagnostics (catalogue entry form), from the
// status table.
constexpr const char* kDiagHeaderText = StatusDefaultText(kDiagHeader);
constexpr const char* kDiagSearchPathText = StatusDefaultText(kDiagSearchPath);
constexpr const char* kDiagDefaultPathText = StatusDefaultText(kDiagDefaultPath);
constexpr const char* kDiagNotFoundText = StatusDefaultText(kDiagNotFound);
constexpr const char* kDiagIgnoredText = StatusDefaultText(kDiagIgnored);
constexpr const char* kDiagFoundText = StatusDefaultText(kDiagFound);
constexpr const char* kDiagPathValueText = StatusDefaultText(kDiagPathValue);
constexpr const char* kDiagStoppedText = StatusDefaultText(kDiagStopped);
constexpr const char* kDiagEndText = StatusDefaultText(kDiagEnd);
constexpr const char* kDiagOpenFailedText = StatusDefaultText(kDiagOpenFailed);
constexpr const char* kDiagValueFoundText = StatusDefaultText(kDiagValueFound);
constexpr const char* kDiagNoValueText = StatusDefaultText(kDiagNoValue);
constexpr const char* kDiagNoSectionText = StatusDefaultText(kDiagNoSection);
constexpr const char* kDiagDefaultDirsText = StatusDefaultText(kDiagDefaultDirs);
constexpr const char* kDiagDefaultFilesText = StatusDefaultText(kDiagDefaultFiles);
constexpr const char* kDiagSuffixText = StatusDefaultText(kDiagSuffix);
constexpr const char* kDiagHelpText = StatusDefaultText(kDiagHelp);

std::atomic<bool> gPreamblePrinted{false};
// Set while this thread posts a diagnostic, so that lookups the posting
// causes are not traced.
thread_local bool tPosting = false;

char* CopyText(const char* text) {
  size_t length = std::strlen(text);
  auto* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

bool HasSeparator(const std::string& text) {
  return text.find_first_of("\\/:") != std::string::npos;
}

bool StatMapped(const std::string& name, mode_t kind) {
  std::string linuxPath;
  struct stat info {};
  return MapHelperPath(name.c_str(), &linuxPath) && stat(linuxPath.c_str(), &info) == 0 &&
         (info.st_mode & S_IFMT) == kind;
}

bool IsDirectory(const std::string& name) { return StatMapped(name, S_IFDIR); }
bool IsRegularFile(const std::string& name) { return StatMapped(name, S_IFREG); }

// directory joined with name in the directory's own style; empty when the
// result would not fit a path.
std::string Join(const std::string& directory, const std::string& name) {
  std::vector<char> out(kPathBufferSize);
  if (CombinePath(directory.c_str(), name.c_str(), out.data(), out.size()) == nullptr) return {};
  return out.data();
}

// The real name of the entry of linuxDirectory that matches fileName or
// fileName + suffix ignoring case. Linux names are case-sensitive, so an
// exact match wins; among the others the smallest name, so the choice does
// not depend on the order the directory lists them in.
bool FindEntry(const std::string& linuxDirectory, const std::string& fileName,
               const std::string& withSuffix, std::string* entryName) {
  DIR* directory = opendir(linuxDirectory.c_str());
  if (directory == nullptr) return false;
  bool found = false;
  bool exact = false;
  while (dirent* entry = readdir(directory)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!EqualsIgnoringAsciiCase(name, fileName) && !EqualsIgnoringAsciiCase(name, withSuffix)) {
      continue;
    }
    bool isExact = fileName == name;
    if (!found || (isExact && !exact) || (!exact && std::strcmp(name, entryName->c_str()) < 0)) {
      *entryName = name;
      found = true;
      exact = isExact;
    }
  }
  closedir(directory);
  return found;
}

}  // namespace

// The search's view of this object: the program's facts and the process
// environment from the facts host, lookups and diagnostics from the object.
class BrxPreferencesC::HostC final : public SearchHostI {
 public:
  HostC(BrxPreferencesC* owner, SearchHostI* facts) : owner_(owner), facts_(facts) {}
  bool Fact(SearchFactE which, std::string* value) override { return facts_->Fact(which, value); }
  const char* GetEnv(const char* name) override { return facts_->GetEnv(name); }
  const char* GetEnvironmentValue(const char* name) override {
    return owner_->EnvironmentValue(name);
  }
  const char* GetPreference(const char* section, const char* key,
                            const char* defaultValue) override {
    return owner_->GetValue(section, key, defaultValue);
  }
  void PostDiagnostic(uint32_t code, const char* defaultText, const ArgListC& args) override {
    owner_->PostDiagnostic(code, defaultText, args);
  }

 private:
  BrxPreferencesC* owner_;
  SearchHostI* facts_;
};

BrxPreferencesC::BrxPreferencesC(const char* searchPath, AppPreferencesI** out, SearchHostI* facts)
    : facts_(facts != nullptr ? facts : &ProcessSearchHost()) {
  if (out != nullptr) *out = this;
  host_ = new (std::nothrow) HostC(this, facts_);
  if (host_ == nullptr) return;
  try {
    if (const char* filter = facts_->GetEnv("BRXPREFSDEBUG")) debugFilter_ = CopyText(filter);

    if (debugFilter_ != nullptr && !gPreamblePrinted.exchange(true)) {
      PostDiagnostic(kDiagHeader, kDiagHeaderText);
      PostDiagnostic(kDiagDefaultDirs, kDiagDefaultDirsText, ArgListC(kPrefsDefaultDirectories));
      PostDiagnostic(kDiagDefaultFiles, kDiagDefaultFilesText, ArgListC(kPrefsDefaultFiles));
      PostDiagnostic(kDiagSuffix, kDiagSuffixText, ArgListC(kPrefsSuffix));
      PostDiagnostic(kDiagHelp, kDiagHelpText);
      FlushPrefsDiagnostics();
    }
    PostDiagnostic(kDiagHeader, kDiagHeaderText);

    PathListC done;
    bool stopped = false;
    if (searchPath != nullptr && searchPath[0] != '\0') {
      PostDiagnostic(kDiagSearchPath, kDiagSearchPathText, ArgListC(searchPath));
      stopped = SearchPath(searchPath, &done, nullptr);
    }
    if (!stopped) {
      PostDiagnostic(kDiagDefaultPath, kDiagDefaultPathText, ArgListC(kPrefsDefaultSearchPath));
      SearchPath(kPrefsDefaultSearchPath, &done, nullptr);
    }
    PostDiagnostic(kDiagEnd, kDiagEndText);
    if (debugFilter_ != nullptr) FlushPrefsDiagnostics();
  } catch (const std::bad_alloc&) {
    // The chain stays as far as it was read.
  }
  // Only presence counts, not the value.
  if (GetValue(kEnvironmentSection, "BRXUSEENVIRONMENTVARS", nullptr) != nullptr ||
      facts_->GetEnv("BRXUSEENVIRONMENTVARS") != nullptr) {
    AllowEnvironmentLookups();
  }
}

BrxPreferencesC::~BrxPreferencesC() {
  PrefsC* prefs = chain_;
  while (prefs != nullptr) {
    PrefsC* next = prefs->GetNext();
    delete prefs;
    prefs = next;
  }
  delete[] debugFilter_;
  delete host_;
}

void BrxPreferencesC::Append(PrefsC* prefs) {
  if (last_ != nullptr) {
    last_->SetNext(prefs);
  } else {
    chain_ = prefs;
  }
  last_ = prefs;
}

bool BrxPreferencesC::SearchPath(const char* path, PathListC* done, const char* context) {
  PathListC elements;
  ExpandSearchPath(&elements, kPrefsPathVariable, nullptr, kPrefsSuffix, path, kSearchAddAsText,
                   context, host_);
  if (elements.Count() == 0) return elements.complete;

  bool stopped = false;
  for (const std::string& element : elements.Items()) {
    std::vector<std::string> candidates;
    if (HasSeparator(element) && IsDirectory(element)) {
      PathListC files;
      ExpandSearchPath(&files, kPrefsPathVariable, nullptr, kPrefsSuffix, kPrefsDefaultFiles,
                       kSearchAddAsText, context, host_);
      for (const std::string& file : files.Items()) {
        std::string joined = Join(element, file);
        if (!joined.empty()) candidates.push_back(std::move(joined));
      }
    } else if (!HasSeparator(element)) {
      PathListC directories;
      ExpandSearchPath(&directories, kPrefsPathVariable, element.c_str(), kPrefsSuffix,
                       kPrefsDefaultDirectories, kSearchAddAsText, context, host_);
      for (const std::string& directory : directories.Items()) {
        if (IsDirectory(directory)) {
          std::string joined = Join(directory, element);
          if (!joined.empty()) candidates.push_back(std::move(joined));
        } else if (!(directory.size() > std::strlen(kPrefsSuffix) &&
                     EndsWithIgnoringAsciiCase(directory, kPrefsSuffix)) &&
                   IsRegularFile(directory + kPrefsSuffix)) {
          candidates.push_back(directory + kPrefsSuffix);
        } else {
          candidates.push_back(directory);
        }
      }
    } else {
      candidates.push_back(element);
    }
    for (const std::string& candidate : candidates) {
      if (stopped) {
        PostDiagnostic(kDiagIgnored, kDiagIgnoredText, ArgListC(candidate.c_str()));
      } else {
        stopped = LoadCandidate(candidate, done);
      }
    }
  }
  return stopped || elements.complete;
}

bool BrxPreferencesC::LoadCandidate(const std::string& candidate, PathListC* done) {
  std::string name = candidate;
  if (!(name.size() > std::strlen(kPrefsSuffix) && EndsWithIgnoringAsciiCase(name, kPrefsSuffix))) {
    name += kPrefsSuffix;
  }

  // The file is looked up in its directory's listing, so that a name given
  // in another case still finds it; the real entry name is what is opened.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const char* base = GetBaseNamePointer(buffer.data());
  std::string fileName(base);
  std::string directory = ".";
  if (base != buffer.data()) {
    if (GetDirectoryPart(buffer.data(), nullptr, 0) != nullptr) directory = buffer.data();
  }
  std::string linuxDirectory;
  std::string entry;
  std::string path;
  if (!fileName.empty() && MapHelperPath(directory.c_str(), &linuxDirectory) &&
      FindEntry(linuxDirectory, fileName, fileName + kPrefsSuffix, &entry)) {
    path = linuxDirectory;
    if (path.empty() || path.back() != '/') path += '/';
    path += entry;
  }
  if (path.empty() || done->Contains(path, false)) {
    PostDiagnostic(kDiagNotFound, kDiagNotFoundText, ArgListC(name.c_str()));
    return false;
  }
  done->Add(path, false);

  PostDiagnostic(kDiagFound, kDiagFoundText, ArgListC(path.c_str()));
  auto* prefs = new (std::nothrow) PrefsC();
  if (prefs == nullptr || !prefs->Load(path.c_str())) {
    PostDiagnostic(kDiagOpenFailed, kDiagOpenFailedText, ArgListC(path.c_str()));
    delete prefs;
    return true;
  }
  Append(prefs);

  const char* value = prefs->GetValue(kEnvironmentSection, kPrefsPathVariable, nullptr);
  if (value == nullptr) return false;
  std::string next(value);
  PostDiagnostic(kDiagPathValue, kDiagPathValueText,
                 ArgListC("  ").Add(kPrefsPathVariable).Add(next.c_str()));
  if (!next.empty() && !SearchPath(next.c_str(), done, path.c_str())) return false;
  PostDiagnostic(kDiagStopped, kDiagStoppedText, ArgListC(next.c_str()));
  return true;
}

const char* BrxPreferencesC::ChainValue(const char* section, const char* key) const {
  for (const PrefsC* prefs = chain_; prefs != nullptr; prefs = prefs->GetNext()) {
    if (const char* value = prefs->GetValue(section, key, nullptr)) return value;
  }
  return nullptr;
}

const char* BrxPreferencesC::EnvironmentVariable(const char* key) const {
  if (const char* value = facts_->GetEnv(key)) return value;
  std::string name;
  if (strncasecmp(key, "BRX", 3) != 0) name = "BRX";
  name += key;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return facts_->GetEnv(name.c_str());
}

const char* BrxPreferencesC::GetValue(const char* section, const char* key,
                                      const char* defaultValue) {
  LockGuardM<SpinLockC> guard(lock_);
  const char* filter = GetDebugFilter();
  const bool traced = filter != nullptr && key != nullptr &&
                      (std::strstr(key, filter) != nullptr || std::strstr(filter, key) != nullptr);
  for (const PrefsC* prefs = chain_; prefs != nullptr; prefs = prefs->GetNext()) {
    if (const char* value = prefs->GetValue(section, key, nullptr)) {
      if (traced) ReportLookup(key, value, prefs->GetPath());
      return value;
    }
  }
  if (EnvironmentLookupsAllowed() && section != nullptr &&
      EqualsIgnoringAsciiCase(section, kEnvironmentSection) && key != nullptr && key[0] != '\0') {
    const char* value = nullptr;
    try {
      value = EnvironmentVariable(key);
    } catch (const std::bad_alloc&) {
      value = nullptr;
    }
    if (value != nullptr) {
      if (traced) ReportLookup(key, value, kEnvironmentSection);
      return value;
    }
  }
  if (traced) {
    if (key[0] != '\0') {
      ReportLookup(key, nullptr, nullptr);
    } else {
      PostDiagnostic(kDiagNoSection, kDiagNoSectionText, ArgListC(section));
    }
  }
  return defaultValue;
}

const char* BrxPreferencesC::EnvironmentValue(const char* name) {
  if (const char* value = GetValue(kEnvironmentSection, name, nullptr)) return value;
  return EnvironmentLookupsAllowed() ? facts_->GetEnv(name) : nullptr;
}

const char* BrxPreferencesC::GetDebugFilter() const { return tPosting ? nullptr : debugFilter_; }

void BrxPreferencesC::PostDiagnostic(uint32_t code, const char* defaultText, const ArgListC& args) {
  if (debugFilter_ == nullptr || tPosting) return;
  tPosting = true;
  PostError(code, defaultText, args);
  tPosting = false;
}

void BrxPreferencesC::Report(uint32_t code, const char* defaultText, const ArgListC& args) {
  PostDiagnostic(code, defaultText, args);
}

void BrxPreferencesC::ReportLookup(const char* key, const char* value, const char* where) {
  if (key == nullptr) return;
  if (value == nullptr) {
    PostDiagnostic(kDiagNoValue, kDiagNoValueText, ArgListC(key));
    return;
  }
  // Debug output goes to the console and the error buffer: a secret's value
  // never does.
  PostDiagnostic(kDiagValueFound, kDiagValueFoundText,
                 ArgListC(MaskSecretValue(key, value)).Add(key).Add(where != nullptr ? where : ""));
}

BrxPreferencesC* GetBrxPreferences() {
  ProcessRecordC* record = GetCurrentProcessRecord();
  if (record == nullptr) return nullptr;
  return dynamic_cast<BrxPreferencesC*>(record->GetPreferences());
}

void FlushPrefsDiagnostics() {
  ErrBufI* buffer = getErrBuf(2);
  if (buffer == nullptr) return;
  StringC report = buffer->TakeReport(nullptr);
  if (report.IsEmpty()) return;
  char* bytes = report.ToSystem8();
  if (bytes != nullptr) {
    std::fprintf(stdout, "%s\n", bytes);
    std::fflush(stdout);
  }
  report.FreeSystem8(bytes);
}

void ResetPrefsPreambleForTest() { gPreamblePrinted.store(false); }

void CreateBrxPreferences(const char* searchPath, AppPreferencesI** slot) {
  // The object stores itself into the slot; when it cannot be made the
  // record simply has none.
  if (new (std::nothrow) BrxPreferencesC(searchPath, slot) == nullptr&& slot != nullptr) {
    *slot = nullptr;
  }
}
