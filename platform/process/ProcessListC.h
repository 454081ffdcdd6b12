// ProcessListC: finds running programs by file name, through the process
// functions of the "psapi.dll" stand-in (mode 2) that read the machine's
// proc/ folder, so a machine folder's captured processes answer as well as
// the live ones.
#pragma once

#include <cstdint>

#include "common/containers/StringArrayC.h"
#include "common/system/DynLoadC.h"
#include "common/text/StringC.h"

struct OsProcessT;

class ProcessListC {
 public:
  // The name of a matching process and its handle (open for the call).
  using CallbackT = void (*)(const StringC& name, OsProcessT* process);

  ProcessListC();
  ~ProcessListC();
  ProcessListC(const ProcessListC&) = delete;
  ProcessListC& operator=(const ProcessListC&) = delete;

  // 0 when the condition held within the attempts (1 s apart), 1 when
  // they ran out. Presence (absence false): with all every name runs,
  // otherwise any. Absence: with all none runs, otherwise not every one.
  int32_t WaitForProcesses(const StringArrayC& names, int32_t attempts, bool all, bool absence,
                           CallbackT callback);
  int32_t WaitUntilGone(const StringArrayC& names, int32_t attempts, bool all) {
    return WaitForProcesses(names, attempts, all, true, nullptr);
  }
  // 0 none, 1 tool help, 2 psapi.
  int32_t Mode() const { return mode_; }

 private:
  int32_t CountMatches(const StringArrayC& names, bool terminate, CallbackT callback);

  DynLoadC* kernel32_ = nullptr;
  DynLoadC* psapi_ = nullptr;
  void* enumProcesses_ = nullptr;
  void* getModuleBaseName_ = nullptr;
  void* getProcessImageFileName_ = nullptr;
  void* openProcess_ = nullptr;
  void* closeHandle_ = nullptr;
  int32_t mode_ = 0;
};

// True when the base name of path equals an entry of names (case ignored).
bool NameInList(const StringC& path, const StringArrayC& names);
