// The tracker of the agent's own packages over the package caches of the
// windows10-packages-workstation fixture: which records a machine and a
// user inventory report, the patch check of self-patching packages (with
// patch files built by the patch tool and the installer store of the
// machine folder), the failures and the program's own run with the step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/status/StatusCodes.h"
#include "packages/cache/lod_AppInfoStoresC.h"
#include "packages/launcher/lki_LauncherAppListC.h"
#include "platform/msi/tests/MsiTestPackages.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/software/TrkWypTrackerC.h"
#include "tracker/software/tests/TrackerRunTest.h"
#include "tracker/tests/TrackerTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

constexpr char kFixture[] = "windows10-packages-workstation";
constexpr char kInstalled[] = "{AAAA0000-0000-4000-8000-000000000001}";
constexpr char kAbsent[] = "{AAAA0000-0000-4000-8000-000000000002}";
constexpr char kPatch[] = "{FA7C0000-0000-4000-8000-0000000000F1}";

// The tracker with a launcher list of its own, loaded from the options of
// the run, so each test sees its own caches.
class TestTrackerC final : public TrkWypTrackerC {
 public:
  // afterLoad runs once the list is loaded.
  explicit TestTrackerC(bool withApps, std::function<void()> afterLoad = {})
      : withApps_(withApps), afterLoad_(std::move(afterLoad)) {}

 protected:
  lki_LauncherAppListC* LauncherApps() override {
    if (apps_ == nullptr) {
      apps_ = std::make_unique<lki_LauncherAppListC>();
      if (withApps_) apps_->Load();
      if (afterLoad_) afterLoad_();
    }
    return apps_.get();
  }

 private:
  bool withApps_;
  std::function<void()> afterLoad_;
  std::unique_ptr<lki_LauncherAppListC> apps_;
};

std::string P(const char* name, const std::string& value) {
  return std::string("Property(Name=") + name + " Value=" + value + ")";
}

// The entity of a package, as Describe gives it.
std::string Package(const std::string& title, const std::string& version, const std::string& date,
                    const std::string& name, const char* type, const char* access,
                    const std::string& objectId = "", const std::string& guid = "") {
  return "Package(Name=" + title + " Version=" + version +
         " Evidence=Tessvale InstallDate=" + date + "){" + P("PackageName", name) +
         P("Type", type) + P("Access", access) + P("ObjectId", objectId) + P("PolicyGuid", guid) +
         "}\n";
}

const std::string kEditor =
    Package("Text Editor", "2.1", "20240101T120000", "Editor", "Application", "Public",
            "OBJ-EDITOR", "{5EED0000-0000-4000-8000-000000000001}");
const std::string kPatchedPublic =
    Package("Patched Tool", "1.0", "20240103T120000", "Patched", "Application", "Public");
const std::string kNotes =
    Package("My Notes", "1.5", "20240106T120000", "Notes", "Application", "Private");
const std::string kPatchedPrivate =
    Package("Patched Tool", "1.0", "20240107T120000", "Patched", "Application", "Private");
const std::string kLauncherTool =
    Package("Launcher Tool", "9.1", "20240105T080000", "LauncherTool", "Application", "Launcher");
const std::string kHook =
    Package("Logon Hook", "0.9", "20240108T120000", "Hook", "Application", "Callout");
const std::string kNightly =
    Package("Nightly Scan", "5.0", "20240109T120000", "Nightly", "Schedule", "Public");

class TrkWypTrackerTest : public TrackerRunTest {
 protected:
  TrkWypTrackerTest() : TrackerRunTest(kFixture) {}

