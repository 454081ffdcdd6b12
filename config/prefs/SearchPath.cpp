// Search-path expansion of the application preference files.
#include "config/prefs/SearchPath.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "common/text/ArgListC.h"
#include "config/prefs/BrxPreferencesC.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/SystemInfo.h"
#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/MachineI.h"
#include "os/paths/PrivateDirectory.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr size_t kMaxElement = kPathBufferSize - 1;

enum class SymbolE {
  kName,
  kSuffix,
  kSystem,
  kBase,
  kCache,
  kCwd,
  kEnvironment,
  kAppName,
  kAppNameLower,
  kLang,
  kLanguage,
  kTerritory,
  kCodeset,
  kParent,
  kTemp,
  kWindowsDirectory,
  kVersion,
  kStartup,
  kWindowsRoot,
  kStop,
  kDollar,
  kPercent,
};

struct SymbolT {
  const char* text;
  SymbolE id;
};

// Longer forms first; letters match exactly as written.
constexpr SymbolT kSymbols[] = {
    {"NAME", SymbolE::kName},       {"SYS", SymbolE::kSystem},
    {"BASE", SymbolE::kBase},       {"CACHE", SymbolE::kCache},
    {"CWD", SymbolE::kCwd},         {"TEMP", SymbolE::kTemp},
    {"WIN", SymbolE::kWindowsRoot}, {"N", SymbolE::kName},
    {"S", SymbolE::kSuffix},        {"A", SymbolE::kBase},
    {"B", SymbolE::kBase},          {"C", SymbolE::kCache},
    {"E", SymbolE::kEnvironment},   {"F", SymbolE::kAppName},
    {"f", SymbolE::kAppNameLower},  {"L", SymbolE::kLang},
    {"l", SymbolE::kLanguage},      {"t", SymbolE::kTerritory},
    {"c", SymbolE::kCodeset},       {"P", SymbolE::kParent},
    {"T", SymbolE::kTemp},          {"U", SymbolE::kWindowsDirectory},
    {"V", SymbolE::kVersion},       {"W", SymbolE::kStartup},
    {"X", SymbolE::kStop},          {"$", SymbolE::kDollar},
    {"%", SymbolE::kPercent},
};

constexpr const char* kUnexpandableText = StatusDefaultText(kDiagUnexpandable);

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// The parts of a LANG value read as language_territory.codeset@modifier.
struct LangPartsT {
  std::string language;
  std::string territory;
  std::string codeset;
};

LangPartsT SplitLang(std::string_view lang) {
  LangPartsT parts;
  lang = lang.substr(0, lang.find('@'));
  size_t dot = lang.find('.');
  size_t underscore = lang.find('_');
  if (underscore != std::string_view::npos && dot != std::string_view::npos && underscore > dot) {
    underscore = std::string_view::npos;
  }
  parts.language = lang.substr(0, std::min(underscore, dot));
  if (underscore != std::string_view::npos) {
    size_t end = dot == std::string_view::npos ? lang.size() : dot;
    parts.territory = lang.substr(underscore + 1, end - underscore - 1);
  }
  if (dot != std::string_view::npos) parts.codeset = lang.substr(dot + 1);
  return parts;
}

class ExpanderC {
 public:
  ExpanderC(PathListC* list, const char* variable, std::string name, const char* suffix,
            uint32_t flags, const char* context, SearchHostI* host)
      : list_(list),
        variable_(variable != nullptr ? variable : ""),
        name_(std::move(name)),
        suffix_(suffix != nullptr ? suffix : ""),
        flags_(flags),
        context_(context),
        host_(host) {}

  bool Run(std::string_view path);

 private:
  struct ElementT {
    std::string text;
    std::string symbol;  // the first symbol without a value
    bool unexpandable = false;
    bool usedEnvironment = false;
    bool suffixInserted = false;
    bool nameUsed = false;
    bool tooLong = false;
  };

  void Append(std::string_view text);
  void Unexpandable(std::string_view symbol);
  void AppendFact(SearchFactE which, std::string_view symbol);
  void Finish(std::string_view raw);
  // False when the expansion stops here (%X).
  bool Symbol(SymbolE id, std::string_view symbol);

