// The .reg reader and writer on inline text, and the name rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/CodePoint.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"
#include "os/registry/tests/RegistryTestUtil.h"
#include "tests/support/TempTreeC.h"

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Takes ints so that values such as 0xff can be listed without a narrowing error, and pushes them
// one at a time so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> list) {
  std::string bytes;
  for (int b : list) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The UTF-16LE bytes of ASCII text.
std::string Utf16Le(const std::string& ascii) {
  std::string bytes;
  // The braces pick the overload that takes a list of characters, which keeps the zero; a C string
  // would end at it. The high byte is always zero, so the result is right for ASCII only.
  for (char c : ascii) bytes.append({c, '\0'});
  return bytes;
}

TEST(RegFileFormatTest, ReadsEveryValueForm) {
  struct CaseT {
    const char* line;
    const char* name;
    uint32_t type;
    // A std::string, not a C string, because registry data holds zero bytes that would cut it
    // short.
    std::string data;
  };
  // Numbers in hex lists are low byte first: ef,cd,ab,89,67,45,23,01 is 0x0123456789abcdef. String
  // data counts its ending zero unit, so "%A%" takes eight bytes. In the "Hand" row a backslash
  // before a character that needs no escape stays in the text, as in hand-written files. The last
  // row shows that a type number without a name passes through unchanged.
  const CaseT cases[] = {
      {R"("Text"="hello")", "Text", REG_SZ, Sz("hello")},
      {R"(@="default")", "", REG_SZ, Sz("default")},
      {R"(""="empty name is the default")", "", REG_SZ, Sz("empty name is the default")},
      {R"("Esc \"q\" \\"="a \"b\" c:\\d")", "Esc \"q\" \\", REG_SZ, Sz("a \"b\" c:\\d")},
      {R"("Hand"="C:\Windows\x")", "Hand", REG_SZ, Sz("C:\\Windows\\x")},
      {R"("Uni"="Grüße 😀")", "Uni", REG_SZ, Sz("Grüße 😀")},
      {R"("D"=dword:0000002a)", "D", REG_DWORD, Dword(42)},
      {R"("D2"=DWORD:FFFFFFFF)", "D2", REG_DWORD, Dword(0xFFFFFFFFu)},
      {R"("Short"=dword:7)", "Short", REG_DWORD, Dword(7)},
      {R"("Q"=hex(b):ef,cd,ab,89,67,45,23,01)", "Q", REG_QWORD,
       Bytes({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01})},
      {R"("B"=hex:de,AD, be ,ef)", "B", REG_BINARY, Bytes({0xde, 0xad, 0xbe, 0xef})},
      {R"("Empty"=hex:)", "Empty", REG_BINARY, ""},
      {R"("E"=hex(2):25,00,41,00,25,00,00,00)", "E", REG_EXPAND_SZ, Sz("%A%")},
      {R"("M"=hex(7):61,00,00,00,62,00,00,00,00,00)", "M", REG_MULTI_SZ,
       Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
      {R"("N"=hex(0):)", "N", REG_NONE, ""},
      {R"("G"=hex(ffff0001):01)", "G", 0xffff0001u, Bytes({1})},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\K]\r\n" + c.line + "\r\n";
    RegParsedHiveT hive;
    RegParseErrorT error;
    ASSERT_TRUE(ParseRegText(text, &hive, &error)) << error.line << ": " << error.message;
    // Must be an ASSERT: the lines below index values[0], which would be out of range if nothing
    // had been parsed.
    ASSERT_EQ(hive.values.size(), 1u);
    EXPECT_EQ(RegUtf8(hive.values[0].name), c.name);
    EXPECT_EQ(hive.values[0].type, c.type);
    EXPECT_EQ(hive.values[0].data, c.data);
  }
}

