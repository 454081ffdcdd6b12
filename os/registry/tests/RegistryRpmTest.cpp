// Installed packages of an rpm database the test makes (rpmbuild, then
// "rpm -i --justdb" into a database of the machine folder), answered
// through libwyrpm.so beside the os library; a damaged database is one
// warning; without the stand-in the dpkg packages are still answered. With
// the stand-in loaded ahead on a thread of its own they are the same, and
// the warning is told when the key is opened, by the thread that opens it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/pkgdb/InstalledPackages.h"
#include "os/registry/RegistryC.h"
#include "os/registry/tests/RegistryTestUtil.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kSampleKey = "wy-sample-2.4.1-3.el9.noarch";
const std::string kDpkgKeys =
    "bash\ndpkg\nlibc6:amd64\nlibc6:i386\nman-db\nnano\nsteam-launcher:i386\ntzdata\n";

// Runs a program with its arguments (no shell); its standard output, and
// its exit code in *status.
std::string RunProgram(const std::vector<std::string>& argv, int* status,
                       const std::string& machine = std::string()) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (!machine.empty()) setenv("WY_MACHINE", machine.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(pipeFds[0]);
  int wait = 0;
  waitpid(child, &wait, 0);
  *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128;
  return output;
}

// A debian12-server machine whose machine.ini names both sources and whose
// var/lib/rpm holds the sample package.
class RpmMachineC {
 public:
  RpmMachineC() : work_("wy-rpm") {
    fixture_.Folder().Write("machine.ini", "[identity]\nuid = 0\n[packages]\nsource = dpkg, rpm\n");
    const std::string top = work_.Path("top");
    int status = 0;
    RunProgram({WY_RPMBUILD, "--quiet", "-bb", "--define", "_topdir " + top, "--define",
                "_rpmdir " + work_.Path("out"), FixturePath("files/wy-sample.spec")},
               &status);
    EXPECT_EQ(status, 0) << "rpmbuild";
    const std::string db = RpmFolder();
    RunProgram({WY_RPM, "--initdb", "--dbpath", db}, &status);
    EXPECT_EQ(status, 0) << "rpm --initdb";
    RunProgram({WY_RPM, "-i", "--justdb", "--nodeps", "--dbpath", db,
                work_.Path("out/noarch/wy-sample-2.4.1-3.el9.noarch.rpm")},
               &status);
    EXPECT_EQ(status, 0) << "rpm -i --justdb";
    fixture_.Reopen();
  }
  RegistryC& Registry() { return fixture_.Registry(); }
  std::string Path() const { return fixture_.Folder().Path(); }
  std::string RpmFolder() const { return Path() + "/var/lib/rpm"; }
  RegistryFixtureC& Fixture() { return fixture_; }

 private:
  RegistryFixtureC fixture_{"debian12-server"};
  TempTreeC work_;
};

std::vector<std::string>& Warnings() {
  static std::vector<std::string> lines;
  return lines;
}

std::vector<std::thread::id>& WarningThreads() {
  static std::vector<std::thread::id> threads;
  return threads;
}

void KeepWarnings(OsDiagnosticE kind, std::string_view text) {
  if (kind != OsDiagnosticE::kWarning) return;
  Warnings().push_back(std::string(text));
  WarningThreads().push_back(std::this_thread::get_id());
}

void DamageDatabase(RpmMachineC& machine) {
  for (const auto& entry : std::filesystem::directory_iterator(machine.RpmFolder())) {
    std::filesystem::remove(entry.path());
  }
  machine.Fixture().Folder().Write("var/lib/rpm/rpmdb.sqlite",
                                   std::string(8192, '\x5a') + "not a database");
}

}  // namespace