  PathListC* list_;
  std::string variable_;
  std::string name_;
  std::string suffix_;
  uint32_t flags_;
  const char* context_;
  SearchHostI* host_;
  ElementT element_;
};

void ExpanderC::Append(std::string_view text) {
  if (element_.tooLong) return;
  if (element_.text.size() + text.size() > kMaxElement) {
    element_.tooLong = true;
    return;
  }
  element_.text.append(text);
}

void ExpanderC::Unexpandable(std::string_view symbol) {
  if (element_.unexpandable) return;
  element_.unexpandable = true;
  element_.symbol = symbol;
}

void ExpanderC::AppendFact(SearchFactE which, std::string_view symbol) {
  std::string value;
  if (host_->Fact(which, &value) && !value.empty()) {
    Append(value);
  } else {
    Unexpandable(symbol);
  }
}

void ExpanderC::Finish(std::string_view raw) {
  ElementT element = std::move(element_);
  element_ = ElementT();
  if (element.usedEnvironment) return;
  if (element.unexpandable) {
    std::string rawText(raw);
    host_->PostDiagnostic(kDiagUnexpandable, kUnexpandableText,
                          ArgListC(element.symbol.c_str()).Add(rawText.c_str()));
    return;
  }
  if (element.text.empty() || element.tooLong) return;
  list_->Add(element.text, (flags_ & kSearchAddAsText) != 0);
}

bool ExpanderC::Symbol(SymbolE id, std::string_view symbol) {
  switch (id) {
    case SymbolE::kName:
      Append(name_);
      element_.nameUsed = true;
      break;
    case SymbolE::kSuffix:
      if (suffix_.empty()) {
        Unexpandable(symbol);
      } else if (!element_.suffixInserted &&
                 !(element_.nameUsed && EndsWithIgnoringAsciiCase(name_, suffix_))) {
        Append(suffix_);
        element_.suffixInserted = true;
      }
      break;
    case SymbolE::kSystem:
      AppendFact(SearchFactE::kSystemDirectory, symbol);
      break;
    case SymbolE::kBase:
      AppendFact(SearchFactE::kProgramDirectory, symbol);
      break;
    case SymbolE::kCache:
      if (const char* value = host_->GetPreference("Launcher", "CacheDirectory", name_.c_str())) {
        Append(value);
      }
      break;
    case SymbolE::kCwd:
      AppendFact(SearchFactE::kWorkingDirectory, symbol);
      break;
    case SymbolE::kEnvironment: {
      const char* value = variable_.empty() ? nullptr : host_->GetEnv(variable_.c_str());
      if (value == nullptr) {
        Unexpandable(symbol);
        break;
      }
      // A search path of its own, without a variable, so it cannot expand
      // itself again.
      std::string copy(value);
      // Whether this path ends complete is decided by this path alone.
      bool complete = list_->complete;
      ExpanderC nested(list_, nullptr, name_, suffix_.c_str(), flags_ | kSearchKeepList, nullptr,
                       host_);
      nested.Run(copy);
      list_->complete = complete;
      element_.usedEnvironment = true;
      break;
    }
    case SymbolE::kAppName:
      AppendFact(SearchFactE::kApplicationName, symbol);
      break;
    case SymbolE::kAppNameLower:
      AppendFact(SearchFactE::kApplicationNameLower, symbol);
      break;
    case SymbolE::kLang: {
      const char* lang = host_->GetEnvironmentValue("LANG");
      if (lang == nullptr) {
        Unexpandable(symbol);
      } else {
        Append(lang);
      }
      break;
    }
    case SymbolE::kLanguage:
    case SymbolE::kTerritory:
    case SymbolE::kCodeset: {
      const char* lang = host_->GetEnvironmentValue("LANG");
      if (lang == nullptr) break;
      LangPartsT parts = SplitLang(lang);
      const std::string& part = id == SymbolE::kLanguage    ? parts.language
                                : id == SymbolE::kTerritory ? parts.territory
                                                            : parts.codeset;
      if (part.empty()) {
        Unexpandable(symbol);
      } else {
        Append(part);
      }
      break;
    }
    case SymbolE::kParent: {
      if (context_ == nullptr || context_[0] == '\0') {
        Unexpandable(symbol);
        break;
      }
      std::string directory(context_);
      if (GetDirectoryPart(directory.data(), nullptr, 0) == nullptr) {
        Unexpandable(symbol);
        break;
      }
      Append(directory.c_str());
      break;
    }
    case SymbolE::kTemp: {
      std::string value;
      if (host_->Fact(SearchFactE::kTempDirectory, &value)) Append(value);
      break;
    }
    case SymbolE::kWindowsDirectory:
      AppendFact(SearchFactE::kPreferencesDirectory, symbol);
      break;
    case SymbolE::kVersion: {
      std::string id;
      if (host_->Fact(SearchFactE::kApplicationIdText, &id) && !id.empty()) {
        Append(std::string_view(id).substr(0, 2));
      } else {
        Unexpandable(symbol);
      }
      break;
    }
    case SymbolE::kStartup:
      AppendFact(SearchFactE::kStartupDirectory, symbol);
      break;
    case SymbolE::kWindowsRoot:
      AppendFact(SearchFactE::kWindowsRoot, symbol);
      break;
    case SymbolE::kStop:
      return false;
    case SymbolE::kDollar:
      Append("$");
      break;
    case SymbolE::kPercent:
      Append("%");
      break;
  }
  return true;
}

