// The built wytrack where it cannot show a window: a Wayland session
// without Xwayland (WAYLAND_DISPLAY, no DISPLAY), no desktop session at
// all, a DISPLAY that does not open, a DISPLAY whose server takes the
// connection and never answers (over TCP and over the local socket), one
// whose server answers the set-up and then nothing, or only the first
// bytes of its acceptance, and a display whose authority file is no
// regular file (a FIFO nobody writes, a link to an endless device). At
// every level that would show a window the log says once that none can
// be shown, and why, and the run goes on without windows; the quiet
// level, which shows none, says nothing of it. Each row is a test of its
// own, with the servers it names its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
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

// Where the run is asked to show its windows.
enum class ScreenE {
  kWayland,          // a Wayland session ("wayland-0"), no DISPLAY
  kNone,             // no desktop session
  kRefusing,         // ":4999", where no server listens
  kSilentTcp,        // a server that takes the connection and never answers
  kSilentLocal,      // the same on its local socket
  kSetUpOnly,        // a server that answers the set-up and then nothing
  kHeaderOnly,       // a server that sends the first bytes of its acceptance
  kFifoAuthority,    // a live server, the authority file a FIFO nobody writes
  kEndlessAuthority  // a live server, the authority file a link to /dev/zero
};

struct CaseT {
  const char* name;
  std::vector<std::string> options;
  ScreenE screen;
  // What the line says of why (after the authority file's path, for the
  // rows of one); empty: nothing said.
  std::string why;
  // The display opens alongside the run's work, which may end first: the
  // display is then dropped, and said so instead of why.
  bool mayBeDropped = false;
};

const std::string kAnswer = "did not answer within 5 seconds";
const std::string kNotRegular = "is not a regular file";

// The rows: each its own test.
const CaseT kNoDisplayCases[] = {
    {"Full in a Wayland session", {"UserInteractionLevel=Full"}, ScreenE::kWayland, "wayland-0"},
    {"Status in a Wayland session",
     {"UserInteractionLevel=Status"},
     ScreenE::kWayland,
     "wayland-0"},
    {"Status with the icon in a Wayland session",
     {"UserInteractionLevel=Status", "ShowIcon=True"},
     ScreenE::kWayland,
     "wayland-0"},
    {"Auto in a Wayland session", {"UserInteractionLevel=Auto"}, ScreenE::kWayland, "wayland-0"},
    {"Quiet in a Wayland session", {"UserInteractionLevel=Quiet"}, ScreenE::kWayland, ""},
    {"Full outside a desktop session",
     {"UserInteractionLevel=Full"},
     ScreenE::kNone,
     "DISPLAY is not set"},
    {"Full on a display that refuses", {"UserInteractionLevel=Full"}, ScreenE::kRefusing, ":4999"},
    {"Full on a display that never answers over TCP",
     {"UserInteractionLevel=Full"},
     ScreenE::kSilentTcp,
     kAnswer},
    {"Status on a display that never answers over its local socket",
     {"UserInteractionLevel=Status", "ShowIcon=False"},
     ScreenE::kSilentLocal,
     kAnswer,
     true},
    {"Status with the icon on a display that never answers",
     {"UserInteractionLevel=Status", "ShowIcon=True"},
     ScreenE::kSilentTcp,
     kAnswer,
     true},
    {"Auto on a display that never answers",
     {"UserInteractionLevel=Auto"},
     ScreenE::kSilentLocal,
     kAnswer,
     true},
    {"Full on a display that answers the set-up and then nothing",
     {"UserInteractionLevel=Full"},
     ScreenE::kSetUpOnly,
     kAnswer},
    {"Full on a display that sends the first bytes of its acceptance only",
     {"UserInteractionLevel=Full"},
     ScreenE::kHeaderOnly,
     kAnswer},
    {"Full with a FIFO for the authority file",
     {"UserInteractionLevel=Full"},
     ScreenE::kFifoAuthority,
     kNotRegular},
    {"Status with a link to an endless device for the authority file",
     {"UserInteractionLevel=Status", "ShowIcon=True"},
     ScreenE::kEndlessAuthority,
     kNotRegular},
};

