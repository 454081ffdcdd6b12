// The drive and volume functions over a machine folder's drive table and
// mounts, and on this machine.
#include <gtest/gtest.h>

#include <string>

#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/volumes/Volumes.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// C: the system disk; A: a floppy drive without a disk; F: a folder that
// no mount of the machine holds; Z: a network share.
void WriteMachine(const TempMachineFolderC& machine) {
  machine.Write("machine.ini",
                "[drives]\nA = floppy\nA_type = removable\nF = data\n"
                "Z = share\nZ_type = network\nZ_mount = /mnt/public\n"
                "C_size = 1000\nC_free = 250\n");
  // These files make the folders of C:, F: and Z: exist. The folder named for A: is not written,
  // which is what makes that drive report no medium.
  machine.Write("root/.keep", "");
  machine.Write("data/.keep", "");
  machine.Write("share/.keep", "");
  // The device number 8:1 of the root mount leads to the udev record b8:1 written next. The
  // share's 0:50 has no such record, so its volume is expected with an empty label and serial 0.
  machine.Write("proc/self/mountinfo",
                "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "42 27 0:50 / /mnt/public rw - nfs4 fs01:/export/public rw\n");
  // The serial expected below is the first eight hex digits of this UUID: 0a1b2c3d becomes
  // 0x0A1B2C3D.
  machine.Write("run/udev/data/b8:1", "E:ID_FS_LABEL=system\nE:ID_FS_UUID=0a1b2c3d-4e5f\n");
}

TEST(VolumesTest, DriveTypesAndVolumesOfAMachineFolder) {
  TempMachineFolderC machine;
  WriteMachine(machine);
  // The functions under test take no machine argument and find the folder through this object, so
  // it has to outlive every call in the test.
  ScopedPlatformC platform(machine.Path());

  struct {
    const char* root;
    uint32_t type;
  } types[] = {{"A:\\", kDriveRemovable},
               {"c:/", kDriveFixed},
               {"C:", kDriveFixed},
               {nullptr, kDriveFixed},
               {"Z:\\", kDriveRemote},
               {"Q:\\", kDriveNoRootDir},
               {"C:\\Windows\\", kDriveNoRootDir},
               {"", kDriveNoRootDir}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.root == nullptr ? "null" : t.root);
    EXPECT_EQ(GetDriveTypeA(t.root), t.type);
  }

  struct {
    const char* root;
    uint32_t error;  // 0: succeeds
    const char* label;
    const char* fileSystem;
    uint32_t serial;
  } volumes[] = {
      {"C:\\", 0, "system", "ext4", 0x0A1B2C3D}, {"Z:\\", 0, "", "nfs4", 0},
      {"C:", kErrorInvalidName, "", "", 0},      {"Q:\\", kErrorPathNotFound, "", "", 0},
      {"A:\\", kErrorNotReady, "", "", 0},       {"F:\\", kErrorUnrecognizedVolume, "", "", 0},
  };
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.root);
    // The outputs start with values no row expects on success, so the empty label and zero serial
    // of Z: pass only if the call wrote them.
    char label[260] = "x";
    char fileSystem[260] = "x";
    uint32_t serial = 7, length = 0, flags = 0;
    // Cleared in each round, because the rows that succeed expect 0 and would otherwise see the
    // error of an earlier row.
    SetLastError(0);
    const int ok = GetVolumeInformationA(v.root, label, sizeof label, &serial, &length, &flags,
                                         fileSystem, sizeof fileSystem);
    EXPECT_EQ(ok != 0, v.error == 0);
    EXPECT_EQ(GetLastError(), v.error);
    if (ok) {
      EXPECT_STREQ(label, v.label);
      EXPECT_STREQ(fileSystem, v.fileSystem);
      EXPECT_EQ(serial, v.serial);
      EXPECT_EQ(length, 255u);
    }
  }
  // "system" needs 7 bytes with its NUL, so 4 are too few. The null outputs beside it must not
  // cause a failure of their own.
  char small[4];
  EXPECT_EQ(
      GetVolumeInformationA("C:\\", small, sizeof small, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);

  char remote[261];
  uint32_t length = sizeof remote;
  EXPECT_EQ(WNetGetConnectionA("Z:", remote, &length), 0u);
  EXPECT_STREQ(remote, "fs01:/export/public");
  // The remote name has 19 characters and needs 20 bytes with the NUL. The size needed comes back
  // in length, which therefore has to be set again before the next call.
  length = 5;
  EXPECT_EQ(WNetGetConnectionA("Z:", remote, &length), kErrorMoreData);
  EXPECT_EQ(length, 20u);
  length = sizeof remote;
  EXPECT_EQ(WNetGetConnectionA("C:", remote, &length), kErrorNotConnected);
  EXPECT_EQ(WNetGetConnectionA("Q:", remote, &length), kErrorBadDevice);
  // Here the name must be the bare "Z:", while GetVolumeInformationA above refuses "C:" and wants
  // the trailing backslash.
  EXPECT_EQ(WNetGetConnectionA("Z:\\", remote, &length), kErrorBadDevice);
  EXPECT_EQ(WNetGetConnectionA("Z:", remote, nullptr), kErrorInvalidParameter);

  uint64_t available = 0, total = 0, free = 0;
  // C_size and C_free in machine.ini fix these numbers, so they can be compared exactly.
  ASSERT_NE(GetDiskFreeSpaceExW(u"C:\\", &available, &total, &free), 0);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(free, 250u);
  // Without stated sizes the folder's file system answers.
  EXPECT_NE(GetDiskFreeSpaceExW(u"F:\\", &available, &total, &free), 0);
  // F: answers here although its volume was not recognized above: free space needs only the
  // drive's folder, not a mount entry.
  EXPECT_GT(total, 0u);
  EXPECT_EQ(GetDiskFreeSpaceExW(u"A:\\", &available, &total, &free), 0);
  EXPECT_EQ(GetLastError(), kErrorNotReady);
  EXPECT_EQ(GetDiskFreeSpaceExW(u"Q:\\", &available, &total, &free), 0);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);

  EXPECT_EQ(SetErrorMode(kSemFailCriticalErrors), 0u);
}

// No machine folder is set up here, so the answers come from the computer running the test, and
// only relations that hold on any Linux system can be checked.
TEST(VolumesTest, ThisMachinesDriveC) {
  EXPECT_EQ(GetDriveTypeA("C:\\"), kDriveFixed);
  EXPECT_EQ(GetDriveTypeA("D:\\"), kDriveNoRootDir);
  char fileSystem[260] = {};
  ASSERT_NE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                  sizeof fileSystem),
            0);
  EXPECT_NE(fileSystem[0], 0);
  uint64_t available = 0, total = 0, free = 0;
  ASSERT_NE(GetDiskFreeSpaceExW(u"C:\\", &available, &total, &free), 0);
  EXPECT_GT(total, 0u);
  // The bytes free to the caller may be fewer than all free bytes, since a file system can keep
  // blocks back for root.
  EXPECT_LE(available, free);
  EXPECT_LE(free, total);
}

}  // namespace
