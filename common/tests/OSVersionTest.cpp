// The version record: kinds by platform, the extended and basic queries,
// and the workstation version taking precedence.
#include <gtest/gtest.h>

#include "common/system/OSVersionC.h"
#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "os/machine/linux/LiveMachineC.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"
#include "os/version/Workstation.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

class OSVersionTest : public ::testing::Test {
 protected:
  void TearDown() override { RestoreLibraryStandIns(); }
};

TEST_F(OSVersionTest, TheLiveMachineIsAModernNtWorkstation) {
  LiveMachineC machine;
  OSVersionC record(machine);
  EXPECT_EQ(record.GetKind(), OSVersionC::kKindNt);
  EXPECT_EQ(record.GetSubKind(), 2);
  EXPECT_EQ(record.GetProductType(), OSVersionC::kProductWorkstation);
  EXPECT_EQ(record.GetMajorVersion(), 10);
  EXPECT_EQ(record.GetMinorVersion(), 0);
  EXPECT_EQ(record.GetServicePackMajor(), 0);
}

TEST_F(OSVersionTest, KindAndSubKindFollowThePlatformAndVersion) {
  // Without the network library only the version query counts.
  ASSERT_TRUE(RemoveLibraryStandIn("netapi32"));
  // The text in os goes under the [os] heading of machine.ini, and the numbers are what the record
  // must then report. A key that is left out takes a default: the 3.51 row names no product type
  // and expects 1. With extended=0 the basic query answers, which carries neither product type nor
  // service pack, so the given 1 and 6 come out as 0 and 0.
  struct CaseT {
    const char* os;
    int32_t kind, subKind, productType, major, minor, spMajor;
  } const kCases[] = {
      {"major=5\nminor=2\nproduct_type=3\nsp_major=2\n", 4, 2, 3, 5, 2, 2},
      {"major=4\nminor=0\nproduct_type=2\n", 4, 2, 2, 4, 0, 0},
      {"major=3\nminor=51\n", 4, 1, 1, 3, 51, 0},  // NT 3.x
      {"platform=1\nmajor=4\nminor=10\n", 3, 2, 1, 4, 10, 0},
      {"platform=0\nmajor=3\nminor=1\n", 2, 1, 1, 3, 1, 0},
      {"platform=7\n", 3, 2, 1, 10, 0, 0},  // unknown platform keeps the defaults
      {"product_type=9\n", 4, 2, 0, 10, 0, 0},
      {"extended=0\nmajor=4\nsp_major=6\nproduct_type=1\n", 4, 2, 0, 4, 0, 0},
  };
  for (const CaseT& c : kCases) {
    // A new folder for each row, so no key of an earlier row survives. It is declared before the
    // machine that reads it and is therefore destroyed after it.
    TempMachineFolderC folder;
    folder.Write("machine.ini", std::string("[os]\n") + c.os);
    FixtureMachineC machine(folder.Path());
    OSVersionC record(machine);
    EXPECT_EQ(record.GetKind(), c.kind) << c.os;
    EXPECT_EQ(record.GetSubKind(), c.subKind) << c.os;
    EXPECT_EQ(record.GetProductType(), c.productType) << c.os;
    EXPECT_EQ(record.GetMajorVersion(), c.major) << c.os;
    EXPECT_EQ(record.GetMinorVersion(), c.minor) << c.os;
    EXPECT_EQ(record.GetServicePackMajor(), c.spMajor) << c.os;
  }
}

// Stands in for NetWkstaGetInfo and reports version 6.1. Level 100 is the one it can answer, as
// the buffer it hands out has that level's layout; another level gets an error code.
uint32_t AnswerSixPointOne(const char16_t*, uint32_t level, uint8_t** buffer) {
  if (level != 100) return 124;
  // Zeroed memory, so the fields not set below read as 0 or null. The caller gives the block back
  // through FreeAnswer, which is why it comes from the C heap.
  auto* info = static_cast<WkstaInfo100T*>(std::calloc(1, sizeof(WkstaInfo100T)));
  info->verMajor = 6;
  info->verMinor = 1;
  *buffer = reinterpret_cast<uint8_t*>(info);
  return 0;
}

uint32_t FreeAnswer(void* buffer) {
  std::free(buffer);
  return 0;
}

// A failing query: a status other than 0, and the buffer pointer is left as it was.
uint32_t FailToAnswer(const char16_t*, uint32_t, uint8_t**) { return 53; }

// The same machine is read twice, once with a library that answers and once with one that fails.
// The machine itself reports 5.2, so 6.1 can come from nowhere but the library.
TEST_F(OSVersionTest, TheWorkstationVersionReplacesTheQueriedOne) {
  TempMachineFolderC folder("windows2003-server");
  FixtureMachineC machine(folder.Path());

  const LibrarySymbolT answering[] = {
      {"NetWkstaGetInfo", reinterpret_cast<void*>(&AnswerSixPointOne)},
      {"NetApiBufferFree", reinterpret_cast<void*>(&FreeAnswer)}};
  ASSERT_TRUE(RegisterLibraryStandIn("netapi32.dll", answering, 2));
  // Built after the registration, so the record meets the answering library.
  OSVersionC replaced(machine);
  EXPECT_EQ(replaced.GetMajorVersion(), 6);
  EXPECT_EQ(replaced.GetMinorVersion(), 1);
  EXPECT_EQ(replaced.GetProductType(), OSVersionC::kProductServer);  // still from the query
  // The library's answer replaces major and minor only; the service pack is the machine's own.
  EXPECT_EQ(replaced.GetServicePackMajor(), 2);

  // Registering the same name again takes the place of the earlier table. No free function is
  // offered, as a failed query hands out no buffer.
  const LibrarySymbolT failing[] = {{"NetWkstaGetInfo", reinterpret_cast<void*>(&FailToAnswer)}};
  ASSERT_TRUE(RegisterLibraryStandIn("netapi32.dll", failing, 1));
  OSVersionC kept(machine);
  EXPECT_EQ(kept.GetMajorVersion(), 5);
  EXPECT_EQ(kept.GetMinorVersion(), 2);
}

TEST_F(OSVersionTest, TheProcessWideRecordIsMadeOnce) {
  const OSVersionC& first = GetOSVersion();
  // Both calls must give the same object, not just equal values.
  EXPECT_EQ(&first, &GetOSVersion());
  EXPECT_EQ(first.GetKind(), OSVersionC::kKindNt);
}

TEST(GetWorkstationVersion, AnswersThroughTheNetworkLibraryStandIn) {
  // Version numbers are not negative, so -1 shows whether the function wrote to its outputs.
  int32_t major = -1;
  int32_t minor = -1;
  ASSERT_TRUE(GetWorkstationVersion(&major, &minor));
  OsVersionFactsT facts = ReadOsVersionFacts(Platform().Machine());
  EXPECT_EQ(major, static_cast<int32_t>(facts.major));
  EXPECT_EQ(minor, static_cast<int32_t>(facts.minor));

  ASSERT_TRUE(RemoveLibraryStandIn("netapi32.dll"));
  // Set back so the checks below can show that a failed call leaves both outputs alone.
  major = minor = -1;
  EXPECT_FALSE(GetWorkstationVersion(&major, &minor));
  EXPECT_EQ(major, -1);
  EXPECT_EQ(minor, -1);
  // This test does not use the fixture, so it puts the removed library back itself.
  RestoreLibraryStandIns();
}

}  // namespace
