// What names a run's files: a stamp past the mark the account's last run
// left, whatever the clock reads, and the mark itself, written whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/ZoneForTest.h"
#include "tests/support/RunClockC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/RunNameMark.h"

namespace {

RunNameMarkT StampedAt(int64_t second) {
  RunNameMarkT mark;
  mark.stamped = true;
  mark.second = second;
  mark.wall = WallSecond(second);
  return mark;
}

// The stamp never repeats one the mark holds, and never reads at or
// before it on the wall clock, which is what a name shows: where the
// clock reads earlier (set back by hand or by NTP, or the hour a zone
// repeats when daylight saving ends) the name takes the first second
// after the mark.
TEST(RunNameMark, AStampLiesPastTheMarkWhateverTheClockReads) {
  const ScopedZoneC zone("Europe/Berlin");
  // 2024-10-27 00:30 UTC is 02:30 CEST; the clock turns back from 03:00
  // CEST to 02:00 CET at 01:00 UTC, so 01:10 UTC reads 02:10 CET.
  const int64_t summer = UtcSeconds(2024, 10, 27, 0, 30);
  const int64_t winter = UtcSeconds(2024, 10, 27, 1, 10);
  const int64_t noon = UtcSeconds(2024, 5, 1, 18, 8, 30);
  struct RowT {
    const char* what;
    bool marked;
    int64_t mark;
    int64_t now;
    int64_t expected;
  };
  const RowT rows[] = {
      {"no run marked anything", false, 0, noon, noon},
      {"the last run took an earlier second", true, noon - 1, noon, noon},
      {"the last run took a second an hour ago", true, noon - 3600, noon, noon},
      {"the clock still reads the marked second", true, noon, noon, noon + 1},
      {"the clock set back an hour", true, noon, noon - 3600, noon + 1},
      {"the clock set back a day", true, noon + 86400, noon, noon + 86401},
      // The wall clock reads 02:10 again after 02:30: the name takes the
      // second after the mark's reading, 02:30:01 CET.
      {"the hour repeated at the end of daylight saving", true, summer, winter, summer + 3600 + 1},
      {"past the repeated hour", true, summer, summer + 3600 + 60, summer + 3600 + 60},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.what);
    const RunNameMarkT mark = row.marked ? StampedAt(row.mark) : RunNameMarkT();
    const int64_t second = NextRunSecond(row.now, mark);
    EXPECT_EQ(second, row.expected);
    if (row.marked) {
      EXPECT_GT(second, mark.second);
      EXPECT_GT(WallSecond(second), mark.wall);
    }
  }
}

// A run alone (no mark, or a mark of an earlier second) takes the clock's
// second at once; one whose clock still reads the marked second takes the
// next one, and one whose clock reads earlier the second after the mark.
TEST(RunNameMark, ARunAloneTakesTheClocksSecondAtOnce) {
  const int64_t now = UtcSeconds(2024, 5, 1, 18, 8, 30);
  struct RowT {
    const char* what;
    bool marked;
    int64_t mark;
    int64_t expected;
  };
  const RowT rows[] = {
      {"no mark", false, 0, now},
      {"a mark of the second before", true, now - 1, now},
      // The fixed clock never turns: the wait ends at its bound.
      {"a mark of this second", true, now, now + 1},
      {"a mark an hour ahead", true, now + 3600, now + 3601},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.what);
    // The last moment of the second: any wait would pass it.
    const ScopedClockC clock(now, 999999999);
    const RunNameMarkT mark = row.marked ? StampedAt(row.mark) : RunNameMarkT();
    RunClockC start;
    EXPECT_EQ(TakeRunSecond(mark), row.expected);
    // Only the clock that still reads the marked second is waited for.
    if (!row.marked || row.mark != now) {
      EXPECT_LT(start.Elapsed(), std::chrono::milliseconds(900)) << start.Describe();
    }
  }
}

