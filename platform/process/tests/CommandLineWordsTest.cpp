// Command-line words: splitting under each quoting flag, quoting and
// joining, round trips through the C runtime's rules, and the argument
// vector a child receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process/CommandLineWords.h"

namespace {

std::vector<std::string> Words(const std::string& text, uint32_t flags) {
  StringArrayC array;
  SplitCommandLine(&array, StringC::FromUtf8(text), flags);
  std::vector<std::string> words;
  for (uint32_t i = 0; i < array.Count(); ++i) words.push_back(array.At(i)->ToStdString());
  return words;
}

std::unique_ptr<StringArrayC> ArrayOf(const std::vector<std::string>& words) {
  auto array = std::make_unique<StringArrayC>();
  for (const std::string& word : words) array->Append(StringC::FromUtf8(word));
  return array;
}

TEST(CommandLineWordsTest, SplitsUnderEachFlagSet) {
  struct Row {
    const char* text;
    uint32_t flags;
    std::vector<std::string> words;
  } rows[] = {
      {"  \t\r\n ", 0x100, {}},
      {"", 0, {}},
      {"prog \"a b\" c", 0x100, {"prog", "\"a b\"", "c"}},
      {"prog 'a b' c", 0x1 | 0x10, {"prog", "a b", "c"}},
      {"prog 'a b' c", 0x10, {"prog", "'a", "b'", "c"}},
      {"x \"it's\" y", 0x1 | 0x10, {"x", "it's", "y"}},
      {"a\\ b c", 0x2, {"a\\ b", "c"}},
      {"a\\ b c", 0, {"a\\", "b", "c"}},
      {"\"a\\\" b\" c", 0x4 | 0x10 | 0x20, {"a\" b", "c"}},
      {"x\\\\\"y z\"", 0x20 | 0x10 | 0x4, {"x\\y z"}},
      {"x\\\\\\\"y z", 0x20 | 0x10 | 0x4, {"x\\\"y", "z"}},
      {"grüße \"ä ö\"", 0x10, {"grüße", "ä ö"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Words(row.text, row.flags), row.words);
  }
}

TEST(CommandLineWordsTest, QuotesArguments) {
  struct Row {
    const char* word;
    uint32_t flags;
    const char* quoted;
  } rows[] = {
      {"", 0x100, "\"\""},
      {"plain", 0x100, "plain"},
      {"a b", 0x100, "\"a b\""},
      {"\"a b\"", 0x100, "\"a b\""},
      {"", 0x200, "\"\""},
      {"", 0, ""},
      {"a b", 0x200, "\"a b\""},
      {"a\\b", 0x400, "a\\\\b"},
      {"a\\\"b", 0x800, "a\\\\\\\"b"},
      {"say \"hi\"", 0x200 | 0x800, "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", 0x200 | 0x800, "\"C:\\Program Files\\\\\""},
      {"C:\\dir\\", 0x200 | 0x800, "C:\\dir\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(QuoteArgument(StringC::FromUtf8(row.word), row.flags).ToStdString(), row.quoted);
  }
  EXPECT_EQ(QuoteIfNeeded(StringC::FromUtf8("a'b c'"), StringC(" ", "ascii"), '\'').ToStdString(),
            "a'b c'");
}

TEST(CommandLineWordsTest, QuotedWordIsNotQuotedAgain) {
  auto words = ArrayOf(Words("tool \"a b\" \"\" end", 0x100));
  ASSERT_EQ(words->Count(), 4u);
  EXPECT_EQ(JoinCommandLine(*words, 0x100).ToStdString(), "tool \"a b\" \"\" end");
  auto withEmpty = ArrayOf({"tool", "", "x"});
  EXPECT_EQ(JoinCommandLine(*withEmpty, 0x100).ToStdString(), "tool \"\" x");
  EXPECT_EQ(JoinWithSpaces(*ArrayOf({"a b", "c"})).ToStdString(), "a b c");
}

// Words quoted for the C runtime come back unchanged, through this split and
// through the runtime's own rules that a child applies.
TEST(CommandLineWordsTest, RoundTripsBlanksQuotesAndBackslashes) {
  const std::vector<std::string> words = {
      "prog",    "a b", "say \"hi\"", "C:\\Program Files\\", "back\\slash",
      "two\\\\", "",    "\"",         "tab\there",           "end\\\"quote"};
  StringC line = JoinCommandLine(*ArrayOf(words), 0x200 | 0x800);
  EXPECT_EQ(Words(line.ToStdString(), 0x4 | 0x10 | 0x20), words) << line.ToStdString();
  EXPECT_EQ(SplitProgramArguments(line.ToStdString()), words) << line.ToStdString();
}

TEST(CommandLineWordsTest, ProgramArgumentsFollowTheRuntimeRules) {
  struct Row {
    const char* line;
    std::vector<std::string> argv;
  } rows[] = {
      {"", {}},
      {"\"C:\\My Tools\\x.exe\" a", {"C:\\My Tools\\x.exe", "a"}},
      {"C:\\dir\\x.exe \"a b\"", {"C:\\dir\\x.exe", "a b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\b\\c", {"p", "a\\b\\c"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p   spaced\t\tout ", {"p", "spaced", "out"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(SplitProgramArguments(row.line), row.argv);
  }
}

TEST(CommandLineWordsTest, FindsSeparatorsAndSetsEntries) {
  StringC text = StringC::FromUtf8("ä \"b c\" d");
  StringC blanks(" ", "ascii");
  StringC quotes("\"", "ascii");
  EXPECT_EQ(FindUnquotedSeparator(text, blanks, quotes, 0, -1), 1);
  EXPECT_EQ(FindUnquotedSeparator(text, blanks, quotes, 0, 1), 7);
  EXPECT_EQ(FindUnquotedSeparator(text, blanks, quotes, 0, 7), -1);

  auto array = ArrayOf({"a"});
  SetOrAppend(array.get(), 0, StringC("b", "ascii"));
  SetOrAppend(array.get(), 5, StringC("c", "ascii"));
  ASSERT_EQ(array->Count(), 2u);
  EXPECT_EQ(array->At(0)->ToStdString(), "b");
  EXPECT_EQ(array->At(1)->ToStdString(), "c");
}

}  // namespace

#include "foundation/text/WCharTextC.h"

namespace {

TEST(WCharTextTest, HoldsTheWideTextAndItsByteLength) {
  WCharTextC view(StringC::FromUtf8("añ€"));
  EXPECT_EQ(std::u16string(view.Text()), u"añ€");
  EXPECT_EQ(view.ByteLength(), 6);
  WCharTextC empty{StringC()};
  EXPECT_EQ(std::u16string(empty.Text()), u"");
  EXPECT_EQ(empty.ByteLength(), 0);
}

}  // namespace
