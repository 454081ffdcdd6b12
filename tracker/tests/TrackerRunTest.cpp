// Whole runs of the tracker with trackers that add fixed entities: the
// inventory file, its compressed upload copy, the delta and the skip check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "common/time/Clock.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "tracker/TrkMSWTrackerC.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/stage/GzipFile.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

// The value the registry double records: what changes between two runs.
const char* g_registryValue = "1";
// Keys the registry double adds beside it, to make a large inventory, and
// a number their values change with (so a delta holds them all).
int g_extraKeys = 0;
uint32_t g_extraRound = 0;
// Whether the file scan step runs the real file scan.
bool g_scanFiles = false;

// What the progress showed while the upload ran.
struct UploadSeenT {
  bool ran = false;
  std::string text;
  int64_t maximum = -1;
  std::vector<int64_t> positions;
  // The main step current when the upload began, whether it was marked
  // done then (ticked or crossed), the main steps before it that were not
  // ticked, and whether it was ticked once the upload completed it.
  std::string step;
  bool markedAtStart = true;
  std::string notTicked;
  bool tickedAtEnd = false;
};
UploadSeenT g_uploadSeen;

// Adds one fixed entity per tracker the phases run.
class FixedTrackerC : public TrkMSWTrackerC {
 public:
  FixedTrackerC() : TrkMSWTrackerC(nullptr) {}

 protected:
  ~FixedTrackerC() override = default;
  // The upload steps the progress as the bridge does, once after each of
  // its two calls, and completes its step.
  int32_t Upload(BSTR /*path*/, KVXWYContextI* /*context*/) override {
    TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
    ngi_ProgressInteractionI* progress = gui != nullptr ? gui->GetProgress() : nullptr;
    if (progress == nullptr) return -1;
    g_uploadSeen.ran = true;
    g_uploadSeen.text = progress->GetDetailText()->GetText();
    g_uploadSeen.maximum = progress->GetMaximum();
    const int32_t current = progress->GetCurrentItemIndex(0);
    g_uploadSeen.step = progress->GetItemText(0, current)->GetText();
    g_uploadSeen.markedAtStart = progress->GetCurrentItemMark(0);
    for (int32_t i = 0; i < current; ++i) {
      if (!progress->GetItemState(0, i)) {
        g_uploadSeen.notTicked += std::string(progress->GetItemText(0, i)->GetText()) + ";";
      }
    }
    for (int call = 0; call < 2; ++call) {
      gui->StepProgress();
      g_uploadSeen.positions.push_back(progress->GetPosition());
    }
    gui->CompleteStep(true);
    g_uploadSeen.tickedAtEnd = progress->GetCurrentItemIndex(0) == current &&
                               progress->GetCurrentItemMark(0) &&
                               progress->GetItemState(0, current);
    return 0;
  }
  int32_t RunTracker(TrkTrackerKindE kind, KVXWYTInventoryI* inventory) override {
    // The steps without a tracker of their own answer as the agent does.
    if (kind == TrkTrackerKindE::kOwnPackages || kind == TrkTrackerKindE::kSecurityPatches ||
        (kind == TrkTrackerKindE::kFileScan && g_scanFiles)) {
      return TrkMSWTrackerC::RunTracker(kind, inventory);
    }
    RefPtrM<KVXWYTInventoryEntityI> root;
    if (inventory->GetRootEntity(root.Out()) < 0) return -1;
    if (kind == TrkTrackerKindE::kHardware) {
      AddTo(root.Get(), "Hardware", {{"Class", "Processor"}, {"Name", "CPU <0> & \"x\""}});
    } else if (kind == TrkTrackerKindE::kRegistry) {
      AddTo(root.Get(), "Key", {{"Path", "HKLM64\\SOFTWARE\\Foo"}, {"Bar", g_registryValue}});
      for (int i = 0; i < g_extraKeys; ++i) {
        const std::string path = "HKLM64\\SOFTWARE\\Foo\\" + std::to_string(i);
        const std::string value =
            std::to_string((static_cast<uint32_t>(i) + g_extraRound) * 2654435761u);
        AddTo(root.Get(), "Key", {{"Path", path.c_str()}, {"Bar", value.c_str()}});
      }
    }
    return kind == TrkTrackerKindE::kWmi ? 1 : 0;
  }
};

std::string Gunzip(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return "<no file>";
  std::string out;
  char buffer[4096];
  int read = 0;
  while ((read = gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, read);
  gzclose(in);
  return out;
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

struct RunResultT {
  int32_t status = 0;
  int32_t exitCode = -1;
};

// One run in a fresh environment with the options of the case.
class RunFixtureC {
 public:
  RunFixtureC() : tree_("wy-run") {
    options_ = {{"UserInteractionLevel", "QUIET"},
                {"InventoryType", "Machine"},
                {"Hardware", "True"},
                {"IncludeRegistryKey", "HKLM\\SOFTWARE\\Foo"},
                {"IncludeMachineInventory", "True"},
                {"InventoryDirectory", tree_.Path("inv")},
                {"InventoryFile", "M1.wyi"},
                {"InventoryExtension", "wyi"},
                {"Compress", "True"},
                {"CompressedExtension", "gz"},
                {"UploadFile", "up.wyi"},
                {"UploadDirectory", tree_.Path("upload")},
                {"TempDirectory", tree_.Path("tmp")},
                {"MachineId", "M1"},
                {"Version", "9.0"},
                {"DateTime", "20240101T120000"},
                {"Upload", "False"}};
    tree_.MakeDirectory("tmp");
  }
  void Set(const std::string& name, const std::string& value) {
    options_.emplace_back(name, value);
  }
  RunResultT Run() {
    env_EnvironmentC environment;
    for (const auto& [name, value] : options_) envtest::Put(&environment, name, value);
    envtest::ScopedContextC context(&environment);
    RunResultT result;
    RefPtrM<FixedTrackerC> tracker;
    tracker.Attach(new FixedTrackerC());
    result.status = tracker->Run(nullptr, &result.exitCode);
    return result;
  }
  const TempTreeC& Tree() const { return tree_; }
  std::string InventoryFile() const { return tree_.Path("inv/M1.wyi"); }
  std::string UploadFile() const { return tree_.Path("upload/up.wyi.gz"); }

 private:
  TempTreeC tree_;
  std::vector<std::pair<std::string, std::string>> options_;
};

bool XmllintAccepts(const std::string& path) {
  const std::string command = "xmllint --noout --nonet '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(TrackerRunTest, WritesTheInventoryFileAndItsCompressedUploadCopy) {
  RunFixtureC run;
  const RunResultT result = run.Run();
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.exitCode, 0);
  const std::string written = run.Tree().ReadFile("inv/M1.wyi");
  EXPECT_EQ(written.rfind("<?xml", 0), 0u);
  EXPECT_NE(written.find("\r\n"), std::string::npos);
  EXPECT_NE(written.find("DateTime=\"20240101T120000\""), std::string::npos);
  EXPECT_NE(written.find("MachineName=\"M1\""), std::string::npos);
  EXPECT_NE(written.find("FileScan=\"False\""), std::string::npos);
  EXPECT_NE(written.find("CPU &lt;0&gt; &amp; &quot;x&quot;"), std::string::npos);
  EXPECT_NE(written.find("HKLM64\\SOFTWARE\\Foo"), std::string::npos);
  EXPECT_TRUE(XmllintAccepts(run.InventoryFile()));
  EXPECT_EQ(Gunzip(run.UploadFile()), written);
  EXPECT_EQ(Mode(run.InventoryFile()), 0600u);
  EXPECT_EQ(Mode(run.UploadFile()), 0600u);
  EXPECT_EQ(Mode(run.Tree().Path("upload")), 0700u);
  EXPECT_EQ(Mode(run.Tree().Path("inv")), 0700u);
  // Nothing of the stage is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("upload"))) {
    EXPECT_EQ(entry.path().filename(), "up.wyi.gz");
  }
}

