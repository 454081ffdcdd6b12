// SplitArguments (quotes, backslashes, separator runs, bounded table) and
// GetOpt with "-" and "/" switches beside absolute-path arguments.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/system/CommandLineHelpers.h"

namespace {

using Words = std::vector<std::string>;

// Each case is split twice, as a caller would do it: first with a null table to learn the number
// of words, then with a table of that size plus one for the closing null.
TEST(SplitArgumentsTest, WordsQuotesAndBackslashes) {
  const struct {
    const char* text;
    const char* separators;
    Words expected;
  } kCases[] = {
      {"a  \"b c\" d\\\"e", " ", {"a", "b c", "d\\\"e"}},
      {" a", " ", {"", "a"}},  // a leading separator gives an empty first word
      {"a \"\" b", " ", {"a", "", "b"}},
      {"a b  ", " ", {"a", "b"}},
      {"x,y;z", ",;", {"x", "y", "z"}},
      {"end\\", " ", {"end\\"}},
      {"", " ", {}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.text);
    // A copy is used even for counting, so that the comparison below can show it was left
    // unchanged.
    std::string counted = tc.text;
    int count = 0;
    EXPECT_EQ(SplitArguments(&count, nullptr, 0, tc.separators, counted.data()),
              static_cast<int>(tc.expected.size()));
    EXPECT_EQ(counted, tc.text);  // counting writes nothing

    std::string text = tc.text;
    // Slots start as 1 rather than null, so the check of the last slot passes only if the call
    // wrote the closing null.
    std::vector<char*> table(tc.expected.size() + 1, reinterpret_cast<char*>(1));
    int total = 10;  // the count grows from what it was
    // The return value is the running total: three words on top of 10 give 13.
    EXPECT_EQ(SplitArguments(&total, table.data(), static_cast<int>(table.size()), tc.separators,
                             text.data()),
              10 + static_cast<int>(tc.expected.size()));
    // The table points into text, so text must stay alive and unchanged until the words are copied
    // out.
    Words words(table.begin(), table.end() - 1);
    EXPECT_EQ(words, tc.expected);
    EXPECT_EQ(table.back(), nullptr);
  }
}

// Two words need three slots with the closing null. Since the refusal leaves text and count alone,
// a caller can try again with a larger table.
TEST(SplitArgumentsTest, ATooSmallTableChangesNothing) {
  std::string text = "a \"b c\"";
  char* table[2] = {nullptr, nullptr};
  int count = 0;
  EXPECT_EQ(SplitArguments(&count, table, 2, " ", text.data()), -1);
  EXPECT_EQ(text, "a \"b c\"");
  EXPECT_EQ(count, 0);
}

struct StepT {
  int result;
  // Null skips the check, as for flags, '?' and the closing -1.
  const char* argument;  // checked when the result is an option letter
};

// Each case replays a whole command line, one GetOpt call per step, and then checks where parsing
// stopped. For "-qo" with "v", q gives '?', o is still read from the same word and takes "v", and
// the index ends at 3.
TEST(GetOptTest, SwitchesValuesAndPathArguments) {
  const struct {
    const char* name;
    const char* options;
    std::vector<const char*> words;
    std::vector<StepT> steps;  // ends with -1
    // Index of the first word not used up, with the program name as 0: after "-o", "x=1" and
    // "-tmachine" it is 4, the place of "file".
    int finalIndex;
  } kCases[] = {
      {"attached and separate values",
       "o:t:",
       {"-o", "x=1", "-tmachine", "file"},
       {{'o', "x=1"}, {'t', "machine"}, {-1, nullptr}},
       4},
      {"name=value and type",
       "o:t:",
       {"-o", "name=value", "-t", "type"},
       {{'o', "name=value"}, {'t', "type"}, {-1, nullptr}},
       5},
      {"slash switches, then an absolute path",
       "o:t:",
       {"/o", "name=value", "/t", "machine", "/tmp/out.xml"},
       {{'o', "name=value"}, {'t', "machine"}, {-1, nullptr}},
       5},
      {"path values are values",
       "o:t:",
       {"-o", "/tmp/x", "-t/etc", "/usr/share"},
       {{'o', "/tmp/x"}, {'t', "/etc"}, {-1, nullptr}},
       4},
      {"a path after / with a declared letter", "o:t:", {"/tmp"}, {{-1, nullptr}}, 1},
      {"a slash word with more than the letter", "o:t:", {"/oname=value"}, {{-1, nullptr}}, 1},
      {"undeclared letter after /", "o:t:", {"/x", "y"}, {{-1, nullptr}}, 1},
      {"unknown option", "o:t:", {"-q", "file"}, {{'?', nullptr}, {-1, nullptr}}, 2},
      {"missing value", "o:t:", {"-o"}, {{'?', nullptr}, {-1, nullptr}}, 2},
      {"missing value after /", "o:t:", {"/t"}, {{'?', nullptr}, {-1, nullptr}}, 2},
      {"grouped with an unknown",
       "o:t:",
       {"-qo", "v"},
       {{'?', nullptr}, {'o', "v"}, {-1, nullptr}},
       3},
      {"-- ends the switches", "o:t:", {"--", "-o"}, {{-1, nullptr}}, 2},
      {"// alone ends the switches", "o:t:", {"//", "/o"}, {{-1, nullptr}}, 2},
      {"//path is a path", "o:t:", {"//srv/x"}, {{-1, nullptr}}, 1},
      {"- alone is an argument", "o:t:", {"-", "x"}, {{-1, nullptr}}, 1},
      {"/ alone is an argument", "o:t:", {"/"}, {{-1, nullptr}}, 1},
      {"flags",
       "ao:",
       {"/a", "-aa", "/ab"},
       {{'a', nullptr}, {'a', nullptr}, {'a', nullptr}, {-1, nullptr}},
       3},
      {"colon is never an option", "o:", {"-:"}, {{'?', nullptr}, {-1, nullptr}}, 2},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::string> storage = {"prog"};
    for (const char* w : tc.words) storage.emplace_back(w);
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete; adding a string later could move the
    // others and leave argv dangling.
    for (std::string& s : storage) argv.push_back(s.data());
    // Ends the table with a null, as the argv given to main ends.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // GetOpt remembers its place between calls, even inside a grouped word, so without a reset a
    // case would go on from where the last one stopped.
    ResetGetOpt();
    for (const StepT& step : tc.steps) {
      int result = GetOpt(argc, argv.data(), tc.options);
      // A wrong result ends the test here, since the steps after it would no longer match the
      // words.
      ASSERT_EQ(result, step.result);
      if (step.argument != nullptr) {
        EXPECT_STREQ(GetOptState().argument, step.argument);
      }
    }
    EXPECT_EQ(GetOptState().index, tc.finalIndex);
  }
  ResetGetOpt();
  // With a count of 0 there is nothing to read, so a null table must give -1.
  EXPECT_EQ(GetOpt(0, nullptr, "o:"), -1);
}

}  // namespace