bool ExpanderC::Run(std::string_view path) {
  if ((flags_ & kSearchKeepList) == 0) {
    list_->Clear();
    list_->complete = false;
  }
  const size_t n = path.size();
  size_t start = 0;
  size_t i = 0;
  for (;;) {
    if (i >= n || path[i] == ';') {
      Finish(path.substr(start, i - start));
      if (i >= n) break;
      start = ++i;
      continue;
    }
    const char c = path[i];
    if (c == '$' && i + 1 < n && (path[i + 1] == '(' || IsLetter(path[i + 1]))) {
      size_t j = i + 1;
      const bool paren = path[j] == '(';
      if (paren) ++j;
      size_t nameStart = j;
      while (j < n && IsNameChar(path[j])) ++j;
      std::string variable(path.substr(nameStart, j - nameStart));
      if (paren && j < n && path[j] == ')') ++j;
      if (!variable.empty()) {
        if (const char* value = host_->GetEnv(variable.c_str())) Append(value);
      }
      i = j;
      continue;
    }
    if (c != '%') {
      Append(std::string_view(&path[i], 1));
      ++i;
      continue;
    }
    if (i + 1 >= n) {
      // A "%" that ends the path names no symbol.
      Unexpandable("");
      ++i;
      continue;
    }
    if (path[i + 1] == ';') {
      Append(";");
      i += 2;
      continue;
    }
    const SymbolT* match = nullptr;
    for (const SymbolT& symbol : kSymbols) {
      size_t length = std::strlen(symbol.text);
      if (path.compare(i + 1, length, symbol.text) == 0) {
        match = &symbol;
        break;
      }
    }
    if (match == nullptr) {
      Unexpandable(path.substr(i + 1, 1));
      i += 2;
      continue;
    }
    i += 1 + std::strlen(match->text);
    if (!Symbol(match->id, match->text)) {
      element_ = ElementT();
      list_->complete = false;
      return false;
    }
  }
  list_->complete = true;
  return true;
}

// A folder of the machine's (the Windows folder) as the search may use
// it: not where this account may not enter it (root's own, 0700, holds
// nothing another account can read), and in a run as root not where
// another account may change it or the folder that holds it (the live
// root, whose own way there a root run's start has judged): the
// preferences there would be that account's, which is said.
bool JudgedSearchable(const std::string& path) {
  if (access(path.c_str(), X_OK) != 0 && (errno == EACCES || errno == EPERM)) return false;
  if (geteuid() != 0) return true;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string why = WhyNotClosedWay(Platform().Machine(), 0, path.substr(0, slash), path);
  if (why.empty()) return true;
  OsDiagnostic(OsDiagnosticE::kRefused, "The preference files of '" + path +
                                            "' are not read: " + why +
                                            ". This run reads preference files only from folders "
                                            "of root's closed to other accounts' writes");
  return false;
}

