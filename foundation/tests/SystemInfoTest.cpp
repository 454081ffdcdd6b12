// The process record: command-line switches, the preference object's
// life, initialisers, start-up paths, the Windows and system directories,
// and the environment lookup through the preference object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text/ArgListC.h"
#include "foundation/system/SystemInfo.h"
#include "os/machine/Machine.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// A preference object with a fixed "Environment" section that records
// what it is asked and told.
class FakePreferencesC final : public AppPreferencesI {
 public:
  static inline int live = 0;
  static inline std::vector<std::string> searchPaths;
  static inline std::map<std::string, std::string> environment;
  static inline std::string filter;
  static inline std::vector<std::string> reports;

  explicit FakePreferencesC(AppPreferencesI** slot) {
    ++live;
    *slot = this;
  }
  ~FakePreferencesC() override { --live; }

  const char* GetValue(const char* section, const char* key, const char* defaultValue) override {
    if (std::strcmp(section, "Environment") != 0) return defaultValue;
    auto it = environment.find(key);
    return it != environment.end() ? it->second.c_str() : defaultValue;
  }
  const char* GetDebugFilter() const override { return filter.empty() ? nullptr : filter.c_str(); }
  void Report(uint32_t, const char*, const ArgListC&) override {}
  void ReportLookup(const char* key, const char* value, const char* where) override {
    reports.push_back(std::string(key) + "=" + (value != nullptr ? value : "(none)") + "@" +
                      (where != nullptr ? where : ""));
  }

  static void Create(const char* searchPath, AppPreferencesI** slot) {
    searchPaths.push_back(searchPath != nullptr ? searchPath : "(none)");
    new FakePreferencesC(slot);
  }
  static void Clear() {
    searchPaths.clear();
    environment.clear();
    filter.clear();
    reports.clear();
  }
};

// Installs the fake factory and starts from no records; undoes both.
class ProcessRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetAppPreferencesFactory(&FakePreferencesC::Create);
    FakePreferencesC::Clear();
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
  }
  void TearDown() override {
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
    SetAppPreferencesFactory(previous_);
    EXPECT_EQ(FakePreferencesC::live, 0);
  }

 private:
  AppPreferencesFactoryT previous_ = nullptr;
};

std::vector<std::string> Words(int argc, char** argv) { return {argv, argv + argc}; }

TEST_F(ProcessRecordTest, TakesItsSwitchesOutOfTheCommandLine) {
  struct CaseT {
    std::vector<std::string> argv;
    std::vector<std::string> remaining;
    const char* searchPath;  // what the preference object was made with
    intptr_t instance;
  };
  const CaseT cases[] = {
      {{"prog", "-brxprefs", "my.ini", "-x"}, {"prog", "-x"}, "my.ini", 0},
      {{"prog", "-x", "-brxprefs"}, {"prog", "-x", "-brxprefs"}, "(none)", 0},
      {{"prog", "-brx", "hInstance=4096"}, {"prog"}, "(none)", 4096},
      {{"prog", "-brx", "hInstance=", "-y"}, {"prog", "-brx", "hInstance=", "-y"}, "(none)", 0},
      {{"prog", "-BRXPREFS", "a", "-brx", "hinstance=5"},
       {"prog", "-BRXPREFS", "a", "-brx", "hinstance=5"},
       "(none)",
       0},
      {{"prog", "-brxprefs", "a", "x", "-brxprefs", "%U;b"}, {"prog", "x"}, "%U;b", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] + " " + c.argv.back() : c.argv[0]);
    FakePreferencesC::Clear();
    std::vector<std::string> storage = c.argv;
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.argv.size());
    ProcessRecordC record;
    ASSERT_EQ(record.Initialise(&argc, argv.data(), "Tracker", 450, nullptr, 0), &record);
    EXPECT_EQ(Words(argc, argv.data()), c.remaining);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(FakePreferencesC::searchPaths, std::vector<std::string>{c.searchPath});
    EXPECT_EQ(record.GetInstance(), c.instance);
  }
}

