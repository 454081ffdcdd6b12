// Message catalogues: the entry syntax, catalogue files found by language,
// checked by their magic and searched, files cut short or damaged, the
// system messages, and posting through the module's switch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/LocaleC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "tests/support/TempTreeC.h"

namespace {

std::string U(const StringC& text) { return text.ToStdString(); }

// Writes catalogue files the way the product's tools lay them out: the
// magic, the big-endian record count, records sorted by set and message,
// then the texts.
class CatalogWriterC {
 public:
  // Codes may be added in any order, since Bytes sorts them. Returning the writer lets calls be
  // chained.
  CatalogWriterC& Add(uint32_t code, std::string text) {
    entries_.emplace_back(code, std::move(text));
    return *this;
  }

  std::string Bytes() const {
    std::vector<std::pair<uint32_t, std::string>> sorted = entries_;
    // The order is by set and then by message number, not by the whole code, so the top bits of a
    // code play no part in it. The sort works on a copy, which leaves the writer unchanged and
    // reusable.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return std::make_pair(ErrCodeSet(a.first), ErrCodeMessage(a.first)) <
             std::make_pair(ErrCodeSet(b.first), ErrCodeMessage(b.first));
    });
    std::string out = "brindlex";
    Put32(&out, static_cast<uint32_t>(sorted.size()));
    // Texts begin after the 12-byte header (8 of magic, 4 of count) and 12 bytes per record (2 + 2
    // + 4 + 4). With the five sample records that is 12 + 60 = 72.
    uint32_t offset = static_cast<uint32_t>(12 + 12 * sorted.size());
    for (const auto& [code, text] : sorted) {
      Put16(&out, ErrCodeSet(code));
      // The length field has 16 bits, so a text must stay below 65536 bytes for its record to be
      // right.
      Put16(&out, static_cast<uint32_t>(text.size()));
      Put32(&out, ErrCodeMessage(code));
      Put32(&out, offset);
      offset += static_cast<uint32_t>(text.size());
    }
    // The texts must follow in the same order as the records, or the offsets worked out above
    // would point into the wrong text.
    for (const auto& entry : sorted) out += entry.second;
    return out;
  }

  // The high byte goes first and the casts keep 8 bits each, so 0x00C8 is written as 00 C8 and
  // bits above the sixteenth are lost.
  static void Put16(std::string* out, uint32_t value) {
    out->push_back(static_cast<char>(value >> 8));
    out->push_back(static_cast<char>(value));
  }
  // Writes the upper half first, which keeps the whole number big-endian.
  static void Put32(std::string* out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
  }

 private:
  std::vector<std::pair<uint32_t, std::string>> entries_;
};

StringC S(const std::string& text) { return StringC(text.c_str(), "utf8"); }

// A default text in the group form with an empty selector.
std::string Default(const char* severity, const std::string& problem) {
  // The empty selector lies between the first two U+0001 marks, then come the severity letters,
  // another mark and the problem. Reason and solution can follow inside the problem argument, each
  // after its own mark.
  return std::string("\x01\x01") + severity + "\x01" + problem;
}

// The five records are added out of order, set 0xD7 before set 0x01, so the writer's sort matters.
// Message 0xC9 is left out between 0xC8 and 0xCA to give the lookups a gap, and the entry from
// 0xE0010007 has severity "#", which is never posted.
CatalogWriterC SampleCatalog() {
  CatalogWriterC writer;
  writer.Add(0xE0D700C8u, Default("e", "date %1$s out of range"))
      .Add(0xE0D700CAu, "{w} clamped")
      .Add(0xE0010005u, "log file %1$s cannot be opened")
      .Add(0xE0010007u, Default("#", "never posted"))
      .Add(0xE137006Au, Default("e",
                                "Zugriff verweigert\x01"
                                "Grund\x01"
                                "L\xC3\xB6sung"));
  return writer;
}

// ---------------------------------------------------------------------------

