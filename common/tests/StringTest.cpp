// Strings: construction from every encoding and back, comparisons, searches,
// cuts and changes with code-point indexes, copy-on-write sharing, and the
// number parser.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/text/ArgListC.h"
#include "common/text/BstrHolderC.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/StringImplC.h"
#include "os/com/AutomationString.h"

namespace {

// Shorthand for literals given as UTF-8 bytes. The length is not passed, so a text with a zero
// byte inside needs the longer constructor.
StringC U8(const char* text) { return StringC(text, "utf8"); }

// "a", U+00E9, "z"
const char kAEz[] = "a\xC3\xA9z";

TEST(StringConstruction, FromEachEncodingAndBack) {
  // The bytes are std::string objects with explicit lengths where needed, because UTF-16 and some
  // of the other rows contain zero bytes that would end a plain literal.
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string utf8;
  };
  // Bad input is replaced, not dropped: the single byte 0xE9 in ASCII becomes the three bytes of
  // U+FFFD. For "utf16" a leading FE FF selects big-endian order, and the row without a mark is
  // read as little-endian. In the surrogate rows a complete pair gives one code point, while each
  // half on its own gives one U+FFFD. An unknown encoding gives an empty string.
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"ascii", "a\xE9", "a\xEF\xBF\xBD"},  // not ASCII: replacement
      {"ascii", "plain text of several words", "plain text of several words"},
      {"ascii", "abcdefghij\xE9k", "abcdefghij\xEF\xBF\xBDk"},
      {"ascii", std::string("abcdefgh\0ij", 11), std::string("abcdefgh\0ij", 11)},
      {"iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"utf8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF8", "x", "x"},
      {"utf8", "plain ascii text", "plain ascii text"},
      {"utf8", "abc\xFF", "abc\xEF\xBF\xBD"},  // a bad byte after plain text
      {"utf8", "abcdefghijklmno\xFFp", "abcdefghijklmno\xEF\xBF\xBDp"},
      {"utf8", "abcdefgh\xC3\xA9", "abcdefgh\xC3\xA9"},
      {"utf8", std::string("abcdefghijk\0l", 13), std::string("abcdefghijk\0l", 13)},
      {"utf8", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"utf16le", std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
      {"utf16be", std::string("\0A\0\xE9", 4), "A\xC3\xA9"},
      {"utf16", std::string("\xFE\xFF\0A", 4), "A"},
      {"wchar_t", std::string("h\0i\0", 4), "hi"},
      // A surrogate without its partner, wherever it stands, is U+FFFD.
      {"wchar_t", std::string("x\0\x00\xDC", 4), "x\xEF\xBF\xBD"},
      {"wchar_t", std::string("x\0\x00\xD8", 4), "x\xEF\xBF\xBD"},
      {"wchar_t", std::string("\x00\xD8\x00\xD8", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"utf16le", std::string("\x3D\xD8\x00\xDE\xFF\xDB", 6), "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"utf16be", std::string("\0x\xD8\x00", 4), "x\xEF\xBF\xBD"},
      {"utf16", std::string("\xFE\xFF\0x\xDB\xFF", 6), "x\xEF\xBF\xBD"},
      {"utf16", std::string("x\0\xFF\xDB", 4), "x\xEF\xBF\xBD"},
      {"utf16le", std::string("x\0\xD8", 3), "x"},  // half a unit is not text
      {"system-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"no-such-encoding", "abc", ""},
  };
  for (const Case& c : cases) {
    // The size is passed so that zero bytes count as text.
    StringC s(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.encoding);
    EXPECT_EQ(s.ToStdString(), c.utf8) << c.encoding;
    // The code-point count must agree with that of a string built straight from the expected
    // UTF-8, whichever decoder was used.
    EXPECT_EQ(s.Length(), StringC::FromUtf8(c.utf8).Length()) << c.encoding;
  }
  EXPECT_EQ(StringC(u"x\xD800").ToStdString(), "x\xEF\xBF\xBD");
  // Code points, not bytes, whichever way the text was decoded.
  EXPECT_EQ(StringC("plain", 5, "utf8").Length(), 5);
  // Five bytes but four code points, since the last letter takes two bytes.
  EXPECT_EQ(StringC("caf\xC3\xA9", 5, "utf8").Length(), 4);

  StringC cafe = U8("caf\xC3\xA9");
  char* latin = nullptr;
  // GetBytes allocates the result, and FreeBytes has to be given the same encoding to release it.
  EXPECT_TRUE(cafe.Impl()->GetBytes(&latin, "iso-8859-1"));
  EXPECT_EQ(std::string(latin), "caf\xE9");
  cafe.Impl()->FreeBytes(latin, "iso-8859-1");

  char16_t* wide = cafe.ToWide();
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  cafe.FreeWide(wide);
  // The wide length is in bytes: three UTF-16 units of two bytes each, without the terminator.
  EXPECT_EQ(U8("abc").WideLength(), 6);

  char* ascii = nullptr;
  EXPECT_FALSE(U8("\xC3\xA9").Impl()->GetBytes(&ascii, "ascii"));  // lossy, still converted
  EXPECT_EQ(std::string(ascii), "~");
  // The string that made the buffer was a temporary and is gone, so the buffer stands on its own
  // and another string's implementation can free it.
  U8("x").Impl()->FreeBytes(ascii, "ascii");

  EXPECT_EQ(StringC(u"wide \u00fc").ToStdString(), "wide \xC3\xBC");
  // An integer argument is one code point, not a number to print: 0x20AC becomes the three bytes
  // of the euro sign.
  EXPECT_EQ(StringC(static_cast<uint32_t>(0x20AC)).ToStdString(), "\xE2\x82\xAC");
  EXPECT_TRUE(StringC(static_cast<const char*>(nullptr)).IsEmpty());
}

// Identity is compared here, not text. All empty strings use one implementation, and so does a
// one-byte text whatever encoding it was given in.
TEST(StringConstruction, EmptyAndOneByteStringsAreShared) {
  StringC a;
  StringC b;
  EXPECT_EQ(a.Impl(), b.Impl());
  EXPECT_EQ(U8("").Impl(), a.Impl());
  StringImplFactoryI* factory = getStringFactory(1);
  StringImplI* one = factory->CreateShared("A", 1, "ascii");
  EXPECT_EQ(factory->CreateShared("A", 1, "utf8"), one);
  EXPECT_TRUE(one->IsShared());
  EXPECT_EQ(one->Release(), 1);  // static: never freed
  StringImplI* fresh = factory->Create(nullptr, 0, "utf8");
  // Create makes an object of its own even for no text, unlike CreateShared above, so the caller
  // has a reference to give up.
  EXPECT_NE(fresh, a.Impl());
  // The constructor takes over the caller's reference without adding one, so no separate Release
  // follows.
  StringC adopt(fresh);  // frees it
}

TEST(StringCopyOnWrite, ChangesNeverReachOtherHandles) {
  StringC original = U8("shared text");
  StringC copy = original;
  // A copy shares the text with its original; the first change gives the changed handle a text of
  // its own.
  EXPECT_EQ(copy.Impl(), original.Impl());
  copy.Append(static_cast<uint32_t>('!'));
  EXPECT_NE(copy.Impl(), original.Impl());
  EXPECT_EQ(original.ToStdString(), "shared text");
  EXPECT_EQ(copy.ToStdString(), "shared text!");

  StringC empty;
  StringC other = U8("abc");
  empty.Append(other);
  EXPECT_EQ(empty.Impl(), other.Impl()) << "appending to an empty string shares";

  StringC self = U8("ab");
  // With an implementation of its own the string is changed in place, which makes the next line
  // append from the very buffer that is being extended.
  self.MakeUnique();
  self.Append(self);
  EXPECT_EQ(self.ToStdString(), "abab");
  // Inserting "abab" after the first letter of "abab" gives "a" + "abab" + "bab". The source is
  // again the text under change, so it must be read before it is shifted.
  self.Insert(1, self);
  EXPECT_EQ(self.ToStdString(), "aababbab");

  StringC same = U8("xyz");
  same = same;  // self-assignment keeps the text
  EXPECT_EQ(same.ToStdString(), "xyz");

  // One-byte static text is copied before it changes.
  StringC one = U8("q");
  // The implementation of "q" is shared by the whole process. Changing it in place would alter
  // each other "q", which the last check would notice.
  one.MakeUpper();
  EXPECT_EQ(one.ToStdString(), "Q");
  EXPECT_EQ(U8("q").ToStdString(), "q");
}

// A move hands over the implementation with its single reference. The source falls back to the
// empty string, so it can be used again at once.
TEST(StringMove, TakesTheReferenceAndLeavesTheSourceEmptyAndUsable) {
  auto references = [](const StringC& s) {
    // The reference count belongs to the concrete class and not to the interface, hence the cast.
    // It holds for the heap strings used in this test.
    return static_cast<StringImplC*>(s.Impl())->RefCount();
  };
  StringC source = U8("moved text");
  StringImplI* impl = source.Impl();
  StringC moved(std::move(source));
  EXPECT_EQ(moved.Impl(), impl);
  // A count of 2 would mean that the move copied the handle and left the source holding on.
  EXPECT_EQ(references(moved), 1);
  EXPECT_TRUE(source.IsEmpty());  // NOLINT(bugprone-use-after-move): left empty on purpose
  source.Append(U8("again"));
  EXPECT_EQ(source.ToStdString(), "again");

  StringC target = U8("old");
  // The text "old" is released here, and the moved implementation arrives with its count still at
  // 1.
  target = std::move(moved);
  EXPECT_EQ(target.Impl(), impl);
  EXPECT_EQ(references(target), 1);
  EXPECT_TRUE(moved.IsEmpty());  // NOLINT(bugprone-use-after-move)

  StringC& alias = target;
  // Source and target are the same object. Releasing the target first would destroy the text that
  // is about to be moved.
  target = std::move(alias);  // self-move keeps the text
  EXPECT_EQ(target.ToStdString(), "moved text");
  EXPECT_EQ(references(target), 1);

  // Moved through a container's growth, every text keeps one reference.
  std::vector<StringC> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(U8(("text " + std::to_string(i)).c_str()));
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(texts[static_cast<size_t>(i)].ToStdString(), "text " + std::to_string(i));
    // The vector has moved its elements several times by now. A count above 1 would be a reference
    // lost on the way, and the text would never be freed.
    EXPECT_EQ(references(texts[static_cast<size_t>(i)]), 1);
  }
}

TEST(StringCompare, OrderAndCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
    int signIgnoreCase;
  };
  // Without folding, "ABC" comes before "abc" by byte value. With folding, "abc[" and "ABC{" are
  // equal up to the last character, and '[' (0x5B) then sorts before '{' (0x7B), so the sign turns
  // from 1 to -1.
  const Case cases[] = {
      {"abc", "abd", -1, -1},
      {"abc", "ab", 1, 1},
      {"", "", 0, 0},
      {"ABC", "abc", -1, 0},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", -1, 0},  // Été / éTÉ
      {"a", "", 1, 1},
      // Only letters fold: '[' and '{', '@' and '`' differ by case's 32.
      {"abc[", "ABC{", 1, -1},
      {"@", "`", -1, -1},
      {"Readme.TXT", "README.txt", 1, 0},
      {"fileZ", "FILE\xC3\xA9", 1, -1},  // fileZ / FILEé
      {"file\xC3\x89", "FILE\xC3\xA9", 1, 0},
  };
  // Compare promises a sign and no particular number, so the results are reduced to -1, 0 or 1
  // before they are checked.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(U8(c.a).Compare(U8(c.b))), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(sign(U8(c.a).CompareIgnoreCase(U8(c.b))), c.signIgnoreCase) << c.a << " / " << c.b;
  }
}