void PrintTo(const CaseT& row, std::ostream* out) { *out << row.name; }

std::string RowName(const testing::TestParamInfo<CaseT>& row) {
  return displaytest::WordsAsTestName(row.param.name);
}

class NoDisplayTest : public testing::TestWithParam<CaseT> {};

TEST_P(NoDisplayTest, ARunThatCannotShowItsWindowsSaysSoOnceAndWhy) {
  const CaseT& c = GetParam();
  // The servers the row names, its own.
  std::unique_ptr<SilentDisplayC> silent;
  std::unique_ptr<StallingDisplayC> stalling;
  std::unique_ptr<displaytest::OwnXvfbC> live;
  std::string display;
  std::string wayland;
  std::string xauthority;
  TempTreeC authority("wy-nodisplay-auth");
  switch (c.screen) {
    case ScreenE::kWayland:
      wayland = "wayland-0";
      break;
    case ScreenE::kNone:
      break;
    case ScreenE::kRefusing:
      display = ":4999";
      break;
    case ScreenE::kSilentTcp:
    case ScreenE::kSilentLocal:
      silent = std::make_unique<SilentDisplayC>();
      ASSERT_GE(silent->Number(), 0) << "no display number was free";
      display = c.screen == ScreenE::kSilentTcp ? silent->TcpName() : silent->LocalName();
      break;
    case ScreenE::kSetUpOnly:
    case ScreenE::kHeaderOnly:
      stalling = std::make_unique<StallingDisplayC>(c.screen == ScreenE::kSetUpOnly
                                                        ? StallingDisplayC::ModeE::kSetUpThenNothing
                                                        : StallingDisplayC::ModeE::kHeaderOnly);
      ASSERT_GE(stalling->Number(), 0) << "no display number was free";
      display = stalling->Name();
      break;
    case ScreenE::kFifoAuthority:
    case ScreenE::kEndlessAuthority: {
      // A server that answers whoever connects.
      const displaytest::ServerT shared =
          displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
      if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
      live = std::make_unique<displaytest::OwnXvfbC>("nodisplay");
      ASSERT_TRUE(live->Why().empty()) << live->Why();
      display = live->Display();
      if (c.screen == ScreenE::kFifoAuthority) {
        xauthority = authority.Root() + "/fifo";
        ASSERT_EQ(mkfifo(xauthority.c_str(), 0600), 0);
      } else {
        xauthority = authority.Root() + "/zero";
        ASSERT_EQ(symlink("/dev/zero", xauthority.c_str()), 0);
      }
      break;
    }
  }
  const std::string why = xauthority.empty() || c.why.empty() ? c.why : xauthority + " " + c.why;
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = nodisplay\n[drives]\nC = root\n");
  TempTreeC destination("wy-nodisplay-dest");
  std::vector<std::string> options = {"Upload=True", "NetworkSense=False",
                                      "UploadLocation=file://" + destination.Root() + "/"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const pid_t pid = displaytest::StartWytrack(
      machine.Path(), options, display, {{"WAYLAND_DISPLAY", wayland}, {"XAUTHORITY", xauthority}});
  ASSERT_GT(pid, 0);
  // A run the display holds is ended (-2) when the time is up.
  const int exitCode = displaytest::WaitForExit(pid, std::chrono::seconds(120));
  const std::string log = displaytest::TrackerLog(machine.Path());
  EXPECT_EQ(exitCode, 0) << log;
  const std::string said = display.empty() ? "no window can be shown" : "did not open";
  const size_t dropped = c.mayBeDropped ? Count(log, "was dropped") : 0;
  EXPECT_EQ(Count(log, said) + dropped, !why.empty() ? 1u : 0u) << log;
  if (dropped > 0) return;
  const size_t at = log.find(said);
  if (why.empty() || at == std::string::npos) return;
  const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  const std::string text = log.substr(line, log.find('\n', at) - line);
  EXPECT_NE(text.find(why), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Row, NoDisplayTest, testing::ValuesIn(kNoDisplayCases), RowName);

}  // namespace
