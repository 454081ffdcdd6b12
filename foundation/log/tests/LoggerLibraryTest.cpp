// Logger libraries: loading from the allowed folders only, the calls a
// library receives, its own level filter beside the log file's, and
// credentials removed before a library sees a text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/log/log_LogDynamicProxyLoggerC.h"
#include "foundation/log/tests/LogTestSupport.h"

namespace {

using logtest::Lines;
using logtest::Manager;
using logtest::ReadFile;

const char kText[] = "\x01\x01i\x01%1$s";

std::string FolderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

class LoggerLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    logFile_ = folder_ / "agent.log";
    received_ = folder_ / "received.txt";
    setenv("WY_TEST_LOGGER_OUT", received_.c_str(), 1);
    unsetenv("WY_TEST_LOGGER_LEVEL");
    options_.Set("LogLevel", "A-z");
    options_.Set("LogFlags", "1");
    options_.Set("LogFile", logFile_);
    options_.Set("PluginDirectory", FolderOf(WY_TEST_LOGGER_PATH));
  }
  void TearDown() override {
    log_ReleaseLogManager(true);
    unsetenv("WY_TEST_LOGGER_OUT");
    unsetenv("WY_TEST_LOGGER_LEVEL");
  }

  std::vector<std::string> Received() const { return Lines(ReadFile(received_)); }
  std::vector<std::string> LogLines() const { return Lines(ReadFile(logFile_)); }

  logtest::ScopedOptionsC options_;
  logtest::TempFolderC folder_;
  std::string logFile_;
  std::string received_;
};

TEST_F(LoggerLibraryTest, LibraryReceivesEveryAcceptedEntry) {
  options_.Set("LogModules", std::string("default;") + WY_TEST_LOGGER_PATH);
  ASSERT_EQ(Manager()->GetInstanceCount(), 2);
  EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0014u, kText, "first"), 0);
  EXPECT_EQ(log_GetLogManager()->Log('S', 4, 0xE0BD0015u, "\x01\x01w\x01%1$s at %2$s", "second",
                                     "https://user:topsecret@server/x"),
            0);
  log_ReleaseLogManager(true);

  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[0], "init");
  EXPECT_EQ(received[1], "level A-z");
  EXPECT_EQ(received[2], "log set=189 message=20 severity=2 category=G level=0 flags=1 pid=" + pid +
                             " text=first format=%1$s first=first");
  EXPECT_EQ(received[3], "log set=189 message=21 severity=3 category=S level=4 flags=1 pid=" + pid +
                             " text=second at https://server/x format=%1$s at %2$s first=second");
  EXPECT_EQ(received[4], "fini");

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("(S, 4)] {" + pid + "} second at https://server/x"), std::string::npos)
      << lines[1];
}

TEST_F(LoggerLibraryTest, LibraryNeverReceivesAPassword) {
  options_.Set("LogModules", std::string("default;") + WY_TEST_LOGGER_PATH);
  ASSERT_EQ(Manager()->GetInstanceCount(), 2);
  for (const logtest::PasswordUrlT& c : logtest::kPasswordUrls) {
    EXPECT_EQ(
        log_GetLogManager()->Log('S', 4, 0xE0BD0015u, "\x01\x01w\x01%1$s at %2$s", "get", c.url),
        0);
  }
  log_ReleaseLogManager(true);
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), std::size(logtest::kPasswordUrls) + 3);
  for (size_t i = 0; i < std::size(logtest::kPasswordUrls); ++i) {
    const logtest::PasswordUrlT& c = logtest::kPasswordUrls[i];
    const std::string& line = received[i + 2];
    EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("text=get at ") + c.masked), std::string::npos) << line;
  }
}