// A run holds the inventory it replaces open no longer than itself: once
// the tracker is gone no descriptor of the process names the old file, so
// its room goes back to the disk.
TEST(TrackerRunTest, ARunLetsGoOfTheInventoryItReplaced) {
  RunFixtureC run;
  ASSERT_EQ(run.Run().status, 0);
  struct stat replaced {};
  ASSERT_EQ(stat(run.InventoryFile().c_str(), &replaced), 0);
  g_registryValue = "2";
  const RunResultT again = run.Run();
  g_registryValue = "1";
  ASSERT_EQ(again.status, 0);
  struct stat written {};
  ASSERT_EQ(stat(run.InventoryFile().c_str(), &written), 0);
  EXPECT_NE(written.st_ino, replaced.st_ino);
  EXPECT_NE(run.Tree().ReadFile("inv/M1.wyi").find("Bar=\"2\""), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat open {};
    if (stat(entry.path().c_str(), &open) != 0) continue;
    EXPECT_FALSE(open.st_dev == replaced.st_dev && open.st_ino == replaced.st_ino)
        << "still open: " << entry.path();
  }
}

// The header's MachineGuid is the agent's "MachineGUID" in the machine's
// Common key as the program reads it: in its own view, the 32-bit one
// (below WOW6432Node) on a 64-bit machine. Missing, empty, too long for a
// GUID or not a string, it is left out and the run goes on.
TEST(TrackerRunTest, MachineGuidComesFromTheProgramsViewOfTheCommonKey) {
  const std::string guid = "{0F3C2A4B-1234-4ABC-9DEF-0123456789AB}";
  const std::string wow = "SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common";
  const std::string native = "SOFTWARE\\Tessvale Corp\\Tessvale\\Common";
  struct CaseT {
    const char* what;
    const char* architecture;
    std::string key;
    std::string value;  // as the hive file writes it
    bool recorded;
  };
  const CaseT cases[] = {
      {"64-bit machine, 32-bit view", "x86_64", wow, "\"" + guid + "\"", true},
      {"64-bit machine, native key only", "x86_64", native, "\"" + guid + "\"", false},
      {"32-bit machine", "x86", native, "\"" + guid + "\"", true},
      {"no value", "x86_64", wow, "", false},
      {"too long", "x86_64", wow, "\"" + guid + "0\"", false},
      {"empty", "x86_64", wow, "\"\"", false},
      {"not a string", "x86_64", wow, "dword:00000001", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    TempMachineFolderC machine;
    machine.Write("machine.ini", std::string("[machine]\narchitecture=") + c.architecture + "\n");
    machine.Write("registry/HKLM.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + c.key +
                      "]\r\n\"Other\"=\"x\"\r\n" +
                      (c.value.empty() ? "" : "\"MachineGUID\"=" + c.value + "\r\n"));
    ScopedPlatformC platform(machine.Path());
    RunFixtureC run;
    ASSERT_EQ(run.Run().status, 0);
    const std::string written = run.Tree().ReadFile("inv/M1.wyi");
    EXPECT_EQ(written.find("MachineGuid=\"" + guid + "\"") != std::string::npos, c.recorded)
        << written.substr(0, 600);
    if (!c.recorded) {
      EXPECT_EQ(written.find("MachineGuid"), std::string::npos);
    }
  }
}

// A previous inventory whose place holds no regular file: a FIFO (whose
// writer hands the previous run's file to any reader that waits) or a link
// to /dev/zero. Nothing is read from it, and the run goes on as with a
// base that cannot be read. Or a damaged one, with an element whose start
// tag is longer than any inventory writes: reading it stops there.
enum class BaseE { kWritten, kFifo, kLinkToZero, kLongStartTag };

TEST(TrackerRunTest, ADeltaIsHandedOnAndTheBaseIsKept) {
  struct CaseT {
    const char* name;
    const char* previous;  // null: the previous run's real file
    bool incremental;
    bool deltaHandedOn;
    BaseE base;
  };
  const CaseT cases[] = {
      {"delta", nullptr, false, true, BaseE::kWritten},
      {"incremental", nullptr, true, true, BaseE::kWritten},
      // A base that cannot be read: the full document goes out and becomes
      // the new base, whole, and the log names the base and says why.
      {"corrupt", "<Inventory", false, false, BaseE::kWritten},
      {"corrupt incremental", "<Inventory", true, false, BaseE::kWritten},
      {"a FIFO", nullptr, false, false, BaseE::kFifo},
      {"a FIFO, incremental", nullptr, true, false, BaseE::kFifo},
      {"a link to /dev/zero", nullptr, false, false, BaseE::kLinkToZero},
      {"a start tag past the bound", nullptr, false, false, BaseE::kLongStartTag},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    if (c.previous != nullptr) {
      run.Tree().MakeDirectory("inv");
      run.Tree().WriteFile("inv/M1.wyi", c.previous);
    } else {
      ASSERT_EQ(run.Run().status, 0);
    }
    const std::string base = run.Tree().ReadFile("inv/M1.wyi");
    std::atomic<bool> done{false};
    std::thread feeder;
    if (c.base == BaseE::kLongStartTag) {
      // The previous run's file with one more entity past the bound.
      std::string damaged = base;
      const std::string value(static_cast<size_t>(kTrkPreviousStartTagBytes), 'v');
      damaged.insert(damaged.rfind("</Inventory>"), "<Key Path=\"" + value + "\"/>");
      run.Tree().WriteFile("inv/M1.wyi", damaged);
    } else if (c.base != BaseE::kWritten) {
      std::filesystem::remove(run.InventoryFile());
      if (c.base == BaseE::kFifo) {
        ASSERT_EQ(mkfifo(run.InventoryFile().c_str(), 0600), 0);
      } else {
        ASSERT_EQ(symlink("/dev/zero", run.InventoryFile().c_str()), 0);
      }
      // The FIFO's writer, wherever the run has moved it.
      feeder = std::thread([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!done) {
          for (const std::string folder : {"inv", "tmp"}) {
            std::error_code error;
            for (const auto& entry :
                 std::filesystem::directory_iterator(run.Tree().Path(folder), error)) {
              if (entry.symlink_status(error).type() != std::filesystem::file_type::fifo) {
                continue;
              }
              const int fd = open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0) continue;
              // The run may have put its new file in the FIFO's place since:
              // only a FIFO is written to.
              struct stat opened {};
              if (fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode)) {
                (void)!write(fd, base.data(), base.size());
              }
              close(fd);
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    CapturedLogC log;
    g_registryValue = "2";
    run.Set("Difference", "True");
    run.Set("IncrementalDiff", c.incremental ? "True" : "False");
    const RunResultT result = run.Run();
    g_registryValue = "1";
    done = true;
    if (feeder.joinable()) feeder.join();
    ASSERT_EQ(result.status, 0);
    const std::string sent = Gunzip(run.UploadFile());
    std::error_code error;
    const std::string now = std::filesystem::is_regular_file(
                                std::filesystem::symlink_status(run.InventoryFile(), error))
                                ? run.Tree().ReadFile("inv/M1.wyi")
                                : "<not a regular file>";
    EXPECT_EQ(sent.find("Type=\"Difference\"") != std::string::npos, c.deltaHandedOn);
    EXPECT_NE(sent.find("Bar=\"2\""), std::string::npos);
    if (c.deltaHandedOn && !c.incremental) {
      EXPECT_EQ(now, base);  // the base of later deltas stays
    } else {
      EXPECT_NE(now.find("Bar=\"2\""), std::string::npos);  // the new full inventory
      EXPECT_TRUE(XmllintAccepts(run.InventoryFile()));
    }
    if (!c.deltaHandedOn) {
      EXPECT_EQ(sent, now);
      EXPECT_TRUE(log.Contains(kTrkMsgDeltaBaseUnread, "M1.wyi")) << log.All();
      EXPECT_TRUE(log.Contains(kMsgTrkDeltaReverted, "")) << log.All();
    } else {
      EXPECT_FALSE(log.Contains(kTrkMsgDeltaBaseUnread, "")) << log.All();
    }
    // No temporary full copy, raw copy or delta stays.
    EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("tmp")));
    for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("inv"))) {
      EXPECT_EQ(entry.path().filename(), "M1.wyi");
    }
  }
}