TEST(StringCompare, Natural) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    int expected;
  };
  // Runs of digits compare by value: "file9" comes before "file10" because 9 is less than 10, and
  // "a01" equals "a1" because a leading zero adds nothing.
  const Case cases[] = {
      {"file9", "file10", false, -1},  {"a01", "a1", false, 0}, {"abc", "ABD", true, -1},
      {"a", "ab", false, -1},          {"ab", "a", false, 1},   {"x2y", "x2z", false, -1},
      {"1a", "a1", false, -1},         {"B", "a", false, -1},   {"B", "a", true, 1},
      {"v\xD9\xA9", "v10", false, -1},  // Arabic-Indic 9 is a digit
  };
  for (const Case& c : cases) {
    // The result is compared directly, without reducing it to a sign, so exactly -1, 0 or 1 is
    // expected.
    EXPECT_EQ(U8(c.a).CompareNatural(U8(c.b), c.ignoreCase), c.expected) << c.a << " / " << c.b;
  }
}

TEST(StringSearch, ForwardAndBackward) {
  StringC abab = U8("abab");
  // The start index is itself left out: "b" stands at 1 and at 3, and a search from 1 finds the
  // one at 3. A caller can therefore pass the last hit to get the next one.
  EXPECT_EQ(abab.Find(U8("b"), 1), 3);
  EXPECT_EQ(abab.Find(U8("b")), 1);
  // An empty pattern is never found, not even at the start.
  EXPECT_EQ(abab.Find(StringC()), -1);
  EXPECT_EQ(abab.FindLast(static_cast<uint32_t>('a')), 2);
  // The limit works in the same way backwards: the "a" at index 2 is passed over and the one at 0
  // is found.
  EXPECT_EQ(abab.FindLast(static_cast<uint32_t>('a'), 2), 0);
  EXPECT_EQ(abab.FindLast(U8("ab")), 2);
  EXPECT_EQ(abab.FindLast(U8("ab"), 3), 0);  // a match must end at or before index 3
  // A limit past the end is treated as the end of the text.
  EXPECT_EQ(U8("abc").FindLast(static_cast<uint32_t>('c'), 10), 2);
  EXPECT_EQ(U8("aaab").Find(U8("aab")), 1);  // restarts after a partial match

  StringC mixed = U8("x\xC3\xA9y\xC3\xA9z");  // x é y é z
  EXPECT_EQ(mixed.Find(static_cast<uint32_t>(0xE9)), 1);
  EXPECT_EQ(mixed.Find(static_cast<uint32_t>(0xE9), 1), 3);
  EXPECT_EQ(mixed.FindLast(static_cast<uint32_t>(0xE9)), 3);
  // The answer is in code points. In bytes "y" stands at 3, because the letter before it takes
  // two.
  EXPECT_EQ(mixed.Find(U8("y\xC3\xA9")), 2);
  EXPECT_EQ(mixed.FindFirstOf(U8("zy")), 2);
  EXPECT_EQ(mixed.FindFirstNotOf(U8("x\xC3\xA9")), 2);
  EXPECT_EQ(mixed.FindLastOf(U8("x\xC3\xA9")), 3);
  // From the end, "z" and the accented letter are both in the set, so the first character outside
  // it is "y" at index 2.
  EXPECT_EQ(mixed.FindLastNotOf(U8("z\xC3\xA9")), 2);
  EXPECT_EQ(U8("   ").FindLastNotOf(U8(" ")), -1);
}

