// log_LogDynamicProxyLoggerC: a logger that forwards entries to a logger
// library (see log_LoggerLibraryApi.h), one per item of the preference
// LogModules other than "default".
//
// A logger library runs inside the process with its rights, and LogModules
// can be set from the command line and the user's registry, so a library is
// loaded only from an absolute path whose folder lies inside the program's
// folder or the plug-in folder (the preference PluginDirectory); any other
// name is refused (WasRefused) and the log manager logs the refusal. The
// library layer below further refuses files and folders that others could
// have written.
#pragma once

#include <cstdint>
#include <string>

#include "common/system/DynLoadC.h"
#include "foundation/log/log_LoggerC.h"
#include "foundation/log/log_LoggerLibraryApi.h"

class log_LogDynamicProxyLoggerC : public log_LoggerC {
 public:
  // Loads the library of that name (when allowed), binds its exports and
  // calls WylLogInitialize.
  explicit log_LogDynamicProxyLoggerC(const KVXStringC& name);
  // Calls WylLogFinalize, then unloads the library.
  ~log_LogDynamicProxyLoggerC() override;

  // Calls WylLog when it is bound.
  void Write(const log_LogEntryC& entry) override;
  // True when the library is loaded.
  bool IsReady() override;
  // The text WylLogPreferedLogLevel returns for the level text, or the
  // level text itself when the export is missing or returns null.
  StringC TranslateLevel(const StringC& specification) override;

  // True when the name was not an allowed library path (nothing was
  // loaded).
  bool WasRefused() const { return refused_; }

  // The Linux path to load for a library name, or "" when the name is not
  // an absolute path inside one of the allowed folders. Links and ".."
  // components are resolved before the folders are compared.
  static std::string AllowedLibraryPath(const std::string& name);

 private:
  DynLoadC* library_ = nullptr;
  WylLogInitializeT initialize_ = nullptr;
  WylLogFinalizeT finalize_ = nullptr;
  WylLogPreferedLogLevelT preferedLogLevel_ = nullptr;
  WylLogT log_ = nullptr;
  bool refused_ = false;
};
