// The plug-in host: which plug-ins run, in which order, what is refused
// and logged, and how a failing plug-in ends the analysis.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "os/status/StatusCodes.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/tests/SecurityTestSupport.h"

namespace {

class SecurityPluginHostTest : public sectest::SecurityFolderTest {
 protected:
  void SetUp() override {
    SecurityFolderTest::SetUp();
    sectest::Install(WY_SECPLUGIN_MBSA, Plugins("mbsa.so"));
    sectest::Install(WY_SECPLUGIN_OFFICE, Plugins("office.so"));
    sectest::Install(WY_SECPLUGIN_MALWARE, Plugins("malware.so"));
    sectest::Install(WY_SECPLUGIN_EXTRA, Plugins("sub/extra.so"));
    sectest::Install(WY_SECPLUGIN_NOEXPORT, Plugins("noexport.so"));
    sectest::Install(WY_SECPLUGIN_MBSA, Plugins("readme.txt"));
  }
};

TEST_F(SecurityPluginHostTest, ListDecidesWhatRunsAndInWhichOrder) {
  struct CaseT {
    const char* plugins;
    uint32_t flags;
    const char* ran;
  };
  const CaseT cases[] = {
      // Every ".so" below the folder in name order, sub-folders included.
      {"*", kVrdKindAll, "malware\nmbsa\noffice\nextra\n"},
      // A plug-in named before "*" is not run again for it.
      {"mbsa; *", kVrdKindAll, "mbsa\nmalware\noffice\nextra\n"},
      {"*;;*", kVrdKindAll, "malware\nmbsa\noffice\nextra\n"},
      {"office.dll;mbsa", kVrdKindAll, "office\nmbsa\n"},
      // Kinds not asked for skip their plug-ins; others always run.
      {"*", kVrdKindOfficePatches, "office\nextra\n"},
      {"mbsa", kVrdKindVulnerabilities, "mbsa\n"},
      {"", kVrdKindAll, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.plugins);
    ForgetRuns();
    Put("SecurityPlugins", c.plugins);
    SecurityPatchInformationC results;
    EXPECT_EQ(results.Analyze(c.flags, true), kComOk);
    EXPECT_EQ(Ran(), c.ran);
    EXPECT_EQ(results.GetFlags(0), c.flags);
  }
  EXPECT_GT(log_.Count(kSecMsgPluginSkipped), 0);
  EXPECT_TRUE(log_.Contains(kSecMsgPluginRefused, "noexport.so"));
  EXPECT_TRUE(log_.Contains(kSecMsgLoadingPlugin, "office"));
}

// An analysis in which no plug-in ran (none named, none found, every one
// refused) says so in the log, naming the list, rather than deliver its
// empty results without a word.
TEST_F(SecurityPluginHostTest, AnAnalysisWithoutPlugInsSaysSo) {
  struct CaseT {
    const char* plugins;
    bool warned;
  };
  const CaseT cases[] = {
      {"", true}, {"nothere", true}, {"noexport", true}, {"mbsa", false}, {"*", false}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.plugins);
    log_.lines.clear();
    Put("SecurityPlugins", c.plugins);
    SecurityPatchInformationC results;
    EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
    EXPECT_EQ(log_.Count(kSecMsgNoPluginRan), c.warned ? 1 : 0) << log_.All();
    if (c.warned) {
      EXPECT_TRUE(
          log_.Contains(kSecMsgNoPluginRan, std::string("SecurityPlugins='") + c.plugins + "'"))
          << log_.All();
    }
  }
}

TEST_F(SecurityPluginHostTest, PluginsFillTheResults) {
  Put("SecurityPlugins", "*");
  SecurityPatchInformationC results;
  ASSERT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
  EXPECT_EQ(results.GetPatches(false)->Count(), 4u);
  EXPECT_EQ(results.GetVulnerabilities()->Count(), 1u);
  EXPECT_EQ(results.GetMalwareVariants()->Count(), 1u);
  EXPECT_EQ(results.GetProperty(StringC("mbsa")), 0);
  EXPECT_EQ(results.GetDataSourceVersion().ToStdString(), "5.1");
  EXPECT_TRUE(results.ScanStart().IsValid());

  // A fresh analysis starts from empty results.
  Put("SecurityPlugins", "office");
  ASSERT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
  EXPECT_EQ(results.GetPatches(false)->Count(), 1u);
  EXPECT_EQ(results.GetVulnerabilities()->Count(), 0u);
}