TEST(StringIndex, CodePointsInAnyOrder) {
  StringC s = U8(kAEz);
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(s.Utf8Length(), 4);
  EXPECT_EQ(s.CharAt(1), 0xE9u);
  // An index equal to the length, or a negative one, gives 0 instead of reading outside the text.
  EXPECT_EQ(s.CharAt(3), 0u);
  EXPECT_EQ(s.CharAt(-1), 0u);

  // Two-byte code points walked up, past the end, then down again.
  std::string text;
  // Every character takes two bytes, so an index has to be translated into a byte position. The
  // different last letter shows up a result that is off by one.
  for (int i = 0; i < 40; ++i) text += "\xD0\x90";  // U+0410
  text += "\xD0\x91";
  StringC cyr = U8(text.c_str());
  for (int i = 0; i <= 40; ++i) EXPECT_EQ(cyr.CharAt(i), i == 40 ? 0x411u : 0x410u) << i;
  EXPECT_EQ(cyr.CharAt(41), 0u);
  // The same indexes downwards, starting after a read past the end; the order of reading must not
  // affect an answer.
  for (int i = 40; i >= 0; --i) EXPECT_EQ(cyr.CharAt(i), i == 40 ? 0x411u : 0x410u) << i;
  EXPECT_EQ(cyr.CharAt(20), 0x410u);
}