  void SetUp() override {
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"TessvalePackages", "True"},
             {"IncludeMachineInventory", "True"},
             {"IncludeUserInventory", "False"},
             {"PkgCacheDirectory", "C:\\Tessvale\\Packages"},
             {"PublicAppAccess", "Full"},
             {"PrivateAppAccess", "Full"},
             {"MultiUserSupport", "True"},
             {"UserAccountName", "alice"},
             {"CanModifyPublic", "True"},
             {"CanModifyPrivate", "True"},
             {"PublicAppCache", "C:\\Tessvale\\Cache\\Common"},
             {"PrivateAppCache", "C:\\Tessvale\\Cache\\alice"},
         }) {
      envtest::Put(&environment_, name, value);
    }
  }

  // Builds the patch the applications' descriptors name, for the products
  // targets, at path (below the machine's C:).
  void BuildPatch(const std::string& targets) {
    const std::string folder = folder_.Path() + "/root/Tessvale/Patches";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(RunMsiTool({WY_MSI_PATCH_TOOL, folder + "/fix1.msp", targets, kPatch}), 0);
  }
  // The installer store: the installed product, with the patch or not.
  void InstallPatch(bool installed) {
    folder_.Write("msi/products.json",
                  std::string(R"([{"ProductCode": ")") + kInstalled +
                      R"(", "Properties": {"ProductName": "Patched Base"})" +
                      (installed ? std::string(R"(, "Patches": [{"PatchCode": ")") + kPatch +
                                       R"(", "Transforms": ""}])"
                                 : "") +
                      "}]");
  }

  int32_t Run(bool withApps = true, std::function<void()> afterLoad = {}) {
    return RunTracker([withApps, &afterLoad](TrkInventoryC* inventory) {
      TestTrackerC tracker(withApps, afterLoad);
      return tracker.Track(inventory, nullptr, nullptr);
    });
  }
};

// A machine inventory takes the public, launcher and callout caches, a
// user inventory the private one; a description without version, one that
// names another package and a self-patching package whose patch is missing
// are left out.
TEST_F(TrkWypTrackerTest, TheInventoryTypeChoosesTheCaches) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  const struct {
    const char* machine;
    const char* user;
    std::string tracked;
  } kCases[] = {
      {"True", "False", kEditor + kLauncherTool + kHook + kNightly},
      {"False", "True", kNotes},
      {"True", "True", kEditor + kNotes + kLauncherTool + kHook + kNightly},
      {"False", "False", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.user);
    envtest::Put(&environment_, "IncludeMachineInventory", c.machine);
    envtest::Put(&environment_, "IncludeUserInventory", c.user);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Tracked(), c.tracked);
    EXPECT_EQ(lastPosted_, 0u);
  }
  EXPECT_EQ(log_.Count(kMsgTrkStartedOwnPackages), 4);
}

// For a self-patching package the patch check alone decides: with the
// patch on the installed product it targets (the other one it targets is
// not installed) the package is reported, from the private cache of a
// machine inventory too; without the patch, or without its launcher
// application, it is not.
TEST_F(TrkWypTrackerTest, SelfPatchingPackagesNeedEveryPatchInPlace) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  const struct {
    const char* name;
    bool patchInstalled;
    bool withApps;
    std::string tracked;
  } kCases[] = {
      {"patch missing", false, true, kEditor + kLauncherTool + kHook + kNightly},
      {"patch in place", true, true,
       kEditor + kPatchedPublic + kPatchedPrivate + kLauncherTool + kHook + kNightly},
      {"no launcher application", true, false, kEditor + kLauncherTool + kHook + kNightly},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    InstallPatch(c.patchInstalled);
    EXPECT_EQ(Run(c.withApps), 0);
    EXPECT_EQ(Tracked(), c.tracked);
  }
  // A descriptor gone between the list and its reading has no lines, so
  // no patch is missing from it; the log names it.
  InstallPatch(false);
  const std::string descriptor =
      folder_.Path() + "/root/Tessvale/Cache/Common/Patched Tool/" + "contents.wyc";
  log_.lines.clear();
  EXPECT_EQ(Run(true, [&] { ASSERT_EQ(unlink(descriptor.c_str()), 0); }), 0);
  EXPECT_EQ(Tracked(), kEditor + kPatchedPublic + kLauncherTool + kHook + kNightly);
  EXPECT_EQ(log_.Count(kTrkMsgLauncherDescriptorUnread), 1) << log_.All();
  EXPECT_TRUE(log_.Contains(kTrkMsgLauncherDescriptorUnread, "Patched Tool\\contents.wyc"))
      << log_.All();
}

