// rpm's configured database folder: the home-relative form worked out
// without a shell gives what rpm's own expansion gives, for any home; every
// other form is left to rpm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/pkgdb/RpmApi.h"
#include "os/pkgdb/RpmHomeDbPath.h"

namespace {

TEST(RpmHomeDbPath, OnlyTheHomeFormIsWorkedOutWithoutAShell) {
  struct CaseT {
    const char* body;
    const char* home;
    std::optional<std::string> folder;
  } const cases[] = {
      {"%(bash -c 'echo ~/.rpmdb')", "/root", "/root/.rpmdb"},
      {"  %(bash -c 'echo ~/.rpmdb')\n", "/home/jo", "/home/jo/.rpmdb"},
      {"%(bash -c 'echo ~/var/lib/rpm-4.18_x+y')", "/h", "/h/var/lib/rpm-4.18_x+y"},
      // The home as it stands, blanks and all; an empty one gives the root.
      {"%(bash -c 'echo ~/.rpmdb')", "/home/a b", "/home/a b/.rpmdb"},
      {"%(bash -c 'echo ~/.rpmdb')", "", "/.rpmdb"},
      // Left to rpm: other forms, and a rest the shell would glob, expand,
      // split or end early.
      {"/var/lib/rpm", "/root", std::nullopt},
      {"%{_var}/lib/rpm", "/root", std::nullopt},
      {"%(bash -c 'echo ~/')", "/root", std::nullopt},
      {"%(bash -c 'echo ~/*')", "/root", std::nullopt},
      {"%(bash -c 'echo ~/$X')", "/root", std::nullopt},
      {"%(bash -c 'echo ~/a b')", "/root", std::nullopt},
      {"%(bash -c 'echo ~/a'; touch x')", "/root", std::nullopt},
      {"%(bash -c 'echo ~jo/.rpmdb')", "/root", std::nullopt},
      {"%(sh -c 'echo ~/.rpmdb')", "/root", std::nullopt},
      {"%(bash -c 'echo ~/.rpmdb')x", "/root", std::nullopt},
      {"", "/root", std::nullopt},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(RpmHomeDbPath(c.body, c.home), c.folder) << c.body << " with home " << c.home;
  }
}

// rpm's own answer (`rpm --eval %{_dbpath}`, which starts the shells) in
// the environment of this process.
std::string RpmsOwnAnswer() {
  FILE* rpm = popen(WY_RPM " --eval '%{_dbpath}'", "r");
  if (rpm == nullptr) return "(rpm did not start)";
  std::string output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, rpm)) > 0) output.append(buffer, n);
  pclose(rpm);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The stand-in answers for the home it is given, whatever HOME the process
// has: rpm's own answer in that home, and nothing read of the HOME's files.
// The first call reads rpm's configuration, so HOME then names a folder
// whose ~/.rpmmacros would move the database and run a command.
TEST(RpmHomeDbPath, TheStandInAnswersWhatRpmAnswersForTheHomeItIsGiven) {
  const std::string standIn =
      (std::filesystem::path(WY_WYOS_PATH).parent_path() / "libwyrpm.so").string();
  void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto configured =
      reinterpret_cast<WyRpmConfiguredDbPathT>(dlsym(library, kWyRpmConfiguredDbPathExport));
  ASSERT_NE(configured, nullptr);
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> savedHome =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;

  const std::filesystem::path elsewhere =
      std::filesystem::temp_directory_path() / ("wy-rpm-elsewhere-" + std::to_string(getpid()));
  const std::filesystem::path ran = elsewhere / "macro-ran";
  std::filesystem::create_directories(elsewhere);
  {
    std::ofstream macros(elsewhere / ".rpmmacros");
    macros << "%_dbpath %(touch '" << ran.string() << "')/from/elsewhere\n";
  }
  setenv("HOME", elsewhere.c_str(), 1);

  const std::string homes[] = {"/srv/wy home", "/tmp/wy-home", "", "/root"};
  for (const std::string& home : homes) {
    char path[4096] = {};
    const int status = configured(home.c_str(), path, sizeof path);
    EXPECT_EQ(std::getenv("HOME"), elsewhere.string()) << "HOME is the process's again";
    // rpm in the home given; an empty one is an account without a home.
    setenv("HOME", home.empty() ? "/nonexistent" : home.c_str(), 1);
    const std::string rpm = RpmsOwnAnswer();
    setenv("HOME", elsewhere.c_str(), 1);
    if (status == 0) {
      EXPECT_EQ(std::string(path), rpm) << "home " << home;
    } else {
      EXPECT_EQ(rpm, "") << "home " << home;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(ran)) << "a macro of another HOME ran";

  std::filesystem::remove_all(elsewhere);
  if (savedHome) {
    setenv("HOME", savedHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // Left loaded, as the os library leaves it: rpm's configuration lives
  // as long as the process.
}

}  // namespace