TEST(StringCut, SubstringEraseTrim) {
  StringC abc = U8("abc");
  EXPECT_TRUE(abc.Substring(5, 2).IsEmpty());
  // The whole range is not copied: the result shares the implementation of the original.
  EXPECT_EQ(abc.Substring(0, -1).Impl(), abc.Impl());
  EXPECT_EQ(U8(kAEz).Substring(1, -1).ToStdString(), "\xC3\xA9z");
  // A count beyond the end is cut to what is there, and -1 above means everything up to the end.
  EXPECT_EQ(abc.Substring(1, 10).ToStdString(), "bc");
  EXPECT_EQ(abc.Left(2).ToStdString(), "ab");

  StringC abcd = U8("abcd");
  abcd.Erase(1, 0);
  EXPECT_EQ(abcd.ToStdString(), "abcd");
  // Three characters are asked for, but two are left after index 2, so "ab" remains.
  abcd.Erase(2, 3);
  EXPECT_EQ(abcd.ToStdString(), "ab");
  EXPECT_EQ(abcd.Length(), 2);
  auto* impl = static_cast<StringImplC*>(abcd.Impl());
  EXPECT_TRUE(impl->CountKnown()) << "erasing a known count keeps it without a recount";

  StringC wide = U8("x\xC3\xA9y\xC3\xA9z");
  // Index and count are code points: one accented letter and "y" go, which is three bytes.
  wide.Erase(1, 2);
  EXPECT_EQ(wide.ToStdString(), "x\xC3\xA9z");
  wide.Erase(1, -1);
  EXPECT_EQ(wide.ToStdString(), "x");

  StringC trimmed = U8("ab  ");
  trimmed.TrimRight(U8(" "));
  EXPECT_EQ(trimmed.ToStdString(), "ab");
  StringC blanks = U8("   ");
  blanks.TrimRight(U8(" "));
  EXPECT_TRUE(blanks.IsEmpty());

  StringC inserted = U8("ad");
  inserted.Insert(1, U8("bc"));
  // An insertion point past the end appends.
  inserted.Insert(99, U8("e"));
  EXPECT_EQ(inserted.ToStdString(), "abcde");
}

TEST(StringCase, MapsCodePointsNotBytes) {
  // The literal is split because the "e" after \x9F would otherwise be read as another hex digit.
  // The sharp s has no single capital letter, so it stays as it is.
  EXPECT_EQ(U8("Stra\xC3\x9F"
               "e \xC3\x89t\xC3\xA9")
                .ToUpper()
                .ToStdString(),
            "STRA\xC3\x9F"
            "E \xC3\x89T\xC3\x89");
  // The mapping may change the size in bytes: the Kelvin sign takes three bytes and its small
  // letter one.
  EXPECT_EQ(U8("\xE2\x84\xAA").ToLower().ToStdString(), "k");  // Kelvin sign
}

TEST(StringConcat, OperatorsAndFormat) {
  StringC joined = U8("ab") + U8("\xC3\xA9");
  EXPECT_EQ(joined.ToStdString(), "ab\xC3\xA9");
  // The length of a joined text counts code points, so three here for four bytes.
  EXPECT_EQ(joined.Length(), 3);
  EXPECT_EQ((U8("a") + static_cast<uint32_t>(0x1F600)).ToStdString(), "a\xF0\x9F\x98\x80");
}

