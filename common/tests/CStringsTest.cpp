// The C-string copy and the case-insensitive search.
#include <gtest/gtest.h>

#include "common/text/CStrings.h"

namespace {

// Checks the case-insensitive search against a table of expected offsets, and the string copy for
// null input, equal text and a buffer of its own.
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
    // An empty pattern finds nothing here, unlike strstr, which would return the text itself.
    if (c.offset < 0) {
      EXPECT_EQ(found, nullptr) << c.text << " / " << c.pattern;
    } else {
      // For "aaab" and "AAB" the try at offset 0 fails on its third character, so the search must
      // resume at 1.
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

}  // namespace
