// The patches that installed security packages record: which packages
// count, how they change what the plug-ins reported, and which caches are
// read.
#include <gtest/gtest.h>

#include <string>

#include "os/status/StatusCodes.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_AppInfoStoresC.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/tests/SecurityTestSupport.h"

namespace {

// Checks how security packages in the package caches change the patch records. Description builds
// the package file, Reported puts in records as plug-ins would have left them, and Seen flattens a
// record into one string for comparison. The first test hands single packages to
// ImportPackagePatches; the other two go through Analyze, which reads the caches from disk. Since
// loaded caches could outlive a test, they are released before and after each one.
StringC T(const char* text) { return StringC::FromUtf8(text); }

// A package description naming name, with the given properties
// ("Name=Value" pairs separated by "|").
std::string Description(const std::string& name, const std::string& properties) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<SOFTPKG NAME=\"" + name +
                     "\" VERSION=\"3.1\">\r\n  <TITLE>" + name + "</TITLE>\r\n";
  size_t start = 0;
  // Each round cuts one pair: "SecurityPatch=true|BulletinID=MS1" gives two Property elements.
  // Only the first "=" splits a pair. Texts go in unescaped, so they must hold no XML markup.
  while (start < properties.size()) {
    size_t end = properties.find('|', start);
    // The last pair has no separator after it. Its end becomes the text's length, start then moves
    // one past that, and the loop ends.
    if (end == std::string::npos) end = properties.size();
    const std::string pair = properties.substr(start, end - start);
    const size_t eq = pair.find('=');
    text += "  <Tessvale:Property NAME=\"" + pair.substr(0, eq) + "\">" + pair.substr(eq + 1) +
            "</Tessvale:Property>\r\n";
    start = end + 1;
  }
  return text + "</SOFTPKG>\r\n";
}

class SecurityPackagePatchesTest : public sectest::SecurityFolderTest {
 protected:
  void SetUp() override {
    SecurityFolderTest::SetUp();
    (void)lod_ReleasePackageCaches();
  }
  void TearDown() override { (void)lod_ReleasePackageCaches(); }

  // What the plug-ins reported: KB1 Unknown, KB2 NotApplied.
  void Reported(SecurityPatchInformationC& results) {
    // The two records differ in status because a package may turn Unknown into Applied but must
    // leave NotApplied as it is.
    for (const auto& [name, status] :
         {std::pair{"KB1", kVrdPatchUnknown}, std::pair{"KB2", kVrdPatchNotApplied}}) {
      SecurityPatchC* patch = results.CreatePatch();
      patch->BulletinId = T("MS1");
      patch->Name = T(name);
      patch->Status = status;
      ASSERT_EQ(results.AddPatch(patch), kComOk);
    }
  }
};

// "status|analysis|package name|version|id" of a record; "-" for none.
std::string Seen(const SecurityPatchC* patch) {
  // A record with status 1 and no texts gives "1||||", which cannot be confused with the "-" of a
  // missing record.
  if (patch == nullptr) return "-";
  return std::to_string(patch->Status) + "|" + patch->AnalysisText.ToStdString() + "|" +
         patch->PackageName.ToStdString() + "|" + patch->PackageVersion.ToStdString() + "|" +
         patch->PackageId.ToStdString();
}

