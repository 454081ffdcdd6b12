// Expanding the search path of the application preference files: elements
// separated by ";", each expanded character by character into one file or
// directory name, with $(VAR) environment references and %-symbols for
// the program's facts.
//
// On Linux the symbols name the agent's own folders: %U and %WIN the
// Windows folder of the path mapper (/var/lib/tessvale/Windows on the live
// machine), %SYS its System32, %A (%B, %BASE) the program's folder, %T
// (%TEMP) the user's private temporary folder, %W the start-up folder and
// %CWD the current one. An element may be as long as a Linux path
// (kPathBufferSize - 1 bytes); a longer one is dropped, never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ArgListC;

// Where the symbols' values come from.
enum class SearchFactE {
  kProgramBaseName,
  kProgramDirectory,
  kPreferencesDirectory,  // %U
  kWindowsRoot,           // %WIN
  kSystemDirectory,       // %SYS
  kApplicationName,
  kApplicationNameLower,
  kApplicationIdText,
  kStartupDirectory,  // %W
  kTempDirectory,     // %T
  kWorkingDirectory,  // %CWD
};

class SearchHostI {
 public:
  virtual ~SearchHostI() = default;
  // A fact of the running program; false when it is not available.
  virtual bool Fact(SearchFactE which, std::string* value) = 0;
  // A process environment variable; null when unset.
  virtual const char* GetEnv(const char* name) = 0;
  // An environment-like setting ("LANG") as GetEnvironmentValue reads it.
  virtual const char* GetEnvironmentValue(const char* name) = 0;
  // A preference of the files read so far (%C reads Launcher/CacheDirectory).
  virtual const char* GetPreference(const char* section, const char* key,
                                    const char* defaultValue) = 0;
  // A diagnostic of the search (posted only in debug mode).
  virtual void PostDiagnostic(uint32_t code, const char* defaultText, const ArgListC& args) = 0;
};

// The facts of the current process record, the process environment, and
// the current preference object (GetBrxPreferences) for the rest.
SearchHostI& ProcessSearchHost();

// The expanded names, and whether the path was expanded to its end.
class PathListC {
 public:
  // Adds text; with asText not when an equal text (ignoring ASCII case) is
  // there already. Returns whether it was added.
  bool Add(std::string_view text, bool asText);
  // True when text is there (compared exactly, or ignoring ASCII case).
  bool Contains(std::string_view text, bool ignoreCase) const;
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }
  const std::string& At(size_t index) const { return items_[index]; }
  const std::vector<std::string>& Items() const { return items_; }

  bool complete = false;

 private:
  std::vector<std::string> items_;
};

// Flags of ExpandSearchPath.
constexpr uint32_t kSearchAddAsText = 0x1;
constexpr uint32_t kSearchKeepList = 0x2;

// Expands path into list: unless flags has kSearchKeepList the list is
// emptied first. name is the file searched for (%N; the program's base name
// when null or empty), suffix what %S inserts, variable the environment
// variable %E expands (none in a nested expansion), context the file whose
// BRXPREFSPATH is searched (%P). An element using %E is replaced by that
// expansion; an element with a symbol that has no value is dropped (and
// kDiagUnexpandable posted); %X stops the expansion and leaves the list
// incomplete. Returns the list's complete flag. host null means
// ProcessSearchHost().
bool ExpandSearchPath(PathListC* list, const char* variable, const char* name, const char* suffix,
                      const char* path, uint32_t flags, const char* context,
                      SearchHostI* host = nullptr);
