// Text helpers: escapes both ways (and a round trip over every byte),
// bounded escaping and formatting with truncation reported, comparison
// without case, trimming, environment lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/PathHelpers.h"
#include "foundation/text/CStringFunctions.h"

namespace {

// Runs the text helpers over tables of cases and over buffers filled with '#', where a surviving
// '#' proves that nothing was written past the given size. Escaping and unescaping are checked
// apart and then against each other. Helpers that edit in place get writable arrays, never
// literals.
TEST(CStringFunctionsTest, UnescapeBackslashes) {
  const struct {
    const char* text;
    std::string expected;
  } kCases[] = {
      {"a\\n\\101", "a\nA"},
      {"\\0", std::string()},  // the byte 0 ends the text
      {"\\3777",
       "\377"
       "7"},                                // at most three octal digits
      {"\\18", std::string("\001") + "8"},  // 8 is not octal
      {"\\4", "4"},                         // only 0..3 start an octal escape
      {"\\x41\\x414", "AA4"},
      {"\\xg", std::string()},  // no digit: the byte 0
      {"\\b\\f\\r\\t\\v\\\\", "\b\f\r\t\v\\"},
      {"\\q\\\"", "q\""},
      {"end\\", "end"},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.text);
    // The text is rewritten where it stands, so each case works on a copy that includes the ending
    // zero.
    std::vector<char> text(tc.text, tc.text + std::strlen(tc.text) + 1);
    // The result is read up to its first zero byte, so an escape that yields byte 0 compares as an
    // empty string.
    EXPECT_EQ(std::string(UnescapeBackslashes(text.data())), tc.expected);
  }
}

TEST(CStringFunctionsTest, EscapeBackslashes) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"\t\001", "\\t\\001"},
      {"say \"hi\"\\", "say \\\"hi\\\"\\\\"},
      {"\b\n\v\f\r", "\\b\\n\\v\\f\\r"},
      {"\177\310", "\\177\310"},  // DEL escaped, bytes above 127 kept
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.expected);
    char buffer[64];
    EXPECT_EQ(EscapeBackslashes(tc.text, buffer, sizeof buffer),
              static_cast<int>(std::strlen(tc.expected)));
    EXPECT_STREQ(buffer, tc.expected);
    // Without a buffer the call only measures, giving the same length, ending zero not counted.
    EXPECT_EQ(EscapeBackslashes(tc.text, nullptr, 0), static_cast<int>(std::strlen(tc.expected)));
  }
}

TEST(CStringFunctionsTest, EscapeTextStaysInsideItsBufferAndRoundTrips) {
  char buffer[8] = "#######";
  // Four tabs need 8 characters; a size of 4 leaves room for three and the zero, so the second
  // escape is cut in half.
  EXPECT_EQ(EscapeBackslashes("\t\t\t\t", buffer, 4), 8);  // cut: result >= size
  EXPECT_STREQ(buffer, "\\t\\");
  EXPECT_EQ(buffer[4], '#');

  std::string all;
  // Starts at 1 because a zero byte would end the text.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // The longest escape, such as \001, takes four characters for a byte: 255 x 4 + 1 = 1021.
  std::vector<char> escaped(all.size() * 4 + 1);
  int length = EscapeBackslashes(all.c_str(), escaped.data(), escaped.size());
  ASSERT_LT(length, static_cast<int>(escaped.size()));
  EXPECT_EQ(std::string(UnescapeBackslashes(escaped.data())), all);
}

TEST(CStringFunctionsTest, FormatTextReportsTruncation) {
  char small[8];
  std::memset(small, '#', sizeof small);
  // Five characters and the zero fill the size of 6 exactly.
  EXPECT_EQ(FormatText(small, 6, "%s-%d", "ab", 12), 5);
  EXPECT_STREQ(small, "ab-12");
  std::memset(small, '#', sizeof small);
  // One byte less gives -1, yet the part that fits, "ab-1", is still written and ended with a
  // zero.
  EXPECT_EQ(FormatText(small, 5, "%s-%d", "ab", 12), -1);
  EXPECT_STREQ(small, "ab-1");
  EXPECT_EQ(small[5], '#');
  EXPECT_EQ(FormatText(nullptr, 5, "x"), -1);
  EXPECT_EQ(FormatText(small, 0, "x"), -1);

  // A path the size of the largest Linux path: 4095 bytes fit, 4096 do not.
  std::vector<char> path(kPathBufferSize + 4, '#');
  const std::string fits(4091, 'p');
  // 1 + 2 + 1 + 4091 = 4095; the longer "abc" below makes it 4096, leaving no room for the zero.
  EXPECT_EQ(FormatText(path.data(), kPathBufferSize, "/%s/%s", "ab", fits.c_str()), 4095);
  EXPECT_EQ(FormatText(path.data(), kPathBufferSize, "/%s/%s", "abc", fits.c_str()), -1);
  EXPECT_EQ(path[kPathBufferSize - 1], '\0');
  EXPECT_EQ(path[kPathBufferSize], '#');
}

TEST(CStringFunctionsTest, CaseTrimAndCompare) {
  const struct {
    const char* a;
    const char* b;
    size_t n;
    int sign;
  } kCases[] = {
      {"ABC", "abd", 2, 0}, {"ABC", "abd", 3, -1},   {"b", "A", 1, 1},      {"abc", "ab", 5, 1},
      {"x", "y", 0, 0},     {"Same", "sAME", 99, 0}, {nullptr, "a", 1, -1},
  };
  for (const auto& tc : kCases) {
    int result = CompareTextNoCaseN(tc.a, tc.b, tc.n);
    // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1. A null text sorts
    // before "a".
    EXPECT_EQ((result > 0) - (result < 0), tc.sign) << (tc.a ? tc.a : "null") << " " << tc.b;
  }
  char text[] = "MiXed \t\r\n ";
  // Trimming shortens the array itself, so the two case changes that follow work on "MiXed"
  // without its blanks.
  EXPECT_STREQ(TrimTrailingWhitespace(text), "MiXed");
  EXPECT_STREQ(ToLowerInPlace(text), "mixed");
  EXPECT_STREQ(ToUpperInPlace(text), "MIXED");
}

TEST(CStringFunctionsTest, GetEnvironmentString) {
  setenv("WY_TEXT_HELPERS_TEST", "value 1", 1);
  EXPECT_EQ(GetEnvironmentString(StringC("WY_TEXT_HELPERS_TEST")).ToStdString(), "value 1");
  unsetenv("WY_TEXT_HELPERS_TEST");
  EXPECT_TRUE(GetEnvironmentString(StringC("WY_TEXT_HELPERS_TEST")).IsEmpty());
}

}  // namespace
