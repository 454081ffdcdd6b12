// The device sections: video controllers, sound and Plug and Play devices
// over fixture PCI and USB trees and over a set-up API of the test's own;
// the section without the set-up API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/platform/PlatformC.h"
#include "os/setupapi/SetupApi.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/hardware/tests/HardwareTestSupport.h"

using namespace trktest;

namespace {

const auto P = PropertyText;

// The workstation's PCI and USB devices and a connected screen.
void WriteDeviceMachine(const TempMachineFolderC& machine) {
  WriteSysfsWorkstationDevices(machine);
  machine.Write("sys/class/drm/card0/dev", "226:0\n");
  machine.Write("sys/class/drm/card0-DP-1/status", "disconnected\n");
  machine.Write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  // Only the first mode of the connected output appears in the expected entity, as 2560 by 1440.
  machine.Write("sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
}

TEST(TrkTrackDevicesTest, DevicesOfPciAndUsbTrees) {
  TempMachineFolderC machine;
  WriteDeviceMachine(machine);
  ScopedPlatformC platform(machine.Path());
  RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
  {
    TrkTrackMSWHardwareC tracker;
    ASSERT_EQ(tracker.TrackVideoControllers(root.Get()), 0);
    ASSERT_EQ(tracker.TrackSoundDevices(root.Get()), 0);
    ASSERT_EQ(tracker.TrackPnpEntities(root.Get()), 0);
  }
  const std::string tesla = "TU104GL [Tesla T4]";
  const std::string display = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
  const std::string media = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
  const std::string cavs = "Cannon Lake PCH cAVS";
  const std::string cavsId = "PCI\\VEN_8086&DEV_A348&SUBSYS_08691028&REV_02";
  const std::string headsetId = "USB\\VID_046D&PID_0A44&REV_0112";
  auto hardware = [](const char* cls, const std::string& name) {
    return std::string("Hardware(Class=") + cls + " Name=" + name + " Evidence=Windows API){";
  };
  // The sound device and the headset appear twice, once as sound devices with a PNPDeviceID and
  // once as Plug and Play devices with a ClassGuid. Service is present only for the two devices
  // that show a driver; the chipset and the headset leave it out. The screen's resolution belongs
  // to "VideoController2", since positions count from 1.
  const std::string expected =
      // The first display has no description: skipped, but its position
      // still counts.
      hardware("Win32_VideoController", tesla) + P("Caption", tesla) +
      P("CurrentBitsPerPixel", "32") + P("CurrentHorizontalResolution", "2560") +
      P("CurrentVerticalResolution", "1440") + P("Description", tesla) +
      P("DeviceID", "VideoController2") + P("Name", tesla) +
      P("PNPDeviceID", "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_08691028&REV_02") + "}\n" +
      hardware("Win32_SoundDevice", cavs) + P("Caption", cavs) + P("Description", cavs) +
      P("DeviceID", cavsId) + P("Manufacturer", "Intel Corporation") + P("Name", cavs) +
      P("PNPDeviceID", cavsId) + "}\n" + hardware("Win32_SoundDevice", "Headset") +
      P("Caption", "Headset") + P("Description", "Headset") + P("DeviceID", headsetId) +
      P("Manufacturer", "Logitech") + P("Name", "Headset") + P("PNPDeviceID", headsetId) + "}\n" +
      hardware("Win32_PnPEntity", "Q370 Chipset LPC") + P("Caption", "Q370 Chipset LPC") +
      P("ClassGuid", "{4D36E97D-E325-11CE-BFC1-08002BE10318}") +
      P("Description", "Q370 Chipset LPC") +
      P("DeviceID", "PCI\\VEN_8086&DEV_A306&SUBSYS_08691028&REV_02") +
      P("Manufacturer", "Intel Corporation") + P("Name", "Q370 Chipset LPC") + "}\n" +
      hardware("Win32_PnPEntity", cavs) + P("Caption", cavs) + P("ClassGuid", media) +
      P("Description", cavs) + P("DeviceID", cavsId) + P("Manufacturer", "Intel Corporation") +
      P("Name", cavs) + P("Service", "snd_hda_intel") + "}\n" + hardware("Win32_PnPEntity", tesla) +
      P("Caption", tesla) + P("ClassGuid", display) + P("Description", tesla) +
      P("DeviceID", "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_08691028&REV_02") +
      P("Manufacturer", "NVIDIA Corporation") + P("Name", tesla) + P("Service", "nvidia") + "}\n" +
      hardware("Win32_PnPEntity", "Headset") + P("Caption", "Headset") + P("ClassGuid", media) +
      P("Description", "Headset") + P("DeviceID", headsetId) + P("Manufacturer", "Logitech") +
      P("Name", "Headset") + "}\n";
  EXPECT_EQ(DescribeChildren(root.Get()), expected);
}

// Without a connected screen the capabilities read 0; without the set-up
// API the three sections fail at once and add nothing.
TEST(TrkTrackDevicesTest, NoScreenAndNoSetupApi) {
  TempMachineFolderC machine;
  // A display controller alone: no drm entries are written, so there is no screen to take a
  // resolution from.
  WriteSysfsPciDevice(machine, "0000:01:00.0", "0x030200", "0x10de", "0x1eb8", "nvidia");
  machine.Write("usr/share/misc/pci.ids", "10de  NVIDIA Corporation\n\t1eb8  Tesla T4\n");
  ScopedPlatformC platform(machine.Path());
  {
    RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
    TrkTrackMSWHardwareC tracker;
    ASSERT_EQ(tracker.TrackVideoControllers(root.Get()), 0);
    const std::string described = DescribeChildren(root.Get());
    // The three properties are searched as one string, so their order and adjacency are checked as
    // well as their values.
    EXPECT_NE(described.find(P("CurrentBitsPerPixel", "0") + P("CurrentHorizontalResolution", "0") +
                             P("CurrentVerticalResolution", "0")),
              std::string::npos)
        << described;
    for (auto section :
         {&TrkTrackMSWHardwareC::TrackVideoControllers, &TrkTrackMSWHardwareC::TrackSoundDevices,
          &TrkTrackMSWHardwareC::TrackPnpEntities, &TrkTrackMSWHardwareC::TrackNetworkAdapters}) {
      // A null parent gives E_INVALIDARG in each of the four sections, compared as unsigned
      // because the HRESULT is negative as int32_t.
      EXPECT_EQ(static_cast<uint32_t>((tracker.*section)(nullptr)), 0x80070057u);
    }
  }
  // Done before the next tracker is made, because a tracker keeps the loaded library and its
  // function pointers as members.
  ASSERT_TRUE(RemoveLibraryStandIn("setupapi.dll"));
  {
    RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
    TrkTrackMSWHardwareC tracker;
    EXPECT_EQ(static_cast<uint32_t>(tracker.TrackVideoControllers(root.Get())), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(tracker.TrackSoundDevices(root.Get())), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(tracker.TrackPnpEntities(root.Get())), 0x80004005u);
    EXPECT_EQ(root->FirstChild(), nullptr);
  }
  RestoreLibraryStandIns();
}

// A set-up API of the test's own: devices with friendly names, one without
// a description and a media device without a location (a software device).
struct FakeDeviceT {
  // Selects the class list the device belongs to: the media class when true, any other class when
  // false.
  bool media;
  const char* description;
  const char* friendlyName;
  // An empty text in this or the other text fields means that the property cannot be read.
  const char* location;
};
// The first two rows have a friendly name that differs from the description, the third must fall
// back to its description, and the fourth has a friendly name but no description, which excludes
// it.
const FakeDeviceT kFakeDevices[] = {
    {false, "Standard VGA Graphics Adapter", "Primary Display", "PCI bus 0, device 2, function 0"},
    {true, "High Definition Audio Device", "Speakers", "Internal High Definition Audio Bus"},
    {true, "Microsoft Streaming Service Proxy", "", ""},
    {true, "", "Nameless", "PCI bus 0, device 31, function 3"},
};
constexpr GuidT kMediaGuid = {
    0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
struct FakeListT {
  std::vector<const FakeDeviceT*> devices;
};

// With the all-classes flag the list takes all four devices whatever the class is. Otherwise the
// media class gives the three media rows, another class gives the first row, and a null class
// gives an empty list. The caller owns the list and must hand it to FakeDestroy; the devices in it
// point into the static table.
void* FakeGetClassDevs(const GuidT* guid, const char*, void*, uint32_t flags) {
  auto* list = new FakeListT;
  for (const FakeDeviceT& device : kFakeDevices) {
    if ((flags & kDigcfAllClasses) != 0 ||
        (guid != nullptr && (*guid == kMediaGuid) == device.media)) {
      list->devices.push_back(&device);
    }
  }
  return list;
}
int FakeDestroy(void* list) {
  delete static_cast<FakeListT*>(list);
  return 1;
}
// Returns 0 past the last device, which ends the enumeration. The position stored in devInst is
// valid only for this list: "Speakers" is 0 in the media list and 1 in the list of all classes.
int FakeEnum(void* list, uint32_t index, SpDevInfoDataT* record) {
  auto* devices = static_cast<FakeListT*>(list);
  if (index >= devices->devices.size()) return 0;
  record->devInst = index;
  return 1;
}
// Takes the record that FakeEnum filled for the same list. Codes other than the three known ones
// give an empty text and so fail like a missing property.
int FakeProperty(void* list, SpDevInfoDataT* record, uint32_t code, uint32_t*, uint8_t* buffer,
                 uint32_t size, uint32_t* required) {
  const FakeDeviceT* device = static_cast<FakeListT*>(list)->devices[record->devInst];
  const char* text = code == kSpdrpDeviceDesc            ? device->description
                     : code == kSpdrpFriendlyName        ? device->friendlyName
                     : code == kSpdrpLocationInformation ? device->location
                                                         : "";
  const std::string value(text);
  if (value.empty()) return 0;
  // Set before the buffer is checked, so a caller may ask for the size with a null buffer and call
  // again: "Speakers" needs 9 bytes with its terminator, and the first call still returns 0.
  if (required != nullptr) *required = static_cast<uint32_t>(value.size() + 1);
  if (buffer == nullptr || size < value.size() + 1) return 0;
  std::copy(value.c_str(), value.c_str() + value.size() + 1, buffer);
  return 1;
}

TEST(TrkTrackDevicesTest, FriendlyNamesDescriptionsAndLocations) {
  const LibrarySymbolT table[] = {
      {"SetupDiGetClassDevsA", reinterpret_cast<void*>(&FakeGetClassDevs)},
      {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void*>(&FakeDestroy)},
      {"SetupDiEnumDeviceInfo", reinterpret_cast<void*>(&FakeEnum)},
      {"SetupDiGetDeviceRegistryPropertyA", reinterpret_cast<void*>(&FakeProperty)},
  };
  // Registered before the tracker is made, so that its sections reach the fake functions.
  ASSERT_TRUE(RegisterLibraryStandIn("setupapi", table, 4));
  TempMachineFolderC machine;
  ScopedPlatformC platform(machine.Path());
  RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
  {
    TrkTrackMSWHardwareC tracker;
    ASSERT_EQ(tracker.TrackSoundDevices(root.Get()), 0);
    ASSERT_EQ(tracker.TrackPnpEntities(root.Get()), 0);
  }
  // The tracker is already destroyed here, so no object still uses the fake functions when they
  // are withdrawn.
  RestoreLibraryStandIns();
  std::string names;
  for (TrkInventoryEntityC* child = root->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    names += Attr(child, "Class") + ":" + Attr(child, "Name") + "\n";
  }
  // The software device is a Plug and Play device but no sound device; the
  // device without a description is neither.
  EXPECT_EQ(names,
            "Win32_SoundDevice:Speakers\n"
            "Win32_PnPEntity:Primary Display\n"
            "Win32_PnPEntity:Speakers\n"
            "Win32_PnPEntity:Microsoft Streaming Service Proxy\n");
}

}  // namespace
