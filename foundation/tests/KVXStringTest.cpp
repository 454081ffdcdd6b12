// The agent's byte string with a cached automation string, and the scoped
// byte views of StringC.
#include <gtest/gtest.h>

#include <string>

#include "common/text/TextEncoding.h"
#include "foundation/text/KVXStringC.h"
#include "foundation/text/System8ViewC.h"

namespace {

// Builds KVXStringC from each kind of input and checks its bytes, growth, copying and cached
// automation string, then checks the byte views of StringC. T reads GetText together with Length,
// so bytes beyond an embedded null would show up in a comparison. The tests before
// AnsiCodePageTest count on UTF-8 as the system encoding; that fixture's test switches the code
// page, and its TearDown resets it.
std::string T(const KVXStringC& text) { return std::string(text.GetText(), text.Length()); }

TEST(KVXString, ConstructsFromEveryKindOfText) {
  EXPECT_EQ(T(KVXStringC()), "");
  EXPECT_EQ(KVXStringC().Capacity(), 8);
  EXPECT_EQ(T(KVXStringC("abc")), "abc");
  EXPECT_EQ(T(KVXStringC(static_cast<const char*>(nullptr))), "");
  EXPECT_EQ(T(KVXStringC(static_cast<const char16_t*>(nullptr))), "");
  EXPECT_EQ(T(KVXStringC(u"caf\u00E9")), "caf\xC3\xA9");
  EXPECT_EQ(T(KVXStringC(StringC("caf\xC3\xA9", "utf8"))), "caf\xC3\xA9");
  EXPECT_EQ(T(KVXStringC(KVXStringC("ab"), KVXStringC("cd"))), "abcd");
  EXPECT_EQ(KVXStringC("caf\xC3\xA9").ToStringC().ToStdString(), "caf\xC3\xA9");
}

TEST(KVXString, GrowsByDoublingOrRoundedNeed) {
  KVXStringC text;
  for (int i = 0; i < 8; ++i) text.AppendChar('a');
  EXPECT_EQ(text.Capacity(), 16);  // the eighth append needs 9 bytes
  // A null character adds nothing: the length stays at 8.
  text.AppendChar('\0');
  EXPECT_EQ(T(text), "aaaaaaaa");

  text.SetLength(40, true);  // (41 rounded down to 8) + 8 beats 2 * 16
  EXPECT_EQ(text.Capacity(), 48);
  // Only the first eight bytes are compared, since the test never wrote the other 32.
  EXPECT_EQ(std::string(text.GetText(), 8), "aaaaaaaa");
  text.SetLength(-1, true);
  EXPECT_EQ(text.Length(), 40);

  text.Clear();
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(text.Capacity(), 48);
  EXPECT_EQ(text.TextOrNull(), nullptr);
  EXPECT_STREQ(text.GetText(), "");
}

TEST(KVXString, CopiesNeverShareAndSelfOperationsAreSafe) {
  KVXStringC a("abc");
  KVXStringC b(a);
  *b.At(0) = 'X';
  EXPECT_EQ(T(a), "abc");
  EXPECT_EQ(T(b), "Xbc");
  b = a;
  EXPECT_EQ(T(b), "abc");
  b = b;
  EXPECT_EQ(T(b), "abc");

  KVXStringC self("0123456789");  // appending itself must grow first
  self.Append(self);
  EXPECT_EQ(T(self), "01234567890123456789");
  EXPECT_EQ(T(self.Concat(KVXStringC("!"))), "01234567890123456789!");

  // With the buffer gone GetText still gives an empty string while At gives nullptr, and the next
  // append has to allocate again.
  self.FreeBuffer();
  EXPECT_TRUE(self.IsEmpty());
  EXPECT_STREQ(self.GetText(), "");
  EXPECT_EQ(self.At(0), nullptr);
  self.AppendChar('z');
  EXPECT_EQ(T(self), "z");
}

TEST(KVXString, SubstringSearchCompareAndReplace) {
  // A negative count, -1 or -5, means up to the end, and a count past the end is cut: start 2,
  // count 10 yields the 4 bytes left. A start at the length or below zero yields an empty string.
  struct CaseT {
    int32_t start;
    int32_t count;
    const char* result;
  } cases[] = {
      {2, -1, "cdef"}, {2, 10, "cdef"}, {2, 2, "cd"},    {0, 0, ""},
      {6, 1, ""},      {-1, 2, ""},     {2, -5, "cdef"},
  };
  KVXStringC text("abcdef");
  for (const CaseT& c : cases) {
    EXPECT_EQ(T(text.Substring(c.start, c.count)), c.result) << c.start << "," << c.count;
  }
  KVXStringC path("a/b/c");
  EXPECT_EQ(path.FindLast('/'), 3);
  EXPECT_EQ(path.FindLast('x'), -1);
  path.ReplaceChar('/', '\\');
  EXPECT_EQ(T(path), "a\\b\\c");

  EXPECT_FALSE(KVXStringC("abc") == KVXStringC("ABC"));
  EXPECT_TRUE(KVXStringC("abc") != KVXStringC("abcd"));
  EXPECT_TRUE(KVXStringC() == KVXStringC(""));
  EXPECT_EQ(text.At(-1), nullptr);
  EXPECT_EQ(text.At(text.Capacity()), nullptr);
}

TEST(KVXString, GetBstrCachesOneAutomationStringAtATime) {
  KVXStringC text("caf\xC3\xA9");
  // The KVXStringC owns this string, so it is not freed here and must not be used after the next
  // GetBSTR.
  BSTR first = text.GetBSTR();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::u16string(first), u"caf\u00E9");
  // Counts UTF-16 units: 4 here, although the text has 5 bytes in UTF-8.
  EXPECT_EQ(SysStringLen(first), 4u);
  // The second call frees the first (the sanitizer build catches a leak or
  // a double free here).
  BSTR second = text.GetBSTR();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::u16string(second), u"caf\u00E9");
  KVXStringC copy(text);  // the copy starts without an automation string
  EXPECT_EQ(std::u16string(KVXStringC().GetBSTR()), u"");
}

