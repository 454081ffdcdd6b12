// The running processes of a machine, as the "psapi.dll" and
// "kernel32.dll" stand-ins answer for them.
//
// The live machine lists /proc; a machine folder lists its captured proc/
// folder (numeric folders with "comm" and "cmdline", optionally an "exe"
// link), so a test can present the processes of any machine. Reading is
// kept apart from parsing: the parsers take captured text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/machine/MachineI.h"

// The process ids below proc/, ascending.
std::vector<uint32_t> ListProcessIds(const MachineI& machine);
// The short name of a process ("comm", without its line end); empty when
// unreadable.
std::string ProcessBaseName(const MachineI& machine, uint32_t pid);
// The program file of a process: the "exe" link's target, else the first
// word of "cmdline"; empty when neither is readable.
std::string ProcessImagePath(const MachineI& machine, uint32_t pid);
// The first NUL-separated word of a cmdline file's text.
std::string FirstCmdlineWord(std::string_view cmdline);
// What tells a process apart from a later one given the same id: the
// boot's id and the process's start time in clock ticks since boot, as
// "<boot id>/<ticks>"; empty when the process is not there or the machine
// does not say.
std::string ProcessStartMark(const MachineI& machine, uint32_t pid);
// The start time (the 22nd field) of a "stat" file's text; 0 when it has
// none.
uint64_t ParseStatStartTime(std::string_view stat);

// An opened process: what OpenProcess hands out.
struct OsProcessT {
  uint32_t pid = 0;
  uint32_t access = 0;
  bool live = false;
};

// The stand-in functions, with Windows' shapes (texts UTF-16, sizes in
// units, BOOL results).
int EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesNeeded);
// Null (ERROR_INVALID_PARAMETER) for a process that does not exist.
OsProcessT* OpenProcess(uint32_t access, int inherit, uint32_t pid);
int CloseProcessHandle(OsProcessT* process);
// Kills a live process (when the handle was opened with PROCESS_TERMINATE);
// a machine folder's processes cannot be ended (ERROR_ACCESS_DENIED).
int TerminateProcess(OsProcessT* process, uint32_t exitCode);
uint32_t GetModuleBaseNameW(OsProcessT* process, void* module, char16_t* name, uint32_t size);
uint32_t GetProcessImageFileNameW(OsProcessT* process, char16_t* name, uint32_t size);