// The same, judged once a process for each folder: a search asks for it
// in several of its elements.
const char* SearchableMachineFolder(const char* folder) {
  if (folder == nullptr) return nullptr;
  static std::mutex mutex;
  static std::map<std::string, bool> judged;
  std::lock_guard<std::mutex> guard(mutex);
  auto it = judged.find(folder);
  if (it == judged.end()) it = judged.emplace(folder, JudgedSearchable(folder)).first;
  return it->second ? folder : nullptr;
}

class ProcessSearchHostC final : public SearchHostI {
 public:
  bool Fact(SearchFactE which, std::string* value) override {
    const char* text = nullptr;
    switch (which) {
      case SearchFactE::kProgramBaseName:
        text = GetProgramBaseName();
        break;
      case SearchFactE::kProgramDirectory:
        text = GetProgramDirectory();
        break;
      case SearchFactE::kPreferencesDirectory:
        text = SearchableMachineFolder(GetPreferencesDirectory());
        break;
      case SearchFactE::kWindowsRoot:
        text = SearchableMachineFolder(GetWindowsRoot());
        break;
      case SearchFactE::kSystemDirectory:
        text = GetSystemDirectoryPath();
        break;
      case SearchFactE::kApplicationName:
        text = ::GetApplicationName();
        break;
      case SearchFactE::kApplicationNameLower:
        text = GetApplicationNameLower();
        break;
      case SearchFactE::kApplicationIdText:
        text = GetApplicationIdText();
        break;
      case SearchFactE::kStartupDirectory:
        text = GetStartupDirectory();
        break;
      case SearchFactE::kTempDirectory:
        return GetKnownFolderPath(KnownFolderE::kTemp, value);
      case SearchFactE::kWorkingDirectory: {
        int length = GetWorkingDirectory(nullptr, 0);
        if (length < 0) return false;
        value->resize(static_cast<size_t>(length) + 1);
        if (GetWorkingDirectory(value->data(), value->size()) != length) return false;
        value->resize(static_cast<size_t>(length));
        return true;
      }
    }
    if (text == nullptr) return false;
    *value = text;
    return true;
  }
  const char* GetEnv(const char* name) override { return std::getenv(name); }
  const char* GetEnvironmentValue(const char* name) override { return ::GetEnvironmentValue(name); }
  const char* GetPreference(const char* section, const char* key,
                            const char* defaultValue) override {
    BrxPreferencesC* preferences = GetBrxPreferences();
    return preferences != nullptr ? preferences->GetValue(section, key, defaultValue)
                                  : defaultValue;
  }
  void PostDiagnostic(uint32_t code, const char* defaultText, const ArgListC& args) override {
    if (BrxPreferencesC* preferences = GetBrxPreferences()) {
      preferences->Report(code, defaultText, args);
    }
  }
};

}  // namespace

SearchHostI& ProcessSearchHost() {
  static ProcessSearchHostC host;
  return host;
}

bool PathListC::Add(std::string_view text, bool asText) {
  if (asText && Contains(text, true)) return false;
  items_.emplace_back(text);
  return true;
}

bool PathListC::Contains(std::string_view text, bool ignoreCase) const {
  for (const std::string& item : items_) {
    if (ignoreCase ? EqualsIgnoringAsciiCase(item, text) : item == text) {
      return true;
    }
  }
  return false;
}

bool ExpandSearchPath(PathListC* list, const char* variable, const char* name, const char* suffix,
                      const char* path, uint32_t flags, const char* context, SearchHostI* host) {
  if (list == nullptr) return false;
  if (host == nullptr) host = &ProcessSearchHost();
  try {
    std::string fileName;
    if (name != nullptr && name[0] != '\0') {
      fileName = name;
    } else {
      host->Fact(SearchFactE::kProgramBaseName, &fileName);
    }
    ExpanderC expander(list, variable, fileName, suffix, flags, context, host);
    return expander.Run(path != nullptr ? std::string_view(path) : std::string_view());
  } catch (const std::bad_alloc&) {
    list->complete = false;
    return false;
  }
}