TEST(System8View, HoldsTheBytesAndGivesThemBackOnAssign) {
  System8ViewC empty;
  EXPECT_STREQ(empty.Bytes(), "");
  EXPECT_EQ(empty.Length(), 0);

  // The StringC is a temporary that ends with this statement, so the checks below show that the
  // view keeps the text itself.
  System8ViewC view(StringC("caf\xC3\xA9", "utf8"));
  EXPECT_STREQ(view.Bytes(), "caf\xC3\xA9");
  EXPECT_EQ(view.Length(), 5);
  StringC next("next", "utf8");
  view.Assign(next);
  EXPECT_STREQ(view.Bytes(), "next");
  EXPECT_EQ(view.Length(), 4);
  // Assigning the text the view already holds re-takes its bytes.
  view.Assign(view.Text());
  EXPECT_STREQ(view.Bytes(), "next");

  Utf8ViewC utf8(StringC(u"\u00E9"));
  EXPECT_STREQ(utf8.Bytes(), "\xC3\xA9");
  EXPECT_EQ(utf8.Length(), 2);
}

// With another ANSI code page the bytes are that page's, and the views
// hold buffers of their own that they must give back exactly once.
class AnsiCodePageTest : public ::testing::Test {
 protected:
  // The code page outlives a single test, so it is reset here, even when an ASSERT ends the test
  // early.
  void TearDown() override { SetSystem8CodePage(nullptr); }
};

TEST_F(AnsiCodePageTest, BytesAndAutomationStringsFollowTheCodePage) {
  // In CP932 the two characters take 4 bytes, against 6 in UTF-8 and 2 units in UTF-16, so a
  // mixed-up length would show.
  struct CaseT {
    const char* page;
    const char* utf8;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"CP1252", "caf\xC3\xA9", "caf\xE9", u"caf\u00E9"},
      {"CP932", "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.page);
    SetSystem8CodePage(c.page);
    StringC text(c.utf8, "utf8");
    System8ViewC view(text);
    EXPECT_EQ(std::string(view.Bytes(), view.Length()), c.bytes);
    view.Assign(text);
    EXPECT_EQ(std::string(view.Bytes(), view.Length()), c.bytes);

    KVXStringC fromString(text);
    EXPECT_EQ(T(fromString), c.bytes);
    EXPECT_EQ(T(KVXStringC(c.wide.c_str())), c.bytes);
    EXPECT_EQ(fromString.ToStringC().ToStdString(), c.utf8);
    BSTR bstr = fromString.GetBSTR();
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(std::u16string(bstr), c.wide);
    EXPECT_EQ(SysStringLen(bstr), c.wide.size());
  }
}

}  // namespace
