// The log manager with the log file: configuration from the preferences,
// line layout, filtering, credentials, catalogue texts, rotation at open,
// folders in place of files, the COM face and the process-wide instance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "foundation/containers/ArrayGrowth.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/log/log_LogEntryC.h"
#include "foundation/log/log_LogFileLoggerC.h"
#include "foundation/log/log_LoggerC.h"
#include "foundation/log/tests/LogTestSupport.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "foundation/ui/ngi_LogInteractionI.h"

namespace {

using logtest::Lines;
using logtest::Manager;

const char kText[] = "\x01\x01i\x01%1$s";

int32_t CallLogV(log_LogManagerI* manager, int dummy, ...) {
  va_list args;
  va_start(args, dummy);
  const int32_t status = manager->LogV('G', 0, 0xBD, 1, kText, args);
  va_end(args);
  return status;
}

class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Root().empty());
    logFile_ = folder_ / "logs/agent.log";
    oldFile_ = folder_ / "logs/agent.old";
    options_.Set("LogModules", "default");
    options_.Set("LogLevel", "A-z");
    options_.Set("LogFlags", "0");
    options_.Set("LogFile", logFile_);
    options_.Set("LogFileOld", oldFile_);
  }

  std::vector<std::string> LogLines() const { return Lines(ReadWholeFile(logFile_)); }

  logtest::ScopedOptionsC options_;
  TempTreeC folder_;
  std::string logFile_;
  std::string oldFile_;
};

TEST_F(LogManagerTest, WritesOneLineWithTimeCategoryAndLevel) {
  ASSERT_EQ(Manager()->GetInstanceCount(), 1);
  EXPECT_EQ(log_GetLogManager()->Log('N', 7, 0xE0BD0001u, "\x01\x01i\x01%1$s has %2$d items",
                                     "cache", 12),
            0);
  const std::string text = ReadWholeFile(logFile_);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u);
  // "%c" in the C locale: "Sun Jan  2 15:04:05 2006".
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(R"(\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4} \(N, 7\)\] cache has 12 items)")))
      << lines[0];
  // The folder is made private and the file private to the account.
  EXPECT_EQ(logtest::Mode(folder_ / "logs"), 0700u);
  EXPECT_EQ(logtest::Mode(logFile_), 0600u);
}

// Under a locale whose code set is not the log's (ja_JP.SJIS beside a
// UTF-8 log) the time stamp's month and day names are written in the log's
// encoding, never as bytes it cannot read (shown as U+FFFD).
TEST_F(LogManagerTest, TimeStampsAreInTheLogsEncodingWhateverTheLocale) {
  const std::string locale = folder_ / "ja_JP.SJIS";
  const std::string make =
      "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS '" + locale + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || !std::filesystem::exists(locale)) {
    GTEST_SKIP() << "localedef cannot make ja_JP.SJIS here";
  }
  const std::string before = std::setlocale(LC_TIME, nullptr);
  setenv("LOCPATH", folder_.Root().c_str(), 1);
  const bool set = std::setlocale(LC_TIME, "ja_JP.SJIS") != nullptr;
  const int32_t logged =
      set ? log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "stamped") : kComFail;
  std::setlocale(LC_TIME, before.c_str());
  unsetenv("LOCPATH");
  ASSERT_TRUE(set);
  EXPECT_EQ(logged, 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // "%c" in ja_JP: "2026年12月16日 15時48分59秒".
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^\\[\\d{4}\xE5\xB9\xB4\\d+\xE6\x9C\x88")))
      << lines[0];
  EXPECT_EQ(lines[0].find("\xEF\xBF\xBD"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] stamped"), std::string::npos) << lines[0];
}

TEST_F(LogManagerTest, LogFlagsPrefixTheText) {
  struct CaseT {
    uint32_t flags;
    const char* expected;
  } cases[] = {
      {0x0, ""},    {0x1, "{4242} "}, {0x2, "{3.005U+0.070K} "}, {0x3, "{4242: 3.005U+0.070K} "},
      {0x4, "{} "},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(log_LogFileLoggerC::FormatPrefix(c.flags, 4242, 3005, 70), c.expected) << c.flags;
  }
  struct ParseT {
    const char* text;
    uint32_t flags;
  } parses[] = {{"", 1}, {"0", 0}, {"3", 3}, {"2 and more", 2}, {"none", 0}};
  for (const ParseT& p : parses) {
    EXPECT_EQ(log_LogManagerC::ParseLogFlags(StringC(p.text)), p.flags) << p.text;
  }
}

TEST_F(LogManagerTest, EmptyLogFlagsPutTheProcessIdInEveryLine) {
  options_.Set("LogFlags", "");
  EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "x"), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(G, 0)] {" + std::to_string(getpid()) + "} x"), std::string::npos)
      << lines[0];
}