TEST(RegFileFormatTest, ReadsContinuedHexListsCommentsAndDeletions) {
  // LF line ends, a comment, "hex:\" at once, blanks before continuations.
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "; exported for a test\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Wrapped\"=hex:01,02,\\\n"
      "  03,04,\\\n"
      "\t05\n"
      "\"Late\"=hex:\\\n"
      "  0a\n"
      "\"Gone\"=-\n"
      "\n"
      "[-HKEY_LOCAL_MACHINE\\A\\B]\n";
  RegParsedHiveT hive;
  RegParseErrorT error;
  ASSERT_TRUE(ParseRegText(text, &hive, &error)) << error.line << ": " << error.message;
  // Both key lines yield an entry, in file order, and a deletion is an entry with its remove flag
  // set, so whoever applies the hive has to look at that flag.
  ASSERT_EQ(hive.keys.size(), 2u);
  EXPECT_EQ(hive.keys[0].path, "HKEY_LOCAL_MACHINE\\A");
  EXPECT_FALSE(hive.keys[0].remove);
  EXPECT_EQ(hive.keys[1].path, "HKEY_LOCAL_MACHINE\\A\\B");
  EXPECT_TRUE(hive.keys[1].remove);
  ASSERT_EQ(hive.values.size(), 3u);
  // Three physical lines give one value of five bytes: the backslash joins the lines, and the
  // blanks or tab that open the next one are dropped.
  EXPECT_EQ(hive.values[0].data, Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(hive.values[1].data, Bytes({10}));
  EXPECT_TRUE(hive.values[2].remove);
}

TEST(RegFileFormatTest, OldFormatKeepsEightBitTextAsUtf16) {
  // After the REGEDIT4 header a hex(2) list holds one byte per character. The four bytes
  // 25,41,25,00 must come out as the eight UTF-16LE bytes that the newer format would list in
  // full.
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"E\"=hex(2):25,41,25,00\r\n";
  RegParsedHiveT hive;
  RegParseErrorT error;
  ASSERT_TRUE(ParseRegText(text, &hive, &error));
  ASSERT_EQ(hive.values.size(), 1u);
  EXPECT_EQ(hive.values[0].data, Sz("%A%"));
}

TEST(RegFileFormatTest, ReportsTheFirstBadLine) {
  struct CaseT {
    std::string text;
    // Counted from 1; 0 is for empty text, which has no line to blame.
    uint32_t line;
  };
  const CaseT cases[] = {
      {"REGEDIT5\r\n", 1},
      {"", 0},
      {kHeader + "\"Orphan\"=dword:1\r\n", 3},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A\r\n", 3},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,0g\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:1,02\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:010\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,,02\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:123456789\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"open\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"a\" junk\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=word:1\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\" dword:1\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,\\\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01\r\n  02\r\n", 5},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\ngarbage\r\n", 4},
      {kHeader + "[]\r\n", 3},
      // Cut short after a comma: the value would load shortened.
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,02,\r\n", 4},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,02,", 4},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    RegParsedHiveT hive;
    RegParseErrorT error;
    EXPECT_FALSE(ParseRegText(c.text, &hive, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_FALSE(error.message.empty());
  }
}

// The lines of a file read in blocks of block bytes, and the decoding
// failure ("<line>: <message>") after them, if any.
struct ReadT {
  std::vector<std::string> lines;
  std::string failure;
};

// Next returns false both at the end of the file and at bytes it cannot decode, so DecodeFailed is
// asked once the loop is over to tell the two apart. Each line is copied into a string of its own,
// because the view owns no text and is set anew by the next call.
ReadT ReadInBlocks(const std::string& bytes, size_t block, const char* page) {
  TempTreeC tree("wy-reglines");
  const int fd = open(tree.WriteFile("f.reg", bytes).c_str(), O_RDONLY | O_CLOEXEC);
  ReadT read;
  RegFileLinesC lines(fd, page, 1 << 20, block);
  std::string_view line;
  while (lines.Next(&line)) read.lines.emplace_back(line);
  RegParseErrorT error;
  if (lines.DecodeFailed(&error)) read.failure = std::to_string(error.line) + ": " + error.message;
  close(fd);
  return read;
}

TEST(RegFileFormatTest, ReadsFilesInBlocksCutAnywhere) {
  // Every form of text, read in blocks of every small size, so that blocks
  // end inside characters, units, surrogate pairs and line ends: the same
  // lines, or the same failure with the same line and byte, every time.
  struct CaseT {
    // A label for the trace, since the bytes themselves may not print.
    const char* what;
    std::string bytes;
    const char* page;
    // Compared only in rows that expect no failure.
    std::vector<std::string> lines;
    std::string failure;  // its start
  };
  // Byte numbers in the messages count from 1 and include the byte order mark: after its three
  // bytes, "a" and CR LF, the bad C0 is byte 7. The pair D834 DD1E is U+1D11E, or F0 9D 84 9E in
  // UTF-8, while D834 alone becomes the three bytes ED A0 B4. One literal is split before its "a"
  // because a hex escape would take that letter as another digit.
  const CaseT cases[] = {
      {"UTF-8, CR LF and LF, no last line end",
       "A\xC3\xA9\r\nB\xE2\x82\xAC\nC\xF0\x9D\x84\x9E",
       "",
       {"A\xC3\xA9", "B\xE2\x82\xAC", "C\xF0\x9D\x84\x9E"},
       ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBFR\r\n\r\n", "", {"R", ""}, ""},
      {"UTF-16LE with a pair",
       Bytes({0xFF, 0xFE, 'R', 0, 0x34, 0xD8, 0x1E, 0xDD, '\r', 0, '\n', 0, 'x', 0}),
       "",
       {"R\xF0\x9D\x84\x9E", "x"},
       ""},
      {"UTF-16BE with a pair",
       Bytes({0xFE, 0xFF, 0, 'R', 0xD8, 0x34, 0xDD, 0x1E, 0, '\n', 0, 'x'}),
       "",
       {"R\xF0\x9D\x84\x9E", "x"},
       ""},
      {"UTF-16 ending in an unpaired surrogate",
       Bytes({0xFF, 0xFE, 'a', 0, 0x34, 0xD8}),
       "",
       {"a\xED\xA0\xB4"},
       ""},
      {"ANSI file in its code page",
       "\r\nREGEDIT4\r\n\xE9\r\n",
       "WINDOWS-1252",
       {"", "REGEDIT4", "\xC3\xA9"},
       ""},
      {"not UTF-8 on line 3", "a\nb\nc\xFF\nd\n", "", {}, "3: text that is not UTF-8 (byte 6)"},
      {"overlong form after the mark",
       "\xEF\xBB\xBF"
       "a\r\n\xC0\xAF\r\n",
       "",
       {},
       "2: text that is not UTF-8 (byte 7)"},
      {"UTF-16 cut in half a unit",
       Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 'b', 0, 'x'}),
       "",
       {},
       "2: the UTF-16 text ends in half a character"},
      {"a byte the code page lacks",
       "REGEDIT4\r\nA\x81\r\n",
       "WINDOWS-1252",
       {},
       "2: text that the code page WINDOWS-1252 does not define (byte 12)"},
      // Lines longer than many blocks, searched as they arrive.
      {"UTF-8 lines longer than blocks",
       "a\n" + std::string(50, 'x') + "\nb\r\n" + std::string(30, 'y'),
       "",
       {"a", std::string(50, 'x'), "b", std::string(30, 'y')},
       ""},
      {"UTF-16 lines longer than blocks",
       Bytes({0xFF, 0xFE, 'a', 0, '\n', 0}) + Utf16Le(std::string(40, 'x') + "\r\nb"),
       "",
       {"a", std::string(40, 'x'), "b"},
       ""},
      {"not UTF-8 deep in a long line",
       "a\n" + std::string(40, 'x') + "\xFF" + std::string(10, 'x') + "\nb\n",
       "",
       {},
       "2: text that is not UTF-8 (byte 43)"},
  };
  for (const CaseT& c : cases) {
    // Size 1 puts a cut between every two bytes, odd sizes cut inside UTF-16 units, 2 cuts between
    // the halves of a pair, and 4096 holds each of these files whole.
    for (size_t block : {1, 2, 3, 4, 5, 7, 13, 4096}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      const ReadT read = ReadInBlocks(c.bytes, block, c.page);
      EXPECT_EQ(read.failure.substr(0, c.failure.size()), c.failure);
      if (c.failure.empty()) {
        // Needed besides the prefix check above, which compares two empty strings when no failure
        // is expected and so passes whatever the reader reported.
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.lines, c.lines);
      }
    }
  }
}

