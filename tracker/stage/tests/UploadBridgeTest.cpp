// The upload hand-off against stand-ins of the upload library built by the
// tests: where the library is looked for, what the two calls of a run set,
// and what is posted when the library or its export is missing. The cases
// that depend on LD_LIBRARY_PATH run in a child process started with it,
// since the loader reads it only when a process starts.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/tests/PostedForTest.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/KVXWYContextI.h"
#include "os/paths/PathMapperC.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempTreeC.h"
#include "tracker/plugin/WylContextC.h"
#include "tracker/stage/UploadBridge.h"

extern char** environ;

namespace {

using envtest::Put;
using envtest::S;

// Copies a built library to path (mode 0755), making its folder.
void Install(const char* built, const std::string& path) {
  WriteWholeFile(path, ReadWholeFile(built));
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

FileNameC Folder(const std::string& path) { return FileNameC(S(path)); }

class UploadBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    tree_.MakeDirectory("bin");
    context_ = RefPtrM<WylContextC>(new WylContextC());
    env_EnvironmentI* environment = scoped_.Environment();
    Put(environment, "InventoryType", "Machine");
    Put(environment, "MachineId", "m1");
    Put(environment, "Inventory", "x/Inventories/$(MachineId).wyi");
    Put(environment, "SecurityAnalysis", "y/Analysis/$(MachineId).vsa");
    Put(environment, "StubUploadRecord", tree_.Path("record.txt"));
  }
  void TearDown() override { context_.Reset(); }

  StringC Program() const { return S(tree_.Path("bin")); }

  env_EnvironmentC program_;
  envtest::ScopedContextC scoped_{&program_};
  TempTreeC tree_{"wy-upload"};
  RefPtrM<WylContextC> context_;
};

void CountCall(void* data) { ++*static_cast<int*>(data); }

TEST_F(UploadBridgeTest, TwoCallsCarryTheRulesThroughThePreferences) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("Common/libuploader.so"));
  PostedWatchC posted;
  Put(scoped_.Environment(), "Security", "True");
  int between = 0;
  ASSERT_EQ(CallUploadLibrary(Program(), context_.Get(), &CountCall, &between), 0);
  EXPECT_EQ(between, 1);
  EXPECT_EQ(tree_.ReadFile("record.txt"),
            "Machine|True|Inventory|x/Inventories/$(MachineId).wyi\n"
            "Machine|True|SecurityAnalysis|y/Analysis/$(MachineId).vsa\n");
  EXPECT_TRUE(posted.Codes().empty());

  // Any other answer fails the run, and the second call is not made.
  for (const char* answer : {"5", "-2147467259"}) {
    SCOPED_TRACE(answer);
    std::remove(tree_.Path("record.txt").c_str());
    Put(scoped_.Environment(), "StubUploadResult", answer);
    between = 0;
    EXPECT_EQ(CallUploadLibrary(Program(), context_.Get(), &CountCall, &between), kComFail);
    EXPECT_EQ(between, 0);
    EXPECT_EQ(tree_.ReadFile("record.txt"),
              "Machine|True|Inventory|x/Inventories/$(MachineId).wyi\n");
  }

  // A file the server refused for good (it stays queued) holds back none
  // of the run's other files: the second call is made, and the run fails.
  std::remove(tree_.Path("record.txt").c_str());
  Put(scoped_.Environment(), "StubUploadResult", std::to_string(kNetDirRefusedForGood));
  between = 0;
  EXPECT_EQ(CallUploadLibrary(Program(), context_.Get(), &CountCall, &between), kComFail);
  EXPECT_EQ(between, 1);
  EXPECT_EQ(tree_.ReadFile("record.txt"),
            "Machine|True|Inventory|x/Inventories/$(MachineId).wyi\n"
            "Machine|True|SecurityAnalysis|y/Analysis/$(MachineId).vsa\n");
}

