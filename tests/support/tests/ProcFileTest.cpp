// A test's read of another process's files in /proc: the process may end
// at any moment, also between the open of a file and its read, and then
// reads as ended, never as an error that ends the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/ProcessIo.h"

namespace {

// A child that waits until it is killed.
pid_t Sleeper() {
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  return child;
}

void End(pid_t child) {
  (void)kill(child, SIGKILL);
  (void)waitpid(child, nullptr, 0);
}

TEST(ProcFile, AProcessThatEndedReadsAsEnded) {
  for (const char* file : {"stat", "environ", "schedstat"}) {
    SCOPED_TRACE(file);
    const pid_t child = Sleeper();
    ASSERT_GT(child, 0);
    const std::string path = "/proc/" + std::to_string(child) + "/" + file;
    if (std::string(file) != "environ") {
      EXPECT_FALSE(ReadProcFile(path).empty()) << "the living process's " << path;
    }
    // Opened while the process lived: the path through this process's
    // descriptor opens the same file again, and the kernel answers its
    // open or read as it answers a read of the process that ended after
    // the open.
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0) << path;
    End(child);
    EXPECT_EQ(ReadProcFile("/proc/self/fd/" + std::to_string(held)), "") << "ended after the open";
    close(held);
    EXPECT_EQ(ReadProcFile(path), "") << "ended before the open";
  }
}

}  // namespace
