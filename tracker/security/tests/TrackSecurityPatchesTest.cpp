// The security step: which results object it takes, where the analysis
// file lands, what it clears and what it never touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "tracker/security/TrkTrackSecurityPatchesC.h"
#include "tracker/security/tests/SecurityTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kProgram = WY_SECANALYSIS_SAME;

class TrackSecurityPatchesTest : public sectest::SecurityFolderTest {
 protected:
  void SetUp() override {
    SecurityFolderTest::SetUp();
    sectest::Install(WY_SECPLUGIN_MBSA, Plugins("mbsa.so"));
    // The program whose version the outside library must beat: any file
    // with the program's version note (11.4.0.0) will do.
    sectest::Install(kProgram, tree_.Path("bin/wytrack"));
    tree_.MakeDirectory("tmp");
    Put("SecurityPlugins", "mbsa");
    Put("InventoryType", "Machine");
    Put("MachineId", "m1");
    Put("ServerLocation", "srv");
    Put("DateTime", "20240102T030405");
    Put("SecurityAnalysis", "$(ServerLocation)/SecurityAnalysis/$(MachineId) at $(DateTime).vsa");
    Put("SecurityAnalysisFile", "$(MachineId).vsa");
    Put("MachineUploadDirectory", tree_.Path("upload"));
    Put("InventoryDirectory", tree_.Path("inventory"));
    Put("TempDirectory", tree_.Path("tmp"));
  }

  int32_t Track() {
    TrkTrackSecurityPatchesC tracker(tree_.Path("bin/wytrack"));
    return tracker.Track(nullptr, nullptr, nullptr);
  }
  std::string Uploaded() const { return tree_.Path("upload/SecurityAnalysis"); }
  static constexpr char kName[] = "m1 at 20240102T030405.vsa";
};

TEST_F(TrackSecurityPatchesTest, ResultLandsUnderTheTargetsLastComponentWithOneCopy) {
  tree_.WriteFile("upload/SecurityAnalysis/older.vsa", "old");
  tree_.WriteFile("upload/SecurityAnalysis/older.vsa.gz", "old");
  tree_.WriteFile("upload/SecurityAnalysis/waiting.wyi.gz", "inventory");
  tree_.WriteFile("upload/SecurityAnalysis/sub/kept.vsa", "sub");
  tree_.WriteFile("inventory/m1.vsa", "previous copy");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Track(), kComOk) << log_.All();
  }
  EXPECT_EQ(Names(Uploaded()), (std::vector<std::string>{kName, "sub", "waiting.wyi.gz"}));
  const std::string sent = tree_.ReadFile(std::string("upload/SecurityAnalysis/") + kName);
  EXPECT_NE(sent.find("BulletinId=\"MS24-001\""), std::string::npos) << sent;
  EXPECT_EQ(tree_.ReadFile("inventory/m1.vsa"), sent);
  EXPECT_EQ(Names(tree_.Path("inventory")), std::vector<std::string>{"m1.vsa"});
  EXPECT_TRUE(Names(tree_.Path("tmp")).empty());
  EXPECT_EQ(log_.Count(kTrkMsgSecurityStarted), 2);
  EXPECT_EQ(log_.Count(kTrkMsgSecurityFinished), 2);
  // Each run says what it removed unsent: the first the older results, the
  // second the first's, which it replaces under the same name.
  EXPECT_EQ(log_.Count(kTrkMsgUploadsReplaced), 2);

  // With an upload directory of its own nothing there is cleared.
  Put("UploadDirectory", tree_.Path("own"));
  tree_.WriteFile("own/earlier.vsa", "old");
  ASSERT_EQ(Track(), kComOk);
  EXPECT_EQ(Names(tree_.Path("own/SecurityAnalysis")), std::vector<std::string>{kName});
  EXPECT_TRUE(tree_.Exists("own/earlier.vsa"));
}

// A result that cannot take its place in the upload folder (a folder
// stands under its name) costs none of those that wait there unsent.
TEST_F(TrackSecurityPatchesTest, AResultThatCannotBeQueuedKeepsTheOnesThatWait) {
  tree_.WriteFile("upload/SecurityAnalysis/older.vsa", "waiting");
  tree_.WriteFile(std::string("upload/SecurityAnalysis/") + kName + "/in the way", "x");
  EXPECT_LT(Track(), 0);
  EXPECT_EQ(tree_.ReadFile("upload/SecurityAnalysis/older.vsa"), "waiting");
  EXPECT_TRUE(Names(tree_.Path("tmp")).empty());
}

