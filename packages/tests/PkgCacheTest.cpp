// The package cache: opening an empty, missing, converted or damaged
// cache, enumeration as package records, a refused "Directory" text,
// Close writing only a changed catalogue and keeping the old one when the
// write fails, and the lock that makes a second opener wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/Globals.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "packages/tests/PkgCacheTestSupport.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using pkgcache::Catalogue;
using pkgcache::Description;

class PkgCacheTest : public pkgcache::CacheTest {};

TEST_F(PkgCacheTest, EmptyCacheOpensEmptyAndClosesIntoAnEmptyCatalogue) {
  tree_.MakeDirectory("cache");
  auto cache = Cache();
  ASSERT_TRUE(cache->Open());
  EXPECT_TRUE(cache->AtEnd());
  lod_AppInfoC record;
  record.SetCacheName(KVXStringC("stale"));
  EXPECT_STREQ(cache->GetCurrent(&record).GetType().CStr(), "Application");
  EXPECT_TRUE(record.GetName().IsEmpty());
  // A second Open of an open cache changes nothing.
  EXPECT_FALSE(cache->Open());
  EXPECT_TRUE(cache->IsOpen());
  cache->Close();
  cache->Close();
  EXPECT_FALSE(cache->IsOpen());
  EXPECT_TRUE(log_.lines.empty()) << log_.All();
  const std::string written = tree_.ReadFile("cache/dir2pkg.xml");
  EXPECT_NE(written.find("<CachedPackages Version=\"1.0\"/>\r\n"), std::string::npos) << written;
  for (size_t i = written.find('\n'); i != std::string::npos; i = written.find('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && written[i - 1] == '\r') << "a line without CR LF in " << written;
  }
  // A clean catalogue is not written again.
  struct stat before {};
  ASSERT_EQ(stat(tree_.Path("cache/dir2pkg.xml").c_str(), &before), 0);
  EXPECT_TRUE(cache->Open());
  cache->Close();
  struct stat after {};
  ASSERT_EQ(stat(tree_.Path("cache/dir2pkg.xml").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(posted_.Codes().empty());
}

TEST_F(PkgCacheTest, MissingCacheDirectoryIsCreatedOrReported) {
  // Missing with its parents, or a file in its place: made, empty.
  tree_.WriteFile("file", "not a folder");
  for (const char* where : {"deep/er/cache", "file"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(OpenRecords(where), std::vector<std::string>{});
    struct stat status {};
    ASSERT_EQ(stat(tree_.Path(where).c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_TRUE(tree_.Exists(std::string(where) + "/dir2pkg.xml"));
  }
  // Below a file nothing can be made: reported, and the lock is free again.
  tree_.WriteFile("blocked", "x");
  auto cache = Cache("blocked/cache");
  EXPECT_FALSE(cache->Open());
  EXPECT_FALSE(cache->IsOpen());
  EXPECT_EQ(posted_.Codes(), std::vector<uint32_t>{kMsgPkgCacheCannotCreate});
  EXPECT_NE(posted_.LastText().find("blocked"), std::string::npos) << posted_.LastText();
  EXPECT_FALSE(cache->Open());
  EXPECT_EQ(posted_.Codes().size(), 2u);
  // With an inform interaction the posted error is shown, which takes it
  // from the error buffer.
  posted_.Clear();
  ngq_InteractionManagerC manager;
  auto* inform = static_cast<ngi_InformInteractionI*>(manager.GetInteraction(0));
  ASSERT_NE(inform, nullptr);
  lod_PkgCacheC shown(KVXStringC(tree_.Path("blocked/cache").c_str()), inform,
                      manager.GetStringManager(), KVXStringC("Public"));
  EXPECT_FALSE(shown.Open());
  EXPECT_TRUE(posted_.Codes().empty());
  manager.ReleaseInteraction(inform);
}

TEST_F(PkgCacheTest, TextCatalogueIsConvertedAndGoesOnlyWithTheSavedCatalogue) {
  const std::string text =
      "pkg00012 Editor\t\t20240101T120000\n"
      "pkg00000 Zero\n"
      "abc00001 Other\n"
      "pkg00003\tViewer\tViewer Suite\r\n";
  tree_.WriteFile("cache/dir2pkg.txt", text);
  // A process that ends between opening and Close leaves the text
  // catalogue, since the converted one was only in its memory.
  EXPECT_EQ(RunInChild([] {},
                       [&] {
                         auto cache = Cache();
                         _exit(cache->Open() ? 0 : 1);
                         return 0;
                       },
                       false, RLIM_INFINITY),
            -1);
  EXPECT_EQ(tree_.ReadFile("cache/dir2pkg.txt"), text);
  EXPECT_FALSE(tree_.Exists("cache/dir2pkg.xml"));

  auto cache = Cache();
  ASSERT_TRUE(cache->Open());
  EXPECT_TRUE(log_.Contains(kMsgPkgCacheConverting, "Converting"));
  EXPECT_EQ(Records(cache.get()), (std::vector<std::string>{"Editor@pkg00012", "Viewer@pkg00003"}));
  lod_AppInfoC record;
  cache->First();
  cache->GetCurrent(&record);
  EXPECT_EQ(record.GetCatalogName(), nullptr);
  EXPECT_EQ(record.GetInstallDate().ToStdString(), "20240101T120000");
  cache->Next();
  cache->GetCurrent(&record);
  EXPECT_STREQ(record.GetCatalogName(), "Viewer Suite");
  EXPECT_TRUE(tree_.Exists("cache/dir2pkg.txt"));
  cache->Close();
  EXPECT_FALSE(tree_.Exists("cache/dir2pkg.txt"));
  EXPECT_EQ(OpenRecords(), (std::vector<std::string>{"Editor@pkg00012", "Viewer@pkg00003"}));
}

TEST_F(PkgCacheTest, DamagedOrMissingCatalogueIsRebuiltFromTheDescriptions) {
  struct CaseT {
    const char* what;
    const char* catalogue;  // null: none
    bool withDescriptions;
    std::vector<std::string> records;
    bool healed;
  };
  const CaseT cases[] = {
      {"not well formed",
       "<CachedPackages><Package Name=",
       true,
       {"Editor@pkg00001", "Viewer@pkg00003"},
       true},
      {"not well formed, no descriptions", "<CachedPackages", false, {}, true},
      {"missing", nullptr, true, {"Editor@pkg00001", "Viewer@pkg00003"}, true},
      {"missing, no descriptions", nullptr, false, {}, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    TempTreeC::RemoveTree(tree_.Path("cache"));
    tree_.MakeDirectory("cache");
    if (c.catalogue != nullptr) tree_.WriteFile("cache/dir2pkg.xml", c.catalogue);
    if (c.withDescriptions) {
      // Two descriptions in one folder give one record, after the one
      // that has a name; a description without name gives none.
      tree_.WriteFile("cache/pkg00001/pkg.osd", Description("Editor"));
      tree_.WriteFile("cache/pkg00001/old.osd", Description(""));
      tree_.WriteFile("cache/pkg00002/pkg.osd", Description(""));
      tree_.WriteFile("cache/pkg00003/pkg.osd", Description("Viewer"));
      tree_.WriteFile("cache/pkg00003/pkg.sym",
                      "[Symbols]\nPolicyName=Office\nExclusive=yes\nPackageObjectId=OBJ-7\n"
                      "Install=Silent\nColour=red\n");
    }
    log_.lines.clear();
    auto cache = Cache();
    ASSERT_TRUE(cache->Open());
    std::vector<std::string> records = Records(cache.get());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(log_.Count(kMsgPkgCacheSelfHealing), c.healed ? 1 : 0) << log_.All();
    if (c.withDescriptions) {
      lod_AppInfoC record;
      for (cache->First(); !cache->AtEnd(); cache->Next()) {
        if (std::string(cache->GetCurrent(&record).GetPackageName()) == "Viewer") break;
      }
      EXPECT_EQ(record.GetPolicyName().ToStdString(), "Office");
      EXPECT_EQ(record.GetObjectId().ToStdString(), "OBJ-7");
      EXPECT_TRUE(record.IsExclusive());
      EXPECT_TRUE(record.GetInstallType().IsEmpty());
      EXPECT_STREQ(record.GetVersion().CStr(), "1.0");
    }
    cache->Close();
    EXPECT_TRUE(tree_.Exists("cache/dir2pkg.xml"));
    EXPECT_EQ(OpenRecords().size(), c.records.size());
  }
}

TEST_F(PkgCacheTest, RecordsBecomePackageRecords) {
  tree_.WriteFile(
      "cache/dir2pkg.xml",
      Catalogue({R"(<Package Name="Editor" Directory="pkg00001" CatalogName="Editor Suite")"
                 R"( InstallDate="2024-05-06T07:08:09" PolicyName="Office" PolicyGuid="{G}")"
                 R"( PolicyVersion="3" PolicyType="Machine" PackageObjectId="OBJ-1")"
                 R"( InstallType="Silent" PostponedVersion="2.0" PostponePeriodStart="a")"
                 R"( PostponePeriodEnd="b" Exclusive="True" Removable="yes")"
                 R"( PolicyInstalled="no" SecurityPatchName="KB1" Precedence="7"/>)"}));
  auto cache = Cache("cache", "Private");
  ASSERT_TRUE(cache->Open());
  lod_AppInfoC record;
  cache->GetCurrent(&record);
  EXPECT_STREQ(record.GetName().CStr(), "Private");
  EXPECT_STREQ(record.GetPackageName(), "Editor");
  EXPECT_EQ(std::string(record.GetDirectoryPath()), pkgcache::Agent(tree_.Path("cache/pkg00001")));
  EXPECT_STREQ(record.GetCatalogOrPackageName(), "Editor Suite");
  EXPECT_TRUE(record.GetType().IsEmpty());
  const std::string texts =
      record.GetInstallDate().ToStdString() + "|" + record.GetPolicyName().ToStdString() + "|" +
      record.GetPolicyGuid().ToStdString() + "|" + record.GetPolicyVersion().ToStdString() + "|" +
      record.GetPolicyType().ToStdString() + "|" + record.GetObjectId().ToStdString() + "|" +
      record.GetInstallType().ToStdString() + "|" + record.GetPostponedVersion().ToStdString() +
      "|" + record.GetPostponePeriodStart().ToStdString() + "|" +
      record.GetPostponePeriodEnd().ToStdString() + "|" +
      record.GetSecurityPatchName().ToStdString();
  EXPECT_EQ(texts, "2024-05-06T07:08:09|Office|{G}|3|Machine|OBJ-1|Silent|2.0|a|b|KB1");
  EXPECT_TRUE(record.IsExclusive());
  EXPECT_TRUE(record.IsRemovable());
  EXPECT_FALSE(record.IsPolicyInstalled());
  EXPECT_FALSE(record.IsSelfUpdate() || record.IsSelfPatch());
  cache->Next();
  EXPECT_TRUE(cache->AtEnd());
  EXPECT_STREQ(cache->GetCurrent(&record).GetType().CStr(), "Application");
  cache->Close();
  // Enumeration needs the open cache.
  cache->First();
  EXPECT_TRUE(cache->AtEnd());
}

TEST_F(PkgCacheTest, DirectoryThatIsNotOneFolderOfTheCacheGivesNoPath) {
  std::vector<std::string> lines;
  for (const char* directory : {"..", "../x", "a\\b", "/etc", "."}) {
    lines.push_back(std::string("<Package Name=\"P") + std::to_string(lines.size()) +
                    "\" Directory=\"" + directory + "\"/>");
  }
  lines.push_back(R"(<Package Name="Good" Directory="pkg00001"/>)");
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue(lines));
  EXPECT_EQ(OpenRecords(), (std::vector<std::string>{"P0@none", "P1@none", "P2@none", "P3@none",
                                                     "P4@none", "Good@pkg00001"}));
  EXPECT_EQ(log_.Count(kMsgPkgCacheBadDirectory), 5) << log_.All();
}

TEST_F(PkgCacheTest, FailedCloseKeepsTheOldCatalogueByteForByte) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 300; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, R"(<Package Name="Package %d" Directory="pkg%05d"/>)", i, i);
    lines.push_back(line);
  }
  const std::string old = Catalogue(lines);
  ASSERT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
  tree_.MakeDirectory("cache");
  ASSERT_EQ(chmod(tree_.Path("cache").c_str(), 0755), 0);
  tree_.WriteFile("cache/dir2pkg.xml", old);
  ASSERT_EQ(chmod(tree_.Path("cache/dir2pkg.xml").c_str(), 0644), 0);
  // The child opens as the owner, changes the catalogue, then closes as an
  // account that cannot write the folder, or under a file size cap.
  auto closeChanged = [&](bool unprivileged, rlim_t limit) {
    auto cache = Cache();
    return RunInChild(
        [&] {
          StringC directory;
          if (!cache->Open() ||
              !cache->AddCatalogEntry(StringC("New"), StringC("New"), &directory)) {
            _exit(4);
          }
          if (unprivileged) (void)chmod(tree_.Path("cache").c_str(), 0555);
        },
        [&] {
          PostedWatchC posted;
          cache->Close();
          const std::vector<uint32_t> codes = posted.Codes();
          return static_cast<int32_t>(codes.size() == 1 && codes[0] == kMsgPkgCacheCannotUpdate);
        },
        unprivileged, limit);
  };
  EXPECT_EQ(closeChanged(true, RLIM_INFINITY), 1);
  EXPECT_EQ(tree_.ReadFile("cache/dir2pkg.xml"), old);
  ASSERT_EQ(chmod(tree_.Path("cache").c_str(), 0755), 0);
  EXPECT_EQ(closeChanged(false, 4096), 1);
  EXPECT_EQ(tree_.ReadFile("cache/dir2pkg.xml"), old);
  // Nothing is left beside it, and the lock was given back.
  EXPECT_EQ(OpenRecords().size(), 300u);
}

TEST_F(PkgCacheTest, SecondOpenerWaitsForTheFirstOnesClose) {
  tree_.MakeDirectory("cache");
  auto first = Cache();
  ASSERT_TRUE(first->Open());
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    auto second = Cache("cache", "Other");
    const char answer = second->Open() ? 'y' : 'n';
    (void)!write(pipeFds[1], &answer, 1);
    second->Close();
    _exit(0);
  }
  close(pipeFds[1]);
  pollfd waiting{pipeFds[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 500), 0) << "the second opener did not wait";
  first->Close();
  char answer = 0;
  EXPECT_EQ(read(pipeFds[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
}

// A cache of a Windows machine, named as the agent names it: the text
// catalogue is found through the machine's drives, the records name their
// folders on drive C:, and the machine policy file is named after the
// machine's host.
TEST(PkgCacheMachineTest, WindowsNamedCacheOfAMachineFolder) {
  TempMachineFolderC folder("windows10-launcher-workstation");
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC outer;
  envtest::ScopedContextC context(&outer);
  envtest::Put(context.Environment(), "MachinePolicyDirectory", "C:\\Tessvale\\Policy");
  const std::string root = "root/Tessvale/Cache/Application/Common/";
  folder.Write(root + "dir2pkg.txt", "pkg00001 Editor\tEditor Suite\n");
  folder.Write(root + "pkg00001/pkg.osd", Description("Editor", "4.5"));
  lod_PkgCacheC cache(KVXStringC("C:\\Tessvale\\Cache\\Application\\Common"), nullptr, nullptr,
                      KVXStringC("Public"));
  EXPECT_EQ(cache.GetPolicyFilePath().ToStdString(), "C:\\Tessvale\\Policy\\ws-launch.npl");
  EXPECT_EQ(cache.GetLockName().ToStdString(), "C:/Tessvale/Cache/Application/Common/dir2pkg.xml");
  ASSERT_TRUE(cache.Open());
  lod_AppInfoC record;
  cache.GetCurrent(&record);
  EXPECT_STREQ(record.GetDirectoryPath(), "C:\\Tessvale\\Cache\\Application\\Common\\pkg00001");
  EXPECT_STREQ(record.GetVersion().CStr(), "4.5");
  EXPECT_STREQ(record.GetCatalogOrPackageName(), "Editor Suite");
  cache.Close();
  struct stat status {};
  EXPECT_EQ(stat((folder.Path() + "/" + root + "dir2pkg.xml").c_str(), &status), 0);
  EXPECT_NE(stat((folder.Path() + "/" + root + "dir2pkg.txt").c_str(), &status), 0);
}

// The machine policy folder is the policy agent's machine preference, in
// the 32-bit view of a 64-bit machine's hive.
TEST(PkgCacheMachineTest, PolicyFolderComesFromTheMachinesPolicyAgentKey) {
  TempMachineFolderC folder("windows10-xeon-workstation");
  const std::string key = GetSectionRegistryKey(env_section::PolicyAgent).ToStdString();
  ASSERT_EQ(key.compare(0, 9, "Software\\"), 0) << key;
  folder.Append("registry/HKLM.reg", "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" +
                                         key.substr(9) +
                                         "]\r\n\"MachinePolicyDirectory\"=\"D:\\\\Policies\"\r\n");
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC outer;
  envtest::ScopedContextC context(&outer);
  lod_PkgCacheC cache(KVXStringC("C:\\Cache"), nullptr, nullptr, KVXStringC("Public"));
  const std::string policy = cache.GetPolicyFilePath().ToStdString();
  EXPECT_EQ(policy.substr(0, policy.rfind('\\')), "D:\\Policies");
}

}  // namespace