TEST_F(LogManagerTest, FilterFollowsThePerLetterMask) {
  options_.Set("LogLevel", "G0-1,N");
  struct CaseT {
    int category;
    int level;
    bool written;
  } cases[] = {
      {'G', 0, true},  {'G', 1, true},  {'G', 2, false},  {'N', 31, true},  {'X', 0, false},
      {'@', 0, false}, {'{', 0, false}, {'N', 32, false}, {'N', -1, false},
  };
  int expected = 0;
  for (const CaseT& c : cases) {
    const std::string text = "entry " + std::to_string(c.category) + "/" + std::to_string(c.level);
    EXPECT_EQ(log_GetLogManager()->Log(c.category, c.level, 0xE0BD0001u, kText, text.c_str()), 0);
    if (c.written) ++expected;
    const std::string log = ReadWholeFile(logFile_);
    EXPECT_EQ(log.find("] " + text + "\n") != std::string::npos, c.written) << text;
  }
  EXPECT_EQ(static_cast<int>(LogLines().size()), expected);
}

TEST_F(LogManagerTest, PasswordsInUrlsNeverReachTheFile) {
  EXPECT_EQ(
      log_GetLogManager()->Log('G', 0, 0xE0BD0001u,
                               "\x01\x01i\x01"
                               "Fetching %1$s from %2$s",
                               "ftp://agent:hunter2@files.example/inv.xml", "http://proxy:s3cret@"),
      0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Fetching ftp://files.example/inv.xml from http://"), std::string::npos)
      << lines[0];
}

TEST_F(LogManagerTest, EveryFormOfPasswordIsMaskedInTheFile) {
  for (const logtest::PasswordUrlT& c : logtest::kPasswordUrls) {
    EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u,
                                       "\x01\x01i\x01"
                                       "Fetching %1$s now",
                                       c.url),
              0);
  }
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), std::size(logtest::kPasswordUrls));
  for (size_t i = 0; i < lines.size(); ++i) {
    const logtest::PasswordUrlT& c = logtest::kPasswordUrls[i];
    EXPECT_EQ(lines[i].find(c.secret), std::string::npos) << lines[i];
    // Nor as the line shows its control characters.
    EXPECT_EQ(lines[i].find(log_EscapeControlCharacters(logtest::S(c.secret)).ToStdString()),
              std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find(std::string("Fetching ") + c.masked + " now"), std::string::npos)
        << lines[i];
  }
}

