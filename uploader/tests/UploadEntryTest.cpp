// The entry points as the program calls them: the program's context and
// log manager adopted for the call and released after it, the banner, the
// rule "*" and the order of the configured rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/system/SystemInfo.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UploaderEntry.h"
#include "uploader/net/wyk_NetTransferC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingHooksC;
using upltest::RecordingLogC;
using upltest::TestHostC;
using upltest::UplMachineC;

const std::string kProduct = upltest::kProductKey;
const std::string kLocation = "[" + kProduct +
                              "\\Common\\UploadSettings\\main]\r\n\"Protocol\"=\"http\"\r\n"
                              "\"Host\"=\"up.example\"\r\n\r\n";
const std::string kRules =
    "[" + kProduct + "\\Common\\Rules]\r\n\"B\"=\"X/b.wyb\"\r\n\"a\"=\"X/a.wya\"\r\n\r\n";

class UploadEntry : public ::testing::Test {
 protected:
  void Start(const std::string& registry) {
    machine_ = std::make_unique<UplMachineC>(registry);
    machine_->SetOption("UploadDirectory", machine_->Path());
  }
  void TearDown() override {
    LkiReleaseServerManager();
    machine_.reset();
  }
  int32_t Call() {
    TestHostC host(WYContextC::GetCurrent(), &log_);
    const int32_t status = UplUploadWithContext(&host);
    EXPECT_EQ(host.references, 0u);
    EXPECT_EQ(log_.references, 0u);
    LkiReleaseServerManager();
    return status;
  }
  // The rules in the order they were uploaded, each once.
  std::vector<std::string> Rules() const {
    std::vector<std::string> rules;
    for (const upltest::TransferT& t : hooks_.transfers) {
      if (rules.empty() || rules.back() != t.rule) rules.push_back(t.rule);
    }
    return rules;
  }

  std::unique_ptr<UplMachineC> machine_;
  RecordingLogC log_;
  RecordingHooksC hooks_;
};

// A fresh load of the library in a program that has no process record:
// the first call makes the library's own, with the net-transfer trace.
TEST_F(UploadEntry, TheFirstCallMakesTheLibrarysProcessRecordWithItsTrace) {
  UplReleaseModuleState();
  TempTreeC folder("wy-upl-trace");
  const std::string trace = folder.Path("net.trc");
  // The trace's settings come from the environment once the record's
  // preferences allow it.
  ASSERT_EQ(setenv("BRXUSEENVIRONMENTVARS", "1", 1), 0);
  ASSERT_EQ(setenv("WYTRACEFILE", trace.c_str(), 1), 0);
  Start(kLocation);
  (void)Call();
  unsetenv("WYTRACEFILE");
  unsetenv("BRXUSEENVIRONMENTVARS");
  ResetEnvironmentLookupsForTest();
  ProcessRecordC* record = GetCurrentProcessRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->GetPaths(), nullptr);
  EXPECT_STREQ(record->GetPaths()->GetApplicationIdText(), "8");
  EXPECT_STREQ(record->GetPaths()->GetApplicationName(), UplModuleBaseName());
  EXPECT_NE(dynamic_cast<wyk_TraceC*>(record->GetTrace()), nullptr);
  EXPECT_TRUE(std::filesystem::exists(trace));
}

TEST_F(UploadEntry, NullContextIsRefusedWithoutALogLine) {
  Start("");
  (void)log_SetLogManager(&log_);
  EXPECT_EQ(UplUploadWithContext(nullptr), kComInvalidArg);
  EXPECT_TRUE(log_.lines.empty());
  log_ReleaseLogManager(true);
}

TEST_F(UploadEntry, StarRunsSystemStatusThenEveryRuleInOrder) {
  Start(kLocation + kRules);
  machine_->SetOption("UploadRule", "*");
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Rules(), (std::vector<std::string>{"SystemStatus", "a", "B"}));
  const std::vector<uint32_t> codes = log_.Codes();
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 2),
            (std::vector<uint32_t>{kUplMsgBanner, kUplMsgStarted}));
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 2, codes.end()),
            (std::vector<uint32_t>{kUplMsgFinished, kUplMsgBanner}));
  EXPECT_EQ(hooks_.selectorCalls, 1);
  // The run names each rule in the program's environment: the last one
  // stays there, while what a rule's run set (SourceFile) is gone.
  EXPECT_EQ(machine_->Option("UploadRule"), "B");
  EXPECT_EQ(machine_->Option("SourceFile"), "");
}