// The text between the opening of element name and its end ("" when none).
std::string ElementText(const std::string& document, const std::string& name) {
  const size_t start = document.find("<" + name);
  const size_t end = document.find("</" + name + ">");
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return document.substr(start, end - start);
}

// Two files whose names differ only in a byte that is not UTF-8: the
// inventory records both, and the delta after one of them changed names
// that one by a path that tells it from the other.
TEST(TrackerRunTest, ADeltaTellsApartNamesThatDifferInAByteThatIsNotUtf8) {
  RunFixtureC run;
  run.Tree().WriteFile("files/caf\xe9.txt", "one");
  run.Tree().WriteFile("files/caf\xe8.txt", "two");
  run.Set("IncludeDirectory", run.Tree().Path("files"));
  run.Set("EmbedFileContentDirectory", run.Tree().Path("files"));
  run.Set("IncludeFile", "*.txt");
  run.Set("GenerateMD5", "True");
  std::string folder = "C:" + run.Tree().Path("files") + "\\caf\xef\xbf\xbd";
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  const std::string e9 = "Path=\"" + folder + "E9.txt\"";
  const std::string e8 = "Path=\"" + folder + "E8.txt\"";
  g_scanFiles = true;
  const RunResultT first = run.Run();
  const std::string base = run.Tree().ReadFile("inv/M1.wyi");
  run.Tree().WriteFile("files/caf\xe8.txt", "three");
  run.Set("Difference", "True");
  const RunResultT second = run.Run();
  g_scanFiles = false;
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);

  EXPECT_NE(base.find(e9), std::string::npos) << base;
  EXPECT_NE(base.find(e8), std::string::npos) << base;
  EXPECT_TRUE(XmllintAccepts(run.InventoryFile()));
  const std::string sent = Gunzip(run.UploadFile());
  ASSERT_NE(sent.find("Type=\"Difference\""), std::string::npos) << sent;
  const std::string removed = ElementText(sent, "Remove");
  const std::string added = ElementText(sent, "Add");
  EXPECT_NE(removed.find("b8a9f715dbb64fd5c56e7783c6820a61"), std::string::npos) << sent;  // two
  EXPECT_NE(removed.find(e8), std::string::npos) << sent;
  EXPECT_NE(added.find("35d6d33467aae9a2e3dccb4b6b027878"), std::string::npos) << sent;  // three
  EXPECT_NE(added.find(e8), std::string::npos) << sent;
  EXPECT_EQ(sent.find(e9), std::string::npos) << sent;
}

TEST(TrackerRunTest, AFailedIncrementalRunKeepsThePreviousBase) {
  RunFixtureC run;
  ASSERT_EQ(run.Run().status, 0);
  const std::string base = run.Tree().ReadFile("inv/M1.wyi");
  g_registryValue = "2";
  run.Set("Difference", "True");
  run.Set("IncrementalDiff", "True");
  // An upload folder that cannot be made: the stage fails before the
  // upload file exists, so the server never gets this run's changes.
  run.Tree().WriteFile("blocked", "");
  run.Set("UploadDirectory", run.Tree().Path("blocked/upload"));
  const RunResultT result = run.Run();
  g_registryValue = "1";
  EXPECT_LT(result.status, 0);
  EXPECT_EQ(result.exitCode, result.status);
  EXPECT_EQ(run.Tree().ReadFile("inv/M1.wyi"), base);
  EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("tmp")));
}

TEST(TrackerRunTest, ASkippedRunWritesNothing) {
  RunFixtureC run;
  run.Set("SkipInventory", "True");
  const RunResultT result = run.Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(run.InventoryFile()));
  EXPECT_FALSE(std::filesystem::exists(run.Tree().Path("upload")));
}