TEST(ErrCatalogEntrySyntax, ReadsEachFormAndItsSeverity) {
  // Just one blank or tab after the closing brace is skipped, so two blanks leave one. In "{wXei}"
  // the w gives 3, the capital X switches off the e because no selector was passed, and the i
  // makes it 2. Without a closing brace the whole entry is plain text, with severity 4.
  struct CaseT {
    std::string entry;
    int32_t severity;
    std::string message;
  } cases[] = {
      {"plain text", 4, "plain text"},
      {"{w} watch out", 3, "watch out"},
      {"{w}\tone tab skipped, ", 3, "one tab skipped, "},
      {"{i}  two blanks", 2, " two blanks"},
      {"{wXei} last applying letter", 2, "last applying letter"},
      {"{Xe} suppressed", 4, "suppressed"},
      {"{missing brace", 4, "{missing brace"},
      {Default("#", "silent"), 0, "silent"},
      {Default("f", "fatal"), 5, "fatal"},
      {Default("m", "p\x01r\x01s"), 1, "p\x01r\x01s"},
      // Two groups with empty selectors: the second wins.
      {Default("w", "first\x01\x01") + Default("i", "second"), 2, "second"},
      // A group with a selector is never chosen when the caller passes none.
      {"\x01sel\x01"
       "e\x01"
       "chosen by selector only",
       4, ""},
      {"", 4, ""},
  };
  for (const CaseT& c : cases) {
    // No severity is -1, so a function that left the value untouched would be noticed.
    int32_t severity = -1;
    StringC message = SelectCatalogText(c.entry, &severity, nullptr);
    EXPECT_EQ(severity, c.severity) << c.entry;
    EXPECT_EQ(U(message), c.message) << c.entry;
  }
}

TEST(ErrCatalogEntrySyntax, CapitalLettersApplyTheNextLetterOnlyForTheirSelector) {
  // A capital letter guards the one after it: without X in the selector the w is skipped and the
  // default 4 remains; with "XY" it applies and gives 3.
  EXPECT_EQ(ParseSeverityLetters("Xw", ""), 4);
  EXPECT_EQ(ParseSeverityLetters("Xw", "XY"), 3);
  // The e sets 4, the w is skipped because "ab" has no X, and the unknown "?" changes nothing.
  EXPECT_EQ(ParseSeverityLetters("eXw?", "ab"), 4);
  EXPECT_EQ(ParseSeverityLetters("", ""), 4);
  // A group naming the caller's selector ends the walk.
  StringC selector = S("sel");
  int32_t severity = 0;
  // Three groups in a row. The two marks after "general" stand for its empty reason and solution;
  // without them the next group would be read as parts of this one. The general group matches
  // first but the walk goes on, "sel" replaces it with severity 2, and "later" is never reached.
  std::string entry = Default("w", "general\x01\x01") + "\x01sel\x01i\x01specific\x01why\x01" +
                      "fix" + Default("e", "later");
  EXPECT_EQ(U(SelectCatalogText(entry, &severity, &selector)),
            "specific\x01why\x01"
            "fix");
  EXPECT_EQ(severity, 2);
}

TEST(ErrCatalogNames, TriesTheLanguageCodesThenNone) {
  using Names = std::vector<std::string>;
  // The most exact name comes first: each language code with the country, then each alone, then no
  // language at all. The codes are put in lower case, and in the last name the dot next to %L goes
  // too, giving "allcat.cat" and not "allcat..cat".
  EXPECT_EQ(ErrCatalogC::CandidateNames("allcat.%L.cat", "ENG", "en", "AU"),
            (Names{"allcat.eng-au.cat", "allcat.en-au.cat", "allcat.eng.cat", "allcat.en.cat",
                   "allcat.cat"}));
  // When %L is the whole first folder, a dot takes its place; otherwise the name would start with
  // a separator and point to the root.
  EXPECT_EQ(ErrCatalogC::CandidateNames("%L\\allcat.cat", "deu", "de", "DE").back(),
            ".\\allcat.cat");
  EXPECT_EQ(ErrCatalogC::CandidateNames("cat/%L/x.cat", "deu", "de", "DE").back(), "cat/x.cat");
  // Without %L there is nothing to vary, so the name is tried once as it stands.
  EXPECT_EQ(ErrCatalogC::CandidateNames("/opt/x.cat", "deu", "de", "DE"), Names{"/opt/x.cat"});
  EXPECT_TRUE(ErrCatalogC::CandidateNames("", "deu", "de", "DE").empty());
}