TEST_F(UploadEntry, RulesStopAtTheFirstFailure) {
  struct Case {
    std::string registry;
    const char* rule;
    std::vector<int32_t> answers;
    std::vector<std::string> rules;
    int32_t status;
  } cases[] = {
      {kLocation, "*", {}, {"SystemStatus"}, 0},
      {kLocation + kRules, " *", {}, {" *"}, 0},
      // SystemStatus twice (file set and ".gz"), then rule a fails.
      {kLocation + kRules,
       "*",
       {0, 0, kNetTransTransferFailed},
       {"SystemStatus", "a"},
       kUplAllServersFailed},
      {kLocation + kRules, "*", {kNetTransTransferFailed}, {"SystemStatus"}, kUplAllServersFailed},
      // A file the server refused for good stops no rule (it stays queued).
      {kLocation + kRules,
       "*",
       {kNetDirRefusedForGood},
       {"SystemStatus", "a", "B"},
       kNetDirRefusedForGood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.answers.size()));
    Start(c.registry);
    machine_->SetOption("UploadRule", c.rule);
    hooks_.transfers.clear();
    hooks_.answers = c.answers;
    log_.lines.clear();
    EXPECT_EQ(Call(), c.status);
    EXPECT_EQ(Rules(), c.rules);
    const std::vector<uint32_t> codes = log_.Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), kUplMsgBanner);
    TearDown();
  }
}

TEST_F(UploadEntry, RemoteSkipsTheNetworkSelector) {
  Start(kLocation);
  machine_->SetOption("UploadRule", "Inv");
  machine_->SetOption("Remote", "true");
  (void)Call();
  EXPECT_EQ(hooks_.selectorCalls, 0);
}

TEST_F(UploadEntry, OlderEntryRunsWithItsOwnPreferencesAndRestoresTheCaller) {
  Start("");
  machine_->SetOption("Keep", "1");
  (void)log_SetLogManager(&log_);
  const std::string source = machine_->Path() + "/*.wyi";
  EXPECT_EQ(UplUpload(StringC::FromUtf8(source), StringC("false"), StringC(), StringC("http://h/x"),
                      StringC("u"), StringC("p"), StringC()),
            0);
  ASSERT_EQ(hooks_.transfers.size(), 1u);
  EXPECT_EQ(hooks_.transfers[0].location, "http://h/x");
  EXPECT_EQ(hooks_.transfers[0].user, "u");
  EXPECT_EQ(hooks_.transfers[0].password, "p");
  EXPECT_EQ(hooks_.transfers[0].pattern, "*.wyi");
  // The caller's environment is as it was.
  EXPECT_EQ(machine_->Option("Keep"), "1");
  EXPECT_EQ(machine_->Option("SourceFile"), "");
  EXPECT_EQ(machine_->Option("UploadLocation"), "");
  log_ReleaseLogManager(true);
}

// An exception thrown inside the run stops at the exported entry point: the
// caller gets E_OUTOFMEMORY for memory that ran out and E_UNEXPECTED for
// anything else, the log says so, and what the entry point set up (the
// caller's context and log manager, or the child context and environment of
// the older entry) is undone.
TEST_F(UploadEntry, ExceptionsStopAtTheBoundaryAsStatuses) {
  static bool outOfMemory = false;
  struct Case {
    bool outOfMemory;
    bool olderEntry;
    int32_t status;
  } cases[] = {
      {true, false, kComOutOfMemory},
      {false, false, kComUnexpected},
      {true, true, kComOutOfMemory},
      {false, true, kComUnexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outOfMemory ? "bad_alloc" : "other") +
                 (c.olderEntry ? " UplUpload" : " UplUploadWithContext"));
    Start(kLocation);
    machine_->SetOption("UploadRule", "*");
    outOfMemory = c.outOfMemory;
    hooks_.onTransfer = [](const upltest::TransferT&) {
      if (outOfMemory) throw std::bad_alloc();
      throw std::runtime_error("unexpected");
    };
    log_.lines.clear();
    if (c.olderEntry) {
      (void)log_SetLogManager(&log_);
      EXPECT_EQ(UplUpload(StringC::FromUtf8(machine_->Path() + "/*.wyi"), StringC("false"),
                          StringC(), StringC("http://h/x"), StringC(), StringC(), StringC()),
                c.status);
      EXPECT_EQ(machine_->Option("UploadLocation"), "");
    } else {
      EXPECT_EQ(Call(), c.status);
    }
    const std::vector<uint32_t> codes = log_.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), kUplMsgUploaderError), codes.end());
    if (c.olderEntry) log_ReleaseLogManager(true);
    hooks_.onTransfer = nullptr;
    TearDown();
  }
}

}  // namespace
