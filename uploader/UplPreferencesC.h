// UplPreferencesC: the upload library's preferences when it runs on its own
// (UplUpload): the general and the library's own defaults, the registry
// sections Common and UploadingAgent (machine, then user; policy keys after
// product keys), switches "af:u:r:t:o:", derived values and a final check.
// Every value is set without forcing, so a fixed option keeps its value.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"

class UplPreferencesC : public EnvPreferencesC {
 public:
  // Bound to the current process context's environment.
  UplPreferencesC();

  // SetDefaults, LoadRegistry, LoadCommandLine, SetDerivedValues, Check in
  // this order, stopping at the first that fails: 1 then, else 0.
  virtual int Load(int argc, char** argv);
  virtual int SetDefaults();
  virtual int SetDerivedValues();
  // Skipped when Remote is true. Always 0.
  virtual int LoadRegistry();
  // 0, or E_FAIL for a switch outside "af:u:r:t:o:".
  virtual int LoadCommandLine(int argc, char** argv);
  // 0 when a rule is given, or a source file and a location; else 1.
  virtual int Check();
  // The current local time in the expanded DateTimeFormat.
  virtual StringC GetDateTime();
};

// True for "True", "Yes", "False" and "No" in any case.
bool IsBooleanText(const StringC& text);
