// The formatting engine: conversions, number and text rules, positions,
// missing arguments, dates, the error text and the limits on widths.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Formatter.h"

namespace {

// Runs format strings with typed argument lists through the formatter and compares the text that
// comes out. Most rules are tables of format, arguments and expected text passed to RunCases.
// Other tests go to the callback interface, to lists built from C variable arguments, or to
// patterns where the result depends on the current time. The fixture fixes the time zone before
// its first test, which the date tests rely on.
std::string Format(const char* format, const ArgListC& args = NoArgs) {
  return StringC::Format(StringC(format), args).ToStdString();
}

class FormatterTest : public ::testing::Test {
 protected:
  // Dates are compared in UTC.
  static void SetUpTestSuite() {
    // Set once, before any test formats a date; tzset makes the C library take up the new zone, so
    // the expected times don't depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Holds its argument list by value, so rows can be written as temporaries in the table.
struct Case {
  const char* format;
  ArgListC args;
  const char* expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.format, c.args), c.expected) << "format: " << c.format;
  }
}

TEST_F(FormatterTest, ConversionsAndFlags) {
  // Each field differs, so a swapped one would show: the first three print as numbers of 8, 4 and
  // 4 digits, the last eight bytes in order, split after the second.
  GuidT guid = {0x0A1B2C3D, 0x4E5F, 0x0607, {0x08, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  // Width and precision of text count characters, not bytes: "%.2S" keeps "h" and the two-byte
  // "é". "%c" takes the low byte of the number 0x141, 0x41 or "A", where "%C" takes the whole code
  // point. An unknown conversion such as "%y" prints its own letter, padded to the width, and a
  // lone "%" at the end prints nothing.
  RunCases({
      {"%5d", Args(42), "   42"},
      {"%-5d|", Args(42), "42   |"},
      {"%05d", Args(-42), "-0042"},
      {"%.3d", Args(7), "007"},
      {"%+d", Args(5), "+5"},
      {"% d", Args(5), " 5"},
      {"%+ d", Args(5), "+5"},
      {"% d", Args(-5), "-5"},
      {"%#x", Args(255), "0xff"},
      {"%#x", Args(0), "0"},
      {"%#o", Args(8), "010"},
      {"%#b", Args(5), "0b101"},
      {"%X", Args(255), "FF"},
      {"%#X", Args(255), "0XFF"},
      {"%u", Args(-1), "4294967295"},
      {"%p", ArgListC().AddPointer(nullptr), "0x00000000"},
      {"%p", ArgListC().AddPointer(reinterpret_cast<void*>(0xABCDEF)), "0x00ABCDEF"},
      {"%5s", Args("ab"), "   ab"},
      {"%-5s|", Args("ab"), "ab   |"},
      {"%.1s", Args("ab"), "a"},
      {"%05s", Args("ab"), "000ab"},
      {"%s", Args(StringC("a string")), "a string"},
      {"%S", Args(guid), "{0A1B2C3D-4E5F-0607-0809-AABBCCDDEEFF}"},
      {"%S", Args(StringC("held")), "held"},
      {"%.2S", Args(StringC("h\xC3\xA9llo")), "h\xC3\xA9"},
      {"%S", Args("caf\xC3\xA9"), "caf\xC3\xA9"},
      {"%s", Args("caf\xC3\xA9"), "caf\xC3\xA9"},
      {"%c", Args(0x141), "A"},
      {"%C", ArgListC().AddCodePoint(0x141), "\xC5\x81"},
      // No UTF-8 form: the replacement character.
      {"%c", ArgListC().AddCodePoint(0x110000), "\xEF\xBF\xBD"},
      {"%c|%C", Args(0xFFFFFFFFu).AddCodePoint(0xD800), "\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"%C", ArgListC().AddCodePoint(0xDFFF), "\xEF\xBF\xBD"},
      {"%C", ArgListC().AddCodePoint(0x10FFFF), "\xF4\x8F\xBF\xBF"},
      {"%3C", ArgListC().AddCodePoint(0x110000), "  \xEF\xBF\xBD"},
      {"%3c|%-3c|", Args('x').Add('y'), "  x|y  |"},
      {"%.0c", Args('x'), "x"},
      {"%y", NoArgs, "y"},
      {"%5y", NoArgs, "    y"},
      {"100%%", NoArgs, "100%"},
      {"%5%", NoArgs, "    %"},
      {"%hd %ld %lld %hhx %zu %jd %qd %Lx",
       Args(1).Add(2).Add(3).Add(4).Add(5).Add(6).Add(7).Add(8), "1 2 3 4 5 6 7 8"},
      {"ends in %", Args(1), "ends in "},
      {"h\xC3\xA9 %d \xE2\x82\xAC", Args(1), "h\xC3\xA9 1 \xE2\x82\xAC"},
  });
}

// The order of flags matters: in "%0-5d" the zero still fills, giving "00042", while in "%-05d" it
// comes after the minus and blanks follow the number. Narrow arguments keep their own width, so a
// short of -1 prints as "ffff" with "%x", and an unsigned short of 65535 prints as -1 with "%d".
TEST_F(FormatterTest, NumberRules) {
  RunCases({
      // A zero digit pads through the precision, after the sign and prefix.
      {"%08x", Args(255), "000000ff"},
      {"%#08x", Args(255), "0x0000ff"},
      {"%#06o", Args(8), "000010"},
      {"%+06d", Args(5), "+00005"},
      {"%05d", Args(42), "00042"},
      {"%0-5d|", Args(42), "00042|"},
      {"%-05d|", Args(42), "42   |"},
      // A precision given in digits resets the padding character.
      {"%08.3d", Args(7), "     007"},
      {"%-6d|", Args(-3), "-3    |"},
      {"%.0d", Args(0), "0"},
      {"%d", Args(LLONG_MIN), "-9223372036854775808"},
      {"%u", Args(~0ULL), "18446744073709551615"},
      {"%d", Args(0xFFFFFFFFu), "-1"},
      {"%x", Args(static_cast<short>(-1)), "ffff"},
      {"%d", Args(static_cast<unsigned short>(65535)), "-1"},
      {"%o", Args(0), "0"},
      {"%d", Args(2.9), "2"},
      {"%d", Args("12"), "0"},
      {"%020p", ArgListC().AddPointer(reinterpret_cast<void*>(0x10)), "          0x00000010"},
  });
  // At most 64 digits, enough for every 64-bit value in binary.
  EXPECT_EQ(Format("%.70d", Args(1)), std::string(63, '0') + "1");
  // Every bit is set, so the longest possible number must come out whole.
  EXPECT_EQ(Format("%b", Args(~0ULL)), std::string(64, '1'));
}

// Arguments without a position continue after the last one taken, so "%2$s %s" prints the second
// and third. A negative star width aligns left, and a negative star precision leaves no text. A
// star with its own position doesn't use up the next argument: "%*2$d" with 42 and 6 takes width 6
// and still prints 42.
TEST_F(FormatterTest, PositionsAndStars) {
  RunCases({
      {"%2$s %1$s", Args("a").Add("b"), "b a"},
      {"%2$s %s", Args("a").Add("b").Add("c"), "b c"},
      {"%1$s %1$s %s", Args("a").Add("b"), "a a b"},
      {"%*d|", Args(5).Add(42), "   42|"},
      {"%*d|", Args(-5).Add(42), "42   |"},
      {"%0*d", Args(5).Add(42), "00042"},
      {"%.*s|", Args(1).Add("ab"), "a|"},
      {"%.*s|", Args(-1).Add("ab"), "|"},
      {"%*.*s|", Args(4).Add(1).Add("ab"), "   a|"},
      {"%*2$d|", Args(42).Add(6), "    42|"},
      {"%2$*1$d|", Args(4).Add(42), "  42|"},
      {"%.*2$s|%s|", Args("abc").Add(2).Add("x"), "ab||"},
  });
}

// A missing argument reads as 0 for numbers and as empty text for strings. Position 0 is not a
// position, so "%0$d" prints "$d". After the largest position the next plain "%d" finds nothing
// and prints 0; it doesn't wrap round to the first argument.
TEST_F(FormatterTest, MissingArgumentsReadAsNull) {
  RunCases({
      {"%d %s %c|%x %p %S|", NoArgs, "0   |0 0x00000000 |"},
      {"%9$d|%9$s|%s|", Args(1), "0|||"},
      {"%0$d", Args(5), "$d"},
      {"%*d|", NoArgs, "0|"},
      {"%2147483647$d|%d", Args(1), "0|0"},
  });
}

// The literals are split after "\xA0" because a hex escape takes every hex digit that follows, and
// the "5" would become part of it. In the last row "s" is no hex digit, so no split is needed;
// U+0663 is the digit three and gives width 3.
TEST_F(FormatterTest, ZeroDigitOfAnotherScript) {
  // U+0660 ARABIC-INDIC DIGIT ZERO as the padding character: text is padded
  // with it, numbers with "0" through the precision.
  RunCases({
      {"%\xD9\xA0"
       "5s",
       Args("ab"),
       "\xD9\xA0\xD9\xA0\xD9\xA0"
       "ab"},
      {"%\xD9\xA0"
       "5d",
       Args(42), "00042"},
      {"%-\xD9\xA0"
       "4s|",
       Args("ab"), "ab  |"},
      // Digits of any script count in a width.
      {"%\xD9\xA3s|", Args("a"), "  a|"},
  });
}

TEST_F(FormatterTest, NullText) {
  const char* none = nullptr;
  // A null pointer that was really passed prints a placeholder, unlike a missing argument, which
  // prints nothing. A precision cuts the placeholder like other text, and "%S" prints nothing for
  // it.
  EXPECT_EQ(Format("[%s]", ArgListC().Add(ArgValueT::NewBytes(none))), "[<null pointer>]");
  EXPECT_EQ(Format("[%.4s]", ArgListC().Add(ArgValueT::NewBytes(none))), "[<nul]");
  EXPECT_EQ(Format("[%S]", ArgListC().Add(ArgValueT::NewBytes(none))), "[]");
}

// Makes the list as a C-style caller would. The format tells FromVaList which types to read, so it
// must match the arguments passed; the list has to be built before va_end.
ArgListC FromC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ArgListC list = ArgListC::FromVaList(StringC(format), args);
  va_end(args);
  return list;
}

TEST_F(FormatterTest, CArgumentsFormatLikeTheirTypedLists) {
  StringC held("held");
  const char* none = nullptr;
  // "%hd" keeps 16 bits, so 70000 prints as 70000 - 65536 = 4464. With "%2$d %1$s" the arguments
  // must still be read in the order passed, text first, although they print the other way round.
  // "%S" is given a pointer to the StringC.
  struct {
    const char* format;
    ArgListC args;
    const char* expected;
  } cases[] = {
      {"%s=%d (%lld, %lu)", FromC("%s=%d (%lld, %lu)", "n", -4, 1LL << 40, ~0UL),
       "n=-4 (1099511627776, 18446744073709551615)"},
      {"%2$d %1$s", FromC("%2$d %1$s", "abc", 42), "42 abc"},
      {"%S/%C/%hd", FromC("%S/%C/%hd", &held, 0x141u, 70000), "held/\xC5\x81/4464"},
      {"[%s]", FromC("[%s]", none), "[<null pointer>]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// The precision counts characters of the whole text. Date and time take 19 and the point is the
// 20th, so 23 shows three fraction digits, 26 shows six and more adds nothing. Digits are cut, not
// rounded: 999999 microseconds at 21 give ".9". In AddDateTime a second is 100000000 units, so
// 150000000 after the epoch is 1.5 seconds.
TEST_F(FormatterTest, TimeValues) {
  RunCases({
      {"%t", ArgListC().AddTime(0, 0), "1970/01/01 00:00:00"},
      {"%.23t", ArgListC().AddTime(0, 123456), "1970/01/01 00:00:00.123"},
      {"%.26t", ArgListC().AddTime(86399, 123456), "1970/01/01 23:59:59.123456"},
      {"%.30t", ArgListC().AddTime(0, 7), "1970/01/01 00:00:00.000007"},
      {"%.21t", ArgListC().AddTime(0, 999999), "1970/01/01 00:00:00.9"},
      {"%.10t", ArgListC().AddTime(0, 5), "1970/01/01"},
      {"%.0t|", ArgListC().AddTime(0, 5), "|"},
      {"%22t|", ArgListC().AddTime(0, 0), "   1970/01/01 00:00:00|"},
      {"%t", NoArgs, "1970/01/01 00:00:00"},
      {"%.23t", ArgListC().AddDateTime(kArgDateTimeEpoch + 150000000), "1970/01/01 00:00:01.500"},
      // Half a second before 1970: the negative microseconds borrow a second.
      {"%.23t", ArgListC().AddDateTime(kArgDateTimeEpoch - 50000000), "1969/12/31 23:59:59.500"},
  });
}

// The clock moves, so just the shape is checked. "%D" stops at its 10 characters even with a
// larger precision, and "%T" has 8, so 12 adds the point and three digits and 15 adds six.
TEST_F(FormatterTest, CurrentDateAndTime) {
  EXPECT_TRUE(std::regex_match(Format("%D"), std::regex(R"(\d{4}/\d{2}/\d{2})")));
  EXPECT_TRUE(std::regex_match(Format("%.20D"), std::regex(R"(\d{4}/\d{2}/\d{2})")));
  EXPECT_TRUE(std::regex_match(Format("%T"), std::regex(R"(\d{2}:\d{2}:\d{2})")));
  EXPECT_TRUE(std::regex_match(Format("%.12T"), std::regex(R"(\d{2}:\d{2}:\d{2}\.\d{3})")));
  EXPECT_TRUE(std::regex_match(Format("%.15T"), std::regex(R"(\d{2}:\d{2}:\d{2}\.\d{6})")));
}

TEST_F(FormatterTest, ErrorTextOfTheSavedErrorNumber) {
  errno = ENOENT;
  // Kept in a variable so that errno is checked right after formatting, before strerror or
  // anything else can change it.
  std::string text = Format("[%!]");
  EXPECT_EQ(errno, ENOENT);  // formatting leaves the caller's error number
  EXPECT_EQ(text, std::string("[") + std::strerror(ENOENT) + "]");
  errno = EACCES;
  EXPECT_EQ(Format("%.3!"), std::string(std::strerror(EACCES)).substr(0, 3));
  // Leaves no error number behind for the tests that follow.
  errno = 0;
}

TEST_F(FormatterTest, HugeWidthsAreLimited) {
  const size_t limit = static_cast<size_t>(kFormatMaxWidth);
  EXPECT_EQ(Format("%2000000000d", Args(1)).size(), limit);
  // Twenty nines don't fit in 64 bits, so this also covers overflow while the digits are read.
  EXPECT_EQ(Format("%99999999999999999999s", Args("x")).size(), limit);
  EXPECT_EQ(Format("%*d", Args(INT_MAX).Add(1)).size(), limit);
  // INT_MIN has no positive counterpart in an int, so turning it into a left-aligned width is the
  // edge case here. The number comes first, blanks fill up to the limit, and the "|" makes the one
  // extra character.
  std::string left = Format("%*d|", Args(INT_MIN).Add(1));
  EXPECT_EQ(left.size(), limit + 1);
  EXPECT_EQ(left.substr(0, 2), "1 ");
  // Precisions: numbers stop at 64 digits, text at its own end.
  EXPECT_EQ(Format("%.2000000000d", Args(1)).size(), 64u);
  EXPECT_EQ(Format("%.*s", Args(INT_MAX).Add("abc")), "abc");
  // The time text ends at six fraction digits, 26 characters, however large the precision.
  EXPECT_EQ(Format("%.2000000000t", ArgListC().AddTime(0, 0)), "1970/01/01 00:00:00.000000");
}

void Collect(void* context, uint32_t codePoint) {
  // The context must be the vector given to FormatWithCallback, as it is cast back without a
  // check.
  static_cast<std::vector<uint32_t>*>(context)->push_back(codePoint);
}

TEST_F(FormatterTest, CallbackReceivesCodePoints) {
  std::vector<uint32_t> out;
  StringC format("a%Cb%3s");
  FormatWithCallback(Collect, &out, format.Impl(),
                     ArgListC().AddCodePoint(0x1F600).Add("\xC3\xA9"));
  // The two bytes of "é" arrive as one code point, 0xE9, and count as one character, so width 3
  // puts two blanks before it.
  EXPECT_EQ(out, (std::vector<uint32_t>{'a', 0x1F600, 'b', ' ', ' ', 0xE9}));

  out.clear();
  // A null format and a null callback both end without output, so the cleared vector must stay
  // empty.
  FormatWithCallback(Collect, &out, nullptr, NoArgs);
  FormatWithCallback(nullptr, nullptr, format.Impl(), NoArgs);
  EXPECT_TRUE(out.empty());

  // A NUL code point adds nothing (it would end the text early).
  EXPECT_EQ(Format("[%c]", Args(0)), "[]");
}

void Throwing(void*, uint32_t codePoint) {
  if (codePoint == '!') throw std::runtime_error("stop");
}

TEST_F(FormatterTest, AnExceptionFromTheOutputStaysInside) {
  StringC format("ab!cd");
  // The callback throws at the third character, after "a" and "b" have gone out; the caller must
  // not see the exception.
  EXPECT_NO_THROW(FormatWithCallback(Throwing, nullptr, format.Impl(), NoArgs));
}

TEST_F(FormatterTest, FormatToStringImplMakesAnUnreferencedString) {
  StringC format("%s-%d");
  StringC result(FormatToStringImpl(format.Impl(), Args("x").Add(1)));
  EXPECT_EQ(result.ToStdString(), "x-1");
}

}  // namespace
