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
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // A mark of an earlier second (or a clock set back past it) needs no
  // wait; one of a later second only where the clock was set back a
  // moment, and then for that second at most.
  if (now.tv_sec < file.st_mtim.tv_sec - 1 || now.tv_sec > file.st_mtim.tv_sec) return false;
  // To just past the start of the next second, timed from now so that a
  // clock set meanwhile does not lengthen the wait.
  const long nanoseconds =
      (file.st_mtim.tv_sec + 1 - now.tv_sec) * 1000000000L - now.tv_nsec + 1000000L;
  timespec left{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return true;
}