// A run told to stop (a signal) once its inventory was delivered makes no
// second call: the delivery counts, and the analysis waits in its folder
// for the next run.
void StopBetween(void* data) {
  ++*static_cast<int*>(data);
  RequestProcessStop(true);
}

TEST_F(UploadBridgeTest, ARunToldToStopAfterTheInventoryWentMakesNoSecondCall) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("Common/libuploader.so"));
  Put(scoped_.Environment(), "Security", "True");
  int between = 0;
  const int32_t status = CallUploadLibrary(Program(), context_.Get(), &StopBetween, &between);
  RequestProcessStop(false);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(between, 1);
  EXPECT_EQ(tree_.ReadFile("record.txt"),
            "Machine|True|Inventory|x/Inventories/$(MachineId).wyi\n");
}

// With the analysis off, the second call is made only when analyses of
// earlier runs wait in its folder: otherwise it would only warn that the
// folder is missing.
TEST_F(UploadBridgeTest, TheAnalysisRuleRunsWithTheAnalysisOffOnlyForAnalysesLeftInItsFolder) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("Common/libuploader.so"));
  Put(scoped_.Environment(), "MachineUploadDirectory", tree_.Path("uploads"));
  Put(scoped_.Environment(), "Security", "False");
  const std::string inventory = "Machine|True|Inventory|x/Inventories/$(MachineId).wyi\n";
  struct CaseT {
    const char* name;
    const char* machineId;
    const char* rule;
    const char* folder;  // below the upload folder; null: none
  } cases[] = {
      {"no folder", "m1", "y/Analysis/$(MachineId).vsa", nullptr},
      {"a folder of earlier analyses", "m1", "y/Analysis/$(MachineId).vsa", "Analysis"},
      // The machine's name is the one folder the analyses were queued in.
      {"a folder named by the machine", "corp\\m1", "y/Analysis/$(MachineId)/a.vsa",
       "Analysis/corp%5Cm1"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(tree_.Path("record.txt").c_str());
    std::filesystem::remove_all(tree_.Path("uploads"));
    if (c.folder != nullptr)
      std::filesystem::create_directories(tree_.Path("uploads") + "/" + c.folder);
    Put(scoped_.Environment(), "MachineId", c.machineId);
    Put(scoped_.Environment(), "SecurityAnalysis", c.rule);
    int between = 0;
    ASSERT_EQ(CallUploadLibrary(Program(), context_.Get(), &CountCall, &between), 0);
    EXPECT_EQ(between, 1);
    EXPECT_EQ(tree_.ReadFile("record.txt"),
              inventory + (c.folder != nullptr
                               ? std::string("Machine|True|SecurityAnalysis|") + c.rule + "\n"
                               : std::string()));
  }
}

class ProgressC : public UploadProgressI {
 public:
  virtual ~ProgressC() = default;
  void Advance() override { ++advanced; }
  void PumpMessages() override { ++pumped; }
  bool IsCancelled() override { return cancelled; }
  void CompleteStep(bool success) override { completed.push_back(success); }
  int advanced = 0;
  int pumped = 0;
  bool cancelled = false;
  std::vector<bool> completed;
};

TEST_F(UploadBridgeTest, UploadOfARunReportsProgressAndItsOutcome) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("Common/libuploader.so"));
  {
    // Entries of earlier work do not outlive the upload's start.
    PostError(0xE0BD0001u, "\001\001e\001earlier");
    PostedWatchC posted;
    ProgressC progress;
    EXPECT_EQ(UploadInventory(Program(), context_.Get(), &progress), 0);
    EXPECT_EQ(progress.advanced, 2);
    EXPECT_GE(progress.pumped, 2);
    EXPECT_EQ(progress.completed, std::vector<bool>{true});
    EXPECT_EQ(getErrBuf(2)->Count(), 0);
  }
  Put(scoped_.Environment(), "StubUploadResult", "1");
  struct CaseT {
    bool cancelled;
    int32_t status;
  };
  const CaseT cases[] = {{false, kStatusUploadInventory}, {true, kStatusTrackingCancelled}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.cancelled);
    PostedWatchC posted;
    ProgressC progress;
    progress.cancelled = c.cancelled;
    EXPECT_EQ(UploadInventory(Program(), context_.Get(), &progress), c.status);
    EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{static_cast<uint32_t>(c.status)});
    EXPECT_EQ(progress.advanced, 0);
    EXPECT_EQ(progress.completed, std::vector<bool>{false});
  }
}

