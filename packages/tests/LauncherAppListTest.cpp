// The launcher's application list over a machine folder's caches (the
// windows10-launcher-workstation fixture): which caches are scanned, the
// order and uniqueness of the list, the trimming of cache folders, the
// questions whether a cache may be changed, and the preparation of the
// cache folders, which makes nothing outside the cache directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "packages/launcher/lki_LauncherAppListC.h"
#include "packages/tests/PackageTestSupport.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Paths as the options give them. On disk drive C is the root folder of the machine fixture, so
// kPublic is root/Tessvale/Cache/Common there, the path the tests use when they add files.
constexpr char kPublic[] = "C:\\Tessvale\\Cache\\Common";
constexpr char kPrivate[] = "C:\\Tessvale\\Cache\\alice";
constexpr char kCallout[] = "C:\\Tessvale\\Cache\\Callout";
constexpr char kLauncher[] = "C:\\Program Files\\Tessvale\\Launcher";

// Keeps a missing value apart from an empty one in the expected strings, and avoids adding a null
// pointer to a std::string, which is undefined.
std::string Or(const char* text) { return text != nullptr ? text : "null"; }

// One line an application, in list order.
std::vector<std::string> Describe(const lki_LauncherAppListC& list) {
  std::vector<std::string> out;
  // The iterator hands out untyped list items; the cast holds because this list's items are
  // lki_LauncherAppC objects.
  for (wyk_ListIterC it(&list); !it.AtEnd(); it.Next()) {
    auto* app = static_cast<lki_LauncherAppC*>(it.Current());
    out.push_back(std::string(app->GetCacheName().CStr()) + ":" + app->GetName() +
                  " title=" + app->GetTitle() + " version=" + Or(app->GetVersion()) +
                  " copyright=" + Or(app->GetCopyright()) + " folder=" + Or(app->GetCacheFolder()));
    // Checked for every listed application, whichever test calls this. EXPECT is needed, since
    // gtest's ASSERT macros return without a value and do not compile in a function that returns
    // one.
    EXPECT_EQ(app->GetReservedPointer(), nullptr);
    EXPECT_EQ(app->GetReservedWord(), 0u);
  }
  return out;
}

class LauncherAppListTest : public ::testing::Test {
 protected:
  void Set(const char* name, const std::string& value) {
    envtest::Put(context_.Environment(), name, value);
  }
  std::string Get(const char* name) { return envtest::Get(context_.Environment(), name); }
  // Opens every cache; a test then overrides single options. LauncherAppCache is given as a
  // reference to LauncherFolder, and the expected folder of the Launcher entry is the expanded
  // path, so the list has to resolve it.
  void AllCaches() {
    Set("PublicAppCache", kPublic);
    Set("PublicAppAccess", "Full");
    Set("PrivateAppCache", kPrivate);
    Set("PrivateAppAccess", "Full");
    Set("MultiUserSupport", "Yes");
    Set("LauncherAppCache", "$(LauncherFolder)");
    Set("LauncherFolder", kLauncher);
    Set("CalloutAppCache", kCallout);
  }
  std::string Root(const std::string& relative) { return folder_.Path() + "/root/" + relative; }

  // Each pair depends on its order: platform_ takes the path of folder_, and context_ the address
  // of outer_. Destruction runs the other way, so the platform is let go before the folder it
  // points to.
  TempMachineFolderC folder_{"windows10-launcher-workstation"};
  ScopedPlatformC platform_{folder_.Path()};
  env_EnvironmentC outer_;
  envtest::ScopedContextC context_{&outer_};
};

TEST_F(LauncherAppListTest, EveryCacheInNameOrder) {
  AllCaches();
  lki_LauncherAppListC list;
  list.Load();
  EXPECT_EQ(
      Describe(list),
      (std::vector<std::string>{
          "Callout:Hook title= version=null copyright=null folder=" + std::string(kCallout),
          "Launcher:Launcher title=Wendmoor Launcher version=9.1 copyright=null folder=" +
              std::string(kLauncher),
          "Private:Reports title=My Reports version=4.3 copyright=null folder=" +
              std::string(kPrivate),
          "Public:Reports title=Inventory Reports version=4.2"
          " copyright=(c) 2024 Tessvale Corp folder=" +
              std::string(kPublic),
          "Public:Viewer title=Viewer version=null copyright=null folder=" + std::string(kPublic),
      }));
  // Find ignores case in both names and needs both to match: version 4.2 is the Public copy, the
  // Private one has 4.3. Reports under Callout gives null although other caches have it.
  lki_LauncherAppC* found = list.Find("reports", KVXStringC("PUBLIC"));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->GetVersion(), "4.2");
  EXPECT_EQ(list.Find("Reports", KVXStringC("Callout")), nullptr);
  EXPECT_EQ(list.Find("NoDescriptor", KVXStringC("Public")), nullptr);
}

