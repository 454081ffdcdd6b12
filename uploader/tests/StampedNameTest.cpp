// The name a security analysis takes where the location holds its own
// already: the time stamp in it one second on, in the run's format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/tests/ZoneForTest.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplStampedName.h"

namespace {

TEST(StampedName, TheStampInANameMovesOnByOneSecond) {
  const ScopedZoneC zone("UTC");
  struct RowT {
    const char* name;
    const char* format;
    const char* next;  // null: no stamp
  };
  const RowT rows[] = {
      {"vm at 20240501T200830.vsa", "%Y%m%dT%H%M%S", "vm at 20240501T200831.vsa"},
      {"vm at 20240501T200830.vsa.gz", "%Y%m%dT%H%M%S", "vm at 20240501T200831.vsa.gz"},
      {"vm at 20241231T235959.vsa", "%Y%m%dT%H%M%S", "vm at 20250101T000000.vsa"},
      // The last stamp of the name is the run's.
      {"20240101T000000 at 20240501T200830.vsa", "%Y%m%dT%H%M%S",
       "20240101T000000 at 20240501T200831.vsa"},
      {"vm at 01.05.2024 20-08-30.vsa", "%d.%m.%Y %H-%M-%S", "vm at 01.05.2024 20-08-31.vsa"},
      // A stamp to the minute moves to the next minute.
      {"vm at 202405012008.vsa", "%Y%m%d%H%M", "vm at 202405012009.vsa"},
      {"vm.vsa", "%Y%m%dT%H%M%S", nullptr},
      {"vm at 2024-05-01.vsa", "%Y%m%dT%H%M%S", nullptr},
      {"vm at 20240501T200830.vsa", "", nullptr},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    std::string next;
    EXPECT_EQ(NextStampedName(row.name, row.format, &next), row.next != nullptr);
    if (row.next != nullptr) {
      EXPECT_EQ(next, row.next);
    }
  }
}

// The file moves to the next name no file in its folder has: another
// analysis waiting there keeps its own.
TEST(StampedName, AFileMovesPastTheNamesOfFilesBesideIt) {
  const ScopedZoneC zone("UTC");
  TempTreeC tree;
  tree.WriteFile("vm at 20240501T200830.vsa", "this run's");
  tree.WriteFile("vm at 20240501T200831.vsa", "waiting too");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(tree.Root().c_str()), 0);
  FileNameC file(StringC::Ascii("vm at 20240501T200830.vsa"));
  const bool moved = MoveToNextStampedName(*GetFileService(), "%Y%m%dT%H%M%S", &file);
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(file.GetName().ToStdString(), "vm at 20240501T200832.vsa");
  EXPECT_EQ(tree.ReadFile("vm at 20240501T200832.vsa"), "this run's");
  EXPECT_EQ(tree.ReadFile("vm at 20240501T200831.vsa"), "waiting too");
  EXPECT_FALSE(tree.Exists("vm at 20240501T200830.vsa"));
}

}  // namespace
