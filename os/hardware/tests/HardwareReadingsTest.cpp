// A run's hardware readings: while a run lends them to the platform, the
// WMI device classes, the set-up API's device lists and device control of
// the physical drives all answer from one reading of each source, so what
// changes on the machine during the run changes none of them; the next
// run, and every call outside a run, reads afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/hardware/DiskIdentity.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/hardware/PhysicalDrive.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/setupapi/SetupApi.h"
#include "os/wmi/linux/CimV2Provider.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// A workstation with two disks, an optical drive, a display and sound
// controller and a USB headset.
void WriteMachine(const TempMachineFolderC& machine) {
  machine.Write("machine.ini", "[machine]\nhost_name = desk\n");
  WriteSysfsWorkstationDevices(machine);
  WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"}, {"size", "1000215216"}, {"device/model", "Samsung SSD 860"}});
  WriteSysfsBlockDevice(machine, "nvme0n1",
                        "../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1",
                        {{"dev", "259:0"}, {"size", "2000409264"}, {"device/model", "WDC SN730"}});
  WriteSysfsBlockDevice(
      machine, "sr0", "../devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0",
      {{"dev", "11:0"}, {"device/model", "DVD-RW DRU8A"}, {"size", "0"}});
}

// Every answer that stands on the hardware sources, as text.
std::string Answers(const MachineI& machine) {
  std::string text;
  CimV2ProviderC provider(machine);
  for (const char16_t* name : {u"Win32_VideoController", u"Win32_SoundDevice", u"Win32_PnPEntity",
                               u"Win32_DiskDrive", u"Win32_CDROMDrive"}) {
    std::vector<WmiObjectT> objects;
    EXPECT_EQ(provider.Instances(u"root\\cimv2", name, &objects), 0);
    for (const WmiObjectT& object : objects) {
      for (const WmiPropertyT& property : object.properties) {
        text += WmiUtf8(property.name) + "=" +
                WmiUtf8(WmiScalarText(property.value).value_or(u"(null)")) + "\n";
      }
    }
  }
  for (const SetupDeviceT& device : ReadSetupDevices(machine)) {
    text += "setup: " + device.description + " / " + device.manufacturer + "\n";
  }
  for (int drive = 0; drive < 3; ++drive) {
    uint8_t buffer[512] = {};
    uint32_t returned = 0, error = 0;
    StorageDescriptorFactsT facts;
    if (PhysicalDriveControl(machine, drive, kStorageQueryProperty, nullptr, 0, buffer,
                             sizeof buffer, &returned, &error) &&
        DecodeStorageDescriptor(buffer, returned, &facts)) {
      text += "drive " + std::to_string(drive) + ": " + facts.model + "\n";
    } else {
      text += "drive " + std::to_string(drive) + ": error " + std::to_string(error) + "\n";
    }
  }
  return text;
}

// What the machine says after its devices changed: names, disks and
// drives gone or renamed.
void ChangeMachine(const TempMachineFolderC& machine) {
  machine.Write("usr/share/misc/pci.ids", "8086  Renamed Intel\n\ta348  Renamed sound\n");
  std::filesystem::remove(machine.Path() + "/sys/block/nvme0n1");
  std::filesystem::remove(machine.Path() + "/sys/block/sr0");
  std::filesystem::remove_all(machine.Path() + "/sys/bus/pci/devices/0000:01:00.0");
}

TEST(HardwareReadingsTest, ARunReadsEachSourceOnce) {
  TempMachineFolderC machine;
  WriteMachine(machine);
  ScopedPlatformC platform(machine.Path());
  const MachineI& fixture = platform.Get().Machine();
  const std::string before = Answers(fixture);
  ASSERT_NE(before.find("Name=TU104GL [Tesla T4]"), std::string::npos) << before;
  ASSERT_NE(before.find("drive 1: Samsung SSD 860"), std::string::npos) << before;
  ASSERT_NE(before.find("setup: Headset / Logitech"), std::string::npos) << before;
  std::string during;
  {
    ScopedHardwareReadingsC run(platform.Get());
    EXPECT_EQ(Answers(fixture), before);
    ChangeMachine(machine);
    during = Answers(fixture);
    EXPECT_EQ(Platform().HardwareReadings(), &run.Get());
  }
  EXPECT_EQ(during, before);
  EXPECT_EQ(Platform().HardwareReadings(), nullptr);
  // Outside the run, and in the next one, the machine as it is now.
  const std::string after = Answers(fixture);
  EXPECT_EQ(after.find("TU104GL"), std::string::npos) << after;
  EXPECT_NE(after.find("Name=Renamed sound"), std::string::npos) << after;
  EXPECT_NE(after.find("drive 1: error 2"), std::string::npos) << after;
  ScopedHardwareReadingsC next(platform.Get());
  EXPECT_EQ(Answers(fixture), after);
}

// Readings answer for their own machine only: another one (a remote
// machine's folder) is read as it is.
TEST(HardwareReadingsTest, AnotherMachineIsReadAsItIs) {
  TempMachineFolderC machine;
  WriteMachine(machine);
  TempMachineFolderC other;
  WriteMachine(other);
  ScopedPlatformC platform(machine.Path());
  auto remote = CreateFixtureMachine(other.Path());
  ScopedHardwareReadingsC run(platform.Get());
  const std::string before = Answers(*remote);
  ChangeMachine(other);
  EXPECT_NE(Answers(*remote), before);
  EXPECT_EQ(PciDevicesOf(*remote).size(), 3u);
  EXPECT_EQ(PciDevicesOf(platform.Get().Machine()).size(), 4u);
}

}  // namespace