TEST_F(UploadBridgeTest, MissingLibraryOrExportIsPosted) {
  {
    // Nowhere: the folder path, then the plain name.
    PostedWatchC posted;
    EXPECT_EQ(UploadWithContextFrom(Program(), context_.Get(), nullptr), kStatusLoadUploader);
    EXPECT_EQ(posted.Codes(), (std::vector<uint32_t>{static_cast<uint32_t>(kStatusLoadUploader),
                                                     static_cast<uint32_t>(kStatusLoadUploader)}));
    EXPECT_EQ(posted.LastText().rfind("Failed to load library uploader: ", 0), 0u)
        << posted.LastText();
    EXPECT_EQ(CallUploadLibrary(Program(), context_.Get(), nullptr, nullptr), kComFail);
  }
  {
    PostedWatchC posted;
    Install(WY_STUB_UPLOADER_NO_EXPORT_PATH, tree_.Path("Common/libuploader.so"));
    EXPECT_EQ(UploadWithContextFrom(Program(), context_.Get(), nullptr), kStatusUploaderExport);
    EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{static_cast<uint32_t>(kStatusUploaderExport)});
    EXPECT_EQ(posted.LastText().rfind("Failed to lookup function UplUploadWithContext: ", 0), 0u)
        << posted.LastText();
  }
  {
    PostedWatchC posted;
    EXPECT_EQ(UploadWithContextFrom(Program(), nullptr, nullptr), kComInvalidArg);
    EXPECT_TRUE(posted.Codes().empty());
  }
}

TEST_F(UploadBridgeTest, LibraryPlacesAndTheirTrust) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("plugins/uploader.so"));
  const StringC directory = S("../plugins");
  {
    PostedWatchC posted;
    std::unique_ptr<DynLoadC> library = LoadUploaderLibraryFrom(Program(), &directory);
    EXPECT_TRUE(library->IsLoaded());
    EXPECT_NE(library->GetSymbol(kUploadExportName), nullptr);
    EXPECT_TRUE(posted.Codes().empty());
  }
  {
    // A folder other accounts may write to is not trusted.
    ASSERT_EQ(chmod(tree_.Path("plugins").c_str(), 0777), 0);
    PostedWatchC posted;
    std::unique_ptr<DynLoadC> library = LoadUploaderLibraryFrom(Program(), &directory);
    EXPECT_FALSE(library->IsLoaded());
    ASSERT_EQ(posted.Codes().size(), 2u);
    ASSERT_EQ(chmod(tree_.Path("plugins").c_str(), 0700), 0);
  }
}

TEST_F(UploadBridgeTest, UploadDirectoryFollowsTypeAndRule) {
  env_EnvironmentI* environment = scoped_.Environment();
  Put(environment, "Base", "/b");
  Put(environment, "MachineUploadDirectory", "$(Base)/machine");
  Put(environment, "UserUploadDirectory", "/home/u/upload");
  struct CaseT {
    const char* uploadDirectory;
    const char* type;
    const char* rule;
    const char* expected;
  };
  const CaseT cases[] = {
      {"", "Machine", "x/Inventories/a.wyi", "/b/machine/Inventories"},
      {"", "mAcHiNe", "/Inventories/a.wyi", "/b/machine/Inventories"},
      {"", "User", "Inventory", "/home/u/upload"},
      {"", "Other", "srv/a/b/c.wyi", "/home/u/upload/a/b"},
      {"$(Base)/own", "Machine", "x/In/a.wyi", "/b/own/In"},
      {"$(Base)/own", "User", "plain", "/b/own"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.rule);
    Put(environment, "UploadDirectory", c.uploadDirectory);
    EXPECT_EQ(GetUploadDirectory(S(c.type), S(c.rule)).GetNormalizedName(),
              Folder(c.expected).GetNormalizedName());
  }
  Put(environment, "UploadDirectory", "");
  const char* expected = geteuid() == 0 ? "/b/machine" : "/home/u/upload";
  EXPECT_EQ(GetUploadDirectory(StringC(), S("plain")).GetNormalizedName(),
            Folder(expected).GetNormalizedName());
}