TEST_F(ProcessRecordTest, ReplacesThePreferenceObjectOnlyForASearchPath) {
  ProcessRecordC record;
  char prog[] = "prog";
  char flag[] = "-brxprefs";
  char path[] = "other.ini";
  char* plain[] = {prog, nullptr};
  int argc = 1;
  record.Initialise(&argc, plain, "Tracker", 450, nullptr, 0);
  AppPreferencesI* first = record.GetPreferences();
  ASSERT_NE(first, nullptr);

  argc = 1;
  record.Initialise(&argc, plain, "Tracker", 450, nullptr, 0);
  EXPECT_EQ(record.GetPreferences(), first);
  EXPECT_EQ(FakePreferencesC::live, 1);

  char* withPath[] = {prog, flag, path, nullptr};
  argc = 3;
  record.Initialise(&argc, withPath, "Tracker", 450, nullptr, 0);
  EXPECT_EQ(FakePreferencesC::live, 1);  // the old one was deleted
  EXPECT_EQ(FakePreferencesC::searchPaths, (std::vector<std::string>{"(none)", "other.ini"}));
}

std::vector<int> gOrder;
bool First(ProcessRecordC*) {
  gOrder.push_back(1);
  return true;
}
bool Failing(ProcessRecordC*) {
  gOrder.push_back(2);
  return false;
}
bool Never(ProcessRecordC*) {
  gOrder.push_back(3);
  return true;
}

TEST_F(ProcessRecordTest, RunsInitialisersInOrderAndFailsOnTheFirstThatFails) {
  const ProcessRecordC::InitialiserT initialisers[] = {&First, &Failing, &Never};
  ProcessRecordC record;
  gOrder.clear();
  EXPECT_EQ(record.Initialise(nullptr, nullptr, "Tracker", 450, initialisers, 3), nullptr);
  EXPECT_EQ(gOrder, (std::vector<int>{1, 2}));
  gOrder.clear();
  EXPECT_EQ(record.Initialise(nullptr, nullptr, "Tracker", 450, initialisers, 1), &record);
  EXPECT_EQ(gOrder, std::vector<int>{1});
}

