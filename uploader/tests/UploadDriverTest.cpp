// The upload driver: rule resolution into the local upload directory and a
// pattern, the ".gz" pass, temporary log files written back to the user's
// hive, options that vanish with the run, and the stops before any upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.uploadDirectory);
    LkiReleaseServerManager();
    machine_->SetOption("UploadDirectory",
                        *c.uploadDirectory != '\0' ? root_ + "/" + c.uploadDirectory : "");
    hooks_.transfers.clear();
    hooks_.answers = c.answers;
    EXPECT_EQ(Run(c.rule), c.status);
    EXPECT_EQ(Sources(), c.sources);
    for (const upltest::TransferT& t : hooks_.transfers) EXPECT_EQ(t.rule, c.rule);
    // What the run set is gone with its context.
    EXPECT_EQ(machine_->Option("SourceFile"), "");
    EXPECT_EQ(machine_->Option("SourceRemove"), "");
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

TEST_F(UploadDriver, WorksThroughTemporaryLogFiles) {
  std::filesystem::create_directories(root_ + "/t");
  std::ofstream(root_ + "/t/a.wyi") << "x";
  std::ofstream(root_ + "/t/b.log") << "x";
  const std::string list = root_ + "/t/a.wyi|" + root_ + "/t/b.log|" + root_ + "/t/gone.wyi";
  machine_->SetOption("TempLogFiles", list);
  hooks_.onTransfer = DeleteUploadedFile;
  EXPECT_EQ(Run("Inv"), 0);
  ASSERT_EQ(hooks_.transfers.size(), 3u);
  EXPECT_EQ(hooks_.transfers[2].source, root_ + "/t/a.wyi");
  // The list that remains reaches the program's environment and the user's
  // hive.
  EXPECT_EQ(machine_->Option("TempLogFiles"), root_ + "/t/b.log");
  RegKeyC key(HKEY_CURRENT_USER, "Software\\Tessvale Corp\\Tessvale\\Uploader\\CurrentVersion", 0);
  StringRegValueC value(StringRegValueC::kPlain);
  ASSERT_TRUE(key.ReadValue("TempLogFiles", &value).IsSuccess());
  EXPECT_EQ(value.TextString().ToStdString(), root_ + "/t/b.log");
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
  std::filesystem::remove(root_ + "/t/b.log");
  machine_->SetOption("TempLogFiles", root_ + "/t/b.wyi");
  hooks_.transfers.clear();
  EXPECT_EQ(Run("Inv"), 0);
  EXPECT_EQ(machine_->Option("TempLogFiles"), "");
  RegKeyC again(HKEY_CURRENT_USER, "Software\\Tessvale Corp\\Tessvale\\Uploader\\CurrentVersion",
                0);
  EXPECT_EQ(again.ReadValue("TempLogFiles", &value).Code(), kRegValueReadFailed);
}

TEST_F(UploadDriver, StopsBeforeUploadingWhenNotAllowed) {
  machine_.reset();
  // Event-log processing without a location: nothing to do, success.
  machine_ = std::make_unique<UplMachineC>(
      kRegistry + "[" + kProduct +
      "\\Administrator\\CurrentVersion\\AvailableFeatures]\r\n\"EventLogProcessing\"=\"True\"\r\n\r\n" +
      "[" + kProduct + "\\Common]\r\n\"ParentConnectionWindows\"=\"0000-0000:0\"\r\n\r\n");
  root_ = machine_->Path();
  EXPECT_EQ(Run("Inv"), 0);
  EXPECT_TRUE(hooks_.transfers.empty());
  EXPECT_NE(std::find(log_.Codes().begin(), log_.Codes().end(), kUplMsgAdministrationServer),
            log_.Codes().end());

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