// A value (a file's name another account chose, a server's answer) shows
// its control characters escaped, so it cannot end its line and start one
// that reads as the log's own; the catalogue's text keeps its line breaks.
TEST_F(LogManagerTest, AValueCannotStartALineOfItsOwn) {
  const std::string forged = "[Mon Jan  1 00:00:00 2024 (G, 0)] {4242} ERROR: Could not write";
  struct CaseT {
    std::string value;
    std::string shown;
  } const cases[] = {
      {"a\nb", "a\\nb"},
      {"x.exe\n" + forged, "x.exe\\n" + forged},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
      {"next\xc2\x85line csi\xc2\x9b", "next\\u0085line csi\\u009b"},
      // Separators a viewer breaks the line at, and direction controls
      // that would show the rest of it reversed or moved.
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\u2028b\\u2029c"},
      {"x\xe2\x80\xaetxt.exe", "x\\u202etxt.exe"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6"
       "a\xe2\x81\xa7"
       "b\xe2\x81\xa8"
       "c\xe2\x81\xa9\xd8\x9c",
       "\\u2066a\\u2067b\\u2068c\\u2069\\u061c"},
      // Their neighbours stay: a dash, a zero-width joiner, an ellipsis.
      {"a\xe2\x80\x94"
       "b\xe2\x80\x8d"
       "c\xe2\x80\xa6",
       "a\xe2\x80\x94"
       "b\xe2\x80\x8d"
       "c\xe2\x80\xa6"},
      {"Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xc2\xa0.txt",
       "Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xc2\xa0.txt"},
      {"C:\\files\\new\\n.txt", "C:\\files\\new\\n.txt"},
  };
  for (const CaseT& c : cases) {
    const StringC asString = logtest::S(c.value);
    EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u,
                                       "\x01\x01w\x01"
                                       "File '%1$s' was skipped",
                                       c.value.c_str()),
              0);
    EXPECT_EQ(
        log_GetLogManager()->Log('G', 0, 0xE0BD0002u, "\x01\x01w\x01Server said '%1$S'", &asString),
        0);
  }
  // A text of two lines in the catalogue stays two lines.
  EXPECT_EQ(
      log_GetLogManager()->Log('G', 0, 0xE0BD0003u, "\x01\x01w\x01Two lines:\n%1$s", "one\ntwo"),
      0);
  // A line of the user interaction is a value too; the break that only
  // ends it is the entry's own end.
  ngi_WriteLogLineToLogManager("RESPONSE: OK\n");
  ngi_WriteLogLineToLogManager("Asked about:\nx.exe\r\n");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2 * std::size(cases) + 4) << ReadWholeFile(logFile_);
  // The text after the line's time, category and level.
  const auto text = [](const std::string& line) { return line.substr(line.find(")] ") + 3); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(text(lines[2 * i]), "File '" + cases[i].shown + "' was skipped") << lines[2 * i];
    EXPECT_EQ(text(lines[2 * i + 1]), "Server said '" + cases[i].shown + "'") << lines[2 * i + 1];
  }
  EXPECT_EQ(text(lines[lines.size() - 4]), "Two lines:");
  EXPECT_EQ(lines[lines.size() - 3], "one\\ntwo");
  EXPECT_EQ(text(lines[lines.size() - 2]), "RESPONSE: OK");
  EXPECT_EQ(text(lines.back()), "Asked about:\\nx.exe");
}

TEST_F(LogManagerTest, ModulesListDecidesTheLoggers) {
  struct CaseT {
    const char* modules;
    int instances;
  } cases[] = {
      {"", 0},
      {"default", 1},
      {" default ;\tDEFAULT\r\n", 1},  // the second is a duplicate, ignoring case
      {";default;", 1},                // empty items name no library
  };
  for (const CaseT& c : cases) {
    options_.Set("LogModules", c.modules);
    EXPECT_EQ(Manager()->GetInstanceCount(), c.instances) << c.modules;
    EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "dropped or kept"), 0);
    log_ReleaseLogManager(true);
  }
}

