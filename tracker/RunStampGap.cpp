#include "tracker/RunStampGap.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

void MarkRunStamp(const std::string& lockPath) {
  if (lockPath.empty()) return;
  // The clock itself, not the file system's coarser "now", which may still
  // read the second before the one the run's stamp was taken in.
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  const timespec times[2] = {now, now};
  (void)utimensat(AT_FDCWD, lockPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool WaitPastPreviousRunStamp(const std::string& lockPath) {
  if (lockPath.empty()) return false;
  struct stat file {};
  if (lstat(lockPath.c_str(), &file) != 0) return false;
  const time_t marked = file.st_mtim.tv_sec;
  // The stamp is read from time(), which may read a tick behind the clock:
  // the wait lasts until time() itself reads a later second. A mark of an
  // earlier second (or a clock set back past it) needs no wait; one of a
  // later second only where the clock was set back a moment.
  const time_t start = time(nullptr);
  if (start < marked - 1 || start > marked) return false;
  // At most a little over two seconds, however the clock is set meanwhile.
  for (int round = 0; round < 100 && time(nullptr) <= marked; ++round) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) break;
    long nanoseconds = (marked + 1 - now.tv_sec) * 1000000000L - now.tv_nsec + 1000000L;
    if (nanoseconds < 2000000L || nanoseconds > 2100000000L) nanoseconds = 2000000L;
    timespec left{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  return true;
}
