// C-string copy, time of day, process id, workstation version and the
// case-insensitive search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "common/SystemHelpers.h"
#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"

namespace {

// Offsets are byte positions in the text. "SSIP" in "Mississippi" fails at 2, where the fourth
// letter is an s, and matches at 5. "AAB" in "aaab" needs a restart at 1 after a partial match at
// 0. An empty pattern gives null here, unlike strstr, which returns the text itself.
TEST(FindTextNoCase, FindsTheFirstMatchIgnoringCase) {
  struct CaseT {
    const char* text;
    const char* pattern;
    int offset;  // -1: null
  } const kCases[] = {
      {"Hello World", "WORLD", 6},
      {"abcabc", "CA", 2},
      {"abc", "abcd", -1},
      {"abc", "", -1},
      {"", "a", -1},
      {"aaab", "AAB", 1},
      {"x\xC9y", "\xC9Y", 1},
      {"Mississippi", "SSIP", 5},
  };
  for (const CaseT& c : kCases) {
    const char* found = FindTextNoCase(c.text, c.pattern);
    if (c.offset < 0) {
      EXPECT_EQ(found, nullptr) << c.text << " / " << c.pattern;
    } else {
      // Compares addresses, so the result must point into the caller's own text.
      EXPECT_EQ(found, c.text + c.offset) << c.text << " / " << c.pattern;
    }
  }
  EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(FindTextNoCase("a", nullptr), nullptr);
}

TEST(DuplicateCString, CopiesAndKeepsNull) {
  EXPECT_EQ(DuplicateCString(nullptr), nullptr);
  const char* original = "copy me";
  char* copy = DuplicateCString(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_STREQ(copy, original);
  FreeCString(copy);
}

TEST(GetTimeOfDay, GivesSecondsAndWholeMillisecondsInMicroseconds) {
  uint32_t seconds = 0;
  // Starts at 1 so that a call which leaves it untouched fails the multiple-of-1000 check below.
  uint32_t micros = 1;
  time_t before = time(nullptr);
  EXPECT_EQ(GetTimeOfDay(&seconds, &micros), 0);
  // The clock may pass into a new second during the call, so the result is bracketed by two
  // readings.
  time_t after = time(nullptr);
  EXPECT_GE(seconds, static_cast<uint32_t>(before));
  EXPECT_LE(seconds, static_cast<uint32_t>(after));
  EXPECT_LT(micros, 1000000u);
  EXPECT_EQ(micros % 1000, 0u);
  EXPECT_EQ(GetTimeOfDay(nullptr, nullptr), 0);
}

TEST(QueryCurrentProcessId, IsThisProcess) {
  EXPECT_EQ(QueryCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

TEST(GetWorkstationVersion, AnswersThroughTheNetworkLibraryStandIn) {
  int32_t major = -1;
  int32_t minor = -1;
  ASSERT_TRUE(GetWorkstationVersion(&major, &minor));
  OsVersionFactsT facts = ReadOsVersionFacts(Platform().Machine());
  EXPECT_EQ(major, static_cast<int32_t>(facts.major));
  EXPECT_EQ(minor, static_cast<int32_t>(facts.minor));

  ASSERT_TRUE(RemoveLibraryStandIn("netapi32.dll"));
  // Both outputs are reset because a failed call must leave them as they were.
  major = minor = -1;
  EXPECT_FALSE(GetWorkstationVersion(&major, &minor));
  EXPECT_EQ(major, -1);
  EXPECT_EQ(minor, -1);
  // Puts the library back so that later tests find it again.
  RestoreLibraryStandIns();
}

}  // namespace
