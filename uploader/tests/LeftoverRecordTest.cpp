// The record of what uploads left at their locations, as the next run
// meets it: a killed writer's temporary of the record does not stay, and
// an entry of a killed run is handed back for removal even where its
// process id now belongs to another live process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/machine/Machine.h"
#include "os/process/ProcessTable.h"
#include "uploader/net/LeftoverRecord.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;
using upltest::UplMachineC;
using upltest::WriteFile;

constexpr char kKey[] = "ftp://127.0.0.1:2121";

// A process of the account that lives until the test ends it.
class SleeperC {
 public:
  SleeperC() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~SleeperC() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  SleeperC(const SleeperC&) = delete;
  SleeperC& operator=(const SleeperC&) = delete;
  int Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string MarkOf(int pid) {
  return ProcessStartMark(*CreateLiveMachine(), static_cast<uint32_t>(pid));
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// A run killed between writing the record's temporary and renaming it
// left the temporary; the next run that touches the record removes it,
// and leaves the record, its lock and other files of the folder alone.
TEST(LeftoverRecord, AKilledWritersTemporaryOfTheRecordGoes) {
  const UplMachineC machine;
  const std::string record = LeftoverRecordPath();
  ASSERT_FALSE(record.empty());
  const std::string folder = FolderOf(record);
  WriteFile(record + ".Ab12Cd", "half a record");
  WriteFile(record + ".x9Y8z7", "");
  WriteFile(folder + "/upload-leftovers.keep", "another file");
  WriteFile(folder + "/tracker.log", "the log");

  RecordLeftover({kKey, "/in/.a.wyi.gz.Q1w2E3.part", false});
  for (const char* name : {"upload-leftovers.Ab12Cd", "upload-leftovers.x9Y8z7"})
    EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
  for (const char* name : {"upload-leftovers", "upload-leftovers.keep", "tracker.log"})
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;

  // The reader meets them too (a run that only looks at the record).
  WriteFile(record + ".Zz00Zz", "half a record");
  EXPECT_TRUE(LeftoversOf(kKey).empty());
  EXPECT_FALSE(fs::exists(record + ".Zz00Zz"));
}

// Which entries a run hands back for removal: those no live process made.
TEST(LeftoverRecord, AnEntryIsAKilledRunsWhenItsMakerIsGoneOrStartedLater) {
  const UplMachineC machine;
  const std::string record = LeftoverRecordPath();
  ASSERT_FALSE(record.empty());
  const SleeperC other;
  const std::string otherMark = MarkOf(other.Pid());
  ASSERT_FALSE(otherMark.empty());
  const std::string ownMark = MarkOf(getpid());
  // A process id no process has now.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

  struct RowT {
    const char* name;
    int pid;
    std::string started;
    bool handedBack;
  };
  const std::string boot = otherMark.substr(0, otherMark.find('/'));
  const RowT rows[] = {
      {"a live maker", other.Pid(), otherMark, false},
      {"a live maker in a record without marks", other.Pid(), "", false},
      {"this process", getpid(), ownMark, false},
      {"a maker that is gone", gone, "", true},
      {"a maker that is gone, with its mark", gone, otherMark, true},
      {"another process that took the id later", other.Pid(), boot + "/1", true},
      {"a process of an earlier boot with this id", other.Pid(),
       "00000000-0000-0000-0000-000000000000/" + otherMark.substr(boot.size() + 1), true},
      {"an earlier run that had this process's id", getpid(), boot + "/1", true},
  };
  std::string text;
  for (const RowT& row : rows) {
    text += std::string(kKey) + "\tf\t" + std::to_string(row.pid) +
            (row.started.empty() ? "" : "@" + row.started) + "\t/in/" + row.name + "\n";
  }
  WriteFile(record, text);
  std::vector<std::string> handedBack;
  for (const LeftoverT& entry : LeftoversOf(kKey)) handedBack.push_back(entry.path);
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const bool found = std::find(handedBack.begin(), handedBack.end(),
                                 std::string("/in/") + row.name) != handedBack.end();
    EXPECT_EQ(found, row.handedBack);
  }
}

// An entry a run writes carries its maker's start mark, and lines of
// either form read back as they were written.
TEST(LeftoverRecord, LinesCarryTheMakersStartMark) {
  const UplMachineC machine;
  RecordLeftover({kKey, "/in/.b.wyi.gz.A1b2C3.part", false});
  const std::vector<LeftoverT> entries = [] {
    std::vector<LeftoverT> all;
    std::string text = upltest::ReadFile(LeftoverRecordPath());
    LeftoverT entry;
    if (ParseLeftoverLine(text.substr(0, text.find('\n')), &entry)) all.push_back(entry);
    return all;
  }();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].pid, getpid());
  EXPECT_EQ(entries[0].started, MarkOf(getpid()));

  struct RowT {
    std::string line;
    bool parses;
    int pid;
    std::string started;
  };
  const RowT rows[] = {
      {"k\tf\t12\t/p", true, 12, ""},
      {"k\tf\t12@0f1e-2d/345\t/p", true, 12, "0f1e-2d/345"},
      {"k\tf\t12@\t/p", false, 0, ""},
      {"k\tf\t@1/2\t/p", false, 0, ""},
      {"k\tf\t12@1/2 3\t/p", false, 0, ""},
      {"k\tf\t12@" + std::string(65, '1') + "\t/p", false, 0, ""},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.line);
    LeftoverT entry;
    ASSERT_EQ(ParseLeftoverLine(row.line, &entry), row.parses);
    if (!row.parses) continue;
    EXPECT_EQ(entry.pid, row.pid);
    EXPECT_EQ(entry.started, row.started);
    EXPECT_EQ(LeftoverLine(entry), row.line);
  }
}

}  // namespace
