// The results object sending its own document: the copy it keeps, the
// gzip file it sends (and the plain one when compression fails), the
// earlier results it clears and what it hands the upload library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/time/Clock.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/SecurityTargets.h"
#include "tracker/security/tests/SecurityTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A compressor that leaves a cut-short target behind and fails, as a
// failed read or close does.
int FailingCompressor(const char*, const char* target) {
  WriteWholeFile(target, "\x1f\x8b partial");
  return -1;
}

class SecuritySubmissionTest : public sectest::SecurityFolderTest {
 protected:
  void SetUp() override {
    SecurityFolderTest::SetUp();
    // The rules the submission reloads come from this machine's registry.
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
    sectest::Install(WY_SECPLUGIN_MBSA, Plugins("mbsa.so"));
    sectest::Install(WY_STUB_UPLOADER_PATH, tree_.Path("Common/libuploader.so"));
    tree_.MakeDirectory("bin");
    SetClockForTest(1704164645);
    Put("SecurityPlugins", "mbsa");
    Put("MachineId", "m1");
    Put("ServerLocation", "srv");
    Put("DateTime", "19990101T000000");
    Put("SecurityAnalysis", "$(ServerLocation)/SecurityAnalysis/$(MachineId) at $(DateTime).vsa");
    Put("SecurityAnalysisFile", "$(MachineId).vsa");
    Put("MachineUploadDirectory", tree_.Path("upload"));
    Put("MachineSecurityAnalysisDirectory", tree_.Path("machine"));
    Put("StubUploadRecord", tree_.Path("uploaded.txt"));
    Put("StubUploadSources", tree_.Path("sources.txt"));
    ASSERT_EQ(results_.Analyze(kVrdKindAll, true), kComOk);
    results_.SetProgramFolder(StringC::FromUtf8(tree_.Path("bin")));
  }
  void TearDown() override {
    ResetClockForTest();
    (void)SetSecurityCompressor(nullptr);
  }

  // The file the stub library was handed (the agent's name of it, whose
  // separators are backslashes), as a Linux path.
  std::string Sent() const {
    std::string sources = tree_.ReadFile("sources.txt");
    while (!sources.empty() && sources.back() == '\n') sources.pop_back();
    std::replace(sources.begin(), sources.end(), '\\', '/');
    return sources;
  }

  TempMachineFolderC machine_;
  std::unique_ptr<ScopedPlatformC> platform_;
  SecurityPatchInformationC results_;
};

TEST_F(SecuritySubmissionTest, CompressedResultIsSentAndThePlainCopyKept) {
  tree_.WriteFile("upload/SecurityAnalysis/older.vsa.gz", "old");
  tree_.WriteFile("upload/SecurityAnalysis/waiting.wyi.gz", "inventory");
  Put("CompressVSA", "True");
  ASSERT_EQ(results_.SubmitResults(), kComOk) << log_.All();

  const std::string stamp = envtest::Get(scoped_.Environment(), "DateTime");
  EXPECT_NE(stamp, "19990101T000000");
  EXPECT_EQ(stamp.size(), 15u);
  EXPECT_EQ(envtest::Get(scoped_.Environment(), "ServerLocation"), "");
  const std::string sent = Sent();
  EXPECT_EQ(sent, tree_.Path("upload/SecurityAnalysis/m1 at " + stamp + ".vsa.gz"));
  EXPECT_EQ(std::system(("gzip -t '" + sent + "'").c_str()), 0);
  EXPECT_EQ(tree_.ReadFile("uploaded.txt").find("|True|SecurityAnalysis|"), 0u)
      << tree_.ReadFile("uploaded.txt");
  EXPECT_EQ(tree_.ReadFile("machine/m1.vsa").rfind("<?xml", 0), 0u);
  EXPECT_FALSE(tree_.Exists("upload/SecurityAnalysis/older.vsa.gz"));
  EXPECT_TRUE(tree_.Exists("upload/SecurityAnalysis/waiting.wyi.gz"));
}

// A run killed while it wrote the machine's copy left its temporary
// beside it: the next submission removes it, and only it (a look-alike
// name and a link under such a name stay).
TEST_F(SecuritySubmissionTest, TheTemporaryOfAKilledRunsCopyIsRemoved) {
  tree_.WriteFile("machine/.m1.vsa.Ab3xYz", "<SecurityAnalysis>cut");
  tree_.WriteFile("machine/m1.vsa.Ab3xYz", "not a temporary");
  tree_.WriteFile("elsewhere", "kept");
  fs::create_symlink(tree_.Path("elsewhere"), tree_.Path("machine/.m1.vsa.Qw3rty"));
  ASSERT_EQ(results_.SubmitResults(), kComOk) << log_.All();
  EXPECT_FALSE(tree_.Exists("machine/.m1.vsa.Ab3xYz"));
  EXPECT_TRUE(tree_.Exists("machine/m1.vsa.Ab3xYz"));
  EXPECT_TRUE(fs::is_symlink(tree_.Path("machine/.m1.vsa.Qw3rty")));
  EXPECT_EQ(tree_.ReadFile("elsewhere"), "kept");
  EXPECT_EQ(tree_.ReadFile("machine/m1.vsa").rfind("<?xml", 0), 0u);
}

TEST_F(SecuritySubmissionTest, FailedCompressionSendsThePlainFile) {
  Put("CompressVSA", "True");
  (void)SetSecurityCompressor(&FailingCompressor);
  ASSERT_EQ(results_.SubmitResults(), kComOk) << log_.All();
  const std::string sent = Sent();
  EXPECT_TRUE(sent.ends_with(".vsa")) << sent;
  EXPECT_EQ(ReadWholeFile(sent), tree_.ReadFile("machine/m1.vsa"));
  // No cut-short archive is left anywhere in the upload folder.
  for (const auto& entry : fs::directory_iterator(tree_.Path("upload/SecurityAnalysis"))) {
    EXPECT_FALSE(entry.path().string().ends_with(".gz")) << entry.path();
  }
}

TEST_F(SecuritySubmissionTest, CompressingAnUnreadableFileLeavesNoTarget) {
  tree_.MakeDirectory("folder");
  const FileNameC target(StringC::FromUtf8(tree_.Path("out/x.gz")));
  EXPECT_EQ(results_.CompressFile(FileNameC(StringC::FromUtf8(tree_.Path("folder"))), target),
            kComFail);
  EXPECT_FALSE(tree_.Exists("out/x.gz"));
}

TEST_F(SecuritySubmissionTest, UnusableTargetSendsNothing) {
  Put("SecurityAnalysis", "a/../../escape.vsa");
  EXPECT_EQ(results_.SubmitResults(), kSecStatusBadTarget);
  EXPECT_FALSE(tree_.Exists("sources.txt"));
  EXPECT_FALSE(tree_.Exists("upload"));
  EXPECT_FALSE(tree_.Exists("machine"));
}

}  // namespace
