// The package cache roots and the store of a package type over the
// windows10-packages-workstation fixture: which caches a store holds, the
// caches it refuses, the enumeration and the searches over several caches,
// and the preparation of the cache folders, which makes nothing outside
// the cache root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_AppInfoStoresC.h"
#include "packages/cache/lod_MultiAppInfoStoreC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

constexpr char kRoot[] = "C:\\Tessvale\\Packages";
constexpr char kApplication[] = "C:\\Tessvale\\Packages\\Application";

std::string Text(const char* text) { return text != nullptr ? text : "null"; }

// "cache:package" of every record the store enumerates.
std::vector<std::string> Records(lod_MultiAppInfoStoreI& store) {
  std::vector<std::string> out;
  lod_AppInfoC record;
  for (store.First(); !store.AtEnd(); store.Next()) {
    store.GetCurrent(&record);
    out.push_back(std::string(record.GetName().CStr()) + ":" + Text(record.GetPackageName()));
  }
  return out;
}

class AppInfoStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Set("PkgCacheDirectory", kRoot);
    Set("PublicAppAccess", "Full");
    Set("PrivateAppAccess", "Full");
    Set("MultiUserSupport", "True");
    Set("UserAccountName", "alice");
  }
  void TearDown() override { (void)lod_ReleasePackageCaches(); }

  void Set(const char* name, const std::string& value) {
    envtest::Put(context_.Environment(), name, value);
  }
  std::string Get(const char* name) { return envtest::Get(context_.Environment(), name); }
  std::string Path(const std::string& relative) const {
    return folder_.Path() + "/root/Tessvale/Packages/" + relative;
  }
  // The cache names of the store of a type, in a table of its own.
  std::string CachesOf(const char* type, bool create) {
    lod_AppInfoStoresC stores(create);
    stores.SetCurrentSlot(lod_SlotOfTypeName(type));
    lod_MultiAppInfoStoreC* store = stores.GetCurrent();
    return store != nullptr ? store->GetCacheNames(KVXStringC(";")).CStr() : "no store";
  }

  TempMachineFolderC folder_{"windows10-packages-workstation"};
  ScopedPlatformC platform_{folder_.Path()};
  env_EnvironmentC outer_;
  envtest::ScopedContextC context_{&outer_};
};

TEST(PackageTypeTest, TypeNamesSelectSlots) {
  const struct {
    const char* name;
    int32_t slot;
  } kCases[] = {
      {"Application", 0},    {"package", 0},
      {"POLICY", 1},         {"PolicyProfile", 1},
      {"ClientSettings", 2}, {"UploadSettings", 2},
      {"Profile", 3},        {"schedule", 4},
      {"Other", 0},          {"", 0},
      {nullptr, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(lod_SlotOfTypeName(c.name), c.slot) << Text(c.name);
  }
  EXPECT_STREQ(lod_TypeNameOfSlot(2), "ClientSettings");
  EXPECT_EQ(lod_TypeNameOfSlot(5), nullptr);
}

// Public, Private, Launcher and Callout as the options allow; a missing
// cache folder is left out unless folders are being made; an account name
// that is not one path component gives no private cache; without an
// absolute cache root there is no store.
TEST_F(AppInfoStoresTest, TheOptionsChooseTheCachesOfAStore) {
  const struct {
    const char* option;
    const char* value;
    const char* type;
    bool create;
    const char* caches;
  } kCases[] = {
      {nullptr, nullptr, "Application", false, "Public;Private;Launcher;Callout"},
      {nullptr, nullptr, "Schedule", false, "Public;Launcher"},
      {nullptr, nullptr, "Schedule", true, "Public;Private;Launcher;Callout"},
      {"PublicAppAccess", "NoAccess", "Application", false, "Private;Launcher;Callout"},
      // "NoAccess" is compared exactly.
      {"PublicAppAccess", "noaccess", "Application", false, "Public;Private;Launcher;Callout"},
      {"PrivateAppAccess", "NoAccess", "Application", false, "Public;Launcher;Callout"},
      {"MultiUserSupport", "False", "Application", false, "Public;Launcher;Callout"},
      {"UserAccountName", "..", "Application", true, "Public;Launcher;Callout"},
      {"UserAccountName", "..\\Schedule", "Application", true, "Public;Launcher;Callout"},
      {"UserAccountName", "a/b", "Application", true, "Public;Launcher;Callout"},
      {"UserAccountName", "", "Application", true, "Public;Launcher;Callout"},
      {"PkgCacheDirectory", "", "Application", true, "no store"},
      {"PkgCacheDirectory", "Tessvale\\Packages", "Application", true, "no store"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.option != nullptr ? c.option : "defaults") + "=" + Text(c.value) +
                 " " + c.type + (c.create ? " create" : ""));
    SetUp();
    if (c.option != nullptr) Set(c.option, c.value);
    EXPECT_EQ(CachesOf(c.type, c.create), c.caches);
  }
  // Building a store makes no folder; opening its caches would.
  EXPECT_FALSE(std::filesystem::exists(Path("Schedule/alice")));
  EXPECT_FALSE(std::filesystem::exists(Path("Application/Schedule")));
}