// A string keeps its text in its own block while it fits the room it was
// made with; every change that makes it longer (a decoding that grows, an
// append, an insert) must move it out whole, and a case mapping replaces
// it.
TEST(StringStorage, TextOutgrowingItsFirstBlockMovesWhole) {
  // Forty bytes are far more than a short string's room holds, so adding them always forces a
  // move.
  const std::string longRun(40, 'x');
  struct Case {
    const char* name;
    // The string is built inside the loop and not in the table, so each row's allocations happen
    // under its own trace.
    std::function<StringC()> make;
    std::string utf8;
  };
  // The first row turns 8 bad bytes into 24 bytes, three for each replacement character. The
  // smallest room takes 7 bytes and the terminator: "1234567" just fits, while "12345678" and the
  // append that reaches "abcdefgh" are one byte over.
  const Case cases[] = {
      {"bad bytes decode longer",
       [] { return StringC("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "utf8"); },
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"append", [&] { return U8("abc").Append(U8(longRun.c_str())); }, "abc" + longRun},
      {"append to a concatenation",
       [&] { return (U8("ab") + U8("cd")).Append(U8(longRun.c_str())); }, "abcd" + longRun},
      {"insert",
       [&] {
         StringC text = U8("az");
         text.Insert(1, U8(longRun.c_str()));
         return text;
       },
       "a" + longRun + "z"},
      {"case mapping", [] { return U8("abcdefg").ToUpper(); }, "ABCDEFG"},
      {"Kelvin signs", [] { return U8("\xE2\x84\xAA\xE2\x84\xAA").ToLower(); }, "kk"},
      {"substring of a long text", [&] { return U8(("ab" + longRun).c_str()).Substring(1, 3); },
       "bxx"},
      // A short text lies where the pointer to a block of its own would be.
      {"a room filled to its last byte", [] { return U8("1234567"); }, "1234567"},
      {"one byte past the smallest room", [] { return U8("12345678"); }, "12345678"},
      {"append within the room", [] { return U8("abc").Append(U8("defg")); }, "abcdefg"},
      {"append one byte past the room", [] { return U8("abcdefg").Append(U8("h")); }, "abcdefgh"},
      {"appended to itself out of the room",
       [] {
         StringC text = U8("abcde");
         // The source lies in the room that the string must leave, so the old bytes have to stay
         // readable until both halves are written.
         text.Append(text);
         return text;
       },
       "abcdeabcde"},
      {"erase in the room",
       [] {
         StringC text = U8("abcdef");
         text.Erase(1, 2);
         return text;
       },
       "adef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringC made = c.make();
    EXPECT_EQ(made.ToStdString(), c.utf8);
    // The copy shares the text, so the following append has to work on a separate one. The
    // original is checked again afterwards for bytes overwritten in its room.
    StringC copy = made;
    copy.Append(U8(longRun.c_str()));  // the shared original stays as it was
    EXPECT_EQ(made.ToStdString(), c.utf8);
    EXPECT_EQ(copy.ToStdString(), c.utf8 + longRun);
  }
}

// Strings made in a text store live in its chunks: they stay valid and
// changeable after the store closes, on any thread, and each chunk goes
// back once its last string is freed; a string that outlives the rest
// keeps only its own chunk.
TEST(StringStorage, TextStoreStringsOutliveTheStoreAndGiveEveryChunkBack) {
  StringImplFactoryI* factory = getStringFactory(1);
  // 2 MiB, the unit in which the store's total is checked below.
  constexpr size_t kChunk = size_t{1} << 21;
  // The total is kept by the factory and not by the store. It must start at 0 here, or the exact
  // values at the end would prove nothing.
  ASSERT_EQ(factory->TextStoreBytes(), 0u);
  void* store = factory->OpenTextStore();
  ASSERT_NE(store, nullptr);
  auto make = [&](const std::string& text) {
    // The new implementation comes with one reference, which the StringC takes over.
    return StringC(
        factory->CreateInTextStore(store, text.data(), static_cast<int32_t>(text.size())));
  };
  std::vector<StringC> made;
  std::vector<std::string> texts;
  for (int i = 0; i < 120000; ++i) {  // about 5 MB of strings: several chunks
    texts.push_back("value " + std::to_string(i) + " caf\xC3\xA9");
    made.push_back(make(texts.back()));
  }
  // 3 MiB cannot fit in a chunk of 2 MiB. The string comes from the heap, so it does not hold up
  // the final count while it is still alive.
  const std::string huge(3 << 20, 'h');  // larger than a chunk: the heap
  StringC large = make(huge);
  StringC empty = make("");
  StringC one = make("x");
  // About 5 MB in chunks of 2 MiB need at least three of them.
  EXPECT_GE(factory->TextStoreBytes(), 3 * kChunk);
  // Closed before any string is read, so all checks below work on strings whose store has gone.
  factory->CloseTextStore(store);

  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(one.Impl(), U8("x").Impl());  // the shared one-byte string
  EXPECT_EQ(large.Utf8Length(), static_cast<int32_t>(huge.size()));
  // "value 5 caf" and the accented letter are 12 code points in 13 bytes.
  EXPECT_EQ(made[5].Length(), 12);
  // Changed in place past its room, and copied before a change.
  made[7].Append(U8(" and more text than the room holds"));
  StringC copy = made[9];
  // Two handles share this text, so the append copies it first and texts[9] must still be found
  // unchanged afterwards.
  copy.Append(U8("!"));
  EXPECT_EQ(made[7].ToStdString(), texts[7] + " and more text than the room holds");
  EXPECT_EQ(made[9].ToStdString(), texts[9]);
  EXPECT_EQ(copy.ToStdString(), texts[9] + "!");

  // The first string outlives the others, which another thread frees.
  StringC kept = made.front();
  // Freeing on a second thread shows that a chunk is not tied to the thread that filled it. The
  // join makes sure that the work is complete before the total is read.
  std::thread([&] { made.clear(); }).join();
  // One short string keeps its whole chunk, but none of the others.
  EXPECT_EQ(factory->TextStoreBytes(), kChunk);
  EXPECT_EQ(kept.ToStdString(), texts.front());
  // The last reference into the chunk goes here, and with it the chunk.
  kept = StringC();
  EXPECT_EQ(factory->TextStoreBytes(), 0u);
}

// ASCII made in a text store takes the compact form: every reading
// operation answers as a string of the heap with the same text does, and a
// change to any handle (the only one or one of several) never reaches the
// others, after the store has closed.
TEST(StringStorage, CompactStoreTextsReadAsHeapStringsAndCopyBeforeAChange) {
  StringImplFactoryI* factory = getStringFactory(1);
  void* store = factory->OpenTextStore();
  ASSERT_NE(store, nullptr);
  auto make = [&](const std::string& text) {
    return StringC(
        factory->CreateInTextStore(store, text.data(), static_cast<int32_t>(text.size())));
  };
  // The texts vary in what the readings look for: letters, digits, blanks at both ends and a
  // backslash. Each has at least two characters, which the wide reading below relies on.
  const std::string texts[] = {"ab", "Program Files\\Vendor & Co\\app12.dll", "0123456789abcdef",
                               "  padded value  "};
  std::vector<StringC> stored;
  for (const std::string& text : texts) stored.push_back(make(text));
  const StringC notAscii = make(kAEz);
  StringC only = make("xy");
  factory->CloseTextStore(store);
  // Text outside ASCII does not get the compact form, but it still reads back correctly.
  EXPECT_EQ(dynamic_cast<StoreTextImplC*>(notAscii.Impl()), nullptr);
  EXPECT_EQ(notAscii.ToStdString(), kAEz);

  struct Reading {
    // Each reading returns its answer as text, so one comparison serves numbers, strings and lists
    // alike.
    const char* name;
    std::function<std::string(const StringC&)> read;
  };
  const auto number = [](int64_t value) { return std::to_string(value); };
  const Reading readings[] = {
      {"Length", [&](const StringC& s) { return number(s.Length()); }},
      {"Utf8", [](const StringC& s) { return std::string(s.ToUtf8(), s.Utf8Length()); }},
      {"Compare", [&](const StringC& s) { return number(s.Compare(U8("Program"))); }},
      {"CompareSelf", [&](const StringC& s) { return number(s.Compare(s)); }},
      {"CompareIgnoreCase",
       [&](const StringC& s) { return number(s.CompareIgnoreCase(U8("AB"))); }},
      {"CompareNatural", [&](const StringC& s) { return number(s.CompareNatural(U8("app9"))); }},
      {"Find", [&](const StringC& s) { return number(s.Find(U8("e"), 2)); }},
      {"FindChar", [&](const StringC& s) { return number(s.Find('a')); }},
      {"FindLast", [&](const StringC& s) { return number(s.FindLast(U8("e"))); }},
      {"FindLastChar", [&](const StringC& s) { return number(s.FindLast('a', 20)); }},
      {"FindFirstOf", [&](const StringC& s) { return number(s.FindFirstOf(U8("\\9 "))); }},
      {"FindFirstNotOf", [&](const StringC& s) { return number(s.FindFirstNotOf(U8(" Pa"))); }},
      {"FindLastOf", [&](const StringC& s) { return number(s.FindLastOf(U8("ab"))); }},
      {"FindLastNotOf", [&](const StringC& s) { return number(s.FindLastNotOf(U8(" el"))); }},
      {"CharAt",
       [&](const StringC& s) {
         std::string all;
         // Runs from -1 up to the length itself, so both answers just outside the text are
         // compared as well.
         for (int32_t i = -1; i <= s.Length(); ++i) all += number(s.CharAt(i)) + ",";
         return all;
       }},
      {"Substring", [](const StringC& s) { return s.Substring(2, 5).ToStdString(); }},
      {"Whole", [](const StringC& s) { return s.Substring(0).ToStdString(); }},
      {"Wide",
       [&](const StringC& s) {
         char16_t* wide = s.ToWide();
         // The second unit would be wrong if the bytes were copied without widening them to 16
         // bits.
         const std::string second = number(wide[1]);
         s.FreeWide(wide);
         return number(s.WideLength()) + "," + second;
       }},
      {"Bstr",
       [&](const StringC& s) {
         // The holder is counted: it is released here, after its length has been read.
         BstrHolderC* holder = s.Impl()->ToBstr();
         const std::string units = number(SysStringLen(holder->Get()));
         holder->Release();
         return units;
       }},
  };
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Makes sure that the compact form is really in use; otherwise the loop would compare one heap
    // string with another.
    EXPECT_NE(dynamic_cast<StoreTextImplC*>(stored[i].Impl()), nullptr);
    const StringC heap = U8(texts[i].c_str());
    for (const Reading& reading : readings) {
      SCOPED_TRACE(reading.name);
      // The expected answer comes from the heap string and not from a table, so a new text or
      // reading needs no results worked out by hand.
      EXPECT_EQ(reading.read(stored[i]), reading.read(heap));
    }
  }

  struct Change {
    const char* name;
    std::function<void(StringC&)> change;
    std::string expected;  // of "ab"
  };
  // Each change starts from "ab" and gives a different result, with growing, shrinking and equal
  // lengths among them.
  const Change changes[] = {
      {"Append", [](StringC& s) { s.Append(U8("cd")); }, "abcd"},
      {"AppendChar", [](StringC& s) { s.Append(uint32_t{'!'}); }, "ab!"},
      {"Insert", [](StringC& s) { s.Insert(1, U8("--")); }, "a--b"},
      {"Erase", [](StringC& s) { s.Erase(0, 1); }, "b"},
      {"MakeUpper", [](StringC& s) { s.MakeUpper(); }, "AB"},
      {"TrimRight", [](StringC& s) { s.TrimRight(U8("b")); }, "a"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The copy and stored[0] share one compact text, so the change must leave the shared bytes
    // alone.
    StringC copy = stored[0];
    change.change(copy);
    EXPECT_EQ(copy.ToStdString(), change.expected);
    EXPECT_EQ(stored[0].ToStdString(), "ab");
  }
  // The only handle changes too.
  only.MakeUpper();
  EXPECT_EQ(only.ToStdString(), "XY");
}

TEST(StringBytes, CopyBytesAndBstr) {
  StringC abc = U8("abc");
  char buffer[2] = {'?', '?'};
  // The size goes in as the room available and comes back as the bytes the whole text needs: 3
  // here, although 2 were copied. No terminator is written when there is no room for it.
  uint32_t size = sizeof buffer;
  EXPECT_TRUE(abc.Impl()->CopyBytes(buffer, &size, "ascii"));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(buffer, 2), "ab");

  char roomy[8];
  size = sizeof roomy;
  EXPECT_TRUE(abc.Impl()->CopyBytes(roomy, &size, "utf16le"));
  EXPECT_EQ(size, 6u);
  // Three units take 6 bytes, and the two zero bytes after them are the terminator, which the
  // returned size leaves out.
  EXPECT_EQ(std::string(roomy, 8), std::string("a\0b\0c\0\0\0", 8));

  size = 4;
  // For an unknown encoding the call fails and sets the size to 0, so a caller cannot take the old
  // buffer content for a result.
  EXPECT_FALSE(abc.Impl()->CopyBytes(roomy, &size, "klingon"));
  EXPECT_EQ(size, 0u);

  BstrHolderC* holder = U8("h\xC3\xA9").Impl()->ToBstr();
  ASSERT_NE(holder, nullptr);
  // The length is in UTF-16 units, so the accented letter counts as one.
  EXPECT_EQ(SysStringLen(holder->Get()), 2u);
  EXPECT_EQ(std::u16string(holder->Get()), u"h\u00e9");
  StringC back(getStringFactory(1)->CreateFromBstr(holder));  // releases the holder
  EXPECT_EQ(back.ToStdString(), "h\xC3\xA9");
}

TEST(StringParse, ToLong) {
  struct Case {
    const char* text;
    int32_t base;
    int32_t value;
    int32_t status;
    int32_t end;  // -1: not checked
  };
  // Base 0 takes the base from the prefix: "-0x1F" is -31, "017" is octal 15 and "0b101" is 5. In
  // base 10 the same "0b101" stops after its first digit, with value 0 and end 1. Overflow keeps
  // the low 32 bits: 4294967296 is 2 to the power of 32 and gives 0, 2147483648 gives INT32_MIN.
  // Blanks after the number are consumed and are not an error.
  const Case cases[] = {
      {"  42  ", 10, 42, 0, 6},
      {"-0x1F", 0, -31, 0, 5},
      {"017", 0, 15, 0, -1},
      {"0x", 0, 0, kStatusNumberMissing, -1},
      {"12ab", 10, 12, kStatusNumberTrailingText, 2},
      {"4294967296", 10, 0, kStatusNumberOverflow, 10},
      {"2147483648", 10, INT32_MIN, kStatusNumberOverflow, -1},
      {"-2147483648", 10, INT32_MIN, 0, -1},
      {"2147483647", 10, INT32_MAX, 0, -1},
      {"z", 36, 35, 0, -1},
      {"1", 37, 0, kStatusNumberBadBase, 0},
      {"", 10, 0, kStatusNumberMissing, 0},
      {" - ", 10, 0, kStatusNumberMissing, -1},
      {"x1", 10, 0, kStatusNumberNoDigit, -1},
      {"0b101", 0, 5, 0, -1},
      {"0b101", 10, 0, kStatusNumberTrailingText, 1},
      {"\xD9\xA4\xD9\xA2", 10, 42, 0, -1},  // Arabic-Indic digits
      {"9", 8, 0, kStatusNumberNoDigit, -1},
      {"0", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // Neither start value is an expected result, so an output that was not written shows up.
    int32_t status = 12345;
    uint32_t end = 999;
    int32_t value = U8(c.text).ToLong(&status, c.base, &end);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(status, c.status) << '"' << c.text << '"';
    if (c.end >= 0) {
      EXPECT_EQ(end, static_cast<uint32_t>(c.end)) << '"' << c.text << '"';
    }
  }
  // Called without any of the optional arguments, the base is 10.
  EXPECT_EQ(U8("7").ToLong(), 7);  // status and end may be null
}

TEST(StringThreads, SharedImplementationReadFromManyThreads) {
  std::string text;
  // One-byte and two-byte letters alternate, so index and byte position drift apart and a wrong
  // position usually yields the wrong letter.
  for (int i = 0; i < 500; ++i) text += (i % 2) ? "\xC3\xA9" : "a";
  StringC shared = U8(text.c_str());
  std::vector<std::thread> threads;
  // Each thread has its own element, fixed in size before the threads start, so the counters need
  // no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The copy shares the implementation, so all four threads read through the same object.
      StringC mine = shared;
      for (int round = 0; round < 20; ++round) {
        // Even threads walk up and odd ones down. Anything the shared object remembered about the
        // last position would be upset by the others.
        for (int i = (t % 2) ? 499 : 0; (t % 2) ? i >= 0 : i < 500; i += (t % 2) ? -1 : 1) {
          if (mine.CharAt(i) != ((i % 2) ? 0xE9u : static_cast<uint32_t>('a'))) ++failures[t];
        }
      }
    });
  }
  // The counters are plain ints, so they may be read only after every thread has finished.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Lowers the size limit of every form of a text for one test.
class StringLimitC {
 public:
  // The limit is one setting for the whole process, so two of these objects must not overlap: the
  // first to go would lift the limit for both.
  explicit StringLimitC(uint32_t bytes) { StringImplC::SetMaxBytes(bytes); }
  // Restored in the destructor, so a test that leaves early through a failed ASSERT does not pass
  // the small limit on to the next.
  ~StringLimitC() { StringImplC::SetMaxBytes(0xFFFFFFFFu); }
  // A copy would restore the limit when it is destroyed, while the original is still meant to hold
  // it down.
  StringLimitC(const StringLimitC&) = delete;
  StringLimitC& operator=(const StringLimitC&) = delete;
};

TEST(StringTest, TextsPastTheSizeLimitFailWithOutOfMemoryAndStayAsTheyWere) {
  // The limit stands for the 2 GiB of 32-bit lengths: 1000 bytes here.
  StringLimitC limit(1000);
  // 600 bytes fit the limit of 1000 and twice 600 do not, so each text can be made and just the
  // joining fails.
  const std::string six(600, 'a');
  const StringC other(std::string(600, 'b').c_str());
  ErrBufI* buffer = getErrBuf(2);
  // Taken before the first failure, so the entries the cases post can be rolled back at the end.
  const uint32_t mark = buffer->GetMark();
  struct CaseT {
    const char* what;
    std::function<std::string()> run;  // the resulting text
    std::string expected;
  };
  // Changing operations must leave the text as it was, while operations that make a new string
  // give an empty one. In the code-point row 999 bytes still fit, but the euro sign needs three
  // more, which makes 1002; no part of it may be written.
  const CaseT cases[] = {
      {"Append in place",
       [&] {
         StringC text(six.c_str());
         text.MakeUnique();
         return text.Append(other).ToStdString();
       },
       six},
      {"Append to a shared text",
       [&] {
         StringC text(six.c_str());
         StringC copy = text;
         text.Append(other);
         // Adds a mark when the copy has changed, so one returned text covers both handles.
         return text.ToStdString() + (copy.ToStdString() == six ? "" : "!");
       },
       six},
      {"Append code points",
       [&] {
         StringC text(std::string(999, 'c').c_str());
         text.Append(0x20ACu);
         return text.ToStdString();
       },
       std::string(999, 'c')},
      {"Insert",
       [&] {
         StringC text(six.c_str());
         text.Insert(3, other);
         return text.ToStdString();
       },
       six},
      {"operator+", [&] { return (StringC(six.c_str()) + other).ToStdString(); }, ""},
      {"Format never cuts the text short",
       [&] {
         return StringC::Format(StringC("%s%s"), ArgListC().Add(six.c_str()).Add(six.c_str()))
             .ToStdString();
       },
       ""},
      {"a text made too long",
       [&] { return StringC(std::string(1200, 'd').c_str()).ToStdString(); }, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t before = buffer->Count();
    std::string result;
    // Failure is reported through the error buffer and the result, not by an exception.
    EXPECT_NO_THROW(result = c.run());
    EXPECT_EQ(result, c.expected);
    // Exactly one entry for each failure: none would be a silent loss, and two would mean that a
    // nested call reported it again. Fatal, because the next line reads that entry.
    ASSERT_EQ(buffer->Count(), before + 1);
    EXPECT_EQ(buffer->GetEntry(static_cast<uint32_t>(before))->GetCode(),
              static_cast<uint32_t>(kComOutOfMemory));
  }
  // A length that 32-bit forms cannot give is the status, never a
  // wrapped number; within the limit it is the length.
  StringC wide(six.c_str());
  // 600 characters fit as UTF-8 but take 1200 bytes in the wide form, so the limit applies to each
  // form separately.
  EXPECT_EQ(wide.WideLength(), kComOutOfMemory);
  EXPECT_EQ(wide.ToWide(), nullptr);
  // 400 characters take 800 bytes, which is still within the limit.
  EXPECT_EQ(StringC(std::string(400, 'e').c_str()).WideLength(), 800);
  // Joining works when the sum fits: 300 and 300 bytes make 600.
  EXPECT_EQ(StringC(std::string(300, 'e').c_str()) + StringC(std::string(300, 'f').c_str()),
            StringC((std::string(300, 'e') + std::string(300, 'f')).c_str()));
  buffer->RecoverTo(mark);
}

}  // namespace
