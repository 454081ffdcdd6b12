// pci.ids names for many devices in one pass: the names of each device as
// a lookup of it alone finds them, whatever pieces the text comes in; the
// pass ends once every name is settled; the machine's copies of the ID
// files in their order of preference.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/hardware/HardwareReaders.h"
#include "os/hardware/PciNames.h"
#include "os/hardware/UsbDevices.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineBaseC.h"
#include "os/machine/MachineI.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Comments, blank lines and subsystem lines inside blocks, a vendor listed
// twice (the first block counts), line ends with CR, a vendor line too
// short to name one, upper-case digits (the file writes lower case), the
// class list at the end, and no line end after the last line.
constexpr std::string_view kIds =
    "# pci.ids\n"
    "#\t8086  not a vendor\n"
    "0001  SafeNet (wrong ID)\n"
    "10de  NVIDIA Corporation\r\n"
    "\t1eb8  TU104GL [Tesla T4]\r\n"
    "\n"
    "# a comment inside the block\n"
    "\t\t10de 1eb8  Subsystem, not a device\n"
    "\t2204  GA102 [GeForce RTX 3090]\n"
    "1af4\n"
    "\t1001  Virtio block device, under no vendor\n"
    "8086  Intel Corporation\n"
    "\t1237  440FX - 82441FX PMC [Natoma]\n"
    "\t1237  A later line of the same device\n"
    "\tA348  Upper-case digits\n"
    "8086  Intel again, a later block\n"
    "\t3e92  UHD Graphics 630 in the later block\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n"
    "ffff  Illegal Vendor ID\n"
    "\t0001  Last line without an end";

struct ExpectedT {
  uint32_t vendor, device;
  const char* vendorName;
  const char* deviceName;
};

constexpr ExpectedT kExpected[] = {
    {0x10de, 0x1eb8, "NVIDIA Corporation", "TU104GL [Tesla T4]"},
    {0x10de, 0x2204, "NVIDIA Corporation", "GA102 [GeForce RTX 3090]"},
    {0x10de, 0x0001, "NVIDIA Corporation", ""},
    {0x1af4, 0x1001, "", ""},
    {0x8086, 0x1237, "Intel Corporation", "440FX - 82441FX PMC [Natoma]"},
    {0x8086, 0xa348, "Intel Corporation", ""},
    {0x8086, 0x3e92, "Intel Corporation", ""},
    {0xffff, 0x0001, "Illegal Vendor ID", "Last line without an end"},
    {0x0003, 0x0000, "", ""},
    {0x18086, 0x1237, "", ""},
    {0x8086, 0x11237, "Intel Corporation", ""},
};

PciNamesC WantingAll() {
  PciNamesC names;
  for (const ExpectedT& row : kExpected) names.Want(row.vendor, row.device);
  return names;
}

void ExpectNames(const PciNamesC& names) {
  for (const ExpectedT& row : kExpected) {
    SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.device);
    std::string vendor = "stale", device = "stale";
    names.Names(row.vendor, row.device, &vendor, &device);
    EXPECT_EQ(vendor, row.vendorName);
    EXPECT_EQ(device, row.deviceName);
  }
}

TEST(PciNamesTest, EachDeviceNamedAsALookupOfItAlone) {
  for (const ExpectedT& row : kExpected) {
    SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.device);
    std::string vendor = "stale", device = "stale";
    LookupPciNames(kIds, row.vendor, row.device, &vendor, &device);
    EXPECT_EQ(vendor, row.vendorName);
    EXPECT_EQ(device, row.deviceName);
  }
}

// A line may be cut anywhere between two pieces, into many pieces too.
TEST(PciNamesTest, PiecesCutAnywhere) {
  for (size_t cut = 0; cut <= kIds.size(); ++cut) {
    SCOPED_TRACE(cut);
    PciNamesC names = WantingAll();
    if (names.Feed(kIds.substr(0, cut))) (void)names.Feed(kIds.substr(cut));
    names.Finish();
    ExpectNames(names);
  }
  PciNamesC bytes = WantingAll();
  for (char c : kIds) {
    if (!bytes.Feed(std::string_view(&c, 1))) break;
  }
  bytes.Finish();
  ExpectNames(bytes);
}

