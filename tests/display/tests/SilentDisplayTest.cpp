// Opening a display whose server takes the connection and never answers:
// the layer asks the server for its answer itself, a few seconds at most,
// then says the display did not open and why, and goes on headless. The
// set-up it sends carries the cookie of the user's authority file for
// that display, as the X client library's own would, so an SSH forwarding
// takes it as its client's; a stop of the run ends the wait at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/process/ProcessStop.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/SilentDisplayC.h"
#include "tests/support/TempTreeC.h"

namespace {

std::vector<std::string> g_lines;

void Keep(OsDiagnosticE, std::string_view text) { g_lines.emplace_back(text); }

// The authorisation protocol's name and data of a set-up request (least
// significant byte first); empty when the bytes are none.
std::pair<std::string, std::string> AuthorisationOf(const std::string& request) {
  if (request.size() < 12 || request[0] != 'l') return {};
  const auto word = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(request[at]) |
                               (static_cast<unsigned char>(request[at + 1]) << 8));
  };
  const size_t nameLength = word(6);
  const size_t dataLength = word(8);
  const size_t dataAt = 12 + (nameLength + 3) / 4 * 4;
  if (request.size() < dataAt + dataLength) return {};
  return {request.substr(12, nameLength), request.substr(dataAt, dataLength)};
}

// The line the layer said of the display's opening.
std::string OpeningLine() {
  for (const std::string& line : g_lines) {
    if (line.find("did not open") != std::string::npos) return line;
  }
  return "";
}

TEST(SilentDisplayTest, TheOpeningOffersTheAuthorityFilesCookieWaitsAFewSecondsAndEndsOnStop) {
  if (displaytest::RanAlone()) return;
  SilentDisplayC silent;
  ASSERT_GE(silent.Number(), 0) << "no display number was free";
  TempTreeC folder("wy-silent-display");
  const std::string authority = folder.Root() + "/Xauthority";
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // The cookie as ssh and display managers write it: for this machine's
  // local connections to the display.
  const std::string cookie = "00112233445566778899aabbccddeeff";
  const std::string add = "xauth -q -f '" + authority + "' add '" + host +
                          "/unix:" + std::to_string(silent.Number()) + "' MIT-MAGIC-COOKIE-1 " +
                          cookie + " 2>/dev/null";
  if (std::system(add.c_str()) != 0) GTEST_SKIP() << "xauth is not installed";
  const std::string cookieBytes("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff",
                                16);
  const char* previousDisplay = std::getenv("DISPLAY");
  const std::string keptDisplay = previousDisplay != nullptr ? previousDisplay : "";
  ASSERT_EQ(setenv("XAUTHORITY", authority.c_str(), 1), 0);
  const OsDiagnosticSinkT previous = SetOsDiagnosticSink(&Keep);

  const struct {
    const char* name;
    std::string display;
    bool stop;
    const char* why;
  } cases[] = {
      {"over TCP", silent.TcpName(), false, "did not answer within 5 seconds"},
      {"over the local socket", silent.LocalName(), false, "did not answer within 5 seconds"},
      {"told to stop", silent.TcpName(), true, "the run was told to stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_lines.clear();
    ASSERT_EQ(setenv("DISPLAY", c.display.c_str(), 1), 0);
    RequestProcessStop(c.stop);
    RequestDesktopDisplay();
    EnsureDesktopDisplay();
    RequestProcessStop(false);
    EXPECT_FALSE(DesktopDisplayLoaded());
    const std::string line = OpeningLine();
    EXPECT_NE(line.find(c.display), std::string::npos) << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
    const std::vector<std::string> requests = silent.TakeRequests();
    // A stop may come before the set-up is sent.
    if (c.stop) continue;
    ASSERT_EQ(requests.size(), 1u);
    const auto [name, data] = AuthorisationOf(requests[0]);
    EXPECT_EQ(name, "MIT-MAGIC-COOKIE-1");
    EXPECT_EQ(data, cookieBytes);
  }
  (void)SetOsDiagnosticSink(previous);
  (void)unsetenv("XAUTHORITY");
  if (keptDisplay.empty()) {
    (void)unsetenv("DISPLAY");
  } else {
    (void)setenv("DISPLAY", keptDisplay.c_str(), 1);
  }
}

// The display's own server, freshly started, with no client yet (an Xvfb
// started for the run alone): the connection that asked the server for
// its answer is held until the display has opened, for a server whose
// last client leaves resets itself and drops the connections that come
// meanwhile. The windows show.
TEST(SilentDisplayTest, ADisplayWhoseServerHasNoOtherClientOpens) {
  if (displaytest::RanAlone()) return;
  const std::string folder =
      std::string(WY_DISPLAY_SERVERS) + "/first-client-" + std::to_string(getpid());
  const std::string script = std::string(WY_SERVER_SCRIPTS) + "/xvfb.py";
  ASSERT_EQ(std::system(("python3 " + script + " start " + folder + " >/dev/null").c_str()), 0);
  const displaytest::ServerT server = displaytest::ReadServer(folder);
  if (!server.unavailable.empty()) GTEST_SKIP() << "no X server: " << server.unavailable;
  ASSERT_FALSE(server.display.empty());
  ASSERT_EQ(setenv("DISPLAY", server.display.c_str(), 1), 0);
  g_lines.clear();
  const OsDiagnosticSinkT previous = SetOsDiagnosticSink(&Keep);
  RequestDesktopDisplay();
  EnsureDesktopDisplay();
  (void)SetOsDiagnosticSink(previous);
  EXPECT_TRUE(DesktopDisplayLoaded()) << OpeningLine();
  EXPECT_EQ(std::system(("python3 " + script + " stop " + folder + " >/dev/null").c_str()), 0);
}

}  // namespace
