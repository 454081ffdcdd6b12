// Installer databases and patch files built by the test (an .msi by wixl,
// an .msp by the patch tool), read through the "msi.dll" stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/tests/PostedForTest.h"
#include "os/libraries/Libraries.h"
#include "platform/msi/MSIDbC.h"
#include "platform/msi/MsiProxyC.h"
#include "platform/msi/tests/MsiTestPackages.h"

namespace {

// Builds real packages in a temporary folder and reads them back through MSIDbC, then checks that
// the proxy's functions by name match those by ordinal. Each test gets a folder of its own from
// the fixture, and the databases are locals of the test bodies, so they close before TearDown
// removes the files under them. Items turns a list into plain strings so that a whole list is
// compared at once.
std::vector<std::string> Items(const StringArrayC& list) {
  std::vector<std::string> items;
  for (uint32_t i = 0; i < list.Count(); ++i) items.push_back(list.At(i)->ToStdString());
  return items;
}

class MSIDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the folder's final name over the X's in place.
    char pattern[] = "/tmp/wy-msi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string BuildMsi() {
    std::string msi = folder_ + "/product.msi";
    BuildTestMsi(msi);
    return msi;
  }

  std::string BuildMsp(const std::string& name, const std::string& productCodes,
                       const std::string& revision) {
    std::string msp = folder_ + "/" + name;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(RunMsiTool({WY_MSI_PATCH_TOOL, msp, productCodes, revision}), 0);
    return msp;
  }

  std::string folder_;
};

TEST_F(MSIDbTest, ReadsThePackageCodeAndTemplateOfAnMsi) {
  MSIDbC database(StringC::FromUtf8(BuildMsi()), 0);
  ASSERT_TRUE(database.IsOk());
  // wixl gives every package a new package code.
  std::string code = database.GetPackageCode().ToStdString();
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(code.size(), 38u) << code;
  EXPECT_EQ(code.front(), '{');
  EXPECT_EQ(code.back(), '}');
  // GetPackageCode has just set the flag again, so this checks the read and not the open.
  EXPECT_TRUE(database.IsOk());
  std::unique_ptr<StringArrayC> platforms = database.GetTemplate();
  ASSERT_TRUE(platforms);
  ASSERT_EQ(platforms->Count(), 2u);
  // An .msi's template is the platform, a semicolon and the language; 1033 is US English.
  EXPECT_EQ(platforms->At(1)->ToStdString(), "1033");
}

TEST_F(MSIDbTest, ReadsThePatchCodeAndTargetsOfAnMsp) {
  struct CaseT {
    const char* productCodes;
    const char* revision;
    const char* patchCode;
    std::vector<std::string> targets;
  };
  // The first case has a blank and a tab to trim after ";" and three codes of which the first is
  // kept. The second keeps the empty piece between two semicolons. The third has its "}{" at
  // position 0, where nothing is cut, and an empty template, which gives an empty list and not
  // null.
  const CaseT cases[] = {
      {"{AAAA0000-0000-0000-0000-000000000001}; \t{AAAA0000-0000-0000-0000-000000000002}",
       "{BBBB0000-0000-0000-0000-000000000001}{BBBB0000-0000-0000-0000-000000000002}{C}",
       "{BBBB0000-0000-0000-0000-000000000001}",
       {"{AAAA0000-0000-0000-0000-000000000001}", "{AAAA0000-0000-0000-0000-000000000002}"}},
      {"{A};;{B}",
       "{BBBB0000-0000-0000-0000-000000000003}",
       "{BBBB0000-0000-0000-0000-000000000003}",
       {"{A}", "", "{B}"}},
      {"", "}{starts with the pair", "}{starts with the pair", {}},
  };
  int index = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.revision);
    std::string msp =
        BuildMsp("patch" + std::to_string(index++) + ".msp", c.productCodes, c.revision);
    MSIDbC patch(StringC::FromUtf8(msp), 32);
    ASSERT_TRUE(patch.IsOk());
    EXPECT_EQ(patch.GetPackageCode().ToStdString(), c.patchCode);
    std::unique_ptr<StringArrayC> targets = patch.GetTemplate();
    ASSERT_TRUE(targets);
    EXPECT_TRUE(patch.IsOk());
    EXPECT_EQ(Items(*targets), c.targets);
  }
}

TEST_F(MSIDbTest, AMissingDatabasePostsItsError) {
  // Made before the database, whose constructor is what posts the error.
  PostedWatchC posted;
  MSIDbC database(StringC::FromUtf8(folder_ + "/missing.msi"), 32);
  EXPECT_FALSE(database.IsOk());
  // The low word 0x6E is 110, the open's own error, wrapped as an HRESULT.
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{0x8007006Eu});  // ERROR_OPEN_FAILED
  // With no database open both getters must fail quietly, one with empty text and the other with
  // null.
  EXPECT_EQ(database.GetPackageCode().ToStdString(), "");
  EXPECT_FALSE(database.GetTemplate());
}

TEST_F(MSIDbTest, TheProxyFindsTheInstallerFunctionsByName) {
  MsiProxyC proxy;
  ASSERT_TRUE(proxy.IsLoaded());
  EXPECT_NE(proxy.MsiOpenDatabaseA, nullptr);
  EXPECT_NE(proxy.MsiGetSummaryInformationA, nullptr);
  EXPECT_NE(proxy.MsiCloseHandle, nullptr);
  // Every one of the names is answered.
#define WY_MSI_PROXY_CHECK(name) EXPECT_NE(proxy.name, nullptr) << #name;
  WY_MSI_PROXY_NAMES(WY_MSI_PROXY_CHECK)
#undef WY_MSI_PROXY_CHECK
  // The functions by ordinal and by name come from one copy.
  OsLibraryT* library = OsLoadLibrary("C:\\Windows\\System32\\msi.dll");
  ASSERT_NE(library, nullptr);
  // Equal addresses hold only if both lookups reach the same loaded library.
  EXPECT_EQ(OsGetProcAddress(library, "#91"), proxy.MsiOpenDatabaseA);
  OsFreeLibrary(library);
}

}  // namespace