// The pass ends at the first line after which no name can change: the end
// of the last block asked for, or its last device asked for; numbers no
// line can carry are settled at once.
TEST(PciNamesTest, FeedingEndsOnceTheNamesAreSettled) {
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    std::string_view lastLineRead;  // empty: the whole text
  } rows[] = {
      {{{0x10de, 0x1eb8}}, "\t1eb8  TU104GL [Tesla T4]\r"},
      {{{0x10de, 0x1eb8}, {0x10de, 0x2204}}, "\t2204  GA102 [GeForce RTX 3090]"},
      {{{0x10de, 0x0001}}, "1af4"},
      {{{0x10de, 0x1eb8}, {0x8086, 0x1237}}, "\t1237  440FX - 82441FX PMC [Natoma]"},
      {{{0x8086, 0x9999}}, "8086  Intel again, a later block"},
      {{{0x0003, 0x0000}}, ""},
      {{{0x18086, 0x1237}}, "# pci.ids"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lastLineRead);
    PciNamesC names;
    for (const auto& [vendor, device] : row.wanted) names.Want(vendor, device);
    std::string_view last;
    size_t pos = 0;
    bool more = true;
    while (pos < kIds.size() && more) {
      size_t end = kIds.find('\n', pos);
      end = end == std::string_view::npos ? kIds.size() : end + 1;
      more = names.Feed(kIds.substr(pos, end - pos));
      last = kIds.substr(pos, end - pos);
      if (last.back() == '\n') last.remove_suffix(1);
      pos = end;
    }
    EXPECT_EQ(last,
              row.lastLineRead.empty() ? "\t0001  Last line without an end" : row.lastLineRead);
    EXPECT_EQ(more, row.lastLineRead.empty());
  }
}

// Restart forgets one file's names for the next file's.
TEST(PciNamesTest, RestartReadsAnotherFile) {
  PciNamesC names;
  names.Want(0x8086, 0x1237);
  (void)names.Feed("8086  Intel Corporation\n\t1237  First file\n");
  names.Restart();
  (void)names.Feed("8086  Intel\n\t1111  Other\n");
  names.Finish();
  std::string vendor, device;
  names.Names(0x8086, 0x1237, &vendor, &device);
  EXPECT_EQ(vendor, "Intel");
  EXPECT_EQ(device, "");
}

// The machine's copies: usr/share/misc first, else usr/share/hwdata; a copy
// that cannot be read counts as missing.
TEST(PciNamesTest, TheMachinesCopiesOfTheIdFiles) {
  TempMachineFolderC machine;
  WriteSysfsPciDevice(machine, "0000:00:02.0", "0x030000", "0x8086", "0x3e92");
  WriteSysfsUsbDevice(machine, "1-2", "046d", "0a44", "0112", "", "", "01");
  auto fixture = CreateFixtureMachine(machine.Path());
  std::vector<PciDeviceT> pci = ReadPciDevices(*fixture);
  ASSERT_EQ(pci.size(), 1u);
  EXPECT_EQ(pci[0].deviceName, "");

  machine.Write("usr/share/hwdata/pci.ids", "8086  Intel (hwdata)\n\t3e92  UHD 630 (hwdata)\n");
  machine.Write("usr/share/hwdata/usb.ids", "046d  Logitech, Inc.\n\t0a44  Headset H390\n");
  std::filesystem::create_directories(machine.Path() + "/usr/share/misc/pci.ids");
  pci = ReadPciDevices(*fixture);
  ASSERT_EQ(pci.size(), 1u);
  EXPECT_EQ(pci[0].vendorName, "Intel (hwdata)");
  EXPECT_EQ(pci[0].deviceName, "UHD 630 (hwdata)");
  std::vector<UsbDeviceT> usb = ReadUsbDevices(*fixture);
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(usb[0].manufacturer, "Logitech, Inc.");
  EXPECT_EQ(usb[0].productName, "Headset H390");

  std::filesystem::remove(machine.Path() + "/usr/share/misc/pci.ids");
  machine.Write("usr/share/misc/pci.ids", "8086  Intel Corporation\n\t3e92  UHD Graphics 630\n");
  pci = ReadPciDevices(*fixture);
  ASSERT_EQ(pci.size(), 1u);
  EXPECT_EQ(pci[0].deviceName, "UHD Graphics 630");
}

// The live machine's devices are named as a lookup of each alone in the
// whole of its pci.ids names them.
TEST(PciNamesTest, LiveDevicesNamedAsFromTheWholeFile) {
  auto live = CreateLiveMachine();
  std::string ids;
  if (ReadWholeFile("/usr/share/misc/pci.ids", &ids, 16 << 20) != 0 &&
      ReadWholeFile("/usr/share/hwdata/pci.ids", &ids, 16 << 20) != 0) {
    GTEST_SKIP() << "no pci.ids on this machine";
  }
  for (const PciDeviceT& device : ReadPciDevices(*live)) {
    SCOPED_TRACE(device.address);
    std::string vendor, name;
    LookupPciNames(ids, device.vendor, device.device, &vendor, &name);
    EXPECT_EQ(device.vendorName, vendor);
    EXPECT_EQ(device.deviceName, name);
  }
}

}  // namespace