TEST_F(SecurityPluginHostTest, AnalysisWithoutFreshRunsOnlyNewKinds) {
  Put("SecurityPlugins", "malware;office");
  SecurityPatchInformationC results;
  ASSERT_EQ(results.Analyze(kVrdKindMalware, false), kComOk);
  ASSERT_EQ(results.Analyze(kVrdKindMalware, false), kComOk);
  ASSERT_EQ(results.Analyze(kVrdKindMalware | kVrdKindOfficePatches, false), kComOk);
  EXPECT_EQ(Ran(), "malware\noffice\n");
  EXPECT_EQ(results.GetFlags(0), kVrdKindMalware | kVrdKindOfficePatches);
  EXPECT_EQ(results.GetMalwareVariants()->Count(), 1u);
}

TEST_F(SecurityPluginHostTest, FailingPluginEndsTheAnalysis) {
  sectest::Install(WY_SECPLUGIN_FAILING, Plugins("failing.so"));
  Put("SecurityPlugins", "mbsa;failing;office");
  Put("PkgCacheDirectory", tree_.Path("cache"));
  SecurityPatchInformationC results;
  EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComFail);
  EXPECT_EQ(Ran(), "mbsa\nfailing\n");
  EXPECT_TRUE(log_.Contains(kSecMsgPluginFailed, "failing"));
  EXPECT_TRUE(log_.Contains(kSecMsgPluginFailed, "0x80004005"));
  // The package import is not reached after a failure.
  EXPECT_EQ(log_.Count(kSecMsgLoadingPackagePatches), 0);

  // Without failure it is (here over caches that do not exist).
  Put("SecurityPlugins", "mbsa");
  EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
  EXPECT_EQ(log_.Count(kSecMsgLoadingPackagePatches), 1);
}

TEST_F(SecurityPluginHostTest, CodeFromPlacesOthersCouldWriteIsRefused) {
  tree_.MakeDirectory("elsewhere");
  sectest::Install(WY_SECPLUGIN_OFFICE, tree_.Path("elsewhere/outside.so"));
  sectest::Install(WY_SECPLUGIN_MALWARE, Plugins("shared.so"), 0775);
  sectest::Install(WY_SECPLUGIN_OFFICE, tree_.Path("install/own.so"));
  ASSERT_EQ(symlink(Plugins("mbsa.so").c_str(), Plugins("linked.so").c_str()), 0);
  struct CaseT {
    std::string plugins;
    const char* ran;
    const char* logged;
  };
  const CaseT cases[] = {
      {tree_.Path("elsewhere/outside.so"), "", "outside the program's folder"},
      {"shared", "", "writable by its group or others"},
      {"linked", "", "not a regular file"},
      {"../../../elsewhere/outside", "", "outside the folders"},
      {"missing", "", "does not exist"},
      // An absolute name inside the install folder is used as it is.
      {tree_.Path("install/own.so"), "office\n", nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.plugins);
    ForgetRuns();
    log_.lines.clear();
    Put("SecurityPlugins", c.plugins);
    SecurityPatchInformationC results;
    EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
    EXPECT_EQ(Ran(), c.ran);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log_.Contains(kSecMsgPluginRefused, c.logged)) << log_.All();
    }
  }

  // Without an install folder nothing relative is loaded.
  Put("QXMRInstallDir", "");
  Put("SecurityPlugins", "mbsa;*");
  ForgetRuns();
  SecurityPatchInformationC results;
  EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
  EXPECT_EQ(Ran(), "");
  EXPECT_TRUE(log_.Contains(kSecMsgPluginRefused, "QXMRInstallDir is empty"));
}

}  // namespace