// On the real clock, a mark of the present second is waited out: the
// stamp is the next second the clock reads.
TEST(RunNameMark, AMarkOfThePresentSecondIsWaitedOut) {
  const ClockTimeT now = ClockNow();
  const int64_t second = TakeRunSecond(StampedAt(now.seconds));
  EXPECT_GT(second, now.seconds);
  EXPECT_LE(second, ClockNow().seconds);
}

TEST(RunNameMark, TheMarkReadsBackAsWritten) {
  TempTreeC tree;
  const std::string path = tree / "tracker-run-names";
  EXPECT_FALSE(ReadRunNameMark(path).stamped);
  RunNameMarkT mark = StampedAt(1714586910);
  mark.generation = true;
  mark.from = "Full";
  mark.taken = "1";
  ASSERT_EQ(WriteRunNameMark(path, mark), 0);
  const RunNameMarkT read = ReadRunNameMark(path);
  EXPECT_TRUE(read.stamped);
  EXPECT_EQ(read.second, mark.second);
  EXPECT_EQ(read.wall, mark.wall);
  EXPECT_TRUE(read.generation);
  EXPECT_EQ(read.from, "Full");
  EXPECT_EQ(read.taken, "1");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Written whole: nothing beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Root())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tracker-run-names"});
}

// What is no mark of the account's reads as none: a link, a folder,
// another account's file, text that holds no mark.
TEST(RunNameMark, WhatIsNoMarkReadsAsNone) {
  TempTreeC tree;
  const std::string path = tree / "tracker-run-names";
  ASSERT_EQ(WriteRunNameMark(tree / "elsewhere", StampedAt(1714586910)), 0);
  ASSERT_EQ(symlink((tree / "elsewhere").c_str(), path.c_str()), 0);
  EXPECT_FALSE(ReadRunNameMark(path).stamped);
  ASSERT_EQ(unlink(path.c_str()), 0);
  tree.MakeDirectory("tracker-run-names");
  EXPECT_FALSE(ReadRunNameMark(path).stamped);
  ASSERT_EQ(rmdir(path.c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(WriteRunNameMark(path, StampedAt(1714586910)), 0);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadRunNameMark(path).stamped);
  }
}

// The parser keeps what it knows of a mark and nothing that is not one.
TEST(RunNameMark, ParsesOnlyWholeEntries) {
  struct RowT {
    const char* what;
    std::string text;
    bool stamped;
    int64_t second;
    bool generation;
  };
  const RowT rows[] = {
      {"empty", "", false, 0, false},
      {"a stamp", "second=100\nwall=7300\n", true, 100, false},
      {"a stamp without its wall reading", "second=100\n", false, 0, false},
      {"a number with text after it", "second=100x\nwall=7300\n", false, 0, false},
      {"a number out of range", "second=99999999999999999999\nwall=1\n", false, 0, false},
      {"a second past 2^40", "second=1099511627777\nwall=1\n", false, 0, false},
      {"the last second within 2^40", "second=1099511627776\nwall=-1099511627776\n", true,
       1099511627776, false},
      {"a negative second", "second=-5\nwall=-5\n", true, -5, false},
      {"a generation", "generation-from=\ngeneration-taken=1\n", false, 0, true},
      {"half a generation", "generation-taken=1\n", false, 0, false},
      {"no line end", "second=100\nwall=100", true, 100, false},
      {"lines without a value", "second\n=\nwall\n", false, 0, false},
      {"a carriage return", "second=100\r\nwall=100\r\n", false, 0, false},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.what);
    RunNameMarkT mark;
    EXPECT_EQ(ParseRunNameMark(row.text, &mark), row.stamped || row.generation);
    EXPECT_EQ(mark.stamped, row.stamped);
    EXPECT_EQ(mark.second, row.second);
    EXPECT_EQ(mark.generation, row.generation);
  }
  // A generation of more than one line is not kept, as it could not be
  // read back.
  RunNameMarkT mark;
  mark.generation = true;
  mark.from = "1\nsecond=5";
  mark.taken = "2";
  EXPECT_EQ(FormatRunNameMark(mark), "");
}

}  // namespace
