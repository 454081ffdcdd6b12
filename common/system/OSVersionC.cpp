// Building the version record from the version query.
#include "common/system/OSVersionC.h"

#include "common/system/DynLoadC.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"
#include "os/version/Workstation.h"

OSVersionC::OSVersionC() { Build(Platform().Machine()); }

OSVersionC::OSVersionC(const MachineI& machine) { Build(machine); }

void OSVersionC::Build(const MachineI& machine) {
  OsVersionInfoT info{};
  info.size = kOsVersionInfoExSize;
  bool extended = OsGetVersionEx(machine, &info);
  bool ok = extended;
  if (!extended) {
    info = OsVersionInfoT{};
    info.size = kOsVersionInfoSize;
    ok = OsGetVersionEx(machine, &info);
  }
  int32_t major = ok ? static_cast<int32_t>(info.majorVersion) : 0;
  int32_t minor = ok ? static_cast<int32_t>(info.minorVersion) : 0;
  int32_t workstationMajor = 0;
  int32_t workstationMinor = 0;
  if (GetWorkstationVersion(&workstationMajor, &workstationMinor)) {
    major = workstationMajor;
    minor = workstationMinor;
  }

  kind_ = kKindWindows9x;
  subKind_ = 2;
  majorVersion_ = major;
  minorVersion_ = minor;
  if (extended) {
    servicePackMajor_ = info.servicePackMajor;
    servicePackMinor_ = info.servicePackMinor;
    if (info.productType >= kProductWorkstation && info.productType <= kProductServer) {
      productType_ = info.productType;
    }
  }
  if (!ok) return;
  switch (info.platformId) {
    case 0:
      kind_ = kKindWin32s;
      subKind_ = 1;
      break;
    case 1:
      kind_ = kKindWindows9x;
      subKind_ = 2;
      break;
    case 2:
      kind_ = kKindNt;
      subKind_ = majorVersion_ > 3 ? 2 : 1;
      break;
    default:
      break;
  }
}

const OSVersionC& GetOSVersion() {
  static const OSVersionC* record = new OSVersionC();
  return *record;
}

bool GetWorkstationVersion(int32_t* major, int32_t* minor) {
  DynLoadC library(StringC("netapi32", "ascii"), true);
  auto getInfo = reinterpret_cast<NetWkstaGetInfoFn>(library.GetSymbol("NetWkstaGetInfo"));
  auto freeBuffer = reinterpret_cast<NetApiBufferFreeFn>(library.GetSymbol("NetApiBufferFree"));
  if (getInfo == nullptr) return false;
  uint8_t* buffer = nullptr;
  if (getInfo(nullptr, 100, &buffer) != 0 || buffer == nullptr) return false;
  const auto* info = reinterpret_cast<const WkstaInfo100T*>(buffer);
  if (major != nullptr) *major = static_cast<int32_t>(info->verMajor);
  if (minor != nullptr) *minor = static_cast<int32_t>(info->verMinor);
  // Without the library's own free the buffer cannot be given back safely;
  // leaking it is the lesser harm.
  if (freeBuffer != nullptr) freeBuffer(buffer);
  return true;
}
