// Runs of one account that follow each other within a second: the later
// one takes its stamp only past the second the earlier one marked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "tests/support/TempTreeC.h"
#include "tracker/RunStampGap.h"

namespace {

timespec StampClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

timespec StampModifiedAt(const std::string& path) {
  struct stat file {};
  EXPECT_EQ(lstat(path.c_str(), &file), 0) << path;
  return file.st_mtim;
}

// Sleeps to just past the start of the next second, so that a row has
// most of a second before the clock turns.
void StampStartOfASecond() {
  const timespec now = StampClockNow();
  timespec rest{0, 1000000000L - now.tv_nsec + 20000000L};
  if (rest.tv_nsec >= 1000000000L) rest = {1, rest.tv_nsec - 1000000000L};
  nanosleep(&rest, nullptr);
}

bool StampNotBefore(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

TEST(RunStampGap, TheMarkIsTheClocksOwnTimeNotTheFileSystemsCoarserOne) {
  TempTreeC tree;
  const std::string lock = tree.WriteFile("lock", "");
  // Many marks: the file system's own "now" lags the clock by up to a tick,
  // so a mark of it could read the second before the stamp's.
  for (int i = 0; i < 50; ++i) {
    const timespec before = StampClockNow();
    MarkRunStamp(lock);
    ASSERT_TRUE(StampNotBefore(StampModifiedAt(lock), before)) << "mark " << i;
  }
}

TEST(RunStampGap, ARunWaitsOnlyWithinTheSecondThePreviousRunMarked) {
  struct RowT {
    const char* what;
    time_t markFromNow;  // seconds; the mark's fraction is the clock's
    bool waits;
  };
  const RowT rows[] = {
      {"marked this second", 0, true},
      {"marked a second ago", -1, false},
      {"marked ten seconds ago", -10, false},
      // The clock set back a moment since the mark: that second is waited
      // for too, and no longer.
      {"marked a second ahead", 1, true},
      {"marked an hour ahead", 3600, false},
  };
  TempTreeC tree;
  const std::string lock = tree.WriteFile("lock", "");
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.markFromNow == 0) StampStartOfASecond();
    timespec mark = StampClockNow();
    mark.tv_sec += row.markFromNow;
    const timespec times[2] = {mark, mark};
    ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
    EXPECT_EQ(WaitPastPreviousRunStamp(lock), row.waits);
    if (row.waits) {
      // time() is what the stamp is read from, and it may lag the clock.
      EXPECT_GT(std::time(nullptr), mark.tv_sec);
    }
  }
}

TEST(RunStampGap, NoLockFileNoWait) {
  TempTreeC tree;
  EXPECT_FALSE(WaitPastPreviousRunStamp(""));
  EXPECT_FALSE(WaitPastPreviousRunStamp(tree / "missing"));
  MarkRunStamp(tree / "missing");
  EXPECT_FALSE(tree.Exists("missing"));
}

}  // namespace