TEST(ErrCatalogFile, IsFoundByLanguageAndSearched) {
  TempTreeC folder;
  // This file has one record and the English one five, so the name and the count below both tell
  // which was opened. The eng-au, en-au and eng files do not exist, and "en" is tried before the
  // name without a language.
  folder.WriteFile("allcat.cat", CatalogWriterC().Add(0xE0D700C8u, "no language").Bytes());
  folder.WriteFile("allcat.en.cat", SampleCatalog().Bytes());
  ErrCatalogC catalog(S(folder.Root() + "/allcat.%L.cat"), S("eng"), S("en"), S("AU"));
  ASSERT_TRUE(catalog.HasFile());
  EXPECT_EQ(catalog.OpenedName(), folder.Root() + "/allcat.en.cat");
  EXPECT_EQ(catalog.RecordCount(), 5);

  // The catalogue bit is 0x20000000: it is set in codes that start with E or 2 and clear in those
  // that start with C.
  struct CaseT {
    uint32_t code;
    bool found;
    std::string message;
  } cases[] = {
      {0xE0D700C8u, true, "date %1$s out of range"},
      {0x20D700C8u, true, "date %1$s out of range"},  // same low bits, catalogue bit set
      {0xC0D700C8u, false, ""},                       // catalogue bit clear: never looked up
      {0xE0D700C9u, false, ""},                       // between two records
      {0xE0010005u, true, "log file %1$s cannot be opened"},
      {0xE137006Au, true, "Zugriff verweigert\x01Grund\x01L\xC3\xB6sung"},
      {0xE0000001u, false, ""},  // below the first record
      {0xEFFFFFFFu, false, ""},  // above the last
  };
  for (const CaseT& c : cases) {
    std::string entry;
    EXPECT_EQ(catalog.LookupRaw(c.code, &entry), c.found) << std::hex << c.code;
    // Codes without an entry stop here, because the GetMessage call below passes no default text.
    if (!c.found) continue;
    StringC message;
    int32_t severity = -1;
    catalog.GetMessage(&message, &severity, c.code, nullptr, nullptr);
    // The lookup gives the stored entry, while GetMessage gives what is left after the selector
    // and severity letters, so "date" and not U+0001 starts the first text.
    EXPECT_EQ(U(message), c.message);
  }
}

TEST(ErrCatalogFile, FollowsTheDisplayLanguageForPercentL) {
  // English (Australia) for any display language but German.
  DisplayLanguageReaderT previous = SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("fr-FR", "ascii");
    return true;
  });
  TempTreeC folder;
  // Both files are there for both opens, so the display language alone decides between them.
  folder.WriteFile("allcat.en-au.cat", SampleCatalog().Bytes());
  folder.WriteFile("allcat.deu.cat", SampleCatalog().Bytes());
  ErrCatalogC english(S(folder.Root() + "/allcat.%L.cat"));
  EXPECT_EQ(english.OpenedName(), folder.Root() + "/allcat.en-au.cat");

  // Switzerland is not Germany, yet the German file is found, because the name with the language
  // alone is tried as well.
  SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("de-CH", "ascii");
    return true;
  });
  ErrCatalogC german(S(folder.Root() + "/allcat.%L.cat"));
  EXPECT_EQ(german.OpenedName(), folder.Root() + "/allcat.deu.cat");
  // The reader is shared by the whole process, so leaving this one in place would make later tests
  // run in German.
  SetDisplayLanguageReader(previous);
}

