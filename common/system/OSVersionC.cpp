// Building the version record from the version query.
#include "common/system/OSVersionC.h"

#include "common/SystemHelpers.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"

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