// A launcher descriptor that is no regular file (a FIFO, which would hold
// a reader until someone writes to it, or a link to /dev/zero, which never
// ends) is not read: its application is not listed, so the self-patching
// package it belongs to is not reported, as for a folder without a
// descriptor, and the log names the descriptor and says what it is.
TEST_F(TrkWypTrackerTest, ADescriptorThatIsNoRegularFileIsNamedInTheLog) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  InstallPatch(true);
  const std::string descriptor =
      folder_.Path() + "/root/Tessvale/Cache/Common/Patched Tool/" + "contents.wyc";
  const struct {
    const char* name;
    const char* kind;
    void (*make)(const std::string& path);
  } kCases[] = {
      {"a FIFO", "a FIFO",
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", "a symbolic link",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(descriptor);
    c.make(descriptor);
    log_.lines.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Tracked(), kEditor + kPatchedPrivate + kLauncherTool + kHook + kNightly);
    EXPECT_EQ(log_.Count(kTrkMsgLauncherDescriptorUnread), 1) << log_.All();
    EXPECT_TRUE(log_.Contains(kTrkMsgLauncherDescriptorUnread, "Patched Tool\\contents.wyc"))
        << log_.All();
    EXPECT_TRUE(log_.Contains(kTrkMsgLauncherDescriptorUnread, c.kind)) << log_.All();
  }
}

// A descriptor's patch line that names no readable patch (missing, not a
// patch, a FIFO that would block a reader) is ignored: the package counts
// as patched.
TEST_F(TrkWypTrackerTest, PatchLinesThatNameNoPatchAreIgnored) {
  const std::string patch = folder_.Path() + "/root/Tessvale/Patches/fix1.msp";
  std::filesystem::create_directories(std::filesystem::path(patch).parent_path());
  const struct {
    const char* name;
    void (*make)(const std::string& path);
  } kCases[] = {
      {"missing", [](const std::string&) {}},
      {"not a patch", [](const std::string& path) { std::ofstream(path) << "text"; }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(patch);
    c.make(patch);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Tracked(),
              kEditor + kPatchedPublic + kPatchedPrivate + kLauncherTool + kHook + kNightly);
  }
}

// A run that cannot walk the stores fails with 0xE0BD0104, posted, and
// releases the caches: the next run builds its stores anew.
TEST_F(TrkWypTrackerTest, FailuresEndTheWalkAndReleaseTheCaches) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  const struct {
    const char* option;
    const char* value;
    const char* cause;  // the log line before the posted error
  } kCases[] = {
      {"TessvalePackages", "False", "the preference TessvalePackages is not True"},
      {"PkgCacheDirectory", "",
       "there is no store of the Application packages: the package cache folder '' "
       "(PkgCacheDirectory) is not an absolute folder"},
      {"PkgCacheDirectory", "Tessvale\\Packages",
       "folder 'Tessvale\\Packages' (PkgCacheDirectory)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.option) + "=" + c.value);
    SetUp();
    envtest::Put(&environment_, c.option, c.value);
    log_.lines.clear();
    EXPECT_EQ(static_cast<uint32_t>(Run()), 0xE0BD0104u);
    EXPECT_EQ(lastPosted_, 0xE0BD0104u);
    EXPECT_EQ(Tracked(), "");
    EXPECT_EQ(log_.Count(kTrkMsgOwnPackagesFailed), 1) << log_.All();
    EXPECT_TRUE(log_.Contains(kTrkMsgOwnPackagesFailed, c.cause)) << log_.All();
  }
  SetUp();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Tracked(), kEditor + kLauncherTool + kHook + kNightly);
}

// A description the validating parser must recover from (markup that
// closes a declaration before its ">") is read to its end: the run goes on
// and reports the other packages.
TEST_F(TrkWypTrackerTest, DescriptionsWithBrokenDeclarationsEndTheirParse) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  for (const char* text : {"<!DOCTYPE R [<!ELEMENT A<?x?>]><R/>",
                           "<!DOCTYPE SOFTPKG [<!ELEMENT SOFTPKG (TITLE)?>]>"
                           "<SOFTPKG NAME=\"NoVersion\"><TITLE>x</TITLE></SOFTPKG>"}) {
    SCOPED_TRACE(text);
    folder_.Write("root/Tessvale/Packages/Application/Common/pkg00002/pkg.osd", text);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Tracked(), kEditor + kLauncherTool + kHook + kNightly);
  }
}

