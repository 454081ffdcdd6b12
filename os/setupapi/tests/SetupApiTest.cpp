// The set-up API's device lists over fixture PCI and USB trees, as the
// device sections walk them through "setupapi.dll".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/platform/PlatformC.h"
#include "os/setupapi/SetupApi.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using GetClassDevsT = void* (*)(const GuidT*, const char*, void*, uint32_t);
using EnumT = int (*)(void*, uint32_t, SpDevInfoDataT*);
using PropertyT = int (*)(void*, SpDevInfoDataT*, uint32_t, uint32_t*, uint8_t*, uint32_t,
                          uint32_t*);
using DestroyT = int (*)(void*);

constexpr GuidT kDisplay = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GuidT kMedia = {
    0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Reads a property as the sections do: size first, then the text up to
// its first NUL.
std::string Property(PropertyT get, void* list, SpDevInfoDataT* record, uint32_t code) {
  uint32_t size = 0;
  (void)get(list, record, code, nullptr, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<uint8_t> buffer(size);
  if (get(list, record, code, nullptr, buffer.data(), size, nullptr) == 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

TEST(SetupApiTest, DeviceListsOfPciAndUsbTrees) {
  TempMachineFolderC machine;
  WriteSysfsWorkstationDevices(machine);
  machine.Write("sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "01\n");
  ScopedPlatformC platform(machine.Path());

  OsLibraryT* library = OsLoadLibrary("setupapi.dll");
  ASSERT_NE(library, nullptr);
  auto getClassDevs =
      reinterpret_cast<GetClassDevsT>(OsGetProcAddress(library, "SetupDiGetClassDevsA"));
  auto enumDevices = reinterpret_cast<EnumT>(OsGetProcAddress(library, "SetupDiEnumDeviceInfo"));
  auto property =
      reinterpret_cast<PropertyT>(OsGetProcAddress(library, "SetupDiGetDeviceRegistryPropertyA"));
  auto destroy =
      reinterpret_cast<DestroyT>(OsGetProcAddress(library, "SetupDiDestroyDeviceInfoList"));
  ASSERT_TRUE(getClassDevs && enumDevices && property && destroy);

  struct {
    const char* name;
    const GuidT* guid;
    uint32_t flags;
    std::vector<std::string> descriptions;
  } cases[] = {
      {"display", &kDisplay, kDigcfPresent, {"", "TU104GL [Tesla T4]"}},
      {"media", &kMedia, kDigcfPresent, {"Cannon Lake PCH cAVS", "Headset"}},
      {"all",
       nullptr,
       kDigcfPresent | kDigcfAllClasses,
       {"", "Q370 Chipset LPC", "Cannon Lake PCH cAVS", "TU104GL [Tesla T4]", "Headset"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* list = getClassDevs(c.guid, nullptr, nullptr, c.flags);
    ASSERT_NE(list, kInvalidDeviceList);
    std::vector<std::string> descriptions;
    SpDevInfoDataT record{};
    record.cbSize = 28;
    uint32_t i = 0;
    for (; enumDevices(list, i, &record) != 0; ++i) {
      descriptions.push_back(Property(property, list, &record, kSpdrpDeviceDesc));
      EXPECT_EQ(Property(property, list, &record, kSpdrpFriendlyName), "");
    }
    EXPECT_EQ(GetLastError(), 259u);
    EXPECT_EQ(descriptions, c.descriptions);
    EXPECT_EQ(destroy(list), 1);
  }

  void* list = getClassDevs(&kDisplay, nullptr, nullptr, kDigcfPresent);
  SpDevInfoDataT record{};
  record.cbSize = 28;
  ASSERT_EQ(enumDevices(list, 1, &record), 1);
  EXPECT_EQ(Property(property, list, &record, kSpdrpHardwareId),
            "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_08691028&REV_02");
  EXPECT_EQ(Property(property, list, &record, kSpdrpService), "nvidia");
  EXPECT_EQ(Property(property, list, &record, kSpdrpMfg), "NVIDIA Corporation");
  EXPECT_EQ(Property(property, list, &record, kSpdrpClassGuid),
            "{4D36E968-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(Property(property, list, &record, kSpdrpLocationInformation),
            "PCI bus 1, device 0, function 0");
  // The whole multi-string, and a buffer too small.
  uint32_t size = 0, type = 0;
  EXPECT_EQ(property(list, &record, kSpdrpHardwareId, &type, nullptr, 0, &size), 0);
  EXPECT_EQ(GetLastError(), 122u);
  EXPECT_EQ(type, kRegMultiSz);
  std::string ids(size, '\0');
  ASSERT_EQ(property(list, &record, kSpdrpHardwareId, nullptr,
                     reinterpret_cast<uint8_t*>(ids.data()), size, nullptr),
            1);
  EXPECT_EQ(ids, std::string("PCI\\VEN_10DE&DEV_1EB8&SUBSYS_08691028&REV_02\0"
                             "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_08691028\0PCI\\VEN_10DE&DEV_1EB8\0\0",
                             size));
  record.cbSize = 20;
  EXPECT_EQ(enumDevices(list, 0, &record), 0);
  EXPECT_EQ(GetLastError(), 1784u);
  EXPECT_EQ(destroy(list), 1);
  EXPECT_EQ(getClassDevs(nullptr, nullptr, nullptr, kDigcfPresent), kInvalidDeviceList);
  OsFreeLibrary(library);

  // Without the stand-in the library is missing.
  ASSERT_TRUE(RemoveLibraryStandIn("setupapi.dll"));
  EXPECT_EQ(OsLoadLibrary("setupapi.dll"), nullptr);
  RestoreLibraryStandIns();
  EXPECT_TRUE(IsLibraryStandIn("setupapi.dll"));
}

}  // namespace
