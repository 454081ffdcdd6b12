// The network-selector call: the library below the install folder gets a
// context of its own and is unloaded again; a library without the export,
// and no library at all, answer E_FAIL; an empty or relative install
// folder never loads a library from the working directory.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/status/StatusCodes.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplNetworkSelector.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::kProductKey;
using upltest::UplMachineC;

std::string InstallKey(const std::string& folder) {
  std::string escaped;
  for (char c : folder) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return std::string("[") + kProductKey + "]\r\n\"QXMRInstallDir\"=\"" + escaped + "\"\r\n\r\n";
}

// Copies library to path, readable by all and writable by the owner only.
void Place(const std::string& library, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(std::filesystem::path(path).parent_path().c_str(), 0755), 0);
}

bool StillLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The working directory for a scope.
class WorkingDirectoryC {
 public:
  explicit WorkingDirectoryC(const std::string& folder) {
    char here[4096];
    previous_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~WorkingDirectoryC() { EXPECT_EQ(chdir(previous_.c_str()), 0); }

 private:
  std::string previous_;
};

TEST(NetworkSelector, TheInstalledLibraryGetsAContextAndIsUnloaded) {
  TempTreeC install("wy-selector");
  ASSERT_EQ(chmod(install.Root().c_str(), 0755), 0);
  const std::string library = install / "Common/Tarnwick.so";
  Place(WY_TEST_SELECTOR_PATH, library);
  UplMachineC machine(InstallKey(install.Root()));
  EXPECT_EQ(UplRunNetworkSelector(nullptr), 7);
  EXPECT_EQ(machine.Option("SelectorCalls"), "1") << "the export wrote through its context";
  EXPECT_FALSE(StillLoaded(library)) << "the library must be unloaded after the call";
  EXPECT_EQ(UplRunNetworkSelector(nullptr), 7);
  EXPECT_EQ(machine.Option("SelectorCalls"), "2");
}

TEST(NetworkSelector, NoLibraryOrNoExportGivesEFail) {
  struct CaseT {
    const char* name;
    const char* library;  // placed as <install>/Common/Tarnwick.so; null: none
  };
  const CaseT cases[] = {
      {"a library without the export", WY_TEST_SELECTOR_NOEXPORT_PATH},
      {"no library", nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC install("wy-selector");
    ASSERT_EQ(chmod(install.Root().c_str(), 0755), 0);
    if (c.library != nullptr) Place(c.library, install / "Common/Tarnwick.so");
    UplMachineC machine(InstallKey(install.Root()));
    EXPECT_EQ(UplRunNetworkSelector(nullptr), kComFail);
    EXPECT_FALSE(StillLoaded(install / "Common/Tarnwick.so"));
  }
}

TEST(NetworkSelector, AnEmptyOrRelativeInstallFolderLoadsNothingFromTheWorkingDirectory) {
  TempTreeC work("wy-selector-cwd");
  ASSERT_EQ(chmod(work.Root().c_str(), 0755), 0);
  for (const char* name : {"Common/Tarnwick.so", "Common/libTarnwick.so", "Tarnwick.so",
                           "tarnwick.so", "libtarnwick.so"}) {
    Place(WY_TEST_SELECTOR_PATH, work / name);
  }
  WorkingDirectoryC here(work.Root());
  for (const char* folder : {"", ".", "Common", "install"}) {
    SCOPED_TRACE(std::string("install folder '") + folder + "'");
    UplMachineC machine(folder[0] != '\0' ? InstallKey(folder) : std::string());
    EXPECT_EQ(UplRunNetworkSelector(nullptr), kComFail);
    EXPECT_EQ(machine.Option("SelectorCalls"), "");
  }
}

}  // namespace