TEST_F(LauncherAppListTest, AccessAndMultiUserSupportChooseTheCaches) {
  // Callout and Launcher appear in every row, so neither access nor multi-user support touches
  // them. Private also needs MultiUserSupport, where True and yes count as on and False and an
  // empty value as off. Public is named twice because it holds two applications, Reports and
  // Viewer.
  const struct {
    const char* publicAccess;
    const char* privateAccess;
    const char* multiUser;
    std::vector<std::string> caches;
  } kCases[] = {
      {"NoAccess", "Full", "True", {"Callout", "Launcher", "Private"}},
      // The comparison with "NoAccess" is exact.
      {"noaccess", "NOACCESS", "yes", {"Callout", "Launcher", "Private", "Public", "Public"}},
      {"Full", "NoAccess", "True", {"Callout", "Launcher", "Public", "Public"}},
      {"Full", "Full", "False", {"Callout", "Launcher", "Public", "Public"}},
      {"Full", "Full", "", {"Callout", "Launcher", "Public", "Public"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.publicAccess) + " " + c.privateAccess + " " + c.multiUser);
    // Sets all options again on each pass, so that a row's overrides do not reach the next one.
    AllCaches();
    Set("PublicAppAccess", c.publicAccess);
    Set("PrivateAppAccess", c.privateAccess);
    Set("MultiUserSupport", c.multiUser);
    lki_LauncherAppListC list;
    list.Load();
    std::vector<std::string> caches;
    for (wyk_ListIterC it(&list); !it.AtEnd(); it.Next()) {
      caches.push_back(static_cast<lki_LauncherAppC*>(it.Current())->GetCacheName().CStr());
    }
    EXPECT_EQ(caches, c.caches);
  }
}

