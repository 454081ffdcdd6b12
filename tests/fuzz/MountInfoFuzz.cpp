// The mount table (/proc/self/mountinfo): its lines, and the FUSE mounts
// a run as root passes over, asked about paths taken from the input.
#include "os/hardware/HardwareReaders.h"
#include "os/paths/PassedOverMounts.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view text = FuzzBytes(data, size);
  for (const MountT& mount : ParseMountInfo(text)) {
    (void)ClassifyFileSystem(mount.fsType);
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
