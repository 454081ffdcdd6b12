// wytrack: one run inventories the machine and its logged-on user and hands
// the result to the upload library.
//
// The program is built up layer by layer; today it loads the common library,
// reads the operating-system record and reports that no inventory document
// is produced yet, with a failure exit code so that no caller mistakes the
// run for a finished inventory.
#include <cstdio>

#include "common/system/OSVersionC.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/InstallConfiguration.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/version/OsVersion.h"

int main() {
  // The process's platform (machine, registry, paths, locale, locks), as
  // WY_MACHINE says, for the whole run: every module of the process,
  // libvrdcmn.so included, reaches it through Platform().
  ScopedPlatformC platform(PlatformC::FromEnvironment());
  // The lower layers reach the configuration layer through the hooks this
  // installs; it comes before anything that reads a preference or an option.
  InstallConfiguration();
  const OSVersionC& os = GetOSVersion();
  OsDistributionT distribution;
  OsGetDistribution(Platform().Machine(), &distribution);
  std::printf("wytrack: operating system %s (reported as Windows NT %d.%d, %s)\n",
              distribution.prettyName.empty() ? distribution.name.c_str()
                                              : distribution.prettyName.c_str(),
              os.GetMajorVersion(), os.GetMinorVersion(),
              os.GetProductType() == 1 ? "workstation" : "server");
  std::printf("wytrack: inventory collection is not built yet: no inventory file was written.\n");
  std::fprintf(stderr, "wytrack: exit status 0x%08X\n", static_cast<uint32_t>(kStatusNotImplemented));
  return 1;
}