TEST(RegistryTest, AnRpmDatabaseIsAnsweredBesideDpkg) {
  RpmMachineC machine;
  RegistryC& registry = machine.Registry();
  const std::string key = std::string(kUninstall) + "\\" + kSampleKey;
  const std::string today = InstallDateText(time(nullptr));
  struct CaseT {
    const char* value;
    std::string text;
  };
  const CaseT cases[] = {
      {"DisplayName", "wy-sample"},
      {"DisplayVersion", "2.4.1-3.el9"},
      {"Publisher", "Tessvale Test Builds"},
      {"Comments", "Sample tool for the inventory tests"},
      {"URLInfoAbout", "https://example.test/wy-sample"},
      {"InstallSource", "rpm"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ReadText(registry, HKEY_LOCAL_MACHINE, key, c.value, KEY_WOW64_64KEY), c.text);
  }
  // Installed a moment ago (the day may have turned since).
  std::string installed =
      ReadText(registry, HKEY_LOCAL_MACHINE, key, "InstallDate", KEY_WOW64_64KEY);
  EXPECT_TRUE(installed == today || installed == InstallDateText(time(nullptr) - 600)) << installed;
  EXPECT_EQ(ReadValue(registry, HKEY_LOCAL_MACHINE, key, "EstimatedSize", KEY_WOW64_64KEY).data,
            Dword(0));
  std::string keys = SubKeys(registry, HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_64KEY);
  EXPECT_EQ(keys, "bash,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata," +
                      std::string(kSampleKey));
}

TEST(RegistryTest, ADamagedRpmDatabaseIsOneWarningAndNoRpmKeys) {
  RpmMachineC machine;
  DamageDatabase(machine);
  Warnings().clear();
  OsDiagnosticSinkT previous = SetOsDiagnosticSink(&KeepWarnings);
  machine.Fixture().Reopen();
  std::string keys = SubKeys(machine.Registry(), HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_64KEY);
  SetOsDiagnosticSink(previous);
  EXPECT_EQ(keys, "bash,dpkg,libc6:amd64,libc6:i386,man-db,nano,steam-launcher:i386,tzdata");
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("'" + machine.RpmFolder() + "'"), std::string::npos)
      << Warnings()[0];
}

TEST(RegistryTest, WithoutTheRpmStandInTheDpkgPackagesAreStillAnswered) {
  RpmMachineC machine;
  int status = 0;
  // From the build folder: both databases.
  std::string listed = RunProgram({WY_REGISTRY_TOOL, kUninstall}, &status, machine.Path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed, kDpkgKeys + kSampleKey + "\n");
  // From a copy of it that lacks libwyrpm.so: dpkg's alone.
  TempTreeC copy("wy-build-copy");
  namespace fs = std::filesystem;
  fs::copy_file(WY_REGISTRY_TOOL, copy.Path("wy_registry_tool"));
  fs::copy_file(WY_WYOS_PATH, copy.Path("libwyos.so"));
  ASSERT_TRUE(fs::exists(fs::path(WY_WYOS_PATH).parent_path() / "libwyrpm.so"));
  EXPECT_FALSE(fs::exists(copy.Path("libwyrpm.so")));
  listed = RunProgram({copy.Path("wy_registry_tool"), kUninstall}, &status, machine.Path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed, kDpkgKeys);
}

TEST(RegistryTest, RpmPackagesReadAheadTellTheirWarningAtTheOpen) {
  const struct {
    bool damaged;
    std::string keys;
    size_t warnings;
  } cases[] = {
      {false, kDpkgKeys + kSampleKey + "\n", 0},
      {true, kDpkgKeys, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damaged ? "damaged" : "intact");
    RpmMachineC machine;
    if (c.damaged) DamageDatabase(machine);
    Warnings().clear();
    WarningThreads().clear();
    OsDiagnosticSinkT previous = SetOsDiagnosticSink(&KeepWarnings);
    machine.Fixture().Reopen();
    machine.Registry().ReadPackagesAhead();
    // The stand-in loads meanwhile; the database is read, and a damaged
    // one told, when the key is opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Warnings().empty());
    std::string keys = SubKeys(machine.Registry(), HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_64KEY);
    SetOsDiagnosticSink(previous);
    for (char& ch : keys) ch = ch == ',' ? '\n' : ch;
    EXPECT_EQ(keys + "\n", c.keys);
    ASSERT_EQ(Warnings().size(), c.warnings);
    for (std::thread::id thread : WarningThreads()) EXPECT_EQ(thread, std::this_thread::get_id());
  }
}