TEST_F(TrackSecurityPatchesTest, CopyNeverReplacesMoreThanOneFile) {
  tree_.WriteFile("inventory/m1.wyi", "the inventory");
  tree_.WriteFile("inventory/Copies/keep.txt", "kept");
  for (const char* copy : {"", ".", "..", "Copies", "../outside.vsa"}) {
    SCOPED_TRACE(copy);
    Put("SecurityAnalysisFile", copy);
    ASSERT_EQ(Track(), kComOk);
    EXPECT_EQ(tree_.ReadFile("inventory/m1.wyi"), "the inventory");
    EXPECT_EQ(tree_.ReadFile("inventory/Copies/keep.txt"), "kept");
    EXPECT_FALSE(tree_.Exists("outside.vsa"));
  }
}

TEST_F(TrackSecurityPatchesTest, FailureLeavesNoFileAndIsReturned) {
  sectest::Install(WY_SECPLUGIN_FAILING, Plugins("failing.so"));
  struct CaseT {
    const char* what;
    const char* plugins;
    const char* target;
    int32_t status;
  };
  const CaseT cases[] = {
      {"failing plug-in", "mbsa;failing", "$(MachineId).vsa", kComFail},
      {"climbing target", "mbsa", "x/../../$(MachineId).vsa", kSecStatusBadTarget},
      {"empty last component", "mbsa", "x/SecurityAnalysis/", kSecStatusBadTarget},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    log_.lines.clear();
    Put("SecurityPlugins", c.plugins);
    Put("SecurityAnalysis", c.target);
    EXPECT_EQ(Track(), c.status);
    EXPECT_FALSE(tree_.Exists("upload"));
    EXPECT_FALSE(tree_.Exists("inventory"));
    EXPECT_TRUE(Names(tree_.Path("tmp")).empty());
    EXPECT_EQ(log_.Count(kTrkMsgSecurityFinished), 0);
  }
  EXPECT_TRUE(log_.Contains(static_cast<uint32_t>(kSecStatusBadTarget), "last component"));
}

TEST_F(TrackSecurityPatchesTest, OutsideLibraryOnlyWhenNewerThanTheProgram) {
  struct CaseT {
    const char* what;
    const char* besideProgram;  // null: none there
    const char* inInstall;      // null: none there
    bool loaded;                // the library was loaded (0xE16C000C logged)
    bool libraryUsed;           // its results were written
    const char* logged;         // a line of kSecMsgLibraryNotUsed, or null
  };
  const CaseT cases[] = {
      {"newer beside the program", WY_SECANALYSIS_NEWER, nullptr, true, true, nullptr},
      {"same version", WY_SECANALYSIS_SAME, nullptr, false, false, nullptr},
      {"newer in the install folder", nullptr, WY_SECANALYSIS_NEWER, true, true, nullptr},
      {"beside the program hides the install folder's", WY_SECANALYSIS_SAME, WY_SECANALYSIS_NEWER,
       false, false, nullptr},
      {"no object answered", WY_SECANALYSIS_NULL, nullptr, true, false, "no analysis object"},
      {"no version note", WY_SECANALYSIS_NONOTE, nullptr, false, false, "no readable version note"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    log_.lines.clear();
    // A folder of its own per case: a loaded library stays loaded.
    const std::string bin = "bin-" + std::to_string(&c - cases);
    sectest::Install(kProgram, tree_.Path(bin + "/wytrack"));
    if (c.besideProgram != nullptr) {
      sectest::Install(c.besideProgram, tree_.Path(bin + "/marlhaven.so"));
    }
    const std::string install = "install-" + std::to_string(&c - cases);
    tree_.MakeDirectory(install + "/SecurityAnalysis/Plugins");
    sectest::Install(WY_SECPLUGIN_MBSA, tree_.Path(install + "/SecurityAnalysis/Plugins/mbsa.so"));
    if (c.inInstall != nullptr) {
      sectest::Install(c.inInstall, tree_.Path(install + "/SecurityAnalysis/marlhaven.so"));
    }
    Put("QXMRInstallDir", tree_.Path(install));
    TrkTrackSecurityPatchesC tracker(tree_.Path(bin + "/wytrack"));
    ASSERT_EQ(tracker.Track(nullptr, nullptr, nullptr), kComOk) << log_.All();
    const std::string sent = tree_.ReadFile(std::string("upload/SecurityAnalysis/") + kName);
    EXPECT_EQ(sent.find("LIBRARY-1") != std::string::npos, c.libraryUsed) << sent;
    EXPECT_EQ(sent.find("MS24-001") != std::string::npos, !c.libraryUsed) << sent;
    EXPECT_EQ(log_.Count(kSecMsgLoadingLibrary), c.loaded ? 1 : 0);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log_.Contains(kSecMsgLibraryNotUsed, c.logged)) << log_.All();
    }
  }
}

}  // namespace
