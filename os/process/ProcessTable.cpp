// Processes of the machine from its proc/ folder.
#include "os/process/ProcessTable.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegNames.h"

namespace {

// Answers process queries from the numbered folders below the machine's proc folder and wraps the
// answers in calls of Windows' shape. The readers take a machine and return plain values, empty or
// 0 on failure; the calls further down take the machine from Platform(), turn an empty name into a
// last error and copy text out as UTF-16. OpenProcess hands out a heap record that the name
// queries and TerminateProcess work on and that CloseProcessHandle deletes. No answer is cached,
// so a name query reads proc again each time.
constexpr uint32_t kProcessTerminate = 0x0001;

// Takes plain decimal digits only, so entries such as "self", "sys" or "." in proc give no id.
std::optional<uint32_t> Number(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap, however long the digits run. 4294967295 is taken, 4294967296 is
    // not.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Copies text into a buffer of size units with a terminator; the length
// copied, 0 (ERROR_INSUFFICIENT_BUFFER) when it does not fit.
uint32_t CopyOut(const std::string& utf8, char16_t* out, uint32_t size) {
  std::u16string text = RegUtf16(utf8);
  if (out == nullptr || size == 0) {
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  // One unit is kept for the terminator. A longer text is cut: "systemd" into a size of 4 leaves
  // "sys", returns 3 and sets the last error.
  uint32_t length = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
  std::memcpy(out, text.data(), length * sizeof(char16_t));
  out[length] = u'\0';
  if (length < text.size()) SetLastError(kErrorInsufficientBuffer);
  return length;
}

}  // namespace

std::vector<uint32_t> ListProcessIds(const MachineI& machine) {
  std::vector<uint32_t> ids;
  DIR* dir = opendir(machine.SystemPath("proc").c_str());
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    if (auto pid = Number(entry->d_name)) ids.push_back(*pid);
  }
  closedir(dir);
  // readdir promises no order. EnumProcesses relies on this sort too: a short buffer gets the
  // lowest ids.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string FirstCmdlineWord(std::string_view cmdline) {
  return std::string(cmdline.substr(0, cmdline.find('\0')));
}

std::string ProcessBaseName(const MachineI& machine, uint32_t pid) {
  std::string text;
  if (machine.ReadSystemFile("proc/" + std::to_string(pid) + "/comm", &text, 4096) != 0) {
    return {};
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

uint64_t ParseStatStartTime(std::string_view stat) {
  // The name in parentheses may hold spaces and parentheses of its own:
  // the fields after it start after the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return 0;
  // In "7 (a) b) S 1" the last ')' is the one after b, so counting starts at S as field 3.
  size_t at = close + 1;
  // The state is field 3; the start time field 22.
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    // Without a further space find gives npos, which min turns into the end of the text.
    const size_t end = std::min(stat.find(' ', at), stat.size());
    if (at >= end) return 0;
    if (field == 22) {
      uint64_t ticks = 0;
      for (size_t i = at; i < end; ++i) {
        // The bound is tested before multiplying, so the next digit cannot wrap ticks; a number
        // that large gives 0, as text without a start time does.
        if (stat[i] < '0' || stat[i] > '9' || ticks > UINT64_MAX / 10 - 9) return 0;
        ticks = ticks * 10 + static_cast<uint64_t>(stat[i] - '0');
      }
      return ticks;
    }
    at = end;
  }
  return 0;
}

std::string ProcessStartMark(const MachineI& machine, uint32_t pid) {
  std::string stat;
  std::string boot;
  if (machine.ReadSystemFile("proc/" + std::to_string(pid) + "/stat", &stat, 4096) != 0 ||
      machine.ReadSystemFile("proc/sys/kernel/random/boot_id", &boot, 256) != 0) {
    return {};
  }
  while (!boot.empty() && (boot.back() == '\n' || boot.back() == '\r')) boot.pop_back();
  const uint64_t ticks = ParseStatStartTime(stat);
  // Ids and tick counts can both recur after a reboot, so a mark without the boot id would tell
  // nothing apart.
  if (boot.empty() || ticks == 0) return {};
  return boot + "/" + std::to_string(ticks);
}

std::string ProcessImagePath(const MachineI& machine, uint32_t pid) {
  std::string base = "proc/" + std::to_string(pid);
  char target[4096];
  ssize_t n = readlink(machine.SystemPath(base + "/exe").c_str(), target, sizeof target - 1);
  // readlink writes no terminator; its result is the only length.
  if (n > 0) return std::string(target, static_cast<size_t>(n));
  std::string cmdline;
  if (machine.ReadSystemFile(base + "/cmdline", &cmdline, 1 << 16) != 0) return {};
  // A kernel thread has no exe target and an empty cmdline, so its path is empty and NameOfProcess
  // answers ERROR_ACCESS_DENIED.
  return FirstCmdlineWord(cmdline);
}

int EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesNeeded) {
  if (ids == nullptr || bytesNeeded == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::vector<uint32_t> all = ListProcessIds(Platform().Machine());
  size_t room = bytes / sizeof(uint32_t);
  size_t count = std::min(room, all.size());
  std::copy_n(all.begin(), count, ids);
  *bytesNeeded = static_cast<uint32_t>(count * sizeof(uint32_t));
  return 1;
}

OsProcessT* OpenProcess(uint32_t access, int /*inherit*/, uint32_t pid) {
  const MachineI& machine = Platform().Machine();
  std::string text;
  // Read only to learn whether the process is there; the text is dropped.
  if (machine.ReadSystemFile("proc/" + std::to_string(pid) + "/comm", &text, 4096) != 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // Ids in a machine folder may match unrelated processes of the running system, so live is false
  // there and TerminateProcess refuses before it reaches kill.
  auto* process = new (std::nothrow) OsProcessT{pid, access, !machine.IsFixture()};
  if (process == nullptr) SetLastError(kErrorNotEnoughMemory);
  return process;
}

int CloseProcessHandle(OsProcessT* process) {
  if (process == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  delete process;
  return 1;
}

int TerminateProcess(OsProcessT* process, uint32_t /*exitCode*/) {
  if (process == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (!process->live || (process->access & kProcessTerminate) == 0) {
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  // Success means that the signal was sent; the process may still be listed for a moment.
  if (kill(static_cast<pid_t>(process->pid), SIGKILL) != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return 1;
}

namespace {

// A name of an opened process, copied out as Windows' name queries do.
uint32_t NameOfProcess(OsProcessT* process, std::string (*read)(const MachineI&, uint32_t),
                       char16_t* name, uint32_t size) {
  if (process == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  std::string text = read(Platform().Machine(), process->pid);
  if (text.empty()) {
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  return CopyOut(text, name, size);
}

}  // namespace

uint32_t GetModuleBaseNameW(OsProcessT* process, void* /*module*/, char16_t* name, uint32_t size) {
  return NameOfProcess(process, &ProcessBaseName, name, size);
}

uint32_t GetProcessImageFileNameW(OsProcessT* process, char16_t* name, uint32_t size) {
  return NameOfProcess(process, &ProcessImagePath, name, size);
}