// The upload is a phase of the progress like the others: its text shown
// and a range of two steps, one per call to the upload library, which the
// bar fills.
TEST(TrackerRunTest, TheUploadShowsItsTextAndFillsARangeOfTwoSteps) {
  RunFixtureC run;
  run.Set("UserInteractionLevel", "STATUS");
  run.Set("Upload", "True");
  g_uploadSeen = UploadSeenT{};
  const RunResultT result = run.Run();
  EXPECT_EQ(result.status, 0);
  ASSERT_TRUE(g_uploadSeen.ran);
  EXPECT_EQ(g_uploadSeen.text, "Uploading inventory");
  EXPECT_EQ(g_uploadSeen.maximum, 2);
  EXPECT_EQ(g_uploadSeen.positions, (std::vector<int64_t>{1, 2}));
}

// However many steps the phases of tracking complete (the registry's two,
// the WMI tracker's and the hardware tracker's, the native packages' that
// have no line of their own, none for a line whose phase did not run),
// the task list shows "Upload inventory" as the step under way while the
// upload runs, unmarked and after the steps before it, all ticked; the
// upload's own end ticks it.
TEST(TrackerRunTest, TheUploadIsTickedOnlyOnceItHasSucceeded) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
  } cases[] = {
      {"the native packages complete a step without a line", {}},
      {"the WMI tracker does nothing and the hardware tracker runs", {{"WMI", "True"}}},
      {"fewer steps completed than listed",
       {{"WMI", "False"},
        {"IncludeRegistryKey", ""},
        {"MSI", "False"},
        {"PlatformSpecificPackages", "False"},
        {"TessvalePackages", "False"}}},
      {"without compression", {{"Compress", "False"}}},
      {"without an inventory to write", {{"IncludeMachineInventory", "False"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    run.Set("UserInteractionLevel", "STATUS");
    run.Set("Upload", "True");
    // As the agent's defaults have it.
    run.Set("PlatformSpecificPackages", "True");
    for (const auto& [name, value] : c.options) run.Set(name, value);
    g_uploadSeen = UploadSeenT{};
    const RunResultT result = run.Run();
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(g_uploadSeen.ran);
    EXPECT_EQ(g_uploadSeen.step, "Upload inventory");
    EXPECT_FALSE(g_uploadSeen.markedAtStart) << "ticked before the upload ran";
    EXPECT_EQ(g_uploadSeen.notTicked, "");
    EXPECT_TRUE(g_uploadSeen.tickedAtEnd);
  }
}

TEST(TrackerRunTest, ARefusedConfirmationEndsTheRun) {
  RunFixtureC run;
  run.Set("UserInteractionLevel", "NONE");
  const RunResultT result = run.Run();
  EXPECT_EQ(static_cast<uint32_t>(result.status), 0xE0BD0118u);
  EXPECT_EQ(result.exitCode, result.status);
  EXPECT_FALSE(std::filesystem::exists(run.InventoryFile()));
}

TEST(TrackerRunTest, AStepWithoutItsTrackerFailsTheRun) {
  struct CaseT {
    const char* ownPackages;
    const char* security;
    uint32_t status;     // 0: the run succeeds
    const char* logged;  // what the failure the run shows says
  };
  const CaseT cases[] = {
      {"False", "False", 0, nullptr},
      // The security step is built: it runs (here without plug-ins).
      {"False", "True", 0, nullptr},
      // The own packages step runs; without a package cache folder it finds
      // no store.
      {"True", "False", 0xE0BD0104u, "Unknown error."},
      // The phase stops at the first step that fails.
      {"True", "True", 0xE0BD0104u, "Unknown error."},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.ownPackages) + " " + c.security);
    RunFixtureC run;
    run.Set("TessvalePackages", c.ownPackages);
    run.Set("Security", c.security);
    run.Set("SecurityPlugins", "");
    run.Set("SecurityAnalysis", "$(MachineId).vsa");
    CapturedLogC log;
    const RunResultT result = run.Run();
    std::string logged;
    for (const CapturedLogC::LineT& line : log.lines) logged += line.text + "\n";
    if (c.status == 0) {
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(std::filesystem::exists(run.InventoryFile()));
      EXPECT_EQ(logged.find("is not built"), std::string::npos) << logged;
      continue;
    }
    EXPECT_EQ(static_cast<uint32_t>(result.status), c.status);
    EXPECT_EQ(result.exitCode, result.status);
    EXPECT_FALSE(std::filesystem::exists(run.InventoryFile()));
    EXPECT_FALSE(std::filesystem::exists(run.UploadFile()));
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    if (c.status == static_cast<uint32_t>(kStatusNotImplemented)) {
      EXPECT_NE(logged.find("Not implemented"), std::string::npos) << logged;
    }
    EXPECT_EQ(logged.find("step Security") != std::string::npos,
              c.status == static_cast<uint32_t>(kStatusNotImplemented))
        << logged;
  }
}

// A failed security analysis fails its step and the run's exit code, while
// the inventory and its upload copy are still made.
TEST(TrackerRunTest, AFailedSecurityAnalysisLetsTheInventoryGoOn) {
  RunFixtureC run;
  run.Tree().MakeDirectory("install/SecurityAnalysis/Plugins");
  const std::string plugin = run.Tree().Path("install/SecurityAnalysis/Plugins/failing.so");
  WriteWholeFile(plugin, ReadWholeFile(WY_SECPLUGIN_FAILING));
  ASSERT_EQ(chmod(plugin.c_str(), 0755), 0);
  run.Set("Security", "True");
  run.Set("QXMRInstallDir", run.Tree().Path("install"));
  run.Set("SecurityPlugins", "failing");
  run.Set("SecurityAnalysis", "$(MachineId).vsa");
  CapturedLogC log;
  const RunResultT result = run.Run();
  EXPECT_EQ(result.status, kComFail);
  EXPECT_EQ(result.exitCode, kComFail);
  EXPECT_TRUE(std::filesystem::exists(run.InventoryFile()));
  EXPECT_TRUE(std::filesystem::exists(run.UploadFile()));
  EXPECT_FALSE(std::filesystem::exists(run.Tree().Path("upload/M1.vsa")));
  EXPECT_TRUE(log.Contains(kTrkMsgSecurityFailed, "0x80004005")) << log.All();
}