// The rule's text as configured: an account's name in it is one folder,
// and a folder outside the upload folder is refused, naming both.
TEST_F(UploadBridgeTest, AnAccountsNameIsOneFolderAndNoFolderLiesOutsideTheUploadFolder) {
  env_EnvironmentI* environment = scoped_.Environment();
  Put(environment, "MachineUploadDirectory", "/b/machine");
  Put(environment, "UserId", "$(UserName)");
  struct CaseT {
    const char* userName;
    const char* rule;
    const char* expected;
    int32_t status;
  };
  const CaseT cases[] = {
      {"CORP\\ann", "$(ServerLocation)/Inventories/$(UserId)/$(UserId).wyi",
       "/b/machine/Inventories/CORP%5Cann", 0},
      {"../../..", "x/In/$(UserId)/a.wyi", "/b/machine/In/..%2F..%2F..", 0},
      {"ann", "x/../../etc/a.wyi", "/etc", kStatusRuleFolderOutside},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.rule);
    Put(environment, "UserName", c.userName);
    PostedWatchC posted;
    int32_t status = 1;
    EXPECT_EQ(GetUploadDirectory(S("Machine"), S(c.rule), &status).GetNormalizedName(),
              Folder(c.expected).GetNormalizedName());
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(posted.Codes(), c.status == 0
                                  ? std::vector<uint32_t>{}
                                  : std::vector<uint32_t>{static_cast<uint32_t>(c.status)});
  }
}

// Runs this program's UploadChildTest in a child process with
// LD_LIBRARY_PATH and the working folder given; true when it passed.
bool RunChild(const std::string& mode, const std::string& libraryPath,
              const std::string& programFolder, const std::string& workingFolder) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) variables.emplace_back(*entry);
  }
  variables.push_back("LD_LIBRARY_PATH=" + libraryPath);
  variables.push_back("WY_UPLOAD_CHILD=" + mode);
  variables.push_back("WY_UPLOAD_CHILD_PROGRAM=" + programFolder);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=UploadChildTest.*";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UploadBridgeTest, SearchPathFallbackDependsOnLibraryPath) {
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("system/libuploader.so"));
  Install(WY_STUB_UPLOADER_PATH, tree_.Path("bin/libuploader.so"));
  const std::string program = tree_.Path("bin");
  // An absolute entry: found there, and the first attempt leaves no entry.
  EXPECT_TRUE(RunChild("loads", tree_.Path("system"), program, program));
  // An empty entry would search the working folder: refused.
  EXPECT_TRUE(RunChild("refused", "/nonexistent:", program, program));
}

// The child half of the case above; skipped unless started by it.
TEST(UploadChildTest, LoadsFromTheSearchPathOnlyWhenItIsSafe) {
  const char* mode = std::getenv("WY_UPLOAD_CHILD");
  const char* program = std::getenv("WY_UPLOAD_CHILD_PROGRAM");
  if (mode == nullptr || program == nullptr) GTEST_SKIP() << "runs in the child process only";
  PostedWatchC posted;
  std::unique_ptr<DynLoadC> library = LoadUploaderLibraryFrom(S(program), nullptr);
  if (std::strcmp(mode, "loads") == 0) {
    EXPECT_TRUE(library->IsLoaded());
    EXPECT_TRUE(posted.Codes().empty());
  } else {
    EXPECT_FALSE(library->IsLoaded());
    EXPECT_EQ(posted.Codes().size(), 2u);
  }
}

}  // namespace