TEST(RegFileFormatTest, WritesWhatAnExportWrites) {
  struct CaseT {
    const char* name;
    uint32_t type;
    std::string data;
    const char* text;
  };
  // Thirty bytes, 00 to 1d, enough to force a wrap: 22 of them fit on the first line, which is 78
  // characters long with its backslash, and the other 8 follow after two blanks.
  std::string longData;
  for (int i = 0; i < 30; ++i) longData.push_back(static_cast<char>(i));
  // The short forms are used only when they can carry the data exactly. A REG_DWORD of two bytes
  // falls back to hex(4), and a string goes out as hex(1) if it lacks its ending zero, has an odd
  // byte count, or holds an inner zero, a line break or an unpaired surrogate. REG_BINARY is plain
  // hex: with no number.
  const CaseT cases[] = {
      {"", REG_SZ, Sz("x"), "@=\"x\"\r\n"},
      {"a\"b\\c", REG_SZ, Sz("q\"\\"), "\"a\\\"b\\\\c\"=\"q\\\"\\\\\"\r\n"},
      {"D", REG_DWORD, Dword(0xABC), "\"D\"=dword:00000abc\r\n"},
      {"D", REG_DWORD, Bytes({1, 2}), "\"D\"=hex(4):01,02\r\n"},
      {"Q", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"},
      {"N", REG_NONE, "", "\"N\"=hex(0):\r\n"},
      {"B", REG_BINARY, "", "\"B\"=hex:\r\n"},
      // Strings the quoted form cannot give back byte for byte.
      {"NoEnd", REG_SZ, Bytes({'A', 0}), "\"NoEnd\"=hex(1):41,00\r\n"},
      {"Odd", REG_SZ, Bytes({'A', 0, 0}), "\"Odd\"=hex(1):41,00,00\r\n"},
      {"Nul", REG_SZ, Bytes({'A', 0, 0, 0, 'B', 0, 0, 0}),
       "\"Nul\"=hex(1):41,00,00,00,42,00,00,00\r\n"},
      {"Line", REG_SZ, Sz("a\nb"), "\"Line\"=hex(1):61,00,0a,00,62,00,00,00\r\n"},
      {"Lone", REG_SZ, Bytes({0x00, 0xD8, 0, 0}), "\"Lone\"=hex(1):00,d8,00,00\r\n"},
      {"Data", REG_BINARY, longData,
       "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
       "  16,17,18,19,1a,1b,1c,1d\r\n"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Appends to the string it is given, so each case starts with an empty one.
    RegAppendValueLines(U(c.name), c.type, c.data, &out);
    EXPECT_EQ(out, c.text);
    // And it reads back as it was.
    std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\K]\r\n" + out;
    RegParsedHiveT hive;
    RegParseErrorT error;
    ASSERT_TRUE(ParseRegText(text, &hive, &error)) << error.message;
    ASSERT_EQ(hive.values.size(), 1u);
    EXPECT_EQ(hive.values[0].type, c.type);
    EXPECT_EQ(hive.values[0].data, c.data);
  }
}

TEST(RegNamesTest, CompareIgnoringCaseInWindowsOrder) {
  EXPECT_TRUE(RegNamesEqual(u"Software", u"SOFTWARE"));
  EXPECT_TRUE(RegNamesEqual(u"\u00c4rger", u"\u00e4RGER"));  // Ä ä
  EXPECT_TRUE(RegNamesEqual(u"\u0394elta", u"\u03b4ELTA"));  // Δ δ
  EXPECT_FALSE(RegNamesEqual(u"abc", u"abd"));
  // Names that differ only in case must hash alike, or a hashed lookup would miss a name that
  // compares equal.
  EXPECT_EQ(RegHashName(u"\u0394ELTA"), RegHashName(u"\u03b4elta"));
  // Sorted as Windows keeps sub-keys: by upper case, so "_" follows letters.
  const char16_t* ordered[] = {u"*",     u".txt", u"1",      u"Alpha", u"beta",
                               u"Beta2", u"Zulu", u"_under", u"\u00e4"};
  // Each neighbouring pair is compared both ways, so an order that contradicts itself fails too.
  // "_" is 5F, above "Z" at 5A but below "a" at 61, so sorting by lower case would put it before
  // the letters. "beta" precedes "Beta2" because a name sorts before its own extensions.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(RegCompareNames(ordered[i], ordered[i + 1]), 0) << i;
    EXPECT_GT(RegCompareNames(ordered[i + 1], ordered[i]), 0) << i;
  }
  EXPECT_EQ(RegCompareNames(u"MiXeD", u"mixed"), 0);
}