TEST(TrackerRunTest, StageFailuresKeepTheBaseAndLeaveNothingHalfMade) {
  struct CaseT {
    const char* name;
    bool incremental;
    const char* fault;  // "temp-is-file", "upload-name-taken", "" (none), "shm"
    bool fails;
  };
  const CaseT cases[] = {
      // No folder for the delta: the run fails, the base stays as it was.
      {"delta without a temporary folder", false, "temp-is-file", true},
      {"incremental without a temporary folder", true, "temp-is-file", true},
      // The finished upload file cannot take its name.
      {"delta whose upload name is taken", false, "upload-name-taken", true},
      {"incremental whose upload name is taken", true, "upload-name-taken", true},
      // The previous base moves to a temporary folder on another file system
      // and the new one is written in its place.
      {"incremental with the temporary folder in shared memory", true, "shm", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    ASSERT_EQ(run.Run().status, 0);
    const std::string base = run.Tree().ReadFile("inv/M1.wyi");
    // What other runs left in the upload folder.
    run.Tree().WriteFile("upload/older.wyi.gz", "older");
    run.Tree().WriteFile("upload/M1.vsa", "analysis");
    std::filesystem::remove(run.UploadFile());
    std::string shm;
    const std::string fault = c.fault;
    if (fault == "temp-is-file") {
      run.Tree().WriteFile("tmp-file", "");
      run.Set("TempDirectory", run.Tree().Path("tmp-file"));
    } else if (fault == "upload-name-taken") {
      run.Tree().MakeDirectory("upload/up.wyi.gz");
      run.Tree().WriteFile("upload/up.wyi.gz/inside", "");
    } else if (fault == "shm") {
      char folder[] = "/dev/shm/wy-run-XXXXXX";
      ASSERT_NE(mkdtemp(folder), nullptr);
      shm = folder;
      run.Set("TempDirectory", shm);
    }
    g_registryValue = "2";
    run.Set("Difference", "True");
    run.Set("IncrementalDiff", c.incremental ? "True" : "False");
    const RunResultT result = run.Run();
    g_registryValue = "1";

    EXPECT_EQ(result.status < 0, c.fails) << std::hex << result.status;
    const std::string now = run.Tree().ReadFile("inv/M1.wyi");
    if (c.fails || !c.incremental) {
      EXPECT_EQ(now, base);  // never truncated, never replaced by a failed run
    } else {
      EXPECT_NE(now.find("Bar=\"2\""), std::string::npos);
      EXPECT_TRUE(XmllintAccepts(run.InventoryFile()));
      EXPECT_NE(Gunzip(run.UploadFile()).find("Type=\"Difference\""), std::string::npos);
    }
    EXPECT_EQ(run.Tree().ReadFile("upload/older.wyi.gz"), "older");
    EXPECT_EQ(run.Tree().ReadFile("upload/M1.vsa"), "analysis");
    for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("upload"))) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("inv"))) {
      EXPECT_EQ(entry.path().filename(), "M1.wyi");
    }
    EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("tmp")));
    if (!shm.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(shm));
      std::filesystem::remove_all(shm);
    }
  }
}

// A large inventory is compressed while it is written: the upload file is
// the bytes compressing the written file gives (in pieces on the workers,
// or one stream in the background), and the stage leaves nothing behind.
TEST(TrackerRunTest, ALargeInventorysCompressedCopyIsTheWrittenFiles) {
  g_extraKeys = 12000;
  for (const bool lowProfile : {false, true}) {
    SCOPED_TRACE(lowProfile);
    RunFixtureC run;
    run.Set("LowProfile", lowProfile ? "True" : "False");
    ASSERT_EQ(run.Run().status, 0);
    ASSERT_GT(run.Tree().ReadFile("inv/M1.wyi").size(), 512u * 1024);
    const std::string again = run.Tree().Path("again.gz");
    ASSERT_EQ(GzipFileInPieces(run.InventoryFile().c_str(), again.c_str(),
                               CompressionWorkers(lowProfile)),
              0);
    EXPECT_TRUE(run.Tree().ReadFile("upload/up.wyi.gz") == run.Tree().ReadFile("again.gz"));
    EXPECT_EQ(Mode(run.UploadFile()), 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("upload"))) {
      EXPECT_EQ(entry.path().filename(), "up.wyi.gz");
    }
  }
  g_extraKeys = 0;
}

// A run whose inventory file cannot be written whole (the files of the
// process may not grow past 300 KB, so the write fails once a compressed
// copy is under way) fails and leaves no upload file and no temporary.
TEST(TrackerRunTest, AnInventoryWriteFailingPartWayLeavesNoCompressedFile) {
  g_extraKeys = 12000;
  RunFixtureC run;
  run.Set("LowProfile", "False");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{300000, 300000};
    setrlimit(RLIMIT_FSIZE, &cap);
    const int32_t status = run.Run().status;
    (void)!write(pipeFds[1], &status, sizeof status);
    _exit(0);
  }
  close(pipeFds[1]);
  int32_t status = 0;
  EXPECT_EQ(read(pipeFds[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  g_extraKeys = 0;
  EXPECT_LT(status, 0);
  EXPECT_FALSE(std::filesystem::exists(run.InventoryFile()));
  if (std::filesystem::exists(run.Tree().Path("upload"))) {
    EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("upload")));
  }
  if (std::filesystem::exists(run.Tree().Path("inv"))) {
    EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("inv")));
  }
}

