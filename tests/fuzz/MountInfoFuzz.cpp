// The mount table (/proc/self/mountinfo): its lines, the FUSE mounts a
// run as root passes over, asked about paths taken from the input, and
// who supplied each mount, with the input read as /run/mount/utab and
// /etc/fstab too.
#include "os/hardware/HardwareReaders.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/SuppliedMounts.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view text = FuzzBytes(data, size);
  MountFactsT facts;
  facts.utab = std::string(text);
  facts.fstab = std::string(text);
  facts.loopBacking = [](std::string_view majorMinor, LoopBackingT* backing) {
    backing->device = std::string(majorMinor);
    backing->file = std::string(majorMinor);
    backing->deleted = majorMinor.size() % 5 == 0;
    backing->ownerKnown = majorMinor.size() % 2 == 0;
    backing->owner = static_cast<uint32_t>(majorMinor.size());
    return !majorMinor.empty() && majorMinor.size() % 7 != 0;
  };
  facts.deviceNumber = [](std::string_view name, std::string* majorMinor) {
    *majorMinor = "7:" + std::string(name);
    return name.size() % 3 != 0;
  };
  facts.accountUid = [](std::string_view name, uint32_t* uid) {
    *uid = static_cast<uint32_t>(name.size());
    return name.size() % 3 != 0;
  };
  for (const MountT& mount : ParseMountInfo(text)) {
    (void)ClassifyFileSystem(mount.fsType);
    (void)WhyNotSuppliedFor(MountSupplier(mount, facts), 0);
  }
  const PassedOverMountsC mounts = PassedOverMountsC::FromMountInfo(text, 0);
  std::string at;
  for (const PassedOverMountsC::MountT& mount : mounts.Mounts()) {
    (void)mounts.WhyAt(mount.mountPoint);
    (void)mounts.WhyOnWay(mount.mountPoint + "/x", &at);
    (void)mounts.WhyBelow(mount.mountPoint.substr(0, mount.mountPoint.rfind('/')), &at);
  }
  return 0;
}