// Every unit folds to its simple lower-case mapping and sorts by the upper
// case of that, looked up one code point at a time here; a mapping that
// would leave the plane or start from or land on a surrogate leaves the
// unit as it is. ASCII and the rest take different paths.
TEST(RegNamesTest, EveryUnitFoldsAndSortsByTheCaseMapping) {
  // Works out the expected unit from a code point mapping, independently of the functions under
  // test.
  auto unitMap = [](uint32_t (*map)(uint32_t), uint32_t c) {
    auto surrogate = [](uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; };
    if (surrogate(c)) return static_cast<char16_t>(c);
    uint32_t mapped = map(c);
    return static_cast<char16_t>(mapped > 0xFFFF || surrogate(mapped) ? c : mapped);
  };
  int wrong = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 0x10000. The
  // sweep stops after ten mismatches to keep a broken table from flooding the log.
  for (uint32_t c = 0; c < 0x10000 && wrong < 10; ++c) {
    char16_t lower = unitMap(CodePointToLower, c);
    // The upper case is taken of the folded unit, not of c itself. For U+0130 this matters: it
    // folds to "i" and therefore sorts as "I".
    char16_t order = unitMap(CodePointToUpper, lower);
    auto unit = static_cast<char16_t>(c);
    if (RegFoldUnit(unit) != lower || RegOrderUnit(unit) != order) {
      // The int braces make the stream print the units as numbers, in hex like c.
      ADD_FAILURE() << std::hex << "U+" << c << " folds to " << int{RegFoldUnit(unit)}
                    << " and sorts as " << int{RegOrderUnit(unit)};
      ++wrong;
    }
  }
  EXPECT_EQ(RegFoldUnit(u'\u0130'), u'i');  // capital I with dot above
  EXPECT_EQ(RegOrderUnit(u'\u0130'), u'I');
  EXPECT_EQ(RegOrderUnit(u'\u017F'), u'S');  // long s: no lower case of its own
  // Sorting alike does not mean folding alike: U+017F shares the order unit "S" with "s" but keeps
  // a fold of its own.
  EXPECT_EQ(RegFoldUnit(u'\u017F'), u'\u017F');
}