// The names of the entries of folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed while it writes its inventory (here by the signal of a file
// grown past the process's limit) leaves the temporaries of that write in
// the inventory folder; the next run removes them: plain files of its own
// account whose names follow its own patterns. Nothing else is touched: a
// link, a folder, a FIFO or another account's file under such a name, a
// name that only looks alike, nor a folder reached through a link.
TEST(TrackerRunTest, TheNextRunRemovesTheTemporariesAKilledRunLeft) {
  struct CaseT {
    const char* name;
    bool delta;
    bool linkedFolder;  // the inventory folder is a link to another one
  };
  const CaseT cases[] = {
      {"a full inventory", false, false},
      {"a delta, whose full document is kept aside first", true, false},
      {"an inventory folder that is a link", false, true},
  };
  g_extraKeys = 12000;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    const std::string inv = c.linkedFolder ? "linked" : "inv";
    if (c.linkedFolder) {
      run.Tree().MakeDirectory("real");
      ASSERT_EQ(symlink(run.Tree().Path("real").c_str(), run.Tree().Path("linked").c_str()), 0);
      run.Set("InventoryDirectory", run.Tree().Path("linked"));
    }
    ASSERT_EQ(run.Run().status, 0);
    if (c.delta) {
      run.Set("Difference", "True");
      g_registryValue = "2";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit cap{300000, 300000};
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      setrlimit(RLIMIT_FSIZE, &cap);
      (void)run.Run();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::vector<std::string> left = Names(run.Tree().Path(inv));
    const auto leftover = [](const std::string& name) {
      return name.starts_with(".M1.wyi.") || name.starts_with("vrd") || name.starts_with(".vrd");
    };
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), leftover)) << "the kill left nothing";

    // What must stay under names like the run's own.
    std::vector<std::string> kept = {"M1.wyi"};
    const auto plant = [&](const std::string& name, const std::string& bytes) {
      run.Tree().WriteFile(inv + "/" + name, bytes);
      kept.push_back(name);
    };
    run.Tree().WriteFile("elsewhere", "not the run's");
    for (const char* name : {".M1.wyi.Lnk123", "vrd77.wyi"}) {
      ASSERT_EQ(
          symlink(run.Tree().Path("elsewhere").c_str(), run.Tree().Path(inv + "/" + name).c_str()),
          0);
      kept.push_back(name);
    }
    run.Tree().MakeDirectory(inv + "/.M1.wyi.Dir123");
    kept.push_back(".M1.wyi.Dir123");
    ASSERT_EQ(mkfifo(run.Tree().Path(inv + "/.M1.wyi.Fif123").c_str(), 0600), 0);
    kept.push_back(".M1.wyi.Fif123");
    for (const char* name :
         {".M1.wyi.abc12", ".M1.wyi.abc1234", ".M1.wyi.ab-123", ".M2.wyi.abc123", "M1.wyi.abc123",
          ".M1.wyi", "vrd.wyi", "vrd123456.wyi", "vrd12.xml", ".vrd12.xml.abc123", "avrd12.wyi"}) {
      plant(name, "alike");
    }
    if (geteuid() == 0) {
      plant(".M1.wyi.Oth123", "another account's");
      ASSERT_EQ(chown(run.Tree().Path(inv + "/.M1.wyi.Oth123").c_str(), 65534, 65534), 0);
    }
    // What a killed run leaves too, planted.
    std::vector<std::string> gone;
    for (const char* name : {".M1.wyi.Zz9zZ9", "vrd4242.wyi", ".vrd4242.wyi.a1B2c3"}) {
      run.Tree().WriteFile(inv + "/" + name, "left by a killed run");
      gone.push_back(name);
    }

    g_registryValue = "3";
    ASSERT_EQ(run.Run().status, 0);
    g_registryValue = "1";
    std::vector<std::string> expected = kept;
    if (c.linkedFolder) {
      // Nothing is removed through the link: what the killed run left stays.
      for (const std::string& name : left) {
        if (name != "M1.wyi") expected.push_back(name);
      }
      expected.insert(expected.end(), gone.begin(), gone.end());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(run.Tree().Path(inv)), expected);
    EXPECT_EQ(run.Tree().ReadFile("elsewhere"), "not the run's");
  }
  g_extraKeys = 0;
}

// When the child RunKilledAtRename started kills itself: before the rename
// where before(from, to) holds, right after it where after(from, to) does.
using RenamePickT = bool (*)(const std::string& from, const std::string& to);
RenamePickT g_killBefore = nullptr;
RenamePickT g_killAfter = nullptr;
// The upload folder of the run RunKilledOnceCompressing starts.
std::string g_killUploadFolder;

// The file service's rename in that child: the kill comes from the thread
// that renames, so the run takes no step past it.
int RenameOrDie(const char* from, const char* to) {
  if (g_killBefore != nullptr && g_killBefore(from, to)) kill(getpid(), SIGKILL);
  const int renamed = rename(from, to);
  if (renamed == 0 && g_killAfter != nullptr && g_killAfter(from, to)) kill(getpid(), SIGKILL);
  return renamed;
}

// Runs run in a child process killed (kill -9) at a rename of its files
// that before or after (either may be null) picks, as RenameOrDie does.
// True when the child died of that kill.
bool RunKilledAtRename(RunFixtureC& run, RenamePickT before, RenamePickT after) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    g_killBefore = before;
    g_killAfter = after;
    static_cast<FlnFileServiceC*>(GetFileService())->SetRenameCallForTest(&RenameOrDie);
    (void)run.Run();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A run killed once its inventory, or its delta, is written and compressed
// and before anything of it is queued: at the first rename while the
// stage's compression target ("vrd*.tmp") stands in the upload folder.
bool RunKilledOnceCompressing(RunFixtureC& run) {
  g_killUploadFolder = run.Tree().Path("upload");
  return RunKilledAtRename(
      run,
      [](const std::string&, const std::string&) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(g_killUploadFolder, error)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("vrd") && name.ends_with(".tmp")) return true;
        }
        return false;
      },
      nullptr);
}