TEST_F(LogManagerTest, PatternOrMissingFileNameOpensNothing) {
  options_.Set("LogFile", folder_ / "logs/agent?.log");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Manager()->GetInstanceCount(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  log_ReleaseLogManager(true);

  options_.Set("LogFile", "");
  EXPECT_EQ(Manager()->GetInstanceCount(), 0);
}

TEST_F(LogManagerTest, CatalogueTextsPlaceTheValuesTheDefaultTyped) {
  const std::string catalog = folder_ / "system/wylog.cat";
  WriteWholeFile(catalog, logtest::CatalogBytes({
                              {0xE0BD0001u, "\x01\x01i\x01%2$d<-%1$s"},
                              // Names types and positions the caller never passed.
                              {0xE0BD0002u, "\x01\x01i\x01%1$d %2$s %3$s %4$p %5$S"},
                              {0xE0010003u, "\x01\x01i\x01%4$s|%2$c|%3$d"},
                          }));
  options_.Set("ProgramPath", folder_.Root());
  ASSERT_EQ(Manager()->GetInstanceCount(), 1);

  EXPECT_EQ(log_GetLogManager()->Log('G', 3, 0xE0BD0001u, "\x01\x01i\x01%1$s=%2$d", "x", 5), 0);
  EXPECT_EQ(log_GetLogManager()->Log('G', 3, 0xE0BD0002u, kText, "only one value"), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "5<-x|G|3");
  EXPECT_NE(lines[1].find("|G|3"), std::string::npos) << lines[1];

  BSTR text = nullptr;
  ASSERT_EQ(log_GetLogManager()->GetMessageText(0xE0BD0001u, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(StringC(text).ToStdString(), "%2$d<-%1$s");
  SysFreeString(text);
}

TEST_F(LogManagerTest, LogTextWritesCategoryGLevelZero) {
  BSTR text = SysAllocString(u"plain words");
  EXPECT_EQ(log_GetLogManager()->LogText(text), 0);
  SysFreeString(text);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(G, 0)] plain words"), std::string::npos) << lines[0];
}

TEST_F(LogManagerTest, ClosedCatalogueEndsLogging) {
  log_LogManagerI* manager = log_GetLogManager();
  EXPECT_EQ(manager->CloseCatalog(), 0);
  EXPECT_EQ(manager->Log('G', 0, 0xE0BD0001u, kText, "lost"), 0);
  EXPECT_EQ(CallLogV(manager, 0, "lost"), kComFail);
  BSTR text = nullptr;
  EXPECT_EQ(manager->GetMessageText(0xE0010001u, &text), kComFail);
  EXPECT_EQ(ReadWholeFile(logFile_), "");
}

TEST_F(LogManagerTest, RotatesOnlyAtOpenAndOnlyPastTheLimit) {
  struct CaseT {
    const char* limit;
    bool rotated;
  } cases[] = {{"", false}, {"0", false}, {"10", false}, {"9", true}, {"0x9", true}};
  for (const CaseT& c : cases) {
    WriteWholeFile(logFile_, "0123456789");  // 10 bytes
    std::filesystem::remove(oldFile_);
    options_.Set("LogFileSize", c.limit);
    EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "new"), 0);
    const std::string log = ReadWholeFile(logFile_);
    if (c.rotated) {
      EXPECT_EQ(ReadWholeFile(oldFile_), "0123456789") << c.limit;
      EXPECT_EQ(log.find("0123456789"), std::string::npos) << c.limit;
    } else {
      EXPECT_FALSE(std::filesystem::exists(oldFile_)) << c.limit;
      EXPECT_EQ(log.rfind("0123456789", 0), 0u) << c.limit;
    }
    log_ReleaseLogManager(true);
  }

  // During a run the file grows past the limit without moving.
  WriteWholeFile(logFile_, "");
  std::filesystem::remove(oldFile_);
  options_.Set("LogFileSize", "50");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "growing"), 0);
  EXPECT_GT(std::filesystem::file_size(logFile_), 50u);
  EXPECT_FALSE(std::filesystem::exists(oldFile_));
}

TEST_F(LogManagerTest, FoldersNamedAsLogFilesKeepTheirTrees) {
  // The old-log name is a folder: nothing is deleted, the log is not moved
  // and says why.
  WriteWholeFile(oldFile_ + "/keep/me.txt", "precious");
  WriteWholeFile(logFile_, "0123456789");
  options_.Set("LogFileSize", "5");
  ASSERT_EQ(Manager()->GetInstanceCount(), 1);
  EXPECT_EQ(ReadWholeFile(oldFile_ + "/keep/me.txt"), "precious");
  const std::string log = ReadWholeFile(logFile_);
  EXPECT_EQ(log.rfind("0123456789", 0), 0u);
  EXPECT_NE(log.find("(G, 0)] The old log file \"" + oldFile_ + "\" is a folder"),
            std::string::npos)
      << log;
  log_ReleaseLogManager(true);

  // The log name is a folder: nothing is deleted and no file logger is
  // kept.
  std::filesystem::remove(logFile_);
  WriteWholeFile(logFile_ + "/inner/data.txt", "precious");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Manager()->GetInstanceCount(), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Log file '" + logFile_ + "' not opened! Error 21"), std::string::npos)
      << printed;
  EXPECT_EQ(ReadWholeFile(logFile_ + "/inner/data.txt"), "precious");
  EXPECT_EQ(ReadWholeFile(oldFile_ + "/keep/me.txt"), "precious");
}

