// rpm's configured database folder: the home-relative form worked out
// without a shell gives what rpm's own expansion gives, for any home; every
// other form is left to rpm.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

TEST(RpmHomeDbPath, TheStandInAnswersWhatRpmAnswersForEveryHome) {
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
  // Unset: bash takes the account's home from the password database.
  const std::optional<std::string> homes[] = {"/srv/wy home", "/tmp/wy-home", "", std::nullopt};
  for (const std::optional<std::string>& home : homes) {
    if (home) {
      setenv("HOME", home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    char path[4096] = {};
    const int status = configured(path, sizeof path);
    const std::string rpm = RpmsOwnAnswer();
    if (status == 0) {
      EXPECT_EQ(std::string(path), rpm) << "home " << home.value_or("(unset)");
    } else {
      EXPECT_EQ(rpm, "") << "home " << home.value_or("(unset)");
    }
  }
  if (savedHome) {
    setenv("HOME", savedHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // Left loaded, as the os library leaves it: rpm's configuration lives
  // as long as the process.
}

}  // namespace
