// Code-point functions: digit values across scripts, the case tables, and
// reading and writing UTF-8 including malformed and six-byte forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/CodePoint.h"

namespace {

TEST(CodePointTest, ValidBelowUnicodeLimit) {
  EXPECT_TRUE(CodePointIsValid(0));
  EXPECT_TRUE(CodePointIsValid(0x10FFFF));
  EXPECT_FALSE(CodePointIsValid(0x110000));
  EXPECT_FALSE(CodePointIsValid(0xFFFFFFFF));
}

TEST(CodePointTest, DigitValues) {
  const struct {
    uint32_t c;
    int32_t value;
  } kCases[] = {
      // clang-format off
      {0x0030, 0}, {0x0039, 9}, {0x002F, -1}, {0x003A, -1}, {0x0041, -1},
      {0x0660, 0}, {0x0669, 9}, {0x06F5, 5}, {0x0966, 0}, {0x0E59, 9},
      {0x0BE6, -1},  // the Tamil zero is not a digit of the table
      {0x0BE7, 1}, {0x0BEF, 9}, {0x1368, -1}, {0x1369, 1}, {0x1371, 9}, {0x1372, -1},
      {0x17E0, 0}, {0x1819, 9}, {0x3007, 0}, {0x3020, -1}, {0x3021, 1}, {0x3029, 9},
      {0x302A, -1}, {0xFF10, 0}, {0xFF19, 9}, {0xFF1A, -1}, {0x1D7CE, -1}, {0x110030, -1},
      // clang-format on
  };
  for (const auto& tc : kCases) {
    EXPECT_EQ(CodePointDigitValue(tc.c), tc.value) << std::hex << tc.c;
    EXPECT_EQ(CodePointIsDigit(tc.c), tc.value != -1) << std::hex << tc.c;
  }
}

struct CaseCase {
  uint32_t in;
  uint32_t out;
};

TEST(CodePointTest, UpperCaseRows) {
  const CaseCase kCases[] = {
      {0x0061, 0x0041},
      {0x007A, 0x005A},
      {0x0041, 0x0041},
      {0x00B5, 0x039C},
      {0x00E0, 0x00C0},
      {0x00F6, 0x00D6},
      {0x00F7, 0x00F7},
      {0x00FF, 0x0178},
      {0x0101, 0x0100},
      {0x0100, 0x0100},
      {0x0131, 0x0049},
      {0x017F, 0x0053},
      {0x01C6, 0x01C4},
      {0x03B1, 0x0391},
      {0x03C2, 0x03A3},
      {0x0430, 0x0410},
      {0x0450, 0x0400},
      {0x0561, 0x0531},
      {0x1E01, 0x1E00},
      {0x1F80, 0x1F88},
      {0x2170, 0x2160},
      {0x217F, 0x216F},
      {0x24D0, 0x24B6},
      {0x24E9, 0x24CF},
      {0xFF41, 0xFF21},
      {0xFF5A, 0xFF3A},
      {0xFF5B, 0xFF5B},
      // Later additions to the standard are not mapped.
      {0x2C30, 0x2C30},
      {0x0250, 0x0250},
      {0x10428, 0x10428},
  };
  for (const auto& tc : kCases) EXPECT_EQ(CodePointToUpper(tc.in), tc.out) << std::hex << tc.in;
}

TEST(CodePointTest, LowerCaseRows) {
  const CaseCase kCases[] = {
      {0x0041, 0x0061}, {0x005A, 0x007A},   {0x0061, 0x0061}, {0x00C0, 0x00E0}, {0x00D6, 0x00F6},
      {0x00D7, 0x00D7}, {0x0100, 0x0101},   {0x0101, 0x0101}, {0x0130, 0x0069}, {0x0178, 0x00FF},
      {0x0391, 0x03B1}, {0x0410, 0x0430},   {0x0400, 0x0450}, {0x2126, 0x03C9}, {0x212A, 0x006B},
      {0x212B, 0x00E5}, {0x2160, 0x2170},   {0x216F, 0x217F}, {0x24B6, 0x24D0}, {0x24CF, 0x24E9},
      {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},   {0xFF20, 0xFF20}, {0x10A0, 0x10A0}, {0x03F4, 0x03F4},
      {0x2C00, 0x2C00}, {0x10400, 0x10400},
  };
  for (const auto& tc : kCases) EXPECT_EQ(CodePointToLower(tc.in), tc.out) << std::hex << tc.in;
}

TEST(CodePointTest, AlternatingPairsAcrossTheTables) {
  // Pairs spread over the whole table exercise every branch of the search.
  for (uint32_t c = 0x0100; c < 0x0130; c += 2) {
    EXPECT_EQ(CodePointToLower(c), c + 1) << std::hex << c;
    EXPECT_EQ(CodePointToUpper(c + 1), c) << std::hex << c;
    EXPECT_EQ(CodePointToUpper(c), c) << std::hex << c;
  }
  for (uint32_t c = 0x1E00; c < 0x1E96; c += 2) {
    EXPECT_EQ(CodePointToLower(c), c + 1) << std::hex << c;
    EXPECT_EQ(CodePointToUpper(c + 1), c) << std::hex << c;
  }
  for (uint32_t c = 0; c < 0x80; ++c) {
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(CodePointToLower(c), upper ? c + 32 : c);
    EXPECT_EQ(CodePointToUpper(c), lower ? c - 32 : c);
  }
}

TEST(CodePointTest, Utf8DecodeAdvancesPastWhatItRead) {
  const struct {
    std::string bytes;
    uint32_t c;
    int advance;
  } kCases[] = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xC3\x41", 0xFFFD, 1},
      {"\xE2\x82\x41", 0xFFFD, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xE2\x41\x41", 0xFFFD, 1},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF0\x9F\x98\x41", 0xFFFD, 3},
      {"\xF8\x88\x80\x80\x80", 0x200000, 5},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 6},
      {"\x80", 0xFFFD, 1},
      {"\xBF\x80", 0xFFFD, 1},
      {"\xFE\x80", 0xFFFD, 1},
      {"\xFF", 0xFFFD, 1},
      {std::string("\xC0\x80", 2), 0, 2},         // overlong forms are taken as they come
      {"\xED\xA0\x80", 0xD800, 3},                // so are surrogates
      {std::string("\xF0\x9F\0", 3), 0xFFFD, 2},  // stops at a terminator
  };
  for (const auto& tc : kCases) {
    const char* cursor = tc.bytes.data();
    EXPECT_EQ(Utf8Decode(&cursor), tc.c) << tc.bytes;
    EXPECT_EQ(cursor - tc.bytes.data(), tc.advance) << tc.bytes;
  }
}

