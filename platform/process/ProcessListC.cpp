// Running programs by name.
#include "platform/process/ProcessListC.h"

#include <unistd.h>

#include <vector>

#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"
#include "platform/FileNameC.h"

namespace {

using EnumProcessesFn = int (*)(uint32_t*, uint32_t, uint32_t*);
using OpenProcessFn = OsProcessT* (*)(uint32_t, int, uint32_t);
using CloseHandleFn = int (*)(OsProcessT*);
using NameFn = uint32_t (*)(OsProcessT*, char16_t*, uint32_t);
using BaseNameFn = uint32_t (*)(OsProcessT*, void*, char16_t*, uint32_t);

constexpr uint32_t kQueryAndRead = 0x410;
constexpr uint32_t kQueryReadTerminate = 0x411;

}  // namespace

bool NameInList(const StringC& path, const StringArrayC& names) {
  FileNameC name(path);
  StringC base = name.GetBaseName(StringC());
  for (uint32_t i = 0; i < names.Count(); ++i) {
    const StringC& entry = *names.At(i);
    if (entry.Length() == base.Length() && entry.CompareIgnoreCase(base) == 0) return true;
  }
  return false;
}

ProcessListC::ProcessListC() {
  OsVersionInfoT info{};
  info.size = kOsVersionInfoSize;
  if (!OsGetVersionEx(Platform().Machine(), &info) || info.platformId != 2) return;
  psapi_ = new DynLoadC(StringC("psapi.dll", "ascii"), false);
  kernel32_ = new DynLoadC(StringC("kernel32.dll", "ascii"), false);
  enumProcesses_ = psapi_->GetSymbol("EnumProcesses");
  getModuleBaseName_ = psapi_->GetSymbol("GetModuleBaseNameW");
  getProcessImageFileName_ = psapi_->GetSymbol("GetProcessImageFileNameW");
  openProcess_ = kernel32_->GetSymbol("OpenProcess");
  closeHandle_ = kernel32_->GetSymbol("CloseHandle");
  mode_ = 2;
}

ProcessListC::~ProcessListC() {
  delete psapi_;
  delete kernel32_;
}

int32_t ProcessListC::CountMatches(const StringArrayC& names, bool terminate, CallbackT callback) {
  if (mode_ != 2 || enumProcesses_ == nullptr || openProcess_ == nullptr ||
      closeHandle_ == nullptr) {
    return 0;
  }
  std::vector<uint32_t> ids(1024);
  uint32_t needed = 0;
  auto enumerate = reinterpret_cast<EnumProcessesFn>(enumProcesses_);
  if (enumerate(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(uint32_t)), &needed) == 0) {
    return 0;
  }
  auto open = reinterpret_cast<OpenProcessFn>(openProcess_);
  auto close = reinterpret_cast<CloseHandleFn>(closeHandle_);
  int32_t count = 0;
  for (uint32_t i = 0; i < needed / sizeof(uint32_t); ++i) {
    OsProcessT* process = open(terminate ? kQueryReadTerminate : kQueryAndRead, 0, ids[i]);
    if (process == nullptr) continue;
    char16_t text[260] = {};
    uint32_t length = 0;
    if (getProcessImageFileName_ != nullptr) {
      length = reinterpret_cast<NameFn>(getProcessImageFileName_)(process, text, 260);
    }
    if (length == 0 && getModuleBaseName_ != nullptr) {
      length = reinterpret_cast<BaseNameFn>(getModuleBaseName_)(process, nullptr, text, 260);
    }
    if (length > 0) {
      StringC name(text);
      if (NameInList(name, names)) {
        ++count;
        if (callback != nullptr) callback(name, process);
      }
    }
    close(process);
  }
  return count;
}

int32_t ProcessListC::WaitForProcesses(const StringArrayC& names, int32_t attempts, bool all,
                                       bool absence, CallbackT callback) {
  int32_t wanted = static_cast<int32_t>(names.Count());
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) sleep(1);
    int32_t count = CountMatches(names, callback != nullptr, callback);
    bool held =
        absence ? (all ? count == 0 : count != wanted) : (all ? count == wanted : count != 0);
    if (held) return 0;
  }
  return 1;
}
