// The debug trace: trace specifications, indentation, the trace file and
// its header, the time prefix, the console and messages to the user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"
#include "common/time/Clock.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/trace/DebugTrace.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// A preference object whose "Environment" section the test fills.
class FakePreferencesC final : public AppPreferencesI {
 public:
  static inline std::map<std::string, std::string> environment;

  const char* GetValue(const char* section, const char* key, const char* defaultValue) override {
    if (std::strcmp(section, "Environment") != 0) return defaultValue;
    auto it = environment.find(key);
    return it != environment.end() ? it->second.c_str() : defaultValue;
  }
  const char* GetDebugFilter() const override { return nullptr; }
  void Report(uint32_t, const char*, const ArgListC&) override {}
  void ReportLookup(const char*, const char*, const char*) override {}

  static void Create(const char*, AppPreferencesI** slot) { *slot = new FakePreferencesC(); }
};

struct ShownT {
  std::string text;
  std::string caption;
  uint32_t style;
};
std::vector<ShownT> gShown;
void RecordMessageBox(const char* text, const char* caption, uint32_t style) {
  gShown.push_back({text, caption, style});
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines after the header (which ends with the empty line after the
// preference list).
std::vector<std::string> BodyLines(const std::string& path) {
  std::vector<std::string> lines = Lines(ReadWhole(path));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find("Preferences:") != std::string::npos) {
      return std::vector<std::string>(lines.begin() + static_cast<long>(i) + 3, lines.end());
    }
  }
  return {};
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void ExpectMasks(const TraceC& trace, const std::map<char, uint32_t>& expected) {
  for (int letter = 'A'; letter <= 'z'; ++letter) {
    auto it = expected.find(static_cast<char>(letter));
    EXPECT_EQ(trace.GetMask(letter), it != expected.end() ? it->second : 0u)
        << "category " << static_cast<char>(letter);
  }
}

TEST(TraceSpecTest, SwitchesCategoriesAndLevels) {
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  std::map<char, uint32_t> xToZ;
  for (int letter = 'X'; letter <= 'z'; ++letter) xToZ[static_cast<char>(letter)] = kAll;
  struct CaseT {
    const char* spec;
    bool result;
    std::map<char, uint32_t> masks;
  } const kCases[] = {
      {"A-D", true, {{'A', kAll}, {'B', kAll}, {'C', kAll}, {'D', kAll}}},
      {"A-D3-5", true, {{'A', kAll}, {'B', kAll}, {'C', kAll}, {'D', 0x38}}},
      {"X-", true, xToZ},
      {"A1-5,B", true, {{'A', 0x3E}, {'B', kAll}}},
      {"A3,7", true, {{'A', 0x88}}},
      {"A3-", true, {{'A', 0xFFFFFFF8u}}},
      {"A0-31", true, {{'A', kAll}}},
      {"A1-x", true, {{'A', 0xFFFFFFFEu}, {'x', kAll}}},
      {"PX,Z", true, {{'P', kAll}, {'X', kAll}, {'Z', kAll}}},
      {"A2-3,5,B0", true, {{'A', 0x2C}, {'B', 0x1}}},
      // A bit number above 31 wraps, however many digits it has.
      {"A33", true, {{'A', 0x2}}},
      {"A99999999999999999999999", true, {{'A', 0x80000000u}}},
      // A letter followed by anything else is passed over.
      {"A B", true, {{'B', kAll}}},
      {"", true, {}},
      {"A-3", false, {}},
      {"B,A-3", false, {{'B', kAll}}},
      {"A1-.", false, {}},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.spec);
    TraceC trace;
    EXPECT_EQ(trace.ParseSpec(c.spec, true), c.result);
    ExpectMasks(trace, c.masks);
    // Disabling clears what a parse leaves, so nothing stays on.
    EXPECT_EQ(trace.ParseSpec(c.spec, false), c.result);
    ExpectMasks(trace, {});
  }
  TraceC trace;
  EXPECT_TRUE(trace.ParseSpec(nullptr, true));
}

