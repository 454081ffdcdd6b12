// Installed packages answered below the native Uninstall key: exactly the
// installed ones with their values, read-only, under the hives (a key a
// file provides wins) and read again when the status file changes, also
// when they were read ahead on threads of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "os/pkgdb/InstalledPackages.h"
#include "os/registry/RegistryC.h"
#include "os/registry/tests/RegistryTestUtil.h"

namespace {

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr REGSAM k64 = KEY_WOW64_64KEY;

std::string Key(const std::string& name) { return std::string(kUninstall) + "\\" + name; }

}  // namespace

TEST(RegistryTest, InstalledPackagesAreTheSubKeysOfTheNativeUninstallKey) {
  RegistryFixtureC fixture("debian12-server");
  const time_t listed = 1700000000;
  struct timespec times[2] = {{listed, 0}, {listed, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (fixture.Folder().Path() + "/var/lib/dpkg/info/bash.list").c_str(),
                      times, 0),
            0);
  RegistryC& registry = fixture.Registry();
  // Held and waiting for triggers are installed; half-installed, removed
  // with its configuration left, and the stanza cut short are not.
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");
  // The 32-bit view's key is there and empty: nothing is listed twice.
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall), "");

  const std::string missing = "<error 2>";
  struct CaseT {
    std::string key;
    const char* value;
    std::string text;
  };
  const CaseT cases[] = {
      {"bash", "DisplayName", "bash"},
      {"bash", "DisplayVersion", "5.2.15-2+b7"},
      {"bash", "Publisher", "Matthias Klose"},
      {"bash", "Comments", "GNU Bourne Again SHell"},
      {"bash", "InstallDate", InstallDateText(listed)},
      {"bash", "URLInfoAbout", "https://tiswww.case.edu/php/chet/bash/bashtop.html"},
      {"bash", "InstallSource", "dpkg"},
      {"libc6:i386", "DisplayName", "libc6"},
      {"libc6:i386", "DisplayVersion", "2.36-9+deb12u10"},
      {"steam-launcher:i386", "DisplayVersion", "1:1.0.0.78"},
      {"steam-launcher:i386", "InstallDate", missing},
      {"nano", "Publisher", "Jordi Mallach"},
      {"tzdata", "URLInfoAbout", missing},
      {"tzdata", "EstimatedSize", missing},
      {"man-db", "Comments", "tools for reading manual pages"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.key + " " + c.value);
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key(c.key), c.value, k64), c.text);
  }
  RegValueReadT size = ReadValue(registry, HKEY_LOCAL_MACHINE, Key("bash"), "EstimatedSize", k64);
  EXPECT_EQ(size.type, REG_DWORD);
  EXPECT_EQ(size.data, Dword(7164));
  for (const char* absent : {"apache2", "vim-tiny", "zz-cut-short"}) {
    EXPECT_EQ(ReadValue(registry, HKEY_LOCAL_MACHINE, Key(absent), "DisplayName", k64).status,
              ERROR_FILE_NOT_FOUND)
        << absent;
  }

  // Nothing is written back.
  HKEY bash = nullptr;
  ASSERT_EQ(
      registry.OpenKey(HKEY_LOCAL_MACHINE, U(Key("bash")).c_str(), 0, KEY_ALL_ACCESS | k64, &bash),
      ERROR_SUCCESS);
  EXPECT_EQ(registry.SetValue(bash, u"DisplayName", REG_SZ, "x\0\0", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.SetValue(bash, u"NoRemove", REG_DWORD, "\1\0\0\0", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.DeleteValue(bash, u"Comments"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(registry.CreateKey(bash, u"Sub", 0, KEY_ALL_ACCESS, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  registry.CloseKey(bash);
  EXPECT_EQ(registry.DeleteKey(HKEY_LOCAL_MACHINE, U(Key("bash")).c_str(), k64),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.DeleteTree(HKEY_LOCAL_MACHINE, U(kUninstall).c_str()), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(fixture.HivePath("HKLM.reg")));
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("bash"), "DisplayName", k64), "bash");
}

TEST(RegistryTest, AKeyAHiveProvidesWinsOverThePackage) {
  RegistryFixtureC fixture("debian12-server");
  RegistryC& registry = fixture.Registry();
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("nano"), "DisplayVersion", k64),
            "7.2-1+deb12u1");
  fixture.Folder().Write(
      "registry/captured.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\nano]\r\n"
      "\"DisplayName\"=\"GNU nano (captured)\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Captured "
      "App]\r\n"
      "\"DisplayName\"=\"Captured App\"\r\n\r\n");
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("nano"), "DisplayName", k64),
            "GNU nano (captured)");
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("nano"), "DisplayVersion", k64),
            "<error 2>");
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("Captured App"), "DisplayName", k64),
            "Captured App");
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,Captured App,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");
  // Without the file the package answers again.
  std::filesystem::remove(fixture.HivePath("captured.reg"));
  EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, Key("nano"), "DisplayVersion", k64),
            "7.2-1+deb12u1");
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");
}