TEST(ErrCatalogFile, WithoutAValidFileEveryTextIsTheDefault) {
  TempTreeC folder;
  std::string valid = SampleCatalog().Bytes();
  // The header takes 12 bytes, so 11 are one too few, and the magic is compared with its case: a
  // capital X at the end is enough to refuse the file.
  struct CaseT {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", valid.substr(0, 11)},
      {"wrong magic", "brindleX" + valid.substr(8)},
  };
  for (const CaseT& c : cases) {
    std::string file = folder.WriteFile(c.name, c.bytes);
    ErrCatalogC catalog(S(file), S("eng"), S("en"), S("AU"));
    EXPECT_FALSE(catalog.HasFile()) << c.name;
    StringC message;
    int32_t severity = 0;
    // The default text follows the same entry syntax as a stored one, so "{w}" is taken off and
    // sets the severity to 3.
    catalog.GetMessage(&message, &severity, 0xE0D700C8u, "{w} the default", nullptr);
    EXPECT_EQ(U(message), "the default") << c.name;
    EXPECT_EQ(severity, 3);
  }
  ErrCatalogC missing(S(folder.Root() + "/absent.cat"), S("eng"), S("en"), S("AU"));
  EXPECT_FALSE(missing.HasFile());
  // The path names a folder, which exists but cannot serve as a catalogue.
  ErrCatalogC directory(S(folder.Root()), S("eng"), S("en"), S("AU"));
  EXPECT_FALSE(directory.HasFile());
  // A catalogue with no records finds nothing.
  ErrCatalogC none(S(folder.WriteFile("none.cat", CatalogWriterC().Bytes())), S("eng"), S("en"),
                   S("AU"));
  // A header with a count of zero is a complete and valid file, so it opens and the lookup is what
  // fails.
  ASSERT_TRUE(none.HasFile());
  std::string entry;
  EXPECT_FALSE(none.LookupRaw(0xE0D700C8u, &entry));
}

// Every cut of a valid file either finds the full original text or nothing;
// the sanitizers check that no read goes past what the file holds.
TEST(ErrCatalogFile, ACatalogueCutShortNeverReadsPastItsEnd) {
  TempTreeC folder;
  CatalogWriterC writer = SampleCatalog();
  std::string valid = writer.Bytes();
  const uint32_t codes[] = {0xE0D700C8u, 0xE0D700CAu, 0xE0010005u, 0xE0010007u, 0xE137006Au};
  // These file names have no %L, so the empty language codes make no difference.
  ErrCatalogC whole(S(folder.WriteFile("whole.cat", valid)), S(""), S(""), S(""));
  for (size_t size = 0; size < valid.size(); ++size) {
    // The same file is written again on each pass, and the catalogue that read the last version is
    // gone by then, as it lives only inside the loop body.
    ErrCatalogC cut(S(folder.WriteFile("cut.cat", valid.substr(0, size))), S(""), S(""), S(""));
    // From 12 bytes on the header is whole and the file opens, even though its five records need
    // 72 bytes before the first text.
    EXPECT_EQ(cut.HasFile(), size >= 12) << size;
    for (uint32_t code : codes) {
      std::string expected;
      ASSERT_TRUE(whole.LookupRaw(code, &expected));
      std::string entry;
      // A cut may lose a record or its text, but an entry that is found must be complete: a
      // shortened text would fail here.
      if (cut.LookupRaw(code, &entry)) {
        EXPECT_EQ(entry, expected) << size;
      }
    }
  }
}