// A description whose entity references expand past the bound (the
// fixture's nest of references makes a title of 2.6 MB) is refused: its
// package is not reported, one log line names the file, and the other
// packages are reported.
TEST_F(TrkWypTrackerTest, ADescriptionPastTheEntityBoundIsRefusedAndTheOthersReported) {
  BuildPatch(std::string(kInstalled) + ";" + kAbsent);
  const std::string description = "root/Tessvale/Packages/Application/Common/pkg00001/pkg.osd";
  std::filesystem::copy_file(FixturePath("files/packages/entity-bomb.osd"),
                             folder_.Path() + "/" + description,
                             std::filesystem::copy_options::overwrite_existing);
  log_.lines.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Tracked(), kLauncherTool + kHook + kNightly);
  EXPECT_EQ(log_.Count(kMsgOsdEntitiesRefused), 1) << log_.All();
  EXPECT_TRUE(log_.Contains(kMsgOsdEntitiesRefused, "pkg00001\\pkg.osd")) << log_.All();
}

// A cancelled run ends every group at its first record: nothing is
// added and the answer is 0xE0BD0118, posted.
TEST_F(TrkWypTrackerTest, ACancelledRunAddsNothing) {
  TrkTrackerGUIC::SetCancelled();
  const int32_t status = Run();
  TrkTrackerGUIC::ClearCancelled();
  EXPECT_EQ(static_cast<uint32_t>(status), 0xE0BD0118u);
  EXPECT_EQ(lastPosted_, 0xE0BD0118u);
  EXPECT_EQ(Tracked(), "");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's installer phase with the step: the packages of the caches
// below PkgCacheDirectory are in the inventory; forced on without a cache
// folder the run fails; without a cache folder the step is off by default.
TEST(WypTrackerProgramTest, TheInstallerPhaseRecordsTheOwnPackages) {
  const struct {
    std::vector<std::string> words;
    int exitCode;
    bool packages;
    const char* logged;
  } kCases[] = {
      {{"-o", "TessvalePackages=True"}, 0, true, "Started tracking Ferrowind packages"},
      {{"-o", "TessvalePackages=True", "-o", "PkgCacheDirectory="}, 1, false, "Unknown error."},
      {{"-o", "PkgCacheDirectory="}, 0, false, nullptr},
  };
  // The machine's preferences are read for a recorded installation: this
  // program's folder.
  const std::string program = WY_WYTRACK_PATH;
  const std::string installed =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
      "\"QXMRInstallDir\"=\"" +
      program.substr(0, program.rfind('/') + 1) + "\"\r\n\r\n";
  for (const auto& c : kCases) {
    TempMachineFolderC machine(kFixture);
    machine.Append("registry/HKLM.reg", installed);
    std::vector<std::string> words = {"-t", "Machine",
                                      "-o", "Upload=False",
                                      "-o", "Hardware=False",
                                      "-o", "MSI=False",
                                      "-o", "InventoryDirectory=C:\\Inventory"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(words.back());
    EXPECT_EQ(RunWytrackOver(machine.Path(), words), c.exitCode)
        << ReadAll(machine.Path() + "/wytrack.out")
        << ReadAll(machine.Path() + "/temp/Tessvale/tracker.log");
    const std::string log = ReadAll(machine.Path() + "/temp/Tessvale/tracker.log");
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    std::string inventory;
    const std::string folder = machine.Path() + "/root/Inventory";
    if (std::filesystem::is_directory(folder)) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        inventory += ReadAll(entry.path().string());
      }
    }
    EXPECT_EQ(inventory.find("Evidence=\"Tessvale\"") != std::string::npos, c.packages)
        << inventory;
    if (c.packages) {
      EXPECT_NE(inventory.find("Name=\"Text Editor\" Version=\"2.1\""), std::string::npos)
          << inventory;
      EXPECT_NE(inventory.find("Name=\"Nightly Scan\""), std::string::npos) << inventory;
    }
  }
}

}  // namespace