// A folder option's trailing separators: one of each kind goes, a drive
// root stays; a missing folder, a descriptor that is a FIFO and folders
// that differ only in case add what they should.
TEST_F(LauncherAppListTest, CacheFoldersAndTheirApplications) {
  // Two backslashes lose only one, so the folder keeps the other, while ":/\" loses all three,
  // being one of each kind. "D:\" and "D:" keep their form and both find Tools. The last rows, a
  // missing folder, an empty name and a path that leads to a file, give an empty list.
  const struct {
    std::string folder;
    std::vector<std::string> apps;
  } kCases[] = {
      {std::string(kCallout) + "\\\\", {"Hook@C:\\Tessvale\\Cache\\Callout\\"}},
      {std::string(kCallout) + ":/\\", {"Hook@C:\\Tessvale\\Cache\\Callout"}},
      {std::string(kCallout) + "/", {"Hook@C:\\Tessvale\\Cache\\Callout"}},
      {"D:\\", {"Tools@D:\\"}},
      {"D:", {"Tools@D:"}},
      {"C:\\Tessvale\\Nowhere", {}},
      {"", {}},
      {"C:\\Tessvale\\Cache\\Callout\\Hook\\contents.wyc", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    lki_LauncherAppListC list;
    // Scans one folder directly, without reading the cache options; the second argument is only
    // the cache name its entries carry.
    list.ScanCache(c.folder.c_str(), KVXStringC("Public"));
    std::vector<std::string> apps;
    for (wyk_ListIterC it(&list); !it.AtEnd(); it.Next()) {
      auto* app = static_cast<lki_LauncherAppC*>(it.Current());
      // The folder stored with the application is the trimmed one, which is what the expected text
      // after the @ shows.
      apps.push_back(std::string(app->GetName()) + "@" + Or(app->GetCacheFolder()));
    }
    EXPECT_EQ(apps, c.apps);
  }

  // Two folders whose names differ only in case: the first found is listed.
  for (const char* name : {"Dup", "DUP"}) {
    // Needs a file system that tells case apart, as otherwise both names would be one folder.
    folder_.Write(std::string("root/Tessvale/Cache/Common/") + name + "/contents.wyc",
                  std::string("Title: ") + name + "\n");
  }
  ASSERT_EQ(mkdir(Root("Tessvale/Cache/Common/Piped").c_str(), 0700), 0);
  // Piped is a folder with a descriptor of the right name but the wrong type. It must stay out of
  // the list, and opening it must not wait for a writer.
  ASSERT_TRUE(pkgtest::MakeFifo(Root("Tessvale/Cache/Common/Piped/contents.wyc")));
  lki_LauncherAppListC list;
  list.ScanCache(kPublic, KVXStringC("Public"));
  std::vector<std::string> names;
  for (wyk_ListIterC it(&list); !it.AtEnd(); it.Next()) {
    names.push_back(static_cast<lki_LauncherAppC*>(it.Current())->GetName());
  }
  // Dup once, Reports and Viewer: a second Dup or Piped would make it four. An ASSERT, because the
  // lines below index into the vector.
  ASSERT_EQ(names.size(), 3u);
  // The order in which a directory is read is not fixed, so either spelling may be the one found
  // first.
  EXPECT_TRUE(names[0] == "Dup" || names[0] == "DUP") << names[0];
  EXPECT_EQ(names[1], "Reports");
  EXPECT_EQ(names[2], "Viewer");
}

TEST_F(LauncherAppListTest, WhichCachesMayBeChanged) {
  // Three conditions work together: access must not be NoAccess, CanModify must be true, with an
  // empty value counting as no, and the private cache needs multi-user support and a usable user
  // name as well. Row three turns off multi-user support and loses only the private cache.
  const struct {
    const char* access;
    const char* multiUser;
    const char* canModify;
    const char* user;
    bool publicCache;
    bool privateCache;
  } kCases[] = {
      {"Full", "Yes", "True", "alice", true, true},
      {"NoAccess", "Yes", "True", "alice", false, false},
      {"Full", "No", "True", "alice", true, false},
      {"Full", "Yes", "False", "alice", false, false},
      {"Full", "Yes", "", "alice", false, false},
      // A user name that is no single path component never gets a folder.
      {"Full", "Yes", "True", "..\\x", true, false},
      {"Full", "Yes", "True", "..", true, false},
      {"Full", "Yes", "True", ".", true, false},
      {"Full", "Yes", "True", "a/b", true, false},
      {"Full", "Yes", "True", "C:x", true, false},
      {"Full", "Yes", "True", "", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.access) + " " + c.multiUser + " " + c.canModify + " " + c.user);
    Set("PublicAppAccess", c.access);
    Set("PrivateAppAccess", c.access);
    Set("MultiUserSupport", c.multiUser);
    Set("CanModifyPublic", c.canModify);
    Set("CanModifyPrivate", c.canModify);
    Set("UserAccountName", c.user);
    EXPECT_EQ(lki_CanModifyAppCache(KVXStringC("Public")), c.publicCache);
    EXPECT_EQ(lki_CanModifyAppCache(KVXStringC("Private")), c.privateCache);
    // The cache name must match exactly here, unlike in Find, which accepts PUBLIC. Launcher is
    // refused in every row, even where all options allow changes.
    EXPECT_FALSE(lki_CanModifyAppCache(KVXStringC("public")));
    EXPECT_FALSE(lki_CanModifyAppCache(KVXStringC("Launcher")));
  }
  EXPECT_TRUE(lki_FinishAppCaches());
}

// The options under which every cache may be changed, below cache for
// the user.
void AllowEveryCache(envtest::ScopedContextC* context, const char* cache, const char* user) {
  auto set = [&](const char* name, const char* value) {
    envtest::Put(context->Environment(), name, value);
  };
  set("CacheDirectory", cache);
  set("UserAccountName", user);
  // These two groups are the conditions WhichCachesMayBeChanged goes through, so with them met
  // only the cache directory and the user name decide what a row makes.
  for (const char* name : {"PublicAppAccess", "PrivateAppAccess"}) set(name, "Full");
  for (const char* name : {"CanModifyPublic", "CanModifyPrivate", "MultiUserSupport"}) {
    set(name, "True");
  }
}