TEST_F(ProcessRecordTest, OneRecordPerProcessWithItsPaths) {
  ProcessRecordC* record = GetCurrentProcessRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(GetOrCreateProcessRecord(), record);
  EXPECT_EQ(GetCurrentProcessRecord(), record);
  EXPECT_EQ(record->GetProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_STREQ(record->GetMode(), "standalone");
  EXPECT_EQ(GetProgramFileName(), nullptr);  // nothing recorded yet

  char prog[] = "/opt/tessvale/bin/WYTRACK.EXE";
  char* argv[] = {prog, nullptr};
  int argc = 1;
  ASSERT_EQ(InitialiseProcessRecord(&argc, argv, "Tracker", 450, nullptr, 0), record);
  EXPECT_STREQ(GetProgramFileName(), "WYTRACK.EXE");
  EXPECT_STREQ(GetProgramBaseName(), "WYTRACK");
  EXPECT_STREQ(GetApplicationName(), "Tracker");
  EXPECT_STREQ(GetApplicationNameLower(), "tracker");
  EXPECT_STREQ(GetApplicationIdText(), "450");
  // The directory is the real program's, not argv[0]'s.
  std::string program = ProgramFilePath();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(GetProgramDirectory(), std::filesystem::path(program).parent_path().string());
  EXPECT_EQ(GetStartupDirectory(), std::filesystem::current_path().string());
  ASSERT_NE(GetPreferencesDirectory(), nullptr);
  std::string windows;
  ASSERT_TRUE(GetKnownFolderPath(KnownFolderE::kWindows, &windows));
  EXPECT_EQ(GetPreferencesDirectory(), windows);
}

TEST(AppPathsTest, FillsBoundedFieldsAndKeepsTheRoot) {
  TempMachineFolderC folder;
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  PathMapperC mapper(*machine);

  struct CaseT {
    std::string argv0;
    std::string programPath;
    int32_t identifier;
    const char* fileName;
    const char* baseName;
    const char* directory;
    const char* idText;
  };
  const std::string longName(5000, 'n');
  const CaseT cases[] = {
      {"bin/wytrack", "/opt/tessvale/bin/wytrack", 450, "wytrack", "wytrack", "/opt/tessvale/bin",
       "450"},
      {"C:\\Tools\\Setup.Exe", "/wytrack", INT_MIN, "Setup.Exe", "Setup", "/", "-2147483648"},
      // Too long for a path: left empty, not cut.
      {"/x/" + longName, "/" + longName + "/wytrack", 7, nullptr, nullptr, nullptr, "7"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.argv0.substr(0, 40));
    AppPathsC paths;
    paths.Fill(c.argv0.c_str(), "Tracker", c.identifier, c.programPath.c_str(), mapper);
    auto text = [](const char* value) { return std::string(value != nullptr ? value : "(null)"); };
    EXPECT_EQ(text(paths.GetProgramFileName()), text(c.fileName));
    EXPECT_EQ(text(paths.GetProgramBaseName()), text(c.baseName));
    EXPECT_EQ(text(paths.GetProgramDirectory()), text(c.directory));
    EXPECT_EQ(text(paths.GetApplicationIdText()), text(c.idText));
    EXPECT_EQ(text(paths.GetWindowsDirectory()), folder.Path() + "/Windows");
  }
}

TEST(SystemDirectoriesTest, ComeFromTheMappersKnownFolders) {
  TempMachineFolderC folder;
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  PathMapperC mapper(*machine);
  SetSystemInfoPathMapper(&mapper);
  EXPECT_EQ(std::string(GetWindowsRoot()), folder.Path() + "/Windows");
  EXPECT_EQ(std::string(GetSystemDirectoryPath()), folder.Path() + "/Windows/System32");
  const char* first = GetWindowsRoot();
  EXPECT_EQ(GetWindowsRoot(), first);  // computed once
  SetSystemInfoPathMapper(nullptr);
  std::string live;
  ASSERT_TRUE(GetKnownFolderPath(KnownFolderE::kWindows, &live));
  EXPECT_EQ(std::string(GetWindowsRoot()), live);
}

TEST_F(ProcessRecordTest, EnvironmentValuesComeFromThePreferencesFirst) {
  setenv("WY_SYSINFO_TEST_ONLY_ENV", "from-environment", 1);
  setenv("WY_SYSINFO_TEST_BOTH", "environment", 1);
  FakePreferencesC::environment["WY_SYSINFO_TEST_BOTH"] = "preferences";
  EXPECT_EQ(GetEnvironmentValue("WY_SYSINFO_TEST_BOTH"), nullptr);  // no object yet

  int argc = 0;
  InitialiseProcessRecord(&argc, nullptr, "Tracker", 450, nullptr, 0);
  const char* value = GetEnvironmentValue("WY_SYSINFO_TEST_BOTH");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "preferences");
  // A copy of the thread's own, not the object's text.
  EXPECT_NE(value, FakePreferencesC::environment["WY_SYSINFO_TEST_BOTH"].c_str());
  EXPECT_EQ(GetPreferenceValue("WY_SYSINFO_TEST_BOTH", "Environment"),
            FakePreferencesC::environment["WY_SYSINFO_TEST_BOTH"].c_str());
  EXPECT_EQ(GetPreferenceValue("WY_SYSINFO_TEST_BOTH", "Other"), nullptr);

  // The process environment only once the object allowed it.
  EXPECT_EQ(GetEnvironmentValue("WY_SYSINFO_TEST_ONLY_ENV"), nullptr);
  AllowEnvironmentLookups();
  EXPECT_STREQ(GetEnvironmentValue("WY_SYSINFO_TEST_ONLY_ENV"), "from-environment");
  EXPECT_STREQ(GetEnvironmentValue("WY_SYSINFO_TEST_BOTH"), "preferences");
  EXPECT_TRUE(FakePreferencesC::reports.empty());

  // A name the debug filter matches is reported, found or not.
  FakePreferencesC::filter = "ONLY";
  GetEnvironmentValue("WY_SYSINFO_TEST_ONLY_ENV");
  GetEnvironmentValue("WY_SYSINFO_TEST_ONLY_MISSING");
  GetEnvironmentValue("WY_SYSINFO_TEST_BOTH");
  EXPECT_EQ(FakePreferencesC::reports,
            (std::vector<std::string>{"WY_SYSINFO_TEST_ONLY_ENV=from-environment@Environment",
                                      "WY_SYSINFO_TEST_ONLY_MISSING=(none)@Environment"}));
  unsetenv("WY_SYSINFO_TEST_ONLY_ENV");
  unsetenv("WY_SYSINFO_TEST_BOTH");
}

TEST_F(ProcessRecordTest, EachThreadHasItsOwnAnswerBuffer) {
  FakePreferencesC::environment["A"] = "first value";
  FakePreferencesC::environment["B"] = "second";
  int argc = 0;
  InitialiseProcessRecord(&argc, nullptr, "Tracker", 450, nullptr, 0);
  const char* mine = GetEnvironmentValue("A");
  std::string other;
  std::thread([&] { other = GetEnvironmentValue("B"); }).join();
  EXPECT_STREQ(mine, "first value");
  EXPECT_EQ(other, "second");
}

}  // namespace
