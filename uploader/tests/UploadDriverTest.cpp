// The upload driver: rule resolution into the local upload directory and a
// pattern, the ".gz" pass, temporary log files written back to the user's
// hive, options that vanish with the run, and the stops before any upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/RegKeyC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingHooksC;
using upltest::RecordingLogC;
using upltest::UplMachineC;

const std::string kProduct = upltest::kProductKey;

const std::string kRegistry =
    "[" + kProduct + "\\Common\\UploadSettings\\main]\r\n\"Protocol\"=\"http\"\r\n" +
    "\"Host\"=\"up.example\"\r\n\"Directory\"=\"in\"\r\n\r\n" + "[" + kProduct +
    "\\Common\\Rules]\r\n\"Inv\"=\"A/$(MachineId).wyi\"\r\n\"Deep\"=\"A/sub/x.wyi\"\r\n" +
    "\"Bare\"=\"wyl\"\r\n\r\n";

class UploadDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<UplMachineC>(kRegistry);
    root_ = machine_->Path();
    machine_->SetOption("MachineId", "m42");
    machine_->SetOption("UploadType", "Machine");
    machine_->SetOption("MachineUploadDirectory", root_ + "/machine");
    machine_->SetOption("UserUploadDirectory", root_ + "/user");
    for (const char* folder : {"machine/sub", "user", "up"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
    (void)log_SetLogManager(&log_);
  }
  void TearDown() override {
    LkiReleaseServerManager();
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  int32_t Run(const std::string& rule) {
    machine_->SetOption("UploadRule", rule);
    UplUploaderC uploader;
    return uploader.Run();
  }
  std::vector<std::string> Sources() const {
    std::vector<std::string> sources;
    for (const upltest::TransferT& t : hooks_.transfers) sources.push_back(t.source);
    return sources;
  }
  std::string Local(const std::string& relative) const {
    return FileNameC(StringC::FromUtf8(root_ + "/" + relative)).GetName().ToStdString();
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string root_;
  RecordingLogC log_;
  RecordingHooksC hooks_;
};

TEST_F(UploadDriver, ResolvesRulesIntoPatternsAndAGzPass) {
  struct Case {
    const char* rule;
    const char* uploadDirectory;
    std::vector<int32_t> answers;
    std::vector<std::string> sources;
    int32_t status;
  } cases[] = {
      {"Inv", "", {}, {Local("machine\\*.wyi"), Local("machine\\*.wyi.gz")}, 0},
      {"Deep", "", {}, {Local("machine\\sub\\*.wyi"), Local("machine\\sub\\*.wyi.gz")}, 0},
      {"Inv", "up", {}, {Local("up\\*.wyi"), Local("up\\*.wyi.gz")}, 0},
      {"Bare", "", {}, {Local("machine\\*.wyl"), Local("machine\\*.wyl.gz")}, 0},
      // The ".gz" pass only follows a successful first pass.
      {"Inv", "", {kNetTransConnectFailed}, {Local("machine\\*.wyi")}, kUplAllServersFailed},
      // Or one whose only failure was a file the server refused for good:
      // the location took the other files and takes the next pass, and a
      // failure of that pass is the run's.
      {"Inv",
       "",
       {kNetDirRefusedForGood},
       {Local("machine\\*.wyi"), Local("machine\\*.wyi.gz")},
       kNetDirRefusedForGood},
      {"Inv",
       "",
       {kNetDirRefusedForGood, kNetTransConnectFailed},
       {Local("machine\\*.wyi"), Local("machine\\*.wyi.gz")},
       kUplAllServersFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.uploadDirectory);
    LkiReleaseServerManager();
    machine_->SetOption("UploadDirectory",
                        *c.uploadDirectory != '\0' ? root_ + "/" + c.uploadDirectory : "");
    hooks_.transfers.clear();
    hooks_.answers = c.answers;
    log_.lines.clear();
    EXPECT_EQ(Run(c.rule), c.status);
    EXPECT_EQ(Sources(), c.sources);
    // The attempt is said to be aborted only where it was: a location that
    // refused one file for good took the others.
    EXPECT_EQ(log_.Count(static_cast<uint32_t>(kUplAllServersFailed)) > 0,
              c.status == kUplAllServersFailed);
    for (const upltest::TransferT& t : hooks_.transfers) EXPECT_EQ(t.rule, c.rule);
    // What the run set is gone with its context.
    EXPECT_EQ(machine_->Option("SourceFile"), "");
    EXPECT_EQ(machine_->Option("SourceRemove"), "");
  }
}

// A rule whose folders hold an account's name reads the one folder the run
// queued its file in (the name's separators escaped), and sends to that one
// folder at the location (written in its URL as a segment of its own); a
// rule whose folders climb out of the upload directory reads, sends and
// removes nothing, and says so.
TEST_F(UploadDriver, AnAccountsNameInARulesFolderIsOneFolderAndNoRuleLeadsOut) {
  struct Case {
    const char* userName;
    const char* ruleText;
    const char* folder;    // below the machine's upload directory; null: refused
    const char* location;  // the folder at the location
  } cases[] = {
      {"CORP\\ann", "A/$(UserId)/$(UserId).wyi", "CORP%5Cann",
       "http://up.example/in/A/CORP%255Cann"},
      {"../../x#y", "A/In/$(UserId)/a.wyi", "In/..%2F..%2Fx#y",
       "http://up.example/in/A/In/..%252F..%252Fx%23y"},
      {"ann", "A/../../a.wyi", nullptr, ""},
  };
  machine_->SetOption("UserId", "$(UserName)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ruleText);
    LkiReleaseServerManager();
    machine_->SetOption("UserName", c.userName);
    machine_->SetOption("UploadRuleValue", c.ruleText);
    if (c.folder != nullptr) std::filesystem::create_directories(root_ + "/machine/" + c.folder);
    hooks_.transfers.clear();
    log_.lines.clear();
    const int32_t status = Run("Named");
    if (c.folder == nullptr) {
      EXPECT_EQ(status, kStatusRuleFolderOutside);
      EXPECT_EQ(hooks_.transfers.size(), 0u);
      EXPECT_TRUE(log_.Contains(kStatusRuleFolderOutside, "that an upload rule names is not in"))
          << log_.All();
      continue;
    }
    EXPECT_EQ(status, 0) << log_.All();
    ASSERT_EQ(hooks_.transfers.size(), 2u) << log_.All();
    for (const upltest::TransferT& t : hooks_.transfers) {
      EXPECT_EQ(t.directory, root_ + "/machine/" + c.folder);
      EXPECT_EQ(t.location, c.location);
    }
  }
}

TEST_F(UploadDriver, UploadLocationListReplacesTheConfiguredLocations) {
  machine_->SetOption("UploadLocation", "http://a/x; http://b/y ,http://c/z");
  machine_->SetOption("SourceFile", root_ + "/*.wyi");
  machine_->SetOption("UploadRule", "");
  hooks_.answers = {};
  UplUploaderC uploader;
  EXPECT_EQ(uploader.Run(), 0);
  std::vector<std::string> names;
  LkiServerManagerC* manager = LkiGetServerManager();
  for (uint32_t i = 0; i < manager->GetLocationCount(); ++i) {
    LkiServerLocationC* location = manager->GetLocation(i);
    names.push_back(location->Name().ToStdString());
    EXPECT_EQ(location->Attribute(StringC("Priority")).ToStdString(), "50");
    location->Release();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"http://a/x", "http://b/y", "http://c/z"}));
}