TEST_F(LauncherAppListTest, PreparingTheCacheFolders) {
  // For rows that must fail, made is empty and privateCache null, as no option is expected to be
  // set.
  const struct {
    const char* cache;
    const char* user;
    bool ok;
    std::vector<std::string> made;
    const char* privateCache;
  } kCases[] = {
      {"C:\\New\\Cache",
       "alice",
       true,
       {"New/Cache/Common", "New/Cache/alice", "New/Cache/Callout"},
       "C:\\New\\Cache\\alice"},
      // A user name that could climb out: no private folder, the public one
      // stands in.
      {"C:\\New\\Cache",
       "..\\x",
       true,
       {"New/Cache/Common", "New/Cache/Callout"},
       "C:\\New\\Cache\\Common"},
      {"C:\\New\\Cache",
       "..",
       true,
       {"New/Cache/Common", "New/Cache/Callout"},
       "C:\\New\\Cache\\Common"},
      // An empty or relative cache directory makes nothing, even at the root.
      {"", "alice", false, {}, nullptr},
      {"Cache", "alice", false, {}, nullptr},
      {"C:Cache", "alice", false, {}, nullptr},
      {"\\", "alice", false, {}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.cache) + " " + c.user);
    // A new machine for each row, because folders made by the first row would satisfy the checks
    // of the next. These locals hide the roles of the fixture's own members for the length of the
    // pass.
    TempMachineFolderC machine("windows10-launcher-workstation");
    ScopedPlatformC platform(machine.Path());
    env_EnvironmentC outer;
    envtest::ScopedContextC context(&outer);
    AllowEveryCache(&context, c.cache, c.user);
    // A marker that no row would produce, so a failing call that still wrote the option is
    // noticed.
    envtest::Put(context.Environment(), "PublicAppCache", "unchanged");
    EXPECT_EQ(lki_PrepareAppCaches(), c.ok);
    for (const std::string& made : c.made) {
      struct stat info {};
      ASSERT_EQ(stat((machine.Path() + "/root/" + made).c_str(), &info), 0) << made;
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << made;
      // The mask includes the set-id and sticky bits, so the mode must be exactly 0700: open to
      // the owner and to no one else.
      EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    // Where folders would land if a bad value were simply joined: Common, Callout and alice at the
    // root for an empty or bare "\" directory, Cache for a relative one, and New/x for the user
    // "..\x", since C:\New\Cache\..\x is C:\New\x.
    for (const char* never : {"Common", "Callout", "alice", "x", "Cache", "New/x", "New/Cache/x"}) {
      struct stat info {};
      EXPECT_NE(stat((machine.Path() + "/root/" + never).c_str(), &info), 0) << never;
    }
    auto get = [&](const char* name) { return envtest::Get(context.Environment(), name); };
    if (c.ok) {
      EXPECT_EQ(get("CalloutAppCache"), std::string(c.cache) + "\\Callout");
      EXPECT_EQ(get("PublicAppCache"), std::string(c.cache) + "\\Common");
      // When the user name is refused the call still succeeds, and the option names the public
      // folder rather than staying empty or old.
      EXPECT_EQ(get("PrivateAppCache"), c.privateCache);
    } else {
      EXPECT_EQ(get("PublicAppCache"), "unchanged");
    }
  }

  // A cache folder that cannot be made (a file holds its name): false, and
  // none of the folder options changes.
  TempMachineFolderC machine("windows10-launcher-workstation");
  // The file takes the name of one of the three folders, so making that folder fails although the
  // cache directory and the user are fine.
  machine.Write("root/New/Cache/Callout", "not a folder");
  ScopedPlatformC platform(machine.Path());
  env_EnvironmentC outer;
  envtest::ScopedContextC context(&outer);
  AllowEveryCache(&context, "C:\\New\\Cache", "alice");
  // All three get the marker, since the options have to change together: a single new value would
  // leave the caches pointing into a half-prepared tree.
  for (const char* name : {"CalloutAppCache", "PublicAppCache", "PrivateAppCache"}) {
    envtest::Put(context.Environment(), name, "unchanged");
  }
  EXPECT_FALSE(lki_PrepareAppCaches());
  for (const char* name : {"CalloutAppCache", "PublicAppCache", "PrivateAppCache"}) {
    EXPECT_EQ(envtest::Get(context.Environment(), name), "unchanged") << name;
  }
}

}  // namespace
