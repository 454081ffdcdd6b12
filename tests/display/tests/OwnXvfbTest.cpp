// An X server a test starts for itself ends with the test, however the
// test ends: ctest ends a test that outlasts its time with SIGKILL, and a
// crash ends it as abruptly; neither leaves the test's server running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/RunClockC.h"

namespace {

// Whether the process has ended (gone, or ended and not reaped yet).
bool Ended(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

TEST(OwnXvfbTest, EndsWithTheTestThatStartedIt) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  // The test that starts a server (this process has no other thread, so
  // its child may do what a test does).
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(told[0]);
    displaytest::OwnXvfbC server("ended");
    const pid_t pid = server.Display().empty() ? -1 : server.Pid();
    (void)!write(told[1], &pid, sizeof pid);
    for (;;) pause();
  }
  close(told[1]);
  pid_t server = -1;
  const bool said = read(told[0], &server, sizeof server) == sizeof server;
  close(told[0]);
  (void)kill(test, SIGKILL);
  (void)waitpid(test, nullptr, 0);
  ASSERT_TRUE(said && server > 0) << "the test's server did not start";
  // Moments, on the clock of this process and the server's.
  RunClockC clock({0, server});
  while (!Ended(server) && clock.Elapsed() < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool ended = Ended(server);
  if (!ended) (void)kill(server, SIGKILL);
  EXPECT_TRUE(ended) << "the server outlived the test that started it";
}

}  // namespace