// In a log folder other accounts can write, what one of them left under the
// log's name is neither written through nor waited on: a link (to a file
// of root's) and a FIFO without a reader leave no file logger, say why,
// and change nothing. A FIFO would hold the open for ever: the alarm ends
// a run that waits.
TEST_F(LogManagerTest, ALinkOrFifoUnderTheLogsNameIsNeitherFollowedNorWaitedOn) {
  const std::string target = folder_ / "precious.txt";
  WriteWholeFile(target, "precious");
  std::filesystem::create_directories(folder_ / "logs");
  const struct {
    const char* name;
    std::function<int()> plant;
  } rows[] = {
      {"a link", [&] { return symlink(target.c_str(), logFile_.c_str()); }},
      {"a FIFO", [&] { return mkfifo(logFile_.c_str(), 0666); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(logFile_);
    ASSERT_EQ(row.plant(), 0);
    testing::internal::CaptureStdout();
    alarm(30);
    EXPECT_EQ(Manager()->GetInstanceCount(), 0);
    alarm(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Log file '" + logFile_ +
                           "' not opened! It is a link, a FIFO or a "
                           "device, not a plain file"),
              std::string::npos)
        << printed;
    EXPECT_EQ(ReadWholeFile(target), "precious");
    log_ReleaseLogManager(true);
  }
}

TEST_F(LogManagerTest, AnswersItsInterfacesAndCountsReferences) {
  log_LogManagerI* manager = log_GetLogManager();
  auto* object = Manager();
  ASSERT_EQ(object->GetReferenceCount(), 1);
  const int32_t before = ModuleLockCount();

  const GuidT mainFaces[] = {kIID_IUnknown, kIID_log_LogManagerI, kIID_KVXWYLoggerI};
  for (const GuidT& iid : mainFaces) {
    void* out = nullptr;
    ASSERT_EQ(manager->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, static_cast<void*>(manager));
    EXPECT_EQ(object->GetReferenceCount(), 2);
    EXPECT_EQ(ModuleLockCount(), before + 1);
    manager->Release();
  }
  void* out = nullptr;
  ASSERT_EQ(manager->QueryInterface(kIID_IDispatch, &out), 0);
  auto* dispatch = static_cast<IDispatch*>(out);
  EXPECT_EQ(dispatch, static_cast<IDispatch*>(object));
  uint32_t count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), 0);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), kDispBadIndex);
  EXPECT_EQ(info, nullptr);
  // No type library is registered here: the load fails every time.
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), kTypeLibNotRegistered);
  EXPECT_EQ(dispatch->GetIDsOfNames(kIID_IUnknown, nullptr, 0, 0, nullptr), kTypeLibNotRegistered);
  EXPECT_EQ(dispatch->Release(), 1u);  // the same object's count

  out = &count;
  EXPECT_EQ(manager->QueryInterface(kIID_KVXWYContextI, &out), kComNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(manager->QueryInterface(kIID_IUnknown, nullptr), kComInvalidArg);
  EXPECT_EQ(object->GetReferenceCount(), 1);
  EXPECT_EQ(ModuleLockCount(), before);
}

TEST_F(LogManagerTest, ProcessWideInstanceLifecycle) {
  log_LogManagerI* first = log_GetLogManager();
  EXPECT_EQ(log_GetLogManager(), first);
  first->AddRef();
  log_ReleaseLogManager(false);  // the holder keeps it alive
  EXPECT_EQ(first->Log('G', 0, 0xE0BD0001u, kText, "still here"), 0);
  log_LogManagerI* second = log_GetLogManager();
  EXPECT_NE(second, first);

  // Installing another manager takes a reference and drops the singleton's.
  EXPECT_EQ(log_SetLogManager(first), first);
  EXPECT_EQ(static_cast<log_LogManagerC*>(first)->GetReferenceCount(), 2);
  first->Release();
  log_ReleaseLogManager(false);
  EXPECT_EQ(Lines(ReadWholeFile(logFile_)).size(), 1u);
}

}  // namespace
