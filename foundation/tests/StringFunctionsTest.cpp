// The agent's string extras: the 64-bit parser, the truth test, trimming,
// replacing, translating, escaping, splitting and joining, and the
// Latin-1 and automation-string conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text/BstrHolderC.h"
#include "foundation/text/StringFunctions.h"

namespace {

StringC S(const char* text) { return StringC(text, "utf8"); }
std::string U(const StringC& text) { return text.ToStdString(); }

std::vector<std::string> Pieces(const std::unique_ptr<StringArrayC>& array) {
  std::vector<std::string> pieces;
  if (array == nullptr) return {"<null>"};
  for (uint32_t i = 0; i < array->Count(); ++i) pieces.push_back(U(*array->At(i)));
  return pieces;
}

using Strings = std::vector<std::string>;

TEST(StringToInt64, FollowsTheNumberRulesOver64Bits) {
  struct CaseT {
    const char* text;
    int32_t base;
    int64_t value;
    int32_t status;
    uint32_t end;
  } cases[] = {
      {"0x7FFFFFFFFFFFFFFF", 0, INT64_MAX, 0, 18},
      {"-9223372036854775808", 10, INT64_MIN, 0, 20},
      {"9223372036854775807", 10, INT64_MAX, 0, 19},
      {"  - 0x1F  ", 0, -31, 0, 10},
      {"017", 0, 15, 0, 3},
      {"0b101", 0, 5, 0, 5},
      {"z", 36, 35, 0, 1},
      {"\xD9\xA4\xD9\xA2", 10, 42, 0, 2},  // Arabic-Indic digits
      {"12abc", 10, 12, kStatusNumberTrailingText, 2},
      {"0x", 0, 0, kStatusNumberMissing, 2},
      {" - ", 10, 0, kStatusNumberMissing, 3},
      {"", 10, 0, kStatusNumberMissing, 0},
      {"abc", 10, 0, kStatusNumberNoDigit, 0},
      {"1", 37, 0, kStatusNumberBadBase, 0},
      {"1", -1, 0, kStatusNumberBadBase, 0},
      // Beyond 64 unsigned bits the accumulation stops with 0.
      {"18446744073709551616", 10, 0, kStatusNumberOverflow, 20},
      {"0x10000000000000000", 0, 0, kStatusNumberOverflow, 19},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t status = 1;
    uint32_t end = 99;
    EXPECT_EQ(ToInt64(S(c.text), &status, c.base, &end), c.value);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(end, c.end);
  }
  // Within 64 bits but outside the signed range: flagged.
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "18446744073709551615"}) {
    int32_t status = 0;
    ToInt64(S(text), &status, 10, nullptr);
    EXPECT_EQ(status, kStatusNumberOverflow) << text;
  }
  EXPECT_EQ(ToInt64(S("123")), 123);
}

TEST(StringIsTrue, KnowsTheWordsInAnyCaseAndNothingElse) {
  for (const char* word : {"TRUE", "t", "1", "yes", "On", "ok", "Enabled", "ACTIVE"}) {
    EXPECT_TRUE(IsTrue(S(word))) << word;
  }
  for (const char* word : {"Y", "2", " TRUE", "TRUE ", "", "TRUEX", "active!", "0", "false"}) {
    EXPECT_FALSE(IsTrue(S(word))) << word;
  }
}