TEST(TraceSpecTest, IsOnTestsOneBitOfACategory) {
  TraceC trace;
  ASSERT_TRUE(trace.ParseSpec("P", true));
  EXPECT_TRUE(trace.IsOn('P', 0));
  EXPECT_TRUE(trace.IsOn('P', 31));
  ASSERT_TRUE(trace.ParseSpec("P1z", true));
  EXPECT_FALSE(trace.IsOn('P', 0));
  EXPECT_TRUE(trace.IsOn('P', 1));
  for (int letter : {int{'@'}, int{'{'}, 0, -1, 200}) EXPECT_FALSE(trace.IsOn(letter, 1)) << letter;
  for (int32_t level : {-1, 32, 1000}) EXPECT_FALSE(trace.IsOn('z', level)) << level;
  EXPECT_TRUE(trace.IsOn('z', 5));
}

// A process record made as the program makes it, with a preference object
// whose "Environment" section the test fills, and the trace's output
// captured: message boxes recorded, the console a file.
class DebugTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFactory_ = SetAppPreferencesFactory(&FakePreferencesC::Create);
    FakePreferencesC::environment.clear();
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
    ResetDebugTraceForTest();
    gShown.clear();
    SetDebugMessageBoxForTest(&RecordMessageBox);
    consolePath_ = folder_.Path() + "/console.out";
    consoleFd_ = open(consolePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(consoleFd_, 0);
    SetDebugConsoleForTest(consoleFd_);
  }
  void TearDown() override {
    ResetDebugTraceForTest();
    SetDebugConsoleForTest(-1);
    SetDebugMessageBoxForTest(nullptr);
    if (consoleFd_ >= 0) close(consoleFd_);
    ResetClockForTest();
    ResetProcessRecordsForTest();
    SetAppPreferencesFactory(previousFactory_);
  }

  // Makes the process record (and with it the trace object) after the
  // test has filled the settings.
  void StartProgram() {
    static const ProcessRecordC::InitialiserT kInitialisers[] = {&CreateAppTrace};
    char program[] = "wytrack";
    char* argv[] = {program, nullptr};
    int argc = 1;
    ASSERT_NE(InitialiseProcessRecord(&argc, argv, "Tracker", 450, kInitialisers, 1), nullptr);
    ASSERT_NE(GetAppTrace(), nullptr);
  }

  std::string TraceFile(const char* name = "trace.txt") {
    std::string path = folder_.Path() + "/" + name;
    FakePreferencesC::environment["WYTRACEFILE"] = path;
    return path;
  }

  TempMachineFolderC folder_;
  std::string consolePath_;
  int consoleFd_ = -1;

 private:
  AppPreferencesFactoryT previousFactory_ = nullptr;
};

TEST_F(DebugTraceTest, IndentationFollowsDepthAndMultiplier) {
  struct CaseT {
    const char* multiplier;  // null: no preference
    int32_t depth;
    int32_t columns;
  } const kCases[] = {
      {nullptr, 3, 6},
      {"4", 2, 8},
      {"-3", 5, 0},
      {"many", 5, 0},
      {"99999999999", 99999999, IndentedTraceC::kMaxIndentColumns},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.multiplier != nullptr ? c.multiplier : "(none)");
    ResetProcessRecordsForTest();
    FakePreferencesC::environment.clear();
    if (c.multiplier != nullptr)
      FakePreferencesC::environment["TraceDepthMultiplier"] = c.multiplier;
    StartProgram();
    IndentedTraceC* trace = GetAppTrace();
    trace->SetDepth(c.depth);
    EXPECT_EQ(trace->GetIndentColumns(), c.columns);
  }

  IndentedTraceC* trace = GetAppTrace();
  trace->SetDepth(1);
  trace->Outdent();
  trace->Outdent();
  EXPECT_EQ(trace->GetDepth(), 0);
  trace->SetDepth(-4);
  EXPECT_EQ(trace->GetDepth(), 0);
  trace->Indent();
  trace->Indent();
  // A new trace object for the record keeps the depth.
  ProcessRecordC* record = GetCurrentProcessRecord();
  EXPECT_TRUE(CreateAppTrace(record));
  EXPECT_NE(GetAppTrace(), nullptr);
  EXPECT_EQ(GetAppTrace()->GetDepth(), 2);
}