TEST(RegNamesTest, Utf8RoundTripKeepsUnpairedSurrogates) {
  std::u16string odd = u"a\xD800z\xDC00";
  EXPECT_EQ(RegUtf16(RegUtf8(odd)), odd);
  EXPECT_EQ(RegUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // The round trip is lossless only when it starts from UTF-16; a malformed byte turns into U+FFFD
  // and cannot be recovered.
  EXPECT_EQ(RegUtf16("\xFF"), u"\uFFFD");
  // Appended after what the text held: a pair for a four-byte sequence, one
  // unit for each malformed byte.
  std::u16string units = u"z";
  RegAppendUtf16(
      "\xF0\x9F\x98\x80\xFF\xFF"
      "b",
      &units);
  EXPECT_EQ(units, u"z\U0001F600\uFFFD\uFFFDb");
  // One byte is already there, so the units that follow land at odd offsets and must be written
  // bytewise, low byte first.
  std::string bytes = "x";
  RegAppendUtf16Bytes("a\xF0\x9F\x98\x80\xFF", &bytes);
  // The length is given because the text holds zeros: 1 byte for "x", 2 for "a", 4 for the pair
  // D83D DE00 and 2 for U+FFFD make 9.
  EXPECT_EQ(bytes, std::string("xa\0\x3D\xD8\x00\xDE\xFD\xFF", 9));
}

}  // namespace