// A delta run killed while it compresses its delta (here once its
// compression target is written, before it is queued) leaves the delta
// and, for an incremental one, the previous inventory in its temporary
// folder, and the target in the upload folder. The next run removes them,
// and what such runs left before: plain files of the account under those
// names, never a link, a folder, another account's file, a target another
// run is writing (it holds it locked), or a name that only looks alike.
TEST(TrackerRunTest, TheNextRunRemovesWhatAKilledDeltaLeftInItsTemporaryAndUploadFolders) {
  g_extraKeys = 12000;
  for (const bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "against the kept inventory");
    RunFixtureC run;
    // Another folder than the inventory's for the uploads.
    ASSERT_EQ(run.Run().status, 0);
    run.Set("Difference", "True");
    run.Set("IncrementalDiff", incremental ? "True" : "False");
    g_extraRound = 1;
    ASSERT_TRUE(RunKilledOnceCompressing(run));
    const auto ofTheRun = [](const std::string& name) {
      return name.starts_with("vrd") && (name.ends_with(".wyi") || name.ends_with(".wyi.gz.tmp"));
    };
    const std::vector<std::string> leftTemp = Names(run.Tree().Path("tmp"));
    EXPECT_EQ(std::count_if(leftTemp.begin(), leftTemp.end(), ofTheRun), incremental ? 2 : 1);

    // What earlier killed runs left, and what must stay.
    std::vector<std::string> keptTemp;
    std::vector<std::string> keptUpload = {"up.wyi.gz"};
    run.Tree().WriteFile("elsewhere", "not the run's");
    for (const auto& [folder, name, kept] :
         {std::tuple{"tmp", "vrd4242.wyi", false}, std::tuple{"tmp", ".vrd4242.wyi.a1B2c3", false},
          std::tuple{"upload", "vrd4243.wyi.gz.tmp", false},
          std::tuple{"tmp", "vrd123456.wyi", true}, std::tuple{"tmp", "avrd12.wyi", true},
          std::tuple{"tmp", "vrd12.xml", true}, std::tuple{"upload", "vrd12.wyi.gz", true},
          std::tuple{"upload", "vrd12.wyi.tmp", true},
          std::tuple{"upload", ".vrd12.wyi.gz.tmp", true},
          std::tuple{"upload", "older.wyi.gz", true},
          // The security analysis document a run killed after writing it
          // left, and names that only look alike.
          std::tuple{"tmp", "VRD4244.mba", false}, std::tuple{"tmp", "VRD0.mba", false},
          std::tuple{"tmp", ".VRD4244.mba.a1B2c3", false}, std::tuple{"tmp", "VRD32768.mba", true},
          std::tuple{"tmp", "VRD12.mbax", true}, std::tuple{"tmp", "VRD.mba", true},
          std::tuple{"tmp", "VRD1a.mba", true}, std::tuple{"upload", "VRD12.mba", true}}) {
      run.Tree().WriteFile(std::string(folder) + "/" + name, "alike");
      if (kept) (std::string(folder) == "tmp" ? keptTemp : keptUpload).push_back(name);
    }
    for (const char* folder : {"tmp", "upload"}) {
      const std::string name = std::string(folder) == "tmp" ? "vrd77.wyi" : "vrd77.wyi.gz.tmp";
      ASSERT_EQ(symlink(run.Tree().Path("elsewhere").c_str(),
                        run.Tree().Path(std::string(folder) + "/" + name).c_str()),
                0);
      (std::string(folder) == "tmp" ? keptTemp : keptUpload).push_back(name);
      run.Tree().MakeDirectory(std::string(folder) + "/vrd78.wyi" +
                               (std::string(folder) == "tmp" ? "" : ".gz.tmp"));
      (std::string(folder) == "tmp" ? keptTemp : keptUpload)
          .push_back(std::string("vrd78.wyi") + (std::string(folder) == "tmp" ? "" : ".gz.tmp"));
    }
    ASSERT_EQ(
        symlink(run.Tree().Path("elsewhere").c_str(), run.Tree().Path("tmp/VRD83.mba").c_str()), 0);
    keptTemp.push_back("VRD83.mba");
    // A previous inventory kept aside is put back only where it is a plain
    // file of the run's account: a link in its place is neither followed
    // nor removed.
    ASSERT_EQ(symlink(run.Tree().Path("elsewhere").c_str(),
                      run.Tree().Path("tmp/vrd81.base.wyi").c_str()),
              0);
    keptTemp.push_back("vrd81.base.wyi");
    if (geteuid() == 0) {
      for (const char* name : {"vrd79.wyi", "vrd82.base.wyi", "VRD84.mba"}) {
        run.Tree().WriteFile(std::string("tmp/") + name, "another account's");
        ASSERT_EQ(chown(run.Tree().Path(std::string("tmp/") + name).c_str(), 65534, 65534), 0);
        keptTemp.push_back(name);
      }
    }
    // A target another run is writing.
    const std::string held = run.Tree().WriteFile("upload/vrd80.wyi.gz.tmp", "being written");
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    keptUpload.push_back("vrd80.wyi.gz.tmp");

    g_extraRound = 2;
    ASSERT_EQ(run.Run().status, 0);
    close(holder);
    std::sort(keptTemp.begin(), keptTemp.end());
    std::sort(keptUpload.begin(), keptUpload.end());
    EXPECT_EQ(Names(run.Tree().Path("tmp")), keptTemp);
    EXPECT_EQ(Names(run.Tree().Path("upload")), keptUpload);
    EXPECT_EQ(run.Tree().ReadFile("elsewhere"), "not the run's");
  }
  g_extraKeys = 0;
  g_extraRound = 0;
}

// A killed incremental delta run kept the previous inventory aside in its
// temporary folder. The next run puts it back only where it is a whole
// document: one killed between making the kept base's name and moving the
// inventory onto it left an empty file, and a damaged one is no base
// either; such a file is removed with a warning that names it, the
// previous inventory stays, and the delta is made against it.
TEST(TrackerRunTest, OnlyAWholeKeptBaseIsPutBack) {
  struct CaseT {
    const char* name;
    const char* kept;  // null: the previous inventory as it was
    bool restored;
  };
  const CaseT cases[] = {
      {"an empty file", "", false},
      {"a document cut short", "<?xml version=\"1.0\"?>\r\n<Inventory Type=\"Full\">\r\n<Key",
       false},
      {"not XML", "\x1f\x8b\x08", false},
      {"the whole previous inventory", nullptr, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    ASSERT_EQ(run.Run().status, 0);
    const std::string base = run.Tree().ReadFile("inv/M1.wyi");
    run.Tree().WriteFile("tmp/vrd123.base.wyi", c.kept != nullptr ? c.kept : base);
    CapturedLogC log;
    g_registryValue = "2";
    run.Set("Difference", "True");
    run.Set("IncrementalDiff", "True");
    const RunResultT result = run.Run();
    g_registryValue = "1";
    ASSERT_EQ(result.status, 0) << log.All();
    const std::string sent = Gunzip(run.UploadFile());
    EXPECT_NE(sent.find("Type=\"Difference\""), std::string::npos) << log.All() << sent;
    EXPECT_NE(sent.find("Bar=\"2\""), std::string::npos) << sent;
    EXPECT_FALSE(log.Contains(kTrkMsgDeltaBaseUnread, "")) << log.All();
    EXPECT_EQ(log.Contains(kTrkMsgKeptBaseRestored, "vrd123.base.wyi"), c.restored) << log.All();
    EXPECT_EQ(log.Contains(kTrkMsgKeptBaseNotWhole, "vrd123.base.wyi"), !c.restored) << log.All();
    EXPECT_TRUE(std::filesystem::is_empty(run.Tree().Path("tmp")));
  }
}

// A full inventory that never came to wait in the upload folder, because
// its run was killed once the inventory was written (kill -9, the OOM
// killer, a power cut) or failed there, is no base of a delta: the next
// run, asked for a delta, makes it against the last full inventory that
// was queued, or makes a full one where there is none. Either way what it
// sends holds what changed since the server's last full inventory.
TEST(TrackerRunTest, ADeltaIsMadeOnlyAgainstAFullInventoryThatWasQueued) {
  enum class EndT { kKilledCompressing, kKilledQueueing, kFailed };
  struct CaseT {
    const char* name;
    bool queuedBefore;  // a full inventory was queued before the full that did not come
    EndT end;           // kFailed: the full's upload name is taken
    bool deltaSent;     // the next run sends a delta, else a full inventory
  };
  const CaseT cases[] = {
      {"the machine's first full, killed", false, EndT::kKilledCompressing, false},
      {"a full after a queued one, killed", true, EndT::kKilledCompressing, true},
      {"the machine's first full, failed", false, EndT::kFailed, false},
      {"a full after a queued one, failed", true, EndT::kFailed, true},
      // Killed the moment the previous inventory moved out of the way of
      // the full one about to be queued: no base is left.
      {"a full after a queued one, killed as it is queued", true, EndT::kKilledQueueing, false},
  };
  g_extraKeys = 2000;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixtureC run;
    run.Tree().MakeDirectory("upload");
    if (c.queuedBefore) {
      ASSERT_EQ(run.Run().status, 0);
    }
    // The full that never comes to wait: what it saw changed.
    g_registryValue = "2";
    if (c.end == EndT::kKilledCompressing) {
      ASSERT_TRUE(RunKilledOnceCompressing(run));
    } else if (c.end == EndT::kKilledQueueing) {
      ASSERT_TRUE(
          RunKilledAtRename(run, nullptr, [](const std::string& from, const std::string& to) {
            const std::filesystem::path moved(from);
            return moved.filename() == "M1.wyi" &&
                   std::filesystem::path(to).parent_path() == moved.parent_path();
          }));
    } else {
      std::filesystem::remove(run.UploadFile());
      run.Tree().MakeDirectory("upload/up.wyi.gz");
      EXPECT_LT(run.Run().status, 0);
      std::filesystem::remove(run.Tree().Path("upload/up.wyi.gz"));
    }
    CapturedLogC log;
    run.Set("Difference", "True");
    const RunResultT next = run.Run();
    g_registryValue = "1";
    ASSERT_EQ(next.status, 0) << log.All();
    const std::string sent = Gunzip(run.UploadFile());
    EXPECT_EQ(sent.find("Type=\"Difference\"") != std::string::npos, c.deltaSent) << sent;
    EXPECT_NE(sent.find("Bar=\"2\""), std::string::npos) << log.All() << sent;
    // The base of later deltas: this run's full inventory, or the queued one
    // its delta went against.
    EXPECT_EQ(run.Tree().ReadFile("inv/M1.wyi").find("Bar=\"2\"") != std::string::npos,
              !c.deltaSent);
    for (const auto& entry : std::filesystem::directory_iterator(run.Tree().Path("inv"))) {
      EXPECT_EQ(entry.path().filename(), "M1.wyi");
    }
  }
  g_extraKeys = 0;
}

