// Lines of the standard error, with the journal's priorities where the
// standard error is the journal's stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "os/process/StandardError.h"
#include "tests/support/TempTreeC.h"

namespace {

// What SayOnStandardError writes to a file standing in for the standard
// error, JOURNAL_STREAM naming that file's stream when journal is true
// and another one otherwise.
std::string Said(bool journal, StderrLevelE level, const std::string& text) {
  TempTreeC tree("wy-stderr");
  const std::string path = tree.WriteFile("stderr", "");
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  const std::string stream =
      std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + (journal ? 0 : 1));
  setenv("JOURNAL_STREAM", stream.c_str(), 1);
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  EXPECT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  SayOnStandardError(level, text);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  unsetenv("JOURNAL_STREAM");
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StandardErrorTest, TheJournalsStreamGetsEachLinesPriority) {
  const struct {
    bool journal;
    StderrLevelE level;
    std::string text;
    std::string said;
  } rows[] = {
      {true, StderrLevelE::kError, "wytrack: ERROR: x", "<3>wytrack: ERROR: x\n"},
      {true, StderrLevelE::kWarning, "wytrack: WARNING: y", "<4>wytrack: WARNING: y\n"},
      {true, StderrLevelE::kInfo, "wytrack: waiting", "<6>wytrack: waiting\n"},
      {true, StderrLevelE::kError, "first\nsecond", "<3>first\n<3>second\n"},
      {false, StderrLevelE::kError, "wytrack: ERROR: x", "wytrack: ERROR: x\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    EXPECT_EQ(Said(row.journal, row.level, row.text), row.said);
  }
  for (const char* named : {"", "12", "x:y", "1:2:3"}) {
    SCOPED_TRACE(named);
    setenv("JOURNAL_STREAM", named, 1);
    EXPECT_EQ(JournalPriorityPrefix(StderrLevelE::kError), "");
  }
  unsetenv("JOURNAL_STREAM");
}

}  // namespace