TEST(ErrCatalogFile, RecordsPointingOutsideTheFileAreNotFound) {
  TempTreeC folder;
  // Takes the fields in the order they have in the file and checks none of them, so a test can
  // write a record that does not fit its data.
  auto record = [](uint32_t set, uint32_t length, uint32_t message, uint32_t offset) {
    std::string out;
    CatalogWriterC::Put16(&out, set);
    CatalogWriterC::Put16(&out, length);
    CatalogWriterC::Put32(&out, message);
    CatalogWriterC::Put32(&out, offset);
    return out;
  };
  auto header = [](uint32_t count) {
    std::string out = "brindlex";
    CatalogWriterC::Put32(&out, count);
    return out;
  };
  // Each file has one record, so its text starts at 12 + 12 = 24 and the file ends at 28. An
  // offset of 28 with length 1 is thus one byte too far. In the last two cases the record itself
  // is right and only the count is wrong; 0xFFFFFFFF read as signed is -1.
  struct CaseT {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"offset past the end", header(1) + record(0xD7, 4, 0xC8, 0x7FFFFFF0u) + "text"},
      {"length past the end", header(1) + record(0xD7, 0xFFFF, 0xC8, 24) + "text"},
      {"offset at the end", header(1) + record(0xD7, 1, 0xC8, 28) + "text"},
      {"count far beyond the records", header(0x7FFFFFFFu) + record(0xD7, 4, 0xC8, 24) + "text"},
      {"negative count", header(0xFFFFFFFFu) + record(0xD7, 4, 0xC8, 24) + "text"},
  };
  for (const CaseT& c : cases) {
    ErrCatalogC catalog(S(folder.WriteFile("bad.cat", c.bytes)), S(""), S(""), S(""));
    // Opening succeeds in all these cases, so it is the lookup that has to notice the damage.
    ASSERT_TRUE(catalog.HasFile()) << c.name;
    std::string entry;
    EXPECT_FALSE(catalog.LookupRaw(0xE0D700C8u, &entry)) << c.name;
    // Set 0xFF sorts after the record's 0xD7, so this search heads towards the end of the table,
    // where a false count would lead it out of the file.
    EXPECT_FALSE(catalog.LookupRaw(0xE0FF0001u, &entry)) << c.name;
    StringC message;
    int32_t severity = 0;
    catalog.GetMessage(&message, &severity, 0xE0D700C8u, "fallback", nullptr);
    EXPECT_EQ(U(message), "fallback") << c.name;
  }
}

// ---------------------------------------------------------------------------

TEST(ErrSystemCatalog, GivesWindowsTextsWithInsertsTheFormatterAccepts) {
  // Both a plain Win32 number and its 0x8007 form find a text. Codes of the program's own, and
  // 0x80040154 with its other facility, give an empty string.
  EXPECT_EQ(U(FormatSystemMessage(2)), "The system cannot find the file specified.");
  EXPECT_EQ(U(FormatSystemMessage(0x80070005u)), "Access is denied.");
  EXPECT_EQ(U(FormatSystemMessage(0xE0010001u)), "");
  EXPECT_EQ(U(FormatSystemMessage(0x80040154u)), "");
  EXPECT_EQ(U(FormatSystemMessage(193)), "%1$s is not a valid Win32 application.");
  ErrSystemCatalogC system;
  StringC text;
  int32_t severity = 0;
  system.GetMessage(&text, &severity, 0x80070002u, nullptr, nullptr);
  EXPECT_EQ(U(text), "The system cannot find the file specified.");
  EXPECT_EQ(severity, 4);
}

TEST(ErrSystemCatalog, KnowsEveryWin32ErrorTheErrnoTableGives) {
  // The count comes back through the pointer, so the loop covers the whole table, and a mapping
  // added without a system text makes this test fail.
  size_t count = 0;
  const ErrnoMappingT* table = ErrnoTable(&count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_FALSE(FormatSystemMessage(table[i].win32Error).IsEmpty()) << table[i].win32Error;
  }
}

