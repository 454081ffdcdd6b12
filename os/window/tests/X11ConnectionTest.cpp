// Where an X client connects for a display name, the set-up request it
// sends, and the server's answer read from its first bytes (whole, cut at
// every length, and malformed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/window/X11Connection.h"

namespace {

using KindE = X11EndpointT::KindE;

// An empty host gives both local sockets first and then TCP, while "unix", as the protocol or as a
// bare host, gives the local sockets alone. The vectors are compared whole, so a changed order
// fails too. TCP ports are 6000 plus the display number: 87 gives 6087.
TEST(X11ConnectionTest, EndpointsAreTheClientLibrarysInItsOrder) {
  const struct {
    // Only the trace label: the call takes protocol, host and number already separated, so a
    // remark such as "(DECnet)" is never parsed.
    const char* name;
    const char* protocol;
    const char* host;
    int number;
    // As X11EndpointName writes them: "@" marks the abstract socket, and a host with colons of its
    // own is bracketed, so "::1" and "[::1]" both read "[::1]:6005".
    std::vector<std::string> endpoints;
  } cases[] = {
      {":0", "", "", 0, {"@/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0", "localhost:6000"}},
      {"unix:3", "", "unix", 3, {"@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}},
      {"unix/:3", "unix", "", 3, {"@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}},
      {"unix/host:3", "unix", "host", 3, {"@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}},
      {"localhost:10 (an SSH forwarding)", "", "localhost", 10, {"localhost:6010"}},
      {"127.0.0.1:87", "", "127.0.0.1", 87, {"127.0.0.1:6087"}},
      {"tcp/host:2", "tcp", "host", 2, {"host:6002"}},
      {"inet/host:2", "inet", "host", 2, {"host:6002"}},
      {"inet6/host:2", "inet6", "host", 2, {"host:6002"}},
      {"[::1]:5", "", "[::1]", 5, {"[::1]:6005"}},
      {"::1:5", "", "::1", 5, {"[::1]:6005"}},
      // What the library does not reach: no endpoint.
      {"tcp/:1", "tcp", "", 1, {}},
      {"foo/host:1", "foo", "host", 1, {}},
      {"host::0 (DECnet)", "", "host:", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (const X11EndpointT& endpoint : X11Endpoints(c.protocol, c.host, c.number)) {
      names.push_back(X11EndpointName(endpoint));
    }
    EXPECT_EQ(names, c.endpoints);
  }
  const std::vector<X11EndpointT> local = X11Endpoints("", "", 7);
  // Fatal, as the indexing below would run past a shorter list.
  ASSERT_EQ(local.size(), 3u);
  EXPECT_EQ(local[0].kind, KindE::kAbstractSocket);
  // The address itself has no "@"; only the printed name does.
  EXPECT_EQ(local[0].address, "/tmp/.X11-unix/X7");
  EXPECT_EQ(local[1].kind, KindE::kSocketFile);
  EXPECT_EQ(local[2].kind, KindE::kTcp);
  EXPECT_EQ(local[2].port, 6007);
}

TEST(X11ConnectionTest, TheSetUpRequestCarriesTheAuthorisationPadded) {
  // The length 12 is given because the literal holds zeros; without it the string would end after
  // "l".
  EXPECT_EQ(X11SetupRequest("", ""), std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
  const std::string request = X11SetupRequest("MIT-MAGIC-COOKIE-1", std::string(16, '\x5a'));
  // The 18-byte name is padded to 20; the 16-byte data is already a multiple of four.
  EXPECT_EQ(request.size(), 12u + 20u + 16u);
  // The header states the lengths before padding: 0x12 is 18, 0x10 is 16.
  EXPECT_EQ(request.substr(0, 12), std::string("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12));
  EXPECT_EQ(request.substr(12, 20), std::string("MIT-MAGIC-COOKIE-1\0\0", 20));
  EXPECT_EQ(request.substr(32), std::string(16, '\x5a'));
}

TEST(X11ConnectionTest, TheAnswerIsReadOnceWholeAndAtEveryShorterLengthIsIncomplete) {
  using AnswerE = X11SetupAnswerT::KindE;
  // States 20 bytes of reason while the text has 21 before its newline, so the last letter is
  // lost.
  const std::string refusal = std::string("\x00\x14\x0b\x00\x00\x00\x05\x00", 8) +
                              "No protocol specified\n" + std::string(2, '\0');
  const struct {
    const char* name;
    std::string bytes;
    size_t whole;  // bytes needed to tell
    AnswerE kind;
    const char* reason;
  } cases[] = {
      // Whole once the set-up's data, as long as its header says, is there.
      {"accepted", std::string("\x01\x00\x0b\x00\x00\x00\x20\x00", 8) + std::string(128, 'x'),
       8 + 0x20 * 4, AnswerE::kAccepted, ""},
      // The reason's length is its byte; the text ends at its line's end.
      {"refused",
       std::string("\x00\x15\x0b\x00\x00\x00\x06\x00", 8) + "No protocol specified\n" +
           std::string(2, '\0'),
       8 + 0x15, AnswerE::kRefused, "No protocol specified"},
      {"refused, reason cut by its length", refusal, 8 + 0x14, AnswerE::kRefused,
       "No protocol specifie"},
      {"authenticate", std::string("\x02\0\0\0\0\0\x02\0", 8) + std::string("more\0\0\0\0", 8), 16,
       AnswerE::kAuthenticate, "more"},
      {"an HTTP server", "HTTP/1.1 400 Bad Request\r\n", 1, AnswerE::kMalformed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at zero, so empty input counts as incomplete; for the HTTP answer that is the only
    // length tried, its first byte being enough to tell.
    for (size_t length = 0; length < c.whole; ++length) {
      EXPECT_EQ(ReadX11SetupAnswer(c.bytes.substr(0, length)).kind, AnswerE::kIncomplete) << length;
    }
    // Given all the bytes, not just the first `whole`: the refusal is decided at 29 of its 32, and
    // the rest must not alter the reason.
    const X11SetupAnswerT answer = ReadX11SetupAnswer(c.bytes);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.reason, c.reason);
  }
}

}  // namespace