// A second cache of a name, or of a directory that differs only in case,
// is refused; so is a missing directory while directories are not made.
TEST_F(AppInfoStoresTest, AStoreRefusesRepeatedAndMissingCaches) {
  lod_MultiAppInfoStoreC store;
  const auto add = [&store](const char* name, const std::string& directory, bool create) {
    return store.AddCache(KVXStringC(name), KVXStringC(directory.c_str()), nullptr, nullptr,
                          create);
  };
  const std::string common = std::string(kApplication) + "\\Common";
  EXPECT_TRUE(add("Public", common, false));
  EXPECT_FALSE(add("Public", std::string(kApplication) + "\\Callout", false));
  EXPECT_FALSE(add("Other", "c:\\tessvale\\packages\\application\\COMMON", false));
  EXPECT_FALSE(add("Missing", std::string(kApplication) + "\\Nobody", false));
  EXPECT_TRUE(add("Made", std::string(kApplication) + "\\Nobody", true));
  EXPECT_TRUE(add("Launcher", kApplication, false));
  EXPECT_EQ(std::string(store.GetCacheNames(KVXStringC(", ")).CStr()), "Public, Made, Launcher");
  EXPECT_TRUE(store.HasCacheDirectory(KVXStringC("C:/Tessvale/Packages/Application/common")));
  EXPECT_EQ(std::string(store.GetCacheNameOfDirectory(KVXStringC(kApplication)).CStr()),
            "Launcher");
  EXPECT_EQ(std::string(store.GetCacheDirectory(KVXStringC("Public")).CStr()), common);
  EXPECT_TRUE(store.GetCacheDirectory(KVXStringC("public")).IsEmpty());
  EXPECT_TRUE(store.RemoveCache(KVXStringC("Made")));
  EXPECT_FALSE(store.RemoveCache(KVXStringC("Made")));
  EXPECT_FALSE(store.HasCache(KVXStringC("Made")));
  EXPECT_EQ(std::string(store.GetCacheNames(KVXStringC(";")).CStr()), "Public;Launcher");
  // Nothing was made for the refused or removed caches.
  EXPECT_FALSE(std::filesystem::exists(Path("Application/Nobody")));
}

// The records of every cache in order, empty caches skipped; an opening
// that fails closes the caches opened before it.
TEST_F(AppInfoStoresTest, EnumerationRunsOverTheCachesInOrder) {
  lod_MultiAppInfoStoreC* store = lod_GetAppInfoStores(KVXStringC("Application"))->GetCurrent();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->OpenAll());
  EXPECT_EQ(Records(*store),
            (std::vector<std::string>{"Public:Editor", "Public:NoVersion", "Public:Patched",
                                      "Public:Renamed", "Private:Notes", "Private:Patched",
                                      "Launcher:LauncherTool", "Callout:Hook"}));
  lod_AppInfoC record;
  EXPECT_EQ(store->GetCurrent(&record).GetPackageName(), nullptr);
  store->CloseAll();

  lod_MultiAppInfoStoreC mixed;
  const auto add = [&mixed](const char* name, const std::string& directory, bool create) {
    return mixed.AddCache(KVXStringC(name), KVXStringC(directory.c_str()), nullptr, nullptr,
                          create);
  };
  ASSERT_TRUE(add("Empty", std::string(kRoot) + "\\ClientSettings\\Common", false));
  ASSERT_TRUE(add("Second", std::string(kRoot) + "\\Schedule\\Common", false));
  ASSERT_TRUE(mixed.OpenAll());
  EXPECT_EQ(Records(mixed), (std::vector<std::string>{"Second:Nightly"}));
  EXPECT_TRUE(mixed.AtEnd());
  mixed.CloseAll();

  // A cache directory that cannot be made (its parent is a file) cannot
  // open: the store closes the first cache again, which opens afterwards.
  ASSERT_TRUE(add("Broken", std::string(kRoot) + "\\Schedule\\Common\\dir2pkg.xml\\x", true));
  EXPECT_FALSE(mixed.OpenAll());
  EXPECT_TRUE(mixed.FindByName(&record, "nightly", KVXStringC()));
  EXPECT_EQ(std::string(record.GetName().CStr()), "Second");
}