TEST(CodePointTest, Utf8EncodeRoundTrips) {
  const struct {
    uint32_t c;
    std::string bytes;
  } kCases[] = {
      {0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
  };
  for (const auto& tc : kCases) {
    const int size = static_cast<int>(tc.bytes.size());
    EXPECT_EQ(Utf8EncodedSize(tc.c), size) << std::hex << tc.c;
    char buffer[8] = {};
    char* cursor = buffer;
    Utf8Encode(&cursor, tc.c);
    ASSERT_EQ(cursor - buffer, size) << std::hex << tc.c;
    EXPECT_EQ(std::string(buffer, size), tc.bytes) << std::hex << tc.c;
    EXPECT_EQ(Utf8SequenceSize(buffer), size) << std::hex << tc.c;
    const char* read = buffer;
    EXPECT_EQ(Utf8Decode(&read), tc.c) << std::hex << tc.c;
    EXPECT_EQ(read, cursor);
  }
}

TEST(CodePointTest, Utf8EncodeWritesNothingForTopBitValues) {
  EXPECT_EQ(Utf8EncodedSize(0x80000000), 0);
  EXPECT_EQ(Utf8EncodedSize(0xFFFFFFFF), 0);
  char buffer[2] = {'x', 'y'};
  char* cursor = buffer;
  Utf8Encode(&cursor, 0x80000000);
  EXPECT_EQ(cursor, buffer);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(CodePointTest, LeadingOnesAndSequenceSizes) {
  const struct {
    unsigned char byte;
    int ones;
    int size;
  } kCases[] = {
      {0x00, 0, 1}, {0x7F, 0, 1}, {0x80, 1, 1}, {0xBF, 1, 1}, {0xC0, 2, 2},
      {0xDF, 2, 2}, {0xE0, 3, 3}, {0xF0, 4, 4}, {0xF8, 5, 5}, {0xFC, 6, 6},
      {0xFD, 6, 6}, {0xFE, 7, 1}, {0xFF, 8, 1},
  };
  for (const auto& tc : kCases) {
    const char byte = static_cast<char>(tc.byte);
    EXPECT_EQ(Utf8LeadingOnes(&byte), tc.ones) << int(tc.byte);
    EXPECT_EQ(Utf8SequenceSize(&byte), tc.size) << int(tc.byte);
  }
}

}  // namespace