void DeleteUploadedFile(const upltest::TransferT& transfer) {
  std::filesystem::remove(transfer.directory + "/" + transfer.pattern);
}

// The machine's temporary folder, where the agent keeps its temporary logs.
std::string TempFolder() {
  std::string temp;
  EXPECT_EQ(Platform().PathMapper().KnownFolder(KnownFolderE::kTemp, &temp), 0u);
  return temp;
}

TEST_F(UploadDriver, WorksThroughTemporaryLogFiles) {
  const std::string t = TempFolder();
  std::ofstream(t + "/a.wyi") << "x";
  std::ofstream(t + "/b.log") << "x";
  const std::string list = t + "/a.wyi|" + t + "/b.log|" + t + "/gone.wyi";
  machine_->SetOption("TempLogFiles", list);
  hooks_.onTransfer = DeleteUploadedFile;
  EXPECT_EQ(Run("Inv"), 0);
  ASSERT_EQ(hooks_.transfers.size(), 3u);
  EXPECT_EQ(hooks_.transfers[2].source, t + "/a.wyi");
  // The list that remains reaches the program's environment and the user's
  // hive.
  EXPECT_EQ(machine_->Option("TempLogFiles"), t + "/b.log");
  RegKeyC key(HKEY_CURRENT_USER, "Software\\Tessvale Corp\\Tessvale\\Uploader\\CurrentVersion", 0);
  StringRegValueC value(StringRegValueC::kPlain);
  ASSERT_TRUE(key.ReadValue("TempLogFiles", &value).IsSuccess());
  EXPECT_EQ(value.TextString().ToStdString(), t + "/b.log");
  bool inHive = false;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/registry")) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (entry.path().filename().string().rfind("HKU-", 0) == 0 &&
        text.find("TempLogFiles") != std::string::npos) {
      inHive = true;
    }
  }
  EXPECT_TRUE(inHive);

  // Once the list is empty the value goes.
  std::filesystem::remove(t + "/b.log");
  machine_->SetOption("TempLogFiles", t + "/b.wyi");
  hooks_.transfers.clear();
  EXPECT_EQ(Run("Inv"), 0);
  EXPECT_EQ(machine_->Option("TempLogFiles"), "");
  RegKeyC again(HKEY_CURRENT_USER, "Software\\Tessvale Corp\\Tessvale\\Uploader\\CurrentVersion",
                0);
  EXPECT_EQ(again.ReadValue("TempLogFiles", &value).Code(), kRegValueReadFailed);
}

