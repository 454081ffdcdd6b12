// Two machines one after the other in one process: while a scoped platform
// is installed, the file listers, the process-wide file service and the
// registry see its machine and nothing of the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "platform/FileNameArrayC.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileListerC.h"
#include "platform/listers/FileListerI.h"
#include "platform/listers/FileListingC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

struct MachineSeenT {
  int32_t driveCStatus = -1;
  std::vector<std::string> driveC;
  int32_t driveDStatus = -1;
  std::vector<std::string> driveD;
  std::u16string productName;
  std::vector<std::string> drives;
};

std::vector<std::string> List(const char* folder, int32_t* status) {
  FileListingC listing(new FileListerC(FileNameC(StringC::FromUtf8(folder)), kFileListRelative),
                       true);
  *status = listing.GetStatus();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < listing.Count(); ++i) {
    names.push_back(listing.GetAt(i)->GetName().ToStdString());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the code of the layers finds on the process's machine.
MachineSeenT SeeMachine() {
  MachineSeenT seen;
  seen.driveC = List("C:\\", &seen.driveCStatus);
  seen.driveD = List("D:\\", &seen.driveDStatus);
  // The file service outlives both scopes: it must follow the platform in
  // force, never keep the mapper of the first one.
  FileNameArrayC* drives = GetFileService()->ListDrives();
  for (uint32_t i = 0; drives != nullptr && i < drives->Count(); ++i) {
    seen.drives.push_back(drives->GetAt(i)->GetName().ToStdString());
  }
  delete drives;
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                       KEY_READ, &key) == 0) {
    char16_t name[128] = {};
    uint32_t size = sizeof(name) - sizeof(char16_t);
    uint32_t type = 0;
    if (registry.QueryValue(key, u"ProductName", &type, name, &size) == 0) seen.productName = name;
    registry.CloseKey(key);
  }
  return seen;
}

TEST(ScopedPlatformTest, TwoMachinesOneAfterTheOtherInOneProcess) {
  const uint64_t before = Platform().Serial();
  MachineSeenT workstation;
  MachineSeenT server;
  {
    TempMachineFolderC machine("windows10-domain-workstation");
    machine.Write("root/workstation-marker.txt", "w");
    ScopedPlatformC platform(machine.Path());
    EXPECT_EQ(&Platform(), &platform.Get());
    workstation = SeeMachine();
  }
  {
    TempMachineFolderC machine("windows10-xeon-workstation");
    machine.Write("root/server-marker.txt", "s");
    ScopedPlatformC platform(machine.Path());
    server = SeeMachine();
  }
  // The process's own platform is back.
  EXPECT_EQ(Platform().Serial(), before);

  EXPECT_EQ(workstation.driveCStatus, 0);
  EXPECT_EQ(workstation.driveC, (std::vector<std::string>{"Users", "workstation-marker.txt"}));
  EXPECT_EQ(workstation.driveDStatus, 0);
  EXPECT_EQ(workstation.driveD, (std::vector<std::string>{"readme.txt"}));
  EXPECT_EQ(workstation.productName, u"Tessvale Test Linux 3.1 (fixture)");
  EXPECT_EQ(workstation.drives, (std::vector<std::string>{"C:\\", "D:\\"}));

  EXPECT_EQ(server.driveCStatus, 0);
  EXPECT_EQ(server.driveC, (std::vector<std::string>{"server-marker.txt"}));
  // The second machine has no drive D:.
  EXPECT_NE(server.driveDStatus, 0);
  EXPECT_TRUE(server.driveD.empty());
  EXPECT_EQ(server.productName, u"Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(server.drives, (std::vector<std::string>{"C:\\"}));
}

}  // namespace
