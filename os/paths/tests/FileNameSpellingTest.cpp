// The texts of file names that are not UTF-8 (or hold characters XML
// cannot carry): apart from one another and from every other name, and
// read back to their bytes.
#include <gtest/gtest.h>

#include <string>

#include "os/paths/FileNameSpelling.h"

namespace {

#define FFFD "\xEF\xBF\xBD"

TEST(FileNameSpelling, BytesThatAreNotUtf8AreSpelledAndReadBack) {
  struct CaseT {
    std::string bytes;
    std::string text;
  };
  const CaseT cases[] = {
      {"plain.txt", "plain.txt"},
      {"", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.txt",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.txt"},
      // Tab, line feed and carriage return are text an XML attribute
      // carries (as character references); the other control characters,
      // U+FFFE and U+FFFF are characters XML cannot carry at all: they are
      // spelled as their bytes, so that no cleaning of the text for XML
      // turns the name into another one.
      {"tab\tname", "tab\tname"},
      {"line\nfeed\rreturn", "line\nfeed\rreturn"},
      {"a\x01z", "a" FFFD "01z"},
      {"\x08\x0B\x0C\x0E\x1F", FFFD "08" FFFD "0B" FFFD "0C" FFFD "0E" FFFD "1F"},
      {"del\x7F", "del\x7F"},
      {"a\xEF\xBF\xBEz", "a" FFFD "EF" FFFD "BF" FFFD "BEz"},
      {"\xEF\xBF\xBF", FFFD "EF" FFFD "BF" FFFD "BF"},
      {"\xEF\xBF\xBC\xC2\x85", "\xEF\xBF\xBC\xC2\x85"},
      // Latin-1 names that differ in one byte.
      {"caf\xE9.txt", "caf" FFFD "E9.txt"},
      {"caf\xE8.txt", "caf" FFFD "E8.txt"},
      {"\xFF\xFE", FFFD "FF" FFFD "FE"},
      // Overlong forms, surrogates, values beyond U+10FFFF, cut sequences
      // and lone continuation bytes.
      {"\xC0\xAF", FFFD "C0" FFFD "AF"},
      {"\xE0\x80\xAF", FFFD "E0" FFFD "80" FFFD "AF"},
      {"\xED\xA0\x80", FFFD "ED" FFFD "A0" FFFD "80"},
      {"\xF4\x90\x80\x80", FFFD "F4" FFFD "90" FFFD "80" FFFD "80"},
      {"a\xE2\x82", "a" FFFD "E2" FFFD "82"},
      {"\xE2\x82"
       "b",
       FFFD "E2" FFFD "82b"},
      {"\x80x", FFFD "80x"},
      // U+FFFD itself stays, unless two digits of a byte's spelling follow
      // it: then it is spelled as its bytes, so the valid name
      // "caf<U+FFFD>E9.txt" is not the Latin-1 one above.
      {"a" FFFD "b", "a" FFFD "b"},
      {FFFD, FFFD},
      {"x" FFFD "7F", "x" FFFD "7F"},
      {"x" FFFD "09", "x" FFFD "09"},
      {"x" FFFD "00", "x" FFFD "00"},
      {"x" FFFD "1F", "x" FFFD "EF" FFFD "BF" FFFD "BD1F"},
      {"x" FFFD "0b", "x" FFFD "EF" FFFD "BF" FFFD "BD0b"},
      {"x" FFFD "8", "x" FFFD "8"},
      {"caf" FFFD "E9.txt", "caf" FFFD "EF" FFFD "BF" FFFD "BDE9.txt"},
      {"caf" FFFD "e9.txt", "caf" FFFD "EF" FFFD "BF" FFFD "BDe9.txt"},
      {FFFD FFFD "A0", FFFD FFFD "EF" FFFD "BF" FFFD "BDA0"},
      {FFFD "\xE9", FFFD FFFD "E9"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FileNameTextOfBytes(c.bytes), c.text);
    EXPECT_EQ(FileNameIsItsOwnText(c.bytes), c.text == c.bytes);
    EXPECT_EQ(FileNameBytesOfText(c.text), c.bytes);
    EXPECT_EQ(FileNameTextHasSpelledBytes(c.text), c.text != c.bytes);
  }
}

// Texts the spelling never makes (typed by a user, say) read back as well:
// lower-case digits, and a U+FFFD before anything that spells no byte.
TEST(FileNameSpelling, AnyTextReadsBackToBytes) {
  struct CaseT {
    std::string text;
    std::string bytes;
  };
  const CaseT cases[] = {
      {"caf" FFFD "e9.txt", "caf\xE9.txt"},
      {FFFD "C3" FFFD "A9", "\xC3\xA9"},
      {FFFD "2F", FFFD "2F"},
      {FFFD "0d" FFFD "0A" FFFD "20", FFFD "0d" FFFD "0A" FFFD "20"},
      {FFFD "1f", "\x1F"},
      {FFFD "G0", FFFD "G0"},
      {"end" FFFD "F", "end" FFFD "F"},
      {"\xEF\xBF", "\xEF\xBF"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FileNameBytesOfText(c.text), c.bytes);
  }
}

}  // namespace
