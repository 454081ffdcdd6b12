// A run as root on a display that inherited another account's font
// settings (su without "-", sudo -E): fontconfig reads root's own, so the
// run neither lists the fonts of a folder only root may read that those
// settings name nor makes the cache folder they name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kFontSettings[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH",
                                         "FONTCONFIG_SYSROOT"};

// wytrack as root over machine on display with one font setting given (the
// others unset); its exit code, -1 when it did not end within two minutes.
int RunWytrack(const std::string& machine, const std::string& display, const char* setting,
               const std::string& value) {
  std::vector<std::pair<std::string, std::string>> environment;
  for (const char* name : kFontSettings) environment.emplace_back(name, "");
  environment.emplace_back(setting, value);
  const pid_t pid = displaytest::StartWytrack(
      machine, {"UserInteractionLevel=Status", "Upload=False", "Hardware=False"}, display,
      environment);
  const int code = displaytest::WaitForExit(pid, std::chrono::minutes(2));
  return code == -2 ? -1 : code;
}

TEST(RootFontSettings, ARootRunOnADisplayTakesNoFontSettingOfAnotherAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  const displaytest::ServerT server =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!server.unavailable.empty()) GTEST_SKIP() << "no X server: " << server.unavailable;
  // Fonts only root may read.
  TempTreeC rootOnly("wy-root-fonts");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", rootOnly.Path("Sans.ttf"));
  for (const char* setting : kFontSettings) {
    SCOPED_TRACE(setting);
    const std::string folder = "/tmp/wy-nobodys-fonts-" + std::to_string(getpid()) + "-" + setting;
    fs::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    const bool sysroot = std::string(setting) == "FONTCONFIG_SYSROOT";
    // Below a system root every name the settings give is.
    const std::string conf = sysroot ? folder + "/etc/fonts/fonts.conf" : folder + "/fonts.conf";
    const std::string fonts = sysroot ? "/fonts" : rootOnly.Root();
    const std::string cache = sysroot ? "/cache" : folder + "/cache";
    ASSERT_EQ(
        RunInChildAs(
            kNobody, [] {},
            [&] {
              if (sysroot && (!fs::create_directories(folder + "/etc/fonts") ||
                              symlink(rootOnly.Root().c_str(), (folder + "/fonts").c_str()) != 0)) {
                return 1;
              }
              FILE* file = std::fopen(conf.c_str(), "w");
              if (file == nullptr) return 1;
              std::fprintf(file,
                           "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s"
                           "</cachedir></fontconfig>\n",
                           fonts.c_str(), cache.c_str());
              return std::fclose(file) == 0 ? 0 : 1;
            },
            true, RLIM_INFINITY),
        0);
    const std::string value = std::string(setting) == "FONTCONFIG_FILE" ? conf : folder;
    TempMachineFolderC machine;
    EXPECT_EQ(RunWytrack(machine.Path(), server.display, setting, value), 0)
        << ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_FALSE(fs::exists(folder + "/cache"))
        << "root made the cache folder another account's settings name, and listed the fonts "
           "only root may read there";
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_NE(log.find(std::string("does not pass the environment's ") + setting + "='" + value +
                       "' on to fontconfig"),
              std::string::npos)
        << log;
    fs::remove_all(folder);
  }
}

}  // namespace