// The searches open each cache they visit and close it again; a cache
// that is open already (an enumeration) is not searched.
TEST_F(AppInfoStoresTest, SearchesVisitTheNamedCachesInOrder) {
  lod_MultiAppInfoStoreC* store = lod_GetAppInfoStores(KVXStringC("Package"))->GetCurrent();
  ASSERT_NE(store, nullptr);
  const struct {
    const char* name;
    const char* cache;
    const char* found;  // "cache:package", or null when nothing is found
  } kCases[] = {
      {"patched", "", "Public:Patched"}, {"PATCHED", "Private", "Private:Patched"},
      {"Hook", "", "Callout:Hook"},      {"Hook", "Public", nullptr},
      {"Hook", "public", nullptr},       {"Nobody", "", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.cache);
    lod_AppInfoC record;
    const bool found = store->FindByName(&record, c.name, KVXStringC(c.cache));
    EXPECT_EQ(found, c.found != nullptr);
    if (c.found != nullptr) {
      EXPECT_EQ(std::string(record.GetName().CStr()) + ":" + Text(record.GetPackageName()),
                c.found);
    } else {
      EXPECT_EQ(record.GetPackageName(), nullptr);
    }
  }
  lod_AppInfoC record;
  EXPECT_TRUE(store->FindByCatalogName(&record, "notes", KVXStringC("Private")));
  ASSERT_TRUE(store->OpenAll());
  EXPECT_FALSE(store->FindByName(&record, "Editor", KVXStringC()));
  store->CloseAll();
  EXPECT_TRUE(store->FindByName(&record, "Editor", KVXStringC()));
}

// Preparing the caches: with folders being made, every type directory and
// its Common, the account's folder and Callout; the three options of the
// application caches; an account name that could climb out of the cache
// root makes no folder and leaves the private option on the public cache.
TEST_F(AppInfoStoresTest, PreparingTheCachesMakesTheFoldersAndOptions) {
  const std::string app = std::string(kApplication) + "\\";
  // Without the right to change the private cache it is the public one.
  ASSERT_TRUE(lod_InitPackageCaches(false));
  EXPECT_EQ(Get("CalloutPkgCache"), app + "Callout");
  EXPECT_EQ(Get("PublicPkgCache"), app + "Common");
  EXPECT_EQ(Get("PrivatePkgCache"), app + "Common");
  EXPECT_FALSE(std::filesystem::exists(Path("Profile")));
  // The remembered flag: a missing cache folder is left out of the stores.
  EXPECT_EQ(std::string(lod_GetAppInfoStores(KVXStringC("Schedule"))
                            ->GetCurrent()
                            ->GetCacheNames(KVXStringC(";"))
                            .CStr()),
            "Public;Launcher");
  (void)lod_ReleasePackageCaches();

  Set("CanModifyPublic", "True");
  Set("CanModifyPrivate", "True");
  ASSERT_TRUE(lod_InitPackageCaches(true));
  for (const char* type : {"Application", "Policy", "ClientSettings", "Profile", "Schedule"}) {
    for (const char* sub : {"", "/Common", "/alice", "/Callout"}) {
      EXPECT_TRUE(std::filesystem::is_directory(Path(type + std::string(sub)))) << type << sub;
    }
  }
  EXPECT_EQ(Get("PrivatePkgCache"), app + "alice");
  (void)lod_ReleasePackageCaches();

  for (const char* user : {"..\\..\\Escaped", "../Escaped", "C:Escaped"}) {
    SCOPED_TRACE(user);
    Set("UserAccountName", user);
    Set("PrivatePkgCache", "");
    EXPECT_TRUE(lod_InitPackageCaches(true));
    EXPECT_EQ(Get("PrivatePkgCache"), app + "Common");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/root/Tessvale/Escaped"));
  EXPECT_FALSE(std::filesystem::exists(Path("Escaped")));

  for (const char* root : {"", "Packages", "\\"}) {
    SCOPED_TRACE(std::string("root ") + root);
    Set("PkgCacheDirectory", root);
    Set("CalloutPkgCache", "");
    EXPECT_FALSE(lod_InitPackageCaches(true));
    EXPECT_EQ(Get("CalloutPkgCache"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/root/Application"));
}

}  // namespace