TEST_F(DebugTraceTest, WritesAHeaderAndIndentedLinesToAPrivateFile) {
  std::string path = TraceFile();
  FakePreferencesC::environment["WYTRACE"] = "on";
  StartProgram();
  GetAppTrace()->SetDepth(3);
  TracePrintf("value %d of %s\n", 42, "all");
  TracePrintf("a\tb\n");
  TracePrintf("first half, ");
  TracePrintf("second half\n\n");
  TracePrintf("");
  TracePrintf(nullptr);

  EXPECT_EQ(BodyLines(path), (std::vector<std::string>{"      value 42 of all", "      a        b",
                                                       "      first half, second half", ""}));
  std::vector<std::string> lines = Lines(ReadWhole(path));
  ASSERT_GE(lines.size(), 12u);
  // The run made the file: its first line marks it as a trace of the agent.
  EXPECT_EQ(lines[0], "-- trace file of the inventory agent, added to by each run --");
  EXPECT_NE(lines[1].find(" for "), std::string::npos);
  EXPECT_EQ(lines[4].rfind("      Trace generated on <unknown> on ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("      Application: ", 0), 0u) << lines[5];
  EXPECT_NE(lines[5].find("wytrack"), std::string::npos) << lines[5];
  const std::vector<std::string> environment(lines.begin() + 8, lines.begin() + 13);
  EXPECT_EQ(environment,
            (std::vector<std::string>{"      Environment:", "              WYTRACE=on",
                                      "      Preferences:", "              (none)", ""}));
  EXPECT_EQ(ModeOf(path), 0600u);
  // The next run adds its lines to the trace an earlier run made: nothing
  // is emptied.
  const std::string first = ReadWhole(path);
  ResetDebugTraceForTest();
  TraceFile();
  TracePrintf("the next run\n");
  const std::string both = ReadWhole(path);
  EXPECT_EQ(both.rfind(first, 0), 0u) << both;
  EXPECT_NE(both.find("the next run", first.size()), std::string::npos) << both;
  EXPECT_TRUE(gShown.empty());
}

// A file at the trace's name that no run of the agent made is left byte
// for byte as it is, whoever's it is and whatever it is (a plain file of
// the run's own, one with a second name, one others may write, a FIFO
// nothing reads, a device): never emptied, never written, never waited
// on; the trace says once which file and why, and its lines are dropped.
TEST_F(DebugTraceTest, AFileNoRunMadeIsLeftAsItIs) {
  const std::string own = folder_.Path() + "/own";
  const std::string linked = folder_.Path() + "/linked";
  const std::string open = folder_.Path() + "/open";
  const std::string fifo = folder_.Path() + "/fifo";
  for (const std::string& path : {own, linked, open}) {
    std::ofstream(path) << "precious\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  }
  ASSERT_EQ(link(linked.c_str(), (linked + "-2").c_str()), 0);
  ASSERT_EQ(chmod(open.c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct CaseT {
    const char* name;
    std::string path;
    std::string why;
  } cases[] = {
      {"a plain file of its own", own,
       "it is there already and no run of the agent made it: it is left as it is"},
      {"a file with a second name", linked,
       "it is there already and is not this account's own file alone"},
      {"a file others may write", open,
       "it is there already and is not this account's own file alone"},
      {"a FIFO", fifo, "it is there already and is no plain file"},
      {"a device", "/dev/null", "it is there already and is no plain file"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDebugTraceForTest();
    ResetProcessRecordsForTest();
    gShown.clear();
    FakePreferencesC::environment["WYTRACEFILE"] = c.path;
    FakePreferencesC::environment["WYTRACE"] = "on";
    StartProgram();
    TracePrintf("first\n");
    TracePrintf("second\n");
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].text.rfind("Failed to open trace file '" + c.path + "': " + c.why, 0), 0u)
        << gShown[0].text;
    if (c.path != fifo && c.path != "/dev/null") {
      EXPECT_EQ(ReadWhole(c.path), "precious\n");
    }
  }
}

// The upload library keeps a trace of its own and opens the same file
// after the program has: the file it finds open in the process is kept,
// and the lines of both end up whole, in the order they were written.
TEST_F(DebugTraceTest, AFileAnotherTraceOfTheProcessHoldsIsAppendedTo) {
  std::string path = TraceFile();
  const int other = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  const std::string before = "the other trace's first line\n";
  const std::string between = "the other trace's second line\n";
  ASSERT_EQ(write(other, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  FakePreferencesC::environment["WYTRACE"] = "on";
  StartProgram();
  TracePrintf("ours, first\n");
  ASSERT_EQ(write(other, between.data(), between.size()), static_cast<ssize_t>(between.size()));
  TracePrintf("ours, second\n");
  close(other);

  std::string text = ReadWhole(path);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.rfind(before, 0), 0u) << text;
  const size_t first = text.find("ours, first\n");
  const size_t middle = text.find(between);
  const size_t second = text.find("ours, second\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(middle, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, middle);
  EXPECT_LT(middle, second);
  EXPECT_TRUE(gShown.empty());
}

TEST_F(DebugTraceTest, TimePrefixCountsFromTheOpeningOfTheFile) {
  struct CaseT {
    int64_t seconds;
    int32_t nanoseconds;
    const char* prefix;
  } const kCases[] = {
      {2, 500000000, "(2.500): "},
      {0, 999999, "(0.000): "},
      {61, 7000000, "(61.007): "},
      // A clock set back is no time elapsed.
      {-30, 0, "(0.000): "},
  };
  const int64_t kOpened = 1700000000;
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.prefix);
    ResetDebugTraceForTest();
    ResetProcessRecordsForTest();
    // Each case a fresh file (a file a run made is added to).
    std::string path = TraceFile(("trace-" + std::to_string(c.seconds) + ".txt").c_str());
    FakePreferencesC::environment["WYTRACETIME"] = "1";
    StartProgram();
    GetAppTrace()->SetDepth(1);
    SetClockForTest(kOpened, 250000000);
    TracePrintf("opened\n");
    SetClockForTest(kOpened + c.seconds, 250000000 + c.nanoseconds);
    TracePrintf("later\n");
    std::vector<std::string> body = BodyLines(path);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0], "(0.000):   opened");
    EXPECT_EQ(body[1], std::string(c.prefix) + "  later");
  }
}

TEST_F(DebugTraceTest, ConsoleSettingsSendLinesAndMessagesToTheConsole) {
  std::string path = TraceFile();
  FakePreferencesC::environment["WYTRACETOCONSOLE"] = "50";
  FakePreferencesC::environment["WYOUTPUTTOCONSOLE"] = "50";
  StartProgram();
  TracePrintf("to the %s\n", "console");
  OutputMessage("Done\t%d\n", 7);
  EXPECT_EQ(ReadWhole(consolePath_), "to the console\nDone\t7\n");
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "no trace file while tracing to the console";
  EXPECT_TRUE(gShown.empty());
}

TEST_F(DebugTraceTest, MessagesWithoutTheConsoleGoToAMessageBox) {
  // An empty value counts as unset.
  FakePreferencesC::environment["WYOUTPUTTOCONSOLE"] = "";
  StartProgram();
  OutputMessage("Done\n");
  OutputMessage("tab\there, %s", "100%");
  OutputMessage("");
  ASSERT_EQ(gShown.size(), 2u);
  EXPECT_EQ(gShown[0].text, "Done");
  EXPECT_EQ(gShown[0].caption, "OUTPUT");
  EXPECT_EQ(gShown[0].style, 0x2010u);
  EXPECT_EQ(gShown[1].text, "tab\there, 100%");
  EXPECT_EQ(ReadWhole(consolePath_), "");
}

TEST_F(DebugTraceTest, AFileThatCannotBeOpenedIsReportedOnce) {
  TempMachineFolderC other;
  std::string victim = other.Path() + "/victim";
  other.Write("victim", "precious\n");
  struct CaseT {
    const char* title;
    bool shared;  // the folder is world-writable, like /tmp
    bool link;    // the trace file name is a symbolic link to the victim
  } const kCases[] = {
      {"missing folder", false, false},
      {"link in a private folder", false, true},
      {"link in a shared folder", true, true},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.title);
    ResetDebugTraceForTest();
    ResetProcessRecordsForTest();
    gShown.clear();
    std::string dir = folder_.Path() + "/" + (c.shared ? "shared" : "private");
    mkdir(dir.c_str(), 0700);
    if (c.shared) {
      ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    }
    std::string target = c.link ? dir + "/trace.txt" : dir + "/missing/trace.txt";
    if (c.link) {
      ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    }
    FakePreferencesC::environment["WYTRACEFILE"] = target;
    StartProgram();
    TracePrintf("first\n");
    TracePrintf("second\n");
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].text.rfind("Failed to open trace file '" + target + "': ", 0), 0u)
        << gShown[0].text;
    EXPECT_EQ(ReadWhole(victim), "precious\n");
  }
}