TEST_F(SecurityPackagePatchesTest, PackagesMarkOrAddTheirPatches) {
  struct CaseT {
    const char* what;
    const char* properties;
    const char* name;  // the record looked at afterwards
    const char* seen;
  };
  // The number that opens each expected text is the patch status: 6 Applied, 4 NotApplicable, 1
  // Unknown, 0 NotApplied. For KB2 the status stays 0, yet the package name, version and id are
  // still filled in. An added patch keeps its whole name list "KB8;KB9" as its name. In the last
  // four rows the package does not count, and KB1 stays as reported.
  const CaseT cases[] = {
      {"Unknown becomes Applied", "SecurityPatch=TRUE|BulletinID=MS1|PatchName=KB1", "KB1",
       "6|Applied by Brackwater|Sec|3.1|OBJ-1"},
      {"another status stays", "SecurityPatch=true|BulletinID=MS1|PatchName=KB2", "KB2",
       "0||Sec|3.1|OBJ-1"},
      {"either name matches", "SecurityPatch=true|BulletinID=MS1|PatchName=KB9; KB2", "KB2",
       "0||Sec|3.1|OBJ-1"},
      {"unreported patch is added",
       "SecurityPatch=true|BulletinID=MS1|PatchName=KB8;KB9|QNumber=Q8", "KB8;KB9",
       "4||Sec|3.1|OBJ-1"},
      {"yes is not true", "SecurityPatch=yes|BulletinID=MS1|PatchName=KB1", "KB1", "1||||"},
      {"no bulletin", "SecurityPatch=true|PatchName=KB1", "KB1", "1||||"},
      {"no patch name", "SecurityPatch=true|BulletinID=MS1", "KB1", "1||||"},
      {"not marked", "BulletinID=MS1|PatchName=KB1", "KB1", "1||||"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    SecurityPatchInformationC results;
    Reported(results);
    // Overwrites the description of the previous case; the folder and the package values stay the
    // same.
    tree_.WriteFile("pkg/pkg.osd", Description("Sec", c.properties));
    lod_AppInfoValuesT values;
    values.packageName = "Sec";
    values.directoryPath = tree_.Path("pkg");
    values.cacheName = KVXStringC("Public");
    values.objectId = T("OBJ-1");
    lod_AppInfoC package(values);
    EXPECT_EQ(results.ImportPackagePatches(package), kComOk);
    EXPECT_EQ(Seen(results.FindPatch(T("MS1"), T(c.name))), c.seen);
  }
  // A package whose folder does not exist is no error: the import succeeds and adds nothing.
  SecurityPatchInformationC results;
  lod_AppInfoValuesT values;
  values.packageName = "Sec";
  values.directoryPath = tree_.Path("absent");
  lod_AppInfoC undescribed(values);
  EXPECT_EQ(results.ImportPackagePatches(undescribed), kComOk);
  // Asks for all records, including those not analysed, so that 0 really means nothing was added.
  EXPECT_EQ(results.GetPatches(false)->Count(), 0u);
}

TEST_F(SecurityPackagePatchesTest, OnlyPublicAndPrivateCachesAreRead) {
  const std::string type = "pkgcache/" + std::string(lod_TypeNameOfSlot(0));
  const std::string catalogue =
      "<?xml version=\"1.0\"?>\r\n<CachedPackages Version=\"1.0\">\r\n"
      "  <Package Name=\"Sec\" Directory=\"pkg00001\" PackageObjectId=\"OBJ-7\"/>\r\n"
      "</CachedPackages>\r\n";
  // The public cache, alice's private cache and the callout cache, each
  // with one security package of a bulletin named after the cache.
  for (const char* cache : {"Common", "alice", "Callout"}) {
    // Naming the bulletin after the cache shows which cache a record came from, although the
    // package and patch are the same in all three.
    const std::string bulletin = std::string("MS-") + cache;
    tree_.WriteFile(type + "/" + cache + "/dir2pkg.xml", catalogue);
    tree_.WriteFile(type + "/" + cache + "/pkg00001/pkg.osd",
                    Description("Sec", "SecurityPatch=true|BulletinID=" + bulletin +
                                           "|PatchName=KB7|QNumber=Q7"));
  }
  // The path must be absolute, otherwise there is no package store and Analyze fails, as the last
  // test shows.
  Put("PkgCacheDirectory", tree_.Path("pkgcache"));
  Put("MultiUserSupport", "True");
  Put("UserAccountName", "alice");
  Put("SecurityPlugins", "");
  SecurityPatchInformationC results;
  ASSERT_EQ(results.Analyze(kVrdKindAll, true), kComOk) << log_.All();
  // No plug-in reported this patch, so the package adds it with status 4. The id OBJ-7 comes from
  // the catalogue, the version 3.1 from the description.
  EXPECT_EQ(Seen(results.FindPatch(T("MS-Common"), T("KB7"))), "4||Sec|3.1|OBJ-7");
  EXPECT_EQ(Seen(results.FindPatch(T("MS-alice"), T("KB7"))), "4||Sec|3.1|OBJ-7");
  const SecurityPatchC* added = results.FindPatch(T("MS-Common"), T("KB7"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->QNumber.ToStdString(), "Q7");
  EXPECT_EQ(results.FindPatch(T("MS-Callout"), T("KB7")), nullptr);
  // Two of the three packages count. A third line would mean that the callout cache had been read
  // as well.
  EXPECT_EQ(log_.Count(kSecMsgPatchFromPackage), 2);
  // Reading the caches makes no folder of another package type.
  EXPECT_FALSE(tree_.Exists("pkgcache/" + std::string(lod_TypeNameOfSlot(1))));
}

TEST_F(SecurityPackagePatchesTest, WithoutAPackageStoreTheAnalysisFails) {
  // A cache folder that is not absolute gives no store.
  Put("PkgCacheDirectory", "pkgcache");
  Put("SecurityPlugins", "");
  SecurityPatchInformationC results;
  EXPECT_EQ(results.Analyze(kVrdKindAll, true), kComFail);
  // The loading message appears although there is no store, so it is logged before the failure is
  // noticed. No patch message may follow it.
  EXPECT_EQ(log_.Count(kSecMsgLoadingPackagePatches), 1);
  EXPECT_EQ(log_.Count(kSecMsgPatchFromPackage), 0);
}

}  // namespace
