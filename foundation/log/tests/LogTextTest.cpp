// Level specifications and the removal of credentials from URLs: the two
// text rules every log line passes through.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log/TraceC.h"
#include "foundation/log/log_LogEntryC.h"
#include "foundation/log/tests/LogTestSupport.h"

namespace {

StringC S(const std::string& text) { return StringC::FromUtf8(text); }

TEST(LogLevelSpec, SelectsCategoriesAndLevels) {
  struct CaseT {
    const char* spec;
    bool parsed;
    std::string letters;  // letters expected on, in order
    uint32_t masks[4];    // their masks
  } cases[] = {
      {"A-D", true, "ABCD", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"A-D3-5", true, "ABCD", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x38u}},
      {"A1-5,B", true, "AB", {0x3Eu, 0xFFFFFFFFu}},
      {"A3,7", true, "A", {0x88u}},
      {"A3-", true, "A", {0xFFFFFFF8u}},
      {"A0-31", true, "A", {0xFFFFFFFFu}},
      {"A1-x", true, "Ax", {0xFFFFFFFEu, 0xFFFFFFFFu}},
      {"G33", true, "G", {0x2u}},  // a level above 31 counts modulo 32
      {"A5-3", true, "", {}},      // a backward range selects nothing
      {"A-3", false, "", {}},
      {"", true, "", {}},
  };
  for (const CaseT& c : cases) {
    TraceC trace;
    EXPECT_EQ(trace.ParseSpec(c.spec, true), c.parsed) << c.spec;
    for (int letter = 'A'; letter <= 'z'; ++letter) {
      const size_t at = c.letters.find(static_cast<char>(letter));
      const uint32_t expected = at == std::string::npos ? 0u : c.masks[at];
      EXPECT_EQ(trace.GetMask(letter), expected)
          << c.spec << " letter " << static_cast<char>(letter);
    }
  }
}

TEST(LogLevelSpec, RangeToTheEndAndIsOnBounds) {
  TraceC trace;
  ASSERT_TRUE(trace.ParseSpec("X-", true));
  for (int letter = 'A'; letter <= 'z'; ++letter) {
    EXPECT_EQ(trace.GetMask(letter), letter >= 'X' ? 0xFFFFFFFFu : 0u) << static_cast<char>(letter);
  }
  EXPECT_TRUE(trace.IsOn('X', 31));
  EXPECT_FALSE(trace.IsOn('X', 32));
  EXPECT_FALSE(trace.IsOn('X', -1));
  EXPECT_FALSE(trace.IsOn('z' + 1, 0));
  EXPECT_FALSE(trace.IsOn('A' - 1, 0));

  ASSERT_TRUE(trace.ParseSpec("P1", true));
  EXPECT_FALSE(trace.IsOn('P', 0));
  EXPECT_TRUE(trace.IsOn('P', 1));
  EXPECT_FALSE(trace.IsOn('X', 0));  // a new specification starts from nothing
  ASSERT_TRUE(trace.ParseSpec("A-z", false));
  EXPECT_EQ(trace.GetMask('A'), 0u);
}

TEST(LogUrlPasswords, UserInformationLeavesEveryUrl) {
  struct CaseT {
    const char* text;
    const char* expected;
  } cases[] = {
      {"get ftp://user:pw@host/path done", "get ftp://host/path done"},
      {"http://a:1@h1/x and https://b:2@h2/y", "http://h1/x and https://h2/y"},
      // The at-sign last, or followed by a blank or "/": still removed.
      {"connect to http://user:secret@", "connect to http://"},
      {"http://user:secret@ then", "http:// then"},
      {"http://user:secret@/path", "http:///path"},
      // An at-sign inside the password: the authority ends at its last one.
      {"http://user:p@ss@host:80/", "http://host:80/"},
      {"http://user:pw@host?q=1", "http://host?q=1"},
      {"://u:p@h", "://h"},
      // Nothing to remove.
      {"http://host:8080/x", "http://host:8080/x"},
      {"http://user@host/x", "http://user@host/x"},
      {"http://host/x", "http://host/x"},
      {"http://[::1]:8080/x and bob@example", "http://[::1]:8080/x and bob@example"},
      {"http://user:pw@host\nnext line a:b@c", "http://host\nnext line a:b@c"},
      // A line end inside the password.
      {"http://user:pa\nss@host/x", "http://host/x"},
      {"http://user:pa\r\nss@host/x done", "http://host/x done"},
      // Over-masked rather than risk a password: a path or query with ":"
      // and "@", a host and port followed on the line by "name:x@y".
      {"http://host/x?mail=a:b@c", "http://c"},
      {"http://host:1 mail me:x@y", "http://y"},
      {"no url: a:b@c", "no url: a:b@c"},
      {"x://", "x://"},
      {"", ""},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(log_MaskUrlPasswords(S(c.text)).ToStdString(), c.expected) << c.text;
  }
  for (const logtest::PasswordUrlT& c : logtest::kPasswordUrls) {
    EXPECT_EQ(log_MaskUrlPasswords(S(std::string("at ") + c.url + " done")).ToStdString(),
              std::string("at ") + c.masked + " done")
        << c.url;
  }
}

TEST(LogUrlPasswords, PartMustStartWithTheSchemeSeparator) {
  EXPECT_EQ(MaskUrlCredentials(S("://u:p@h")).ToStdString(), "://h");
  EXPECT_EQ(MaskUrlCredentials(S("x://u:p@h")).ToStdString(), "x://u:p@h");
}

}  // namespace