TEST(ErrSystemCatalog, RewritesInsertsSoTheTextCannotChooseArgumentTypes) {
  // Only the conversion letter is kept: "%12!08.3lX!" loses width, precision and size and becomes
  // "%12$X". The star goes because it would take a further argument. A stray percent sign is
  // doubled, "%0" ends the text, and an unclosed "!d" stays as ordinary characters after a string
  // insert.
  struct CaseT {
    const char* windows;
    const char* rewritten;
  } cases[] = {
      {"%1 is not valid", "%1$s is not valid"},
      {"%2 of %1!d! and %12!08.3lX!", "%2$s of %1$d and %12$X"},
      {"width %1!*s! and %3!I64u!", "width %1$s and %3$u"},
      {"100%, %% kept, % blank", "100%%, %% kept,  blank"},
      {"line%nnext%ttab%.%!", "line\nnext\ttab.!"},
      {"stop%0 ignored", "stop"},
      {"unclosed %1!d", "unclosed %1$s!d"},
      {"trailing %", "trailing %%"},
  };
  for (const CaseT& c : cases) EXPECT_EQ(RewriteSystemInserts(c.windows), c.rewritten);
  // Whatever the text asks, the formatter reads only the arguments given.
  StringC formatted =
      StringC::Format(S(RewriteSystemInserts("%1!d! and %2!s! at 100%")), ArgListC().Add("text"));
  // The rewritten text is "%1$d and %2$s at 100%%" with one text argument. Asked for as a number,
  // that text gives 0, the absent second argument gives nothing, and the doubled sign prints as
  // one.
  EXPECT_EQ(U(formatted), "0 and  at 100%");
}

// ---------------------------------------------------------------------------

// Puts a catalogue of the test's own in place of the module catalogue and
// restores the previous one afterwards.
class ModuleCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.WriteFile("allcat.cat", SampleCatalog().Bytes());
    // The switch returns the catalogue it held before without deleting it, so the fixture has to
    // keep that pointer until TearDown.
    previous_ = SetModuleErrCatalog(new ErrCatalogC(S(file_), S(""), S(""), S("")));
    buffer_ = getErrBuf(2);
    // The buffer belongs to the thread and may hold entries of other tests, so the tests here
    // count from what they find and TearDown rolls back to this mark.
    mark_ = buffer_->GetMark();
  }
  void TearDown() override {
    buffer_->RecoverTo(mark_);
    // Putting the previous catalogue back returns the one made in SetUp, which this fixture owns
    // and deletes.
    delete SetModuleErrCatalog(previous_);
  }
  // Gives the newest entry, or null when the buffer is empty, which is why the tests check the
  // count before following it.
  ErrEntryI* Last() {
    return buffer_->Count() > 0 ? buffer_->GetEntry(buffer_->Count() - 1) : nullptr;
  }

  TempTreeC folder_;
  std::string file_;
  ErrCatalogI* previous_ = nullptr;
  ErrBufI* buffer_ = nullptr;
  uint32_t mark_ = 0;
};

TEST_F(ModuleCatalogTest, PostErrorPostsTheCatalogueTextFormatted) {
  int32_t before = buffer_->Count();
  // The default asks for a warning with other words, so severity 4 and the "date" text show that
  // the catalogue's entry was used.
  EXPECT_EQ(PostError(0xE0D700C8u,
                      "\x01\x01w\x01"
                      "default %1$s",
                      Args("1969-12-31")),
            0xE0D700C8u);
  ASSERT_EQ(buffer_->Count(), before + 1);
  EXPECT_EQ(Last()->GetCode(), 0xE0D700C8u);
  EXPECT_EQ(Last()->GetSeverity(), 4);
  EXPECT_EQ(U(Last()->GetText()), "date 1969-12-31 out of range");

  PostError(0xE137006Au, "");
  EXPECT_EQ(U(Last()->GetProblem()), "Zugriff verweigert");
  EXPECT_EQ(U(Last()->GetSolution()), "L\xC3\xB6sung");
}

