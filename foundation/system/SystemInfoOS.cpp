// The operating-system information object, the WOW64 test, the text of a
// failed load and the network management library's proxy.
#include "foundation/system/SystemInfoOS.h"

#include <atomic>
#include <new>
#include <string>

#include "common/system/Atomic.h"
#include "common/system/DynLoadC.h"
#include "common/system/ThreadSlotM.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/text/System8ViewC.h"
#include "os/errors/Win32Error.h"
#include "os/platform/PlatformC.h"

namespace {

// -1 not yet asked, else 0 or 1.
// The answer for one platform: its serial shifted left, the answer in the
// low bit; 0 before the first question (serials start at 1).
std::atomic<uint64_t> gWow64{0};

using IsWow64ProcessFn = int (*)(void* process, int* wow64);
// The pseudo handle of the current process, as GetCurrentProcess gives it.
void* const kCurrentProcess = reinterpret_cast<void*>(intptr_t{-1});

SpinLockC gNetapiLock;
DynLoadC* gNetapiLibrary = nullptr;
uint64_t gNetapiSerial = 0;  // the platform that loaded gNetapiLibrary

// Each thread's bytes of the last text GetDynLoadErrorText answered.
ThreadSlotM<System8ViewC> gDynLoadErrorView;

}  // namespace

OSInfoC::OSInfoC() { SetPlatform(); }

OSInfoC::OSInfoC(const MachineI& machine) : OSVersionC(machine) { SetPlatform(); }

OSInfoC::~OSInfoC() { delete directoryEntries_; }

void OSInfoC::SetPlatform() {
  const char* name = "UNKNOWN";
  switch (GetKind()) {
    case kKindMsDos:
      name = "MSDOS";
      platformCode_ = kPlatformMsDos;
      break;
    case kKindWin32s:
      name = "WIN16";
      platformCode_ = kPlatformWin16;
      break;
    case kKindWindows9x:
      name = "WIN32_WINDOWS";
      break;
    case kKindNt:
      name = "WIN32_NT";
      platformCode_ = kPlatformWin32Nt;
      break;
    default:
      break;
  }
  platformName_ = StringC(name, "ascii");
}

std::vector<void*>* OSInfoC::GetDirectoryEntries(bool clear) {
  if (directoryEntries_ == nullptr) {
    directoryEntries_ = new (std::nothrow) std::vector<void*>();
  } else if (clear) {
    std::vector<void*>().swap(*directoryEntries_);
  }
  return directoryEntries_;
}

bool OSInfoC::IsWow64() const { return ::IsWow64(); }

bool OSInfoC::IsXPOrLater() const { return ::IsXPOrLater(*this); }

OSInfoC& GetOSInfo() {
  // Built in static storage and never destroyed, so callers late at exit
  // still find it, and no allocation can fail.
  alignas(OSInfoC) static unsigned char storage[sizeof(OSInfoC)];
  static OSInfoC* info = new (storage) OSInfoC();
  return *info;
}

bool IsWow64() {
  const uint64_t serial = Platform().Serial();
  const uint64_t known = gWow64.load();
  if (known >> 1 == serial) return (known & 1) != 0;
  bool answer = false;
  DynLoadC kernel32(StringC("kernel32.dll", "ascii"), false);
  if (auto function = reinterpret_cast<IsWow64ProcessFn>(kernel32.GetSymbol("IsWow64Process"))) {
    int wow64 = 0;
    answer = function(kCurrentProcess, &wow64) != 0 && wow64 != 0;
  }
  gWow64.store(serial << 1 | (answer ? 1 : 0));
  return answer;
}

bool IsXPOrLater(const OSVersionC& version) {
  if (version.GetKind() != OSVersionC::kKindNt) return false;
  int32_t major = version.GetMajorVersion();
  return major > 5 || (major == 5 && version.GetMinorVersion() > 0);
}

const char* GetDynLoadErrorText() {
  uint32_t error = GetLastError();
  uint32_t code = static_cast<uint32_t>(HresultFromWin32(error));
  StringC text = GetErrorMessage(code, "LoadLibrary failed.");
  if (text.IsEmpty()) text = StringC("LoadLibrary failed.", "ascii");
  // One view a thread, so that two threads never free each other's bytes.
  System8ViewC* view = gDynLoadErrorView.Get();
  if (view == nullptr) return "LoadLibrary failed.";
  view->Assign(text);
  return view->Bytes();
}

NETAPI32ProxyC::NETAPI32ProxyC() {
  LockGuardM<SpinLockC> guard(gNetapiLock);
  // The library is the platform's: another platform (a test's machine)
  // loads it again from its own system folder.
  const uint64_t serial = Platform().Serial();
  if (gNetapiLibrary != nullptr && gNetapiSerial != serial) {
    delete gNetapiLibrary;
    gNetapiLibrary = nullptr;
  }
  if (gNetapiLibrary == nullptr) {
    gNetapiSerial = serial;
    const char* system = GetSystemDirectoryPath();
    std::string name = std::string(system != nullptr ? system : "") + "\\netapi32";
    gNetapiLibrary = new (std::nothrow) DynLoadC(StringC(name.c_str(), "system-8"), true);
    if (gNetapiLibrary != nullptr && !gNetapiLibrary->IsLoaded()) {
      delete gNetapiLibrary;
      gNetapiLibrary = nullptr;
    }
  }
  if (gNetapiLibrary == nullptr) return;
  dsGetSiteNameA = gNetapiLibrary->GetSymbol("DsGetSiteNameA");
  dsGetDcNameA = gNetapiLibrary->GetSymbol("DsGetDcNameA");
  dsAddressToSiteNamesExA = gNetapiLibrary->GetSymbol("DsAddressToSiteNamesExA");
  netWkstaGetInfo = gNetapiLibrary->GetSymbol("NetWkstaGetInfo");
  netGetDCName = gNetapiLibrary->GetSymbol("NetGetDCName");
  netGetJoinInformation = gNetapiLibrary->GetSymbol("NetGetJoinInformation");
  netDfsGetClientInfo = gNetapiLibrary->GetSymbol("NetDfsGetClientInfo");
  netApiBufferFree = gNetapiLibrary->GetSymbol("NetApiBufferFree");
}

NETAPI32ProxyC::~NETAPI32ProxyC() = default;

void ReleaseNetapi32Library() {
  LockGuardM<SpinLockC> guard(gNetapiLock);
  delete gNetapiLibrary;
  gNetapiLibrary = nullptr;
}

NETAPI32ProxyC& GetNetapi32Proxy() {
  alignas(NETAPI32ProxyC) static unsigned char storage[sizeof(NETAPI32ProxyC)];
  static NETAPI32ProxyC* proxy = new (storage) NETAPI32ProxyC();
  return *proxy;
}