// An upload file whose name holds a folder (a configured UploadFile) would
// not be where the upload reads it: nothing would be sent while the run
// said it succeeded, and the next delta would go against an inventory the
// server never got. The run fails before it writes anything, saying which
// name and folder; the base and the upload folder stay as they were.
TEST(TrackerRunTest, AnUploadFileThatWouldNotBeInTheUploadFolderFailsTheRunFirst) {
  const char* names[] = {"sub/up.wyi", "../up.wyi", "sub\\up.wyi", "c:up.wyi"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    RunFixtureC run;
    ASSERT_EQ(run.Run().status, 0);
    const std::string base = run.Tree().ReadFile("inv/M1.wyi");
    const std::vector<std::string> uploads = Names(run.Tree().Path("upload"));
    g_registryValue = "2";
    run.Set("UploadFile", name);
    CapturedLogC log;
    const RunResultT result = run.Run();
    g_registryValue = "1";
    EXPECT_EQ(result.status, kTrkStatusUploadFileOutside) << std::hex << result.status;
    EXPECT_EQ(run.Tree().ReadFile("inv/M1.wyi"), base);
    EXPECT_EQ(Names(run.Tree().Path("upload")), uploads);
    EXPECT_FALSE(std::filesystem::exists(run.Tree().Path("sub")));
    const std::string said = std::string("The upload file '") + name;
    EXPECT_NE(log.All().find(said), std::string::npos) << log.All();
  }
}

// An inventory rule whose folders climb out of the upload folder would
// queue the file where no upload of the rule may read it: the run fails
// before it writes or removes anything, naming the folder; the base and
// the upload folder stay as they were, and nothing is made outside.
TEST(TrackerRunTest, ARuleWhoseFolderLiesOutsideTheUploadFolderFailsTheRunFirst) {
  RunFixtureC run;
  ASSERT_EQ(run.Run().status, 0);
  const std::string base = run.Tree().ReadFile("inv/M1.wyi");
  const std::vector<std::string> uploads = Names(run.Tree().Path("upload"));
  run.Tree().WriteFile("elsewhere/vrd4243.wyi.gz.tmp", "a name like the stage's own");
  g_registryValue = "2";
  run.Set("Inventory", "x/../elsewhere/a.wyi");
  CapturedLogC log;
  const RunResultT result = run.Run();
  g_registryValue = "1";
  EXPECT_EQ(result.status, kStatusRuleFolderOutside) << std::hex << result.status;
  EXPECT_EQ(run.Tree().ReadFile("inv/M1.wyi"), base);
  EXPECT_EQ(Names(run.Tree().Path("upload")), uploads);
  EXPECT_EQ(Names(run.Tree().Path("elsewhere")), std::vector<std::string>{"vrd4243.wyi.gz.tmp"});
  EXPECT_NE(log.All().find("that an upload rule names is not in the upload folder"),
            std::string::npos)
      << log.All();
}

// The package databases (and the rpm library) are read ahead only by a run
// whose registry walk opens the native Uninstall key: a run without it
// loads nothing for them.
TEST(TrackerRunTest, OnlyARunWalkingTheInstalledPackagesReadsThemAhead) {
  const struct {
    const char* includeRegistryKey;  // null: none
    bool reads;
  } cases[] = {
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion\\Uninstall", true},
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bash\\", true},
      {"HKLM\\Software\\Micro*\\Uninstall\\*", true},
      {"HKLM\\SOFTWARE", true},
      {"HKLM", true},
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {"HKLM\\Software\\WyBench\\NoSuchKey", false},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*", false},
      {"HKU\\S-1-5-18\\Software", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.includeRegistryKey != nullptr ? c.includeRegistryKey : "none");
    env_EnvironmentC environment;
    if (c.includeRegistryKey != nullptr) {
      envtest::Put(&environment, "IncludeRegistryKey", c.includeRegistryKey);
    }
    envtest::Put(&environment, "TrackProductKey", "True");
    envtest::ScopedContextC context(&environment);
    TrkPreferencesC preferences;
    EXPECT_EQ(TrkRegistryPhaseReadsPackages(preferences), c.reads);
  }
}