TEST_F(ModuleCatalogTest, PostErrorFallsBackToTheDefaultText) {
  // Code 0xE0D70999 is not in the sample catalogue, so its default text is used, once in each
  // syntax. The two Windows codes ignore the default; 0x800700C1 is error 193, whose insert takes
  // the argument.
  struct CaseT {
    uint32_t code;
    const char* defaultText;
    int32_t severity;
    const char* text;
  } cases[] = {
      {0xE0D70999u, "\x01\x01w\x01missing %1$s", 3, "missing arg"},
      {0xE0D70999u, "{i} braced %1$s", 2, "braced arg"},
      {0xE0D70999u, "plain %1$s", 4, "plain arg"},
      // Windows codes go to the system messages of the process catalogue.
      {0x80070002u, "ignored", 4, "The system cannot find the file specified."},
      {0x800700C1u, "ignored", 4, "arg is not a valid Win32 application."},
  };
  for (const CaseT& c : cases) {
    int32_t before = buffer_->Count();
    EXPECT_EQ(PostError(c.code, c.defaultText, Args("arg")), c.code);
    ASSERT_EQ(buffer_->Count(), before + 1) << c.defaultText;
    EXPECT_EQ(Last()->GetSeverity(), c.severity) << c.defaultText;
    EXPECT_EQ(U(Last()->GetText()), c.text) << c.defaultText;
  }
}

TEST_F(ModuleCatalogTest, SeverityHashPostsNothingButReturnsTheCode) {
  int32_t before = buffer_->Count();
  // The catalogue's "#" decides here although the default text says "e", so nothing is added.
  EXPECT_EQ(PostError(0xE0010007u,
                      "\x01\x01"
                      "e\x01not this"),
            0xE0010007u);
  EXPECT_EQ(PostError(0xE0D70999u, "\x01\x01#\x01quiet default"), 0xE0D70999u);
  EXPECT_EQ(buffer_->Count(), before);
  StringC text;
  int32_t severity = -1;
  // Formatting alone still returns the text of such an entry; severity 0 tells the caller not to
  // post it.
  FormatErrorMessage(&text, &severity, 0xE0010007u, "", NoArgs);
  EXPECT_EQ(severity, 0);
  EXPECT_EQ(U(text), "never posted");
}

// The module catalogue is opened from the install folder of the registry.
TEST(ErrCatalogModule, OpensTheCatalogueInTheInstallFolder) {
  // A lambda without captures can reach a static variable but not an ordinary local one.
  static std::string installDir;
  TempTreeC folder;
  installDir = folder.Root() + "/";
  folder.WriteFile("common/allcat.eng.cat", SampleCatalog().Bytes());

  CatalogFolderReaderT previousReader =
      SetCatalogFolderReader([](const StringC& name, StringC* value) {
        // Any other value name gets an error code, so the test passes only if the folder is read
        // under this name.
        if (name.ToStdString() != "QXHRInstallDir") return static_cast<int32_t>(0xE1370069u);
        *value = StringC(installDir.c_str(), "utf8");
        return 0;
      });
  DisplayLanguageReaderT previousLanguage = SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("en", "ascii");
    return true;
  });
  // The subfolder is added without a separator in front, so the install folder has to end with
  // one, as it does here.
  EXPECT_EQ(U(FindCatalogFolder()), installDir + "common\\");

  // Takes out and deletes any catalogue already set, so that the next use opens one through the
  // two readers above. They must therefore be in place before this line.
  delete SetModuleErrCatalog(nullptr);
  ErrCatalogI* switchCatalog = GetErrCatalog();
  StringC text;
  int32_t severity = 0;
  switchCatalog->GetMessage(&text, &severity, 0xE0010005u, "default", nullptr);
  EXPECT_EQ(U(text), "log file %1$s cannot be opened");
  EXPECT_EQ(GetErrCatalog(), switchCatalog);

  // With the registry value unreadable, the folder comes back empty rather than as a bare
  // "common\\".
  SetCatalogFolderReader(
      [](const StringC&, StringC*) { return static_cast<int32_t>(0xE1370069u); });
  EXPECT_EQ(U(FindCatalogFolder()), "");

  // The catalogue opened from the temporary folder must not stay behind for later tests, so it is
  // removed before the readers are put back.
  delete SetModuleErrCatalog(nullptr);
  SetCatalogFolderReader(previousReader);
  SetDisplayLanguageReader(previousLanguage);
}

}  // namespace
