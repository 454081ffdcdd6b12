// The built wytrack where it cannot show a window: a Wayland session
// without Xwayland (WAYLAND_DISPLAY, no DISPLAY), no desktop session at
// all, a DISPLAY that does not open, a DISPLAY whose server takes the
// connection and never answers (over TCP and over the local socket), one
// whose server answers the set-up and then nothing, or only the first
// bytes of its acceptance, and a display whose authority file is no
// regular file (a FIFO nobody writes, a link to an endless device). At
// every level that would show a window the log says once that none can
// be shown, and why, and the run goes on without windows; the quiet
// level, which shows none, says nothing of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/SilentDisplayC.h"
#include "tests/support/StallingDisplayC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(NoDisplayTest, ARunThatCannotShowItsWindowsSaysSoOnceAndWhy) {
  const std::string wayland = "wayland-0";
  SilentDisplayC silent;
  ASSERT_GE(silent.Number(), 0) << "no display number was free";
  const std::string answer = "did not answer within 5 seconds";
  StallingDisplayC setUpOnly(StallingDisplayC::ModeE::kSetUpThenNothing);
  StallingDisplayC headerOnly(StallingDisplayC::ModeE::kHeaderOnly);
  ASSERT_GE(setUpOnly.Number(), 0) << "no display number was free";
  ASSERT_GE(headerOnly.Number(), 0) << "no display number was free";
  // The tests' own X server, which answers whoever connects.
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  const std::string live = shared.display.empty() ? ":4999" : shared.display;
  TempTreeC authority("wy-nodisplay-auth");
  const std::string fifo = authority.Root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = authority.Root() + "/zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string notRegular = "is not a regular file";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string display;
    std::string waylandDisplay;
    std::string why;  // empty: nothing said
    std::string xauthority = "";
    // The display opens alongside the run's work, which may end first:
    // the display is then dropped, and said so instead of why.
    bool mayBeDropped = false;
  } cases[] = {
      {"Full in a Wayland session", {"UserInteractionLevel=Full"}, "", wayland, "wayland-0"},
      {"Status in a Wayland session", {"UserInteractionLevel=Status"}, "", wayland, "wayland-0"},
      {"Status with the icon in a Wayland session",
       {"UserInteractionLevel=Status", "ShowIcon=True"},
       "",
       wayland,
       "wayland-0"},
      {"Auto in a Wayland session", {"UserInteractionLevel=Auto"}, "", wayland, "wayland-0"},
      {"Quiet in a Wayland session", {"UserInteractionLevel=Quiet"}, "", wayland, ""},
      {"Full outside a desktop session",
       {"UserInteractionLevel=Full"},
       "",
       "",
       "DISPLAY is not set"},
      {"Full on a display that refuses", {"UserInteractionLevel=Full"}, ":4999", "", ":4999"},
      {"Full on a display that never answers over TCP",
       {"UserInteractionLevel=Full"},
       silent.TcpName(),
       "",
       answer},
      {"Status on a display that never answers over its local socket",
       {"UserInteractionLevel=Status", "ShowIcon=False"},
       silent.LocalName(),
       "",
       answer,
       "",
       true},
      {"Status with the icon on a display that never answers",
       {"UserInteractionLevel=Status", "ShowIcon=True"},
       silent.TcpName(),
       "",
       answer,
       "",
       true},
      {"Auto on a display that never answers",
       {"UserInteractionLevel=Auto"},
       silent.LocalName(),
       "",
       answer,
       "",
       true},
      {"Full on a display that answers the set-up and then nothing",
       {"UserInteractionLevel=Full"},
       setUpOnly.Name(),
       "",
       answer},
      {"Full on a display that sends the first bytes of its acceptance only",
       {"UserInteractionLevel=Full"},
       headerOnly.Name(),
       "",
       answer},
      {"Full with a FIFO for the authority file",
       {"UserInteractionLevel=Full"},
       live,
       "",
       fifo + " " + notRegular,
       fifo},
      {"Status with a link to an endless device for the authority file",
       {"UserInteractionLevel=Status", "ShowIcon=True"},
       live,
       "",
       zero + " " + notRegular,
       zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = nodisplay\n[drives]\nC = root\n");
    TempTreeC destination("wy-nodisplay-dest");
    std::vector<std::string> options = {"Upload=True", "NetworkSense=False",
                                        "UploadLocation=file://" + destination.Root() + "/"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const pid_t pid = displaytest::StartWytrack(
        machine.Path(), options, c.display,
        {{"WAYLAND_DISPLAY", c.waylandDisplay}, {"XAUTHORITY", c.xauthority}});
    ASSERT_GT(pid, 0);
    // A run the display holds is ended (-2) when the time is up.
    const int exitCode = displaytest::WaitForExit(pid, std::chrono::seconds(120));
    const std::string log = displaytest::TrackerLog(machine.Path());
    EXPECT_EQ(exitCode, 0) << log;
    const std::string said = c.display.empty() ? "no window can be shown" : "did not open";
    const size_t dropped = c.mayBeDropped ? Count(log, "was dropped") : 0;
    EXPECT_EQ(Count(log, said) + dropped, !c.why.empty() ? 1u : 0u) << log;
    if (dropped > 0) continue;
    const size_t at = log.find(said);
    if (c.why.empty() || at == std::string::npos) continue;
    const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const std::string text = log.substr(line, log.find('\n', at) - line);
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
  }
}

}  // namespace