TEST_F(LoggerLibraryTest, LibraryFilterIsTheOneItAsksFor) {
  setenv("WY_TEST_LOGGER_LEVEL", "G", 1);
  options_.Set("LogModules", std::string(WY_TEST_LOGGER_PATH) + ";default");
  ASSERT_EQ(Manager()->GetInstanceCount(), 2);
  EXPECT_EQ(log_GetLogManager()->Log('G', 3, 0xE0BD0001u, kText, "for both"), 0);
  EXPECT_EQ(log_GetLogManager()->Log('N', 0, 0xE0BD0001u, kText, "for the file"), 0);
  log_ReleaseLogManager(true);

  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_NE(received[2].find("text=for both"), std::string::npos);
  EXPECT_EQ(received[3], "fini");
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(LoggerLibraryTest, LibraryWithOnlyWylLogIsFilteredByLogLevel) {
  options_.Set("LogLevel", "N");
  options_.Set("LogModules", std::string("default;") + WY_TEST_LOGGER_ONLY_LOG_PATH);
  ASSERT_EQ(Manager()->GetInstanceCount(), 2);
  EXPECT_EQ(log_GetLogManager()->Log('N', 5, 0xE0BD0001u, kText, "kept"), 0);
  EXPECT_EQ(log_GetLogManager()->Log('G', 0, 0xE0BD0001u, kText, "filtered"), 0);
  log_ReleaseLogManager(true);
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].find("text=kept"), std::string::npos) << received[0];
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(LoggerLibraryTest, DuplicateLibraryIsNeitherLoadedNorFinalisedTwice) {
  const std::string library = WY_TEST_LOGGER_PATH;
  std::string shouted = library;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same name in other case counts as the same logger even though it
  // would name another file here.
  options_.Set("LogModules", library + ";" + shouted + ";" + library);
  ASSERT_EQ(Manager()->GetInstanceCount(), 1);
  log_ReleaseLogManager(true);
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], "init");
  EXPECT_EQ(received[2], "fini");
}

TEST_F(LoggerLibraryTest, LibrariesOutsideTheAllowedFoldersAreRefused) {
  // A private folder with a copy of the library, and another one beside it.
  logtest::TempFolderC allowed;
  logtest::TempFolderC other;
  const std::string copy = allowed / "liblogger.so";
  const std::string stranger = other / "liblogger.so";
  std::filesystem::copy_file(WY_TEST_LOGGER_PATH, copy);
  std::filesystem::copy_file(WY_TEST_LOGGER_PATH, stranger);
  std::filesystem::create_symlink(stranger, allowed / "link.so");
  options_.Set("PluginDirectory", allowed.Path());

  struct CaseT {
    std::string name;
    bool loaded;
  } cases[] = {
      {copy, true},
      {allowed.Path() + "/./sub/../liblogger.so", true},
      {stranger, false},
      {allowed.Path() + "/../" + std::filesystem::path(other.Path()).filename().string() +
           "/liblogger.so",
       false},
      {allowed / "link.so", false},  // inside by name, outside in fact
      {"liblogger.so", false},
      {"./liblogger.so", false},
      {WY_TEST_LOGGER_PATH, false},  // its own folder is no longer allowed
  };
  for (const CaseT& c : cases) {
    std::filesystem::remove(received_);
    std::filesystem::remove(logFile_);
    options_.Set("LogModules", "default;" + c.name);
    EXPECT_EQ(Manager()->GetInstanceCount(), c.loaded ? 2 : 1) << c.name;
    log_ReleaseLogManager(true);
    EXPECT_EQ(std::filesystem::exists(received_), c.loaded) << c.name;
    const std::string log = ReadFile(logFile_);
    EXPECT_EQ(log.find("Logger library \"" + c.name + "\" not loaded") != std::string::npos,
              !c.loaded)
        << c.name << ": " << log;
  }
}

TEST_F(LoggerLibraryTest, MissingLibraryIsDroppedWithoutAMessage) {
  options_.Set("LogModules", "default;" + FolderOf(WY_TEST_LOGGER_PATH) + "/nothing-here.so");
  EXPECT_EQ(Manager()->GetInstanceCount(), 1);
  log_ReleaseLogManager(true);
  EXPECT_EQ(ReadFile(logFile_), "");
}

}  // namespace
