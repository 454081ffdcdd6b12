// The application preference object: the chain of INI-style preference
// files found along a search path when the process record is initialised,
// consulted by section and key for the rest of the run (above all its
// "Environment" section, which supplies environment-like settings before,
// or instead of, the process environment).
//
// The search path is the word after "-brxprefs" on the command line, else
// the default one. A file found along it may chain further files, or end
// the search, through BRXPREFSPATH in its "Environment" section.
//
// With BRXPREFSDEBUG set in the process environment the search and the
// lookups whose key the filter matches are described through the thread's
// error buffer and printed to standard output; values of options that hold
// secrets (config/SecretOptions.h) are shown masked.
#pragma once

#include <cstdint>

#include "common/system/Atomic.h"
#include "common/text/ArgListC.h"
#include "config/prefs/PrefsC.h"
#include "config/prefs/SearchPath.h"
#include "foundation/system/SystemInfo.h"

// The texts of the search.
inline constexpr char kPrefsDefaultSearchPath[] =
    "%U\\%N%S;%A\\%N%S;%U\\%f%V%S;%A\\%f%V%S;%WIN\\%F%V\\%f%V%S";
inline constexpr char kPrefsDefaultDirectories[] = "%U;%A;%WIN\\%F%V";
inline constexpr char kPrefsDefaultFiles[] = "%N%S;%f%V%S";
inline constexpr char kPrefsSuffix[] = ".ini";
inline constexpr char kPrefsPathVariable[] = "BRXPREFSPATH";

class BrxPreferencesC final : public AppPreferencesI {
 public:
  // Stores itself through out (when not null) before it searches, so that
  // the process record already answers it during the search, then builds
  // the chain along searchPath (null or empty: the default search path).
  // facts gives the program's facts and the process environment; null
  // means the process's own (tests hand in their own, which must outlive
  // the object). Never fails: missing files only leave the chain shorter.
  BrxPreferencesC(const char* searchPath, AppPreferencesI** out, SearchHostI* facts = nullptr);
  ~BrxPreferencesC() override;
  BrxPreferencesC(const BrxPreferencesC&) = delete;
  BrxPreferencesC& operator=(const BrxPreferencesC&) = delete;

  // The first value along the chain; else, for the section "Environment"
  // (any case) while environment lookups are allowed, the process
  // environment's key, then "BRX" + key (the prefix only when key does not
  // start with it) in upper case; else defaultValue. Under the object's
  // lock, which is not recursive.
  const char* GetValue(const char* section, const char* key, const char* defaultValue) override;
  const char* GetDebugFilter() const override;
  void Report(uint32_t code, const char* defaultText, const ArgListC& args) override;
  void ReportLookup(const char* key, const char* value, const char* where) override;

  // The loaded files in the order they were found.
  const PrefsC* GetChain() const { return chain_; }

 private:
  class HostC;

  bool SearchPath(const char* path, PathListC* done, const char* context);
  bool LoadCandidate(const std::string& candidate, PathListC* done);
  void PostDiagnostic(uint32_t code, const char* defaultText, const ArgListC& args = NoArgs);
  void Append(PrefsC* prefs);
  const char* ChainValue(const char* section, const char* key) const;
  const char* EnvironmentVariable(const char* key) const;
  // GetEnvironmentValue with this object as the record's object.
  const char* EnvironmentValue(const char* name);

  PrefsC* chain_ = nullptr;
  PrefsC* last_ = nullptr;
  char* debugFilter_ = nullptr;
  SpinLockC lock_;
  SearchHostI* facts_;
  HostC* host_ = nullptr;
};

// The current process record's object; null when it has none.
BrxPreferencesC* GetBrxPreferences();

// The factory through which the process record (in the foundation layer,
// below this one) makes its preference object; InstallConfiguration()
// registers it. Stores the new object into *slot, or null when it cannot be
// made.
void CreateBrxPreferences(const char* searchPath, AppPreferencesI** slot);

// Writes the calling thread's error-buffer report (which empties the
// buffer) to standard output.
void FlushPrefsDiagnostics();

// Lets the next object in debug mode print the preamble again (tests only).
void ResetPrefsPreambleForTest();
