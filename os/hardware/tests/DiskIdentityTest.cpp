// Decoders of identify data, storage descriptors and media serial records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/hardware/DiskIdentity.h"
#include "os/hardware/HardwareReaders.h"
#include "os/hardware/PhysicalDrive.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Identify words with text put high byte first.
void PutText(std::vector<uint16_t>* words, size_t first, size_t last, const std::string& text) {
  std::string padded = text;
  padded.resize((last - first + 1) * 2, ' ');
  for (size_t i = first; i <= last; ++i) {
    size_t at = (i - first) * 2;
    (*words)[i] = static_cast<uint16_t>(static_cast<uint8_t>(padded[at]) << 8 |
                                        static_cast<uint8_t>(padded[at + 1]));
  }
}

TEST(DiskIdentityTest, DecodesIdentifyWords) {
  struct {
    const char* name;
    uint16_t word0, word83;
    uint16_t w60, w61, w100, w101, w102, w103;
    const char* serial;
    uint64_t size;
    int32_t mediaType;
    std::string serialOut;
  } cases[] = {
      {"48-bit count", 0x0040, 0x0400, 0xFFFF, 0x0FFF, 0, 0, 1, 0, "WD-WMC4N0123456",
       2199023255552ull, 1, "WD-WMC4N0123456"},
      {"28-bit count when bit 10 is clear", 0x0040, 0x0000, 0x5000, 0x0001, 0, 0, 1, 0, "1234",
       (0x15000ull) * 512, 1, "1234"},
      {"leading spaces of the serial go", 0x0080, 0x0000, 0, 0, 0, 0, 0, 0, "      987654", 0, 2,
       "987654"},
      {"serial of spaces only", 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> words(256, 0);
    words[0] = c.word0;
    words[83] = c.word83;
    words[60] = c.w60;
    words[61] = c.w61;
    words[100] = c.w100;
    words[101] = c.w101;
    words[102] = c.w102;
    words[103] = c.w103;
    PutText(&words, 10, 19, c.serial);
    PutText(&words, 27, 46, "Samsung SSD 860 EVO 500GB");
    IdentifyFactsT facts;
    ASSERT_TRUE(DecodeIdentifyData(words.data(), words.size(), &facts));
    EXPECT_EQ(facts.sizeBytes, c.size);
    EXPECT_EQ(facts.mediaType, c.mediaType);
    EXPECT_EQ(facts.serialNumber, c.serialOut);
    EXPECT_EQ(facts.model, "Samsung SSD 860 EVO 500GB");
  }
  std::vector<uint16_t> shortWords(255, 0);
  IdentifyFactsT facts;
  EXPECT_FALSE(DecodeIdentifyData(shortWords.data(), shortWords.size(), &facts));
}

TEST(DiskIdentityTest, DescriptorSerials) {
  struct {
    const char* name;
    const char* text;
    bool swap;
    const char* serial;
  } cases[] = {
      {"hex codes of printable characters, pairs exchanged", "41424344", true, "BADC"},
      {"plain text that is not hex", "WXYZ", true, "XWZY"},
      {"hex decoding to an unprintable byte: plain", "0102", true, "1020"},
      {"blanks count as zero digits", "  4142", true, "BA"},
      {"odd last character stays", "ABCDE", false, "ABCDE"},
      {"odd count exchanged", "WXYZV", true, "XWZYV"},
      {"unprintable plain text: empty", "AB\x01", true, ""},
      {"blanks trimmed", "  S3Z9  ", false, "S3Z9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(8, 0);
    bytes.insert(bytes.end(), c.text, c.text + std::strlen(c.text));
    bytes.push_back(0);
    EXPECT_EQ(DecodeDescriptorSerial(bytes.data(), bytes.size(), 8, c.swap), c.serial);
  }
  const uint8_t none[4] = {'A', 'B', 0, 0};
  EXPECT_EQ(DecodeDescriptorSerial(none, sizeof none, 0, true), "");
  EXPECT_EQ(DecodeDescriptorSerial(none, sizeof none, 9, true), "");
}

TEST(DiskIdentityTest, DescriptorsOfSysfsDisksRoundTrip) {
  struct {
    const char* name;
    uint32_t bus;
    bool removable;
    const char* serial;
    const char* busName;
  } cases[] = {
      {"SATA", kBusTypeSata, false, "S3Z9NB0K123456X", "SATA"},
      {"NVMe", kBusTypeNvme, false, "21010A800123", "UNKNOWN"},
      {"USB stick", kBusTypeUsb, true, "4C530001230914114092", "USB"},
      {"odd serial", kBusTypeScsi, false, "ABC", "SCSI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDiskT disk;
    disk.model = "Model X";
    disk.vendor = "Vendor";
    disk.serial = c.serial;
    disk.busType = c.bus;
    disk.removable = c.removable;
    std::vector<uint8_t> bytes = BuildStorageDescriptor(disk);
    StorageDescriptorFactsT facts;
    ASSERT_TRUE(DecodeStorageDescriptor(bytes.data(), bytes.size(), &facts));
    EXPECT_EQ(facts.model, "Model X");
    EXPECT_EQ(facts.serialNumber, c.serial);
    EXPECT_EQ(facts.busType, c.busName);
    EXPECT_EQ(facts.mediaType, c.removable ? 2 : 1);
  }
  EXPECT_EQ(StorageBusTypeName(12), "");
  EXPECT_EQ(StorageBusTypeName(11), "SATA");
  BlockDiskT huge;
  huge.model = std::string(600, 'M');
  huge.serial = "SER";
  EXPECT_LE(BuildStorageDescriptor(huge).size(), 512u);
}

TEST(DiskIdentityTest, MediaSerialNeverReadsPastTheRecord) {
  std::vector<uint8_t> record = BuildMediaSerialRecord("4C530001230914114092");
  EXPECT_EQ(DecodeMediaSerialRecord(record.data(), record.size()), "4C530001230914114092");
  // A device that fills all 512 bytes without a NUL: the copy is exact in
  // size, so the sanitizers catch any read beyond it.
  auto* full = new uint8_t[512];
  std::memset(full, 'S', 512);
  EXPECT_EQ(DecodeMediaSerialRecord(full, 512), std::string(496, 'S'));
  EXPECT_EQ(DecodeMediaSerialRecord(full, 600), std::string(496, 'S').substr(0, 496));
  EXPECT_EQ(DecodeMediaSerialRecord(full, 16), "");
  delete[] full;
}

}  // namespace

namespace {

TEST(DiskIdentityTest, PhysicalDriveRequestsOfASysfsTree) {
  TempMachineFolderC machine;
  WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"},
       {"size", "1000215216"},
       {"device/model", "Samsung SSD 860"},
       {"removable", "0"}});
  machine.Write("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=S3Z9NB0K123456X\n");
  WriteSysfsBlockDevice(
      machine, "sdb",
      "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
      {{"dev", "8:16"}, {"size", "60437492"}, {"device/model", "Ultra Fit"}, {"removable", "1"}});
  machine.Write("run/udev/data/b8:16", "E:ID_SERIAL_SHORT=4C530001230914114092\n");
  auto fixture = CreateFixtureMachine(machine.Path());

  uint8_t buffer[512];
  uint32_t returned = 0, error = 0;
  struct {
    int drive;
    const char* model;
    const char* serial;
    const char* bus;
    int32_t mediaType;
    uint64_t size;
  } drives[] = {{0, "Samsung SSD 860", "S3Z9NB0K123456X", "SATA", 1, 1000215216ull * 512},
                {1, "Ultra Fit", "4C530001230914114092", "USB", 2, 60437492ull * 512}};
  for (const auto& d : drives) {
    SCOPED_TRACE(d.drive);
    ASSERT_TRUE(PhysicalDriveControl(*fixture, d.drive, kStorageQueryProperty, nullptr, 0, buffer,
                                     sizeof buffer, &returned, &error));
    StorageDescriptorFactsT facts;
    ASSERT_TRUE(DecodeStorageDescriptor(buffer, returned, &facts));
    EXPECT_EQ(facts.model, d.model);
    EXPECT_EQ(facts.serialNumber, d.serial);
    EXPECT_EQ(facts.busType, d.bus);
    EXPECT_EQ(facts.mediaType, d.mediaType);
    ASSERT_TRUE(PhysicalDriveControl(*fixture, d.drive, kDiskGetDriveGeometryEx, nullptr, 0, buffer,
                                     sizeof buffer, &returned, &error));
    uint64_t size = 0;
    std::memcpy(&size, buffer + 24, 8);
    EXPECT_EQ(size, d.size);
    // A machine folder has no device to send IDENTIFY to.
    EXPECT_FALSE(PhysicalDriveControl(*fixture, d.drive, kSmartGetVersion, nullptr, 0, buffer,
                                      sizeof buffer, &returned, &error));
    EXPECT_EQ(error, 1u);
  }
  ASSERT_TRUE(PhysicalDriveControl(*fixture, 1, kStorageGetMediaSerialNumber, nullptr, 0, buffer,
                                   sizeof buffer, &returned, &error));
  EXPECT_EQ(DecodeMediaSerialRecord(buffer, returned), "4C530001230914114092");
  EXPECT_FALSE(PhysicalDriveControl(*fixture, 0, kStorageGetMediaSerialNumber, nullptr, 0, buffer,
                                    sizeof buffer, &returned, &error));
  EXPECT_FALSE(PhysicalDriveControl(*fixture, 2, kStorageQueryProperty, nullptr, 0, buffer,
                                    sizeof buffer, &returned, &error));
  EXPECT_EQ(error, 2u);
  EXPECT_FALSE(PhysicalDriveControl(*fixture, 0, kDiskGetDriveGeometryEx, nullptr, 0, buffer, 16,
                                    &returned, &error));
  EXPECT_EQ(error, 122u);

  EXPECT_EQ(PhysicalDriveNumber("\\\\.\\PhysicalDrive3"), 3);
  EXPECT_EQ(PhysicalDriveNumber("\\\\.\\PHYSICALDRIVE12"), 12);
  EXPECT_EQ(PhysicalDriveNumber("\\\\.\\PhysicalDrive"), -1);
  EXPECT_EQ(PhysicalDriveNumber("\\\\.\\PhysicalDrive1x"), -1);
  EXPECT_EQ(PhysicalDriveNumber("C:"), -1);
}

// As root on a machine with an ATA disk, IDENTIFY comes from the device;
// elsewhere the request fails without harm.
TEST(DiskIdentityTest, LiveIdentifyWhenTheDeviceAnswers) {
  auto live = CreateLiveMachine();
  std::vector<BlockDiskT> disks = ReadWholeDisks(*live);
  if (disks.empty()) GTEST_SKIP() << "no whole disk";
  uint16_t words[256];
  if (!ReadIdentifyWords(*live, disks[0], words))
    GTEST_SKIP() << "the device gives no identify data";
  IdentifyFactsT facts;
  ASSERT_TRUE(DecodeIdentifyData(words, 256, &facts));
  EXPECT_FALSE(facts.model.empty());
}

}  // namespace