TEST(StringTrim, RemovesCharactersOfTheSetFromTheEnds) {
  struct CaseT {
    const char* text;
    const char* set;
    const char* trimmed;
    const char* left;
  } cases[] = {
      {"  a b  ", " ", "a b", "a b  "}, {"  ", " ", "", ""},       {"", " ", "", ""},
      {"\t x\t", " \t", "x", "x\t"},    {"xyx", "", "xyx", "xyx"}, {"abc", "ca", "b", "bc"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(U(TrimString(S(c.text), S(c.set))), c.trimmed);
    StringC text = S(c.text);
    StringC shared = text;
    TrimLeft(text, S(c.set));
    EXPECT_EQ(U(text), c.left);
    EXPECT_EQ(U(shared), c.text);  // in place on its own copy only
  }
}

TEST(StringReplace, ReplacesFirstOrAllWithoutRescanningInsertedText) {
  struct CaseT {
    const char* text;
    const char* what;
    const char* with;
    bool all;
    int32_t after;
    bool ignoreCase;
    const char* result;
  } cases[] = {
      {"aXbxc", "x", "yy", true, -1, true, "ayybyyc"},
      {"aXbxc", "x", "yy", false, -1, true, "ayybxc"},
      {"aXbxc", "x", "yy", true, -1, false, "aXbyyc"},
      {"aaa", "a", "aa", true, -1, false, "aaaaaa"},
      {"abab", "ab", "", true, -1, false, ""},
      {"abab", "ab", "X", true, 0, false, "abX"},
      {"abc", "", "X", true, -1, false, "abc"},
      {"h\xC3\xA9h\xC3\xA9", "\xC3\x89", "e", true, -1, true, "hehe"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    StringC text = S(c.text);
    EXPECT_EQ(U(Replace(text, S(c.what), S(c.with), c.all, c.after, c.ignoreCase)), c.result);
    EXPECT_EQ(U(text), c.text);
  }
}

TEST(StringTranslate, MapsCharactersByIndex) {
  struct CaseT {
    const char* text;
    const char* from;
    const char* to;
    bool all;
    int32_t after;
    const char* result;
  } cases[] = {
      {"abc", "ab", "xy", true, -1, "xyc"},  {"abc", "ab", "xy", false, -1, "xbc"},
      {"abc", "abc", "xy", true, -1, "xyc"},  // from cut to the length of to
      {"abc", "a", "xyz", true, -1, "xbc"},  {"abab", "ab", "xy", true, 1, "abxy"},
      {"aaa", "aa", "xy", true, -1, "xxx"},  // the first occurrence in from wins
      {"abc", "abc", "", true, -1, "abc"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.from + " " + c.to);
    EXPECT_EQ(U(Translate(S(c.text), S(c.from), S(c.to), c.all, c.after)), c.result);
  }
}

TEST(StringEscape, EscapesTheSetAndTheEscapeAndUnescapesBack) {
  struct CaseT {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"a,b", "a%,b"}, {"a%b", "a%%b"},    {"%,%", "%%%,%%"},
      {"", ""},        {"plain", "plain"}, {"\xC3\xA9,\xC3\xA9", "\xC3\xA9%,\xC3\xA9"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(U(Escape(S(c.text), S(",;"), '%')), c.escaped);
    EXPECT_EQ(U(Unescape(S(c.escaped), '%')), c.text);
  }
  // The character after an escape is kept even when it is the escape; a
  // final escape is dropped.
  EXPECT_EQ(U(Unescape(S("x%,y"), '%')), "x,y");
  EXPECT_EQ(U(Unescape(S("a%%%b%"), '%')), "a%b");
}

TEST(StringSplit, SplitsTrimsAndKeepsEmptyPiecesAsAsked) {
  struct CaseT {
    const char* text;
    const char* separators;
    bool trim;
    bool keepEmpty;
    Strings pieces;
  } cases[] = {
      {"a,,b", ",", false, false, {"a", "b"}},
      {"a,,b", ",", false, true, {"a", "", "b"}},
      {"a,", ",", false, true, {"a", ""}},
      {",a", ",", false, true, {"", "a"}},
      {"", ",", false, true, {}},
      {",", ",", false, false, {}},
      {" a , b ", ",", true, false, {"a", "b"}},
      {" a , b ", ",", false, false, {" a ", " b "}},
      {" a , \t ,b", ",", true, false, {"a", "b"}},
      {" a , \t ,b", ",", true, true, {"a", "", "b"}},
      {"a;b,c", ",;", false, false, {"a", "b", "c"}},
      {"abc", "", false, false, {"abc"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(Pieces(SplitString(S(c.text), S(c.separators), c.trim, c.keepEmpty)), c.pieces);
    // Without an escape character Split is SplitString.
    for (uint32_t none : {0xFFFEu, 0xFFFFu, 0x1FFFFu}) {
      EXPECT_EQ(Pieces(Split(S(c.text), S(c.separators), c.trim, c.keepEmpty, none)), c.pieces);
    }
  }
}

TEST(StringSplit, AnEscapedSeparatorDoesNotSplit) {
  EXPECT_EQ(Pieces(SplitStringEscaped(S("a%,b,c"), S(","), false, false, '%')),
            (Strings{"a%,b", "c"}));
  EXPECT_EQ(Pieces(Split(S("a%,b,c"), S(","), false, false, '%')), (Strings{"a%,b", "c"}));
  // Only the character right before counts; an escape at the start does not
  // reach back.
  EXPECT_EQ(Pieces(SplitStringEscaped(S(",a%,,"), S(","), false, true, '%')),
            (Strings{"", "a%,", ""}));
}

TEST(StringJoin, PutsTheSeparatorBetweenNeighbours) {
  struct CaseT {
    Strings items;
    const char* joined;
  } cases[] = {
      {{"a", "b", "c"}, "a;b;c"},
      {{}, ""},
      {{"only"}, "only"},
      {{"", ""}, ";"},
  };
  for (const CaseT& c : cases) {
    StringArrayC array;
    for (const std::string& item : c.items) array.Append(S(item.c_str()));
    EXPECT_EQ(U(JoinStrings(array, S(";"))), c.joined);
  }
}

TEST(StringArrayExtras, CopyAssignAndAppendAllCopyEveryElement) {
  StringArrayC source;
  // Enough elements to make the array grow while it appends to itself.
  for (int i = 0; i < 40; ++i) source.Append(S(std::to_string(i).c_str()));
  std::unique_ptr<StringArrayC> copy = StringArrayCopy(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Pieces(copy), Pieces(SplitString(JoinStrings(source, S(",")), S(","))));

  StringArrayC target;
  target.Append(S("old"));
  EXPECT_TRUE(StringArrayAssign(target, source));
  EXPECT_EQ(target.Count(), 40u);
  EXPECT_EQ(U(*target.At(0)), "0");
  EXPECT_TRUE(StringArrayAssign(target, target));
  EXPECT_EQ(target.Count(), 40u);

  EXPECT_TRUE(StringArrayAppendAll(target, target));
  ASSERT_EQ(target.Count(), 80u);
  EXPECT_EQ(U(*target.At(40)), "0");
  EXPECT_EQ(U(*target.At(79)), "39");
}

TEST(StringConversions, Latin1AndAutomationStrings) {
  StringC text = S("caf\xC3\xA9\xE2\x82\xAC");  // "café€"
  char* latin1 = ToLatin1(text);
  ASSERT_NE(latin1, nullptr);
  EXPECT_EQ(std::string(latin1), "caf\xE9~");
  EXPECT_EQ(Latin1Length(text), 5);
  FreeLatin1(text, latin1);

  BstrHolderC* holder = nullptr;
  ASSERT_EQ(ToBstr(text, &holder), 0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(SysStringLen(holder->Get()), 5u);
  EXPECT_EQ(std::u16string(holder->Get()), u"caf\u00E9\u20AC");
  holder->Release();
  EXPECT_NE(ToBstr(text, nullptr), 0);
}

}  // namespace