// A run as root makes its trace file only in a folder no other account
// can make entries in: a folder every account writes in, sticky or not
// (as /tmp is), is refused whether or not a file of root's is at the name
// already, with why; root's own closed folder takes it.
TEST_F(DebugTraceTest, ARootRunMakesNoTraceFileInAFolderOthersWriteIn) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root is held to root's folders";
  const struct CaseT {
    const char* name;
    mode_t mode;
    bool there;  // a trace of root's is at the name already
    bool written;
  } cases[] = {
      {"a new name in a sticky folder every account writes in", 01777, false, false},
      {"root's trace in a sticky folder", 01777, true, false},
      {"a new name in root's closed folder", 0755, false, true},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDebugTraceForTest();
    ResetProcessRecordsForTest();
    gShown.clear();
    const std::string dir = folder_.Path() + "/folder-" + std::to_string(++row);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    const std::string target = dir + "/trace.txt";
    if (c.there) {
      // As a run made it, in a folder only root could write in then.
      ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
      FakePreferencesC::environment["WYTRACEFILE"] = target;
      StartProgram();
      TracePrintf("earlier\n");
      ResetDebugTraceForTest();
      ResetProcessRecordsForTest();
      ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    }
    const std::string before = ReadWhole(target);
    FakePreferencesC::environment["WYTRACEFILE"] = target;
    StartProgram();
    TracePrintf("line of this run\n");
    if (c.written) {
      EXPECT_NE(ReadWhole(target).find("line of this run"), std::string::npos);
      EXPECT_TRUE(gShown.empty());
      continue;
    }
    EXPECT_EQ(ReadWhole(target), before);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].text.rfind("Failed to open trace file '" + target + "': '" + dir +
                                       "' can be written by other accounts (mode 1777)",
                                   0),
              0u)
        << gShown[0].text;
  }
}