// The user's hive cannot be saved (a folder stands where its file goes):
// the run still succeeds, and a warning names the value and its key, since
// a later run no longer finds the files still listed.
TEST_F(UploadDriver, AListOfTemporaryLogFilesTheHiveCannotKeepIsLogged) {
  namespace fs = std::filesystem;
  const std::string t = TempFolder();
  std::ofstream(t + "/b.log") << "x";
  // A first run makes the user's hive.
  machine_->SetOption("TempLogFiles", t + "/b.log");
  ASSERT_EQ(Run("Inv"), 0);
  std::string hive;
  for (const auto& entry : fs::directory_iterator(root_ + "/registry")) {
    if (entry.path().filename().string().rfind("HKU-", 0) == 0) hive = entry.path();
  }
  ASSERT_FALSE(hive.empty());
  ASSERT_TRUE(fs::remove(hive));
  fs::create_directory(hive);
  log_.lines.clear();
  EXPECT_EQ(Run("Inv"), 0);
  EXPECT_EQ(machine_->Option("TempLogFiles"), t + "/b.log");
  EXPECT_TRUE(log_.Contains(kUplMsgTempLogFilesNotWritten,
                            "WARNING: Could not write the registry value 'TempLogFiles' of "
                            "'HKEY_CURRENT_USER\\Software\\Tessvale Corp\\Tessvale\\"
                            "Uploader\\CurrentVersion' (error 0x"))
      << log_.All();
}

// The list comes from the registry and its files are deleted once sent:
// only regular files below the agent's own temporary or log folder go.
TEST_F(UploadDriver, SendsOnlyItsOwnTemporaryLogFiles) {
  namespace fs = std::filesystem;
  const std::string t = TempFolder();
  fs::create_directories(root_ + "/elsewhere");
  std::ofstream(root_ + "/elsewhere/other.wyi") << "x";
  std::ofstream(t + "/real.txt") << "x";
  fs::create_symlink(t + "/real.txt", t + "/link.wyi");
  fs::create_directories(t + "/folder.wyi");
  fs::create_directories(root_ + "/logs");
  std::ofstream(root_ + "/logs/agent.wyi") << "x";
  machine_->SetOption("LogFile", root_ + "/logs/agent.log");
  struct Case {
    std::string name;
    bool sent;
  } cases[] = {
      {root_ + "/elsewhere/other.wyi", false},
      {t + "/link.wyi", false},
      {t + "/folder.wyi", false},
      {t + "/../elsewhere/other.wyi", false},
      {root_ + "/logs/agent.wyi", true},  // beside the log file
  };
  hooks_.onTransfer = DeleteUploadedFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks_.transfers.clear();
    log_.lines.clear();
    machine_->SetOption("TempLogFiles", c.name);
    EXPECT_EQ(Run("Inv"), 0);
    std::vector<std::string> sent;
    for (const upltest::TransferT& transfer : hooks_.transfers) {
      if (transfer.source == c.name) sent.push_back(transfer.source);
    }
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(log_.Has(kUplMsgTempLogFileRefused,
                       "WARNING: Temporary log file '" + c.name +
                           "' is not a file in the agent's log or temporary folder; it is "
                           "neither sent nor removed, and is dropped from the list"),
              !c.sent);
    EXPECT_EQ(machine_->Option("TempLogFiles"), "");
  }
  // What was refused is still there.
  EXPECT_TRUE(fs::exists(root_ + "/elsewhere/other.wyi"));
  EXPECT_TRUE(fs::is_symlink(t + "/link.wyi"));
  EXPECT_TRUE(fs::exists(t + "/real.txt"));
  EXPECT_TRUE(fs::is_directory(t + "/folder.wyi"));
}

TEST_F(UploadDriver, StopsBeforeUploadingWhenNotAllowed) {
  machine_.reset();
  // Event-log processing without a location: nothing to do, success.
  machine_ = std::make_unique<UplMachineC>(
      kRegistry + "[" + kProduct +
      "\\Administrator\\CurrentVersion\\AvailableFeatures]\r\n\"EventLogProcessing\"="
      "\"True\"\r\n\r\n" +
      "[" + kProduct + "\\Common]\r\n\"ParentConnectionWindows\"=\"0000-0000:0\"\r\n\r\n");
  root_ = machine_->Path();
  EXPECT_EQ(Run("Inv"), 0);
  EXPECT_TRUE(hooks_.transfers.empty());
  EXPECT_GT(log_.Count(kUplMsgAdministrationServer), 0);

  // With a location the upload goes on, unless the windows refuse it.
  machine_->SetOption("UploadLocation", "http://h/x");
  machine_->SetOption("SourceFile", root_ + "/*.wyi");
  machine_->SetOption("AllowPeerToPeer", "true");
  EXPECT_EQ(Run(""), kUplOutsideTimeWindows);
  EXPECT_TRUE(hooks_.transfers.empty());
  machine_->SetOption("IgnoreConnectionWindows", "true");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(hooks_.transfers.size(), 1u);
}

}  // namespace