TEST(RegistryTest, PackagesAreReadAgainWhenTheStatusFileChanges) {
  RegistryFixtureC fixture("debian12-server");
  RegistryC& registry = fixture.Registry();
  HKEY uninstall = nullptr;
  ASSERT_EQ(
      registry.OpenKey(HKEY_LOCAL_MACHINE, U(kUninstall).c_str(), 0, KEY_READ | k64, &uninstall),
      ERROR_SUCCESS);
  HKEY nano = nullptr;
  ASSERT_EQ(registry.OpenKey(uninstall, u"nano", 0, KEY_READ, &nano), ERROR_SUCCESS);
  // nano goes, curl comes.
  std::string status = ReadFileText(fixture.Folder().Path() + "/var/lib/dpkg/status");
  size_t at = status.find("Status: hold ok installed");
  ASSERT_NE(at, std::string::npos);
  status.replace(at, 25, "Status: deinstall ok config-files");
  status = "Package: curl\nStatus: install ok installed\nVersion: 7.88.1-10\n\n" + status;
  fixture.Folder().Write("var/lib/dpkg/status", status);
  EXPECT_EQ(SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,curl,dpkg,libc6:amd64,libc6:i386,man-db,steam-launcher:i386,tzdata");
  uint32_t type = 0;
  EXPECT_EQ(registry.QueryValue(nano, u"DisplayName", &type, nullptr, nullptr), ERROR_KEY_DELETED);
  registry.CloseKey(nano);
  registry.CloseKey(uninstall);

  // A machine folder that names no package source has no such keys.
  fixture.Folder().Write("machine.ini", "[identity]\nuid = 0\n");
  fixture.Reopen();
  EXPECT_EQ(SubKeys(fixture.Registry(), HKEY_LOCAL_MACHINE, kUninstall, k64), "<error 2>");
}

// Packages read ahead are the ones a read at the open gives; a status file
// that changes after the read ahead began is read again at the open.
TEST(RegistryTest, PackagesReadAheadAreTheSourcesAsTheyAreAtTheOpen) {
  RegistryFixtureC fixture("debian12-server");
  const std::string installed =
      "bash,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata";
  fixture.Registry().ReadPackagesAhead();
  fixture.Registry().ReadPackagesAhead();  // a second call starts nothing more
  EXPECT_EQ(SubKeys(fixture.Registry(), HKEY_LOCAL_MACHINE, kUninstall, k64), installed);
  EXPECT_EQ(ReadText(fixture.Registry(), HKEY_LOCAL_MACHINE, Key("nano"), "DisplayVersion", k64),
            "7.2-1+deb12u1");

  fixture.Reopen();
  fixture.Registry().ReadPackagesAhead();
  // Most likely read by now; either way the open must show the change.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string status = ReadFileText(fixture.Folder().Path() + "/var/lib/dpkg/status");
  status = "Package: curl\nStatus: install ok installed\nVersion: 7.88.1-10\n\n" + status;
  fixture.Folder().Write("var/lib/dpkg/status", status);
  EXPECT_EQ(SubKeys(fixture.Registry(), HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,curl,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");

  // A registry dropped before its key was opened waits for its read.
  fixture.Reopen();
  fixture.Registry().ReadPackagesAhead();
  fixture.Reopen();
  EXPECT_EQ(SubKeys(fixture.Registry(), HKEY_LOCAL_MACHINE, kUninstall, k64),
            "bash,curl,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");
}