TEST_F(DebugTraceTest, TheFileNameIsReadOnce) {
  StartProgram();
  EXPECT_STREQ(GetTraceFileName(), "wytrace.txt");
  FakePreferencesC::environment["WYTRACEFILE"] = "C:\\later.txt";
  EXPECT_STREQ(GetTraceFileName(), "wytrace.txt");
  ResetDebugTraceForTest();
  EXPECT_STREQ(GetTraceFileName(), "C:\\later.txt");
}

// Without WYTRACEFILE the trace goes where the log goes (the folder the
// log file names), never into whatever folder is current when a line
// comes (the upload queue's, while an upload runs); before the log is
// open, a name not used yet follows it there.
TEST_F(DebugTraceTest, TheTraceGoesBesideTheLog) {
  StartProgram();
  EXPECT_STREQ(GetTraceFileName(), "wytrace.txt");
  SetTraceFolder("/var/tmp/wy-logs");
  EXPECT_STREQ(GetTraceFileName(), "/var/tmp/wy-logs/wytrace.txt");
  ResetDebugTraceForTest();
  FakePreferencesC::environment["WYTRACEFILE"] = "C:\\named.txt";
  SetTraceFolder("/var/tmp/wy-logs");
  EXPECT_STREQ(GetTraceFileName(), "C:\\named.txt");
  ResetDebugTraceForTest();
}

}  // namespace
