// Checks of the built deliverables as other programs meet them: the names a
// shared library exports, the accessors of the common library when it is
// loaded by path, the program's exit status, and what a run as root leaves
// on the live machine for the other accounts.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

std::set<std::string> ExportedSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t space = text.rfind(' ');
    if (space == std::string::npos) continue;
    std::string name = text.substr(space + 1);
    size_t at = name.find('@');
    if (at != std::string::npos) name = name.substr(0, at);
    // The version node itself shows as an absolute symbol.
    if (name == "VRDCMN_1" || name == "UPLOADER_1") continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(VrdcmnLibrary, ExportsExactlyTheSixAccessors) {
  std::set<std::string> expected{"getErrBuf",        "getTracer", "getTraceController",
                                 "getStringFactory", "getLocale", "getConfiguration"};
  EXPECT_EQ(ExportedSymbols(WY_VRDCMN_PATH), expected);
}

TEST(UploaderLibrary, ExportsExactlyTheTwoEntryPointsAndNoUniqueSymbol) {
  EXPECT_EQ(ExportedSymbols(WY_UPLOADER_PATH),
            (std::set<std::string>{"UplUpload", "UplUploadWithContext"}));
  // A unique symbol would keep the library mapped after dlclose.
  std::string command = std::string("nm '") + WY_UPLOADER_PATH + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 1024> line{};
  std::string unique;
  while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    if (std::string(line.data()).find(" u ") != std::string::npos) unique += line.data();
  }
  pclose(pipe);
  EXPECT_EQ(unique, "");
}

class LoadedVrdcmn : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(WY_VRDCMN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

using AccessorFn = void* (*)(int32_t);

TEST_F(LoadedVrdcmn, AccessorsHandOutTheirObjects) {
  auto factory = Export<AccessorFn>("getStringFactory");
  auto errBuf = Export<AccessorFn>("getErrBuf");
  auto tracer = Export<AccessorFn>("getTracer");
  auto controller = Export<AccessorFn>("getTraceController");
  auto configuration = Export<AccessorFn>("getConfiguration");
  auto locale = Export<AccessorFn>("getLocale");
  ASSERT_TRUE(factory && errBuf && tracer && controller && configuration && locale);

  EXPECT_NE(factory(1), nullptr);
  EXPECT_EQ(factory(1), factory(7));

  void* mine = errBuf(2);
  EXPECT_NE(mine, nullptr);
  EXPECT_EQ(errBuf(2), mine);
  void* other = nullptr;
  std::thread([&] { other = errBuf(2); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);

  EXPECT_NE(tracer(1), nullptr);
  EXPECT_NE(tracer(1), tracer(2));
  EXPECT_EQ(tracer(2), tracer(3));
  EXPECT_NE(controller(2), nullptr);

  EXPECT_EQ(configuration(0), nullptr);
  EXPECT_EQ(configuration(3), nullptr);
  EXPECT_NE(configuration(1), nullptr);
  EXPECT_EQ(configuration(1), configuration(2));

  EXPECT_EQ(locale(0x0409), locale(0x0409));
  EXPECT_NE(locale(0x0409), locale(0x0407));
}

TEST(WytrackLiveRun, LeavesTheMachineHivesReadableByEveryAccount) {
  // A run as root on the live machine, as `make run` starts it, over a live
  // root closed as earlier versions left it: afterwards every account
  // passes through the folders and reads the machine hive.
  if (geteuid() != 0) GTEST_SKIP() << "a run on the live machine as root";
  const std::string root = "/var/lib/tessvale";
  struct stat info {};
  if (lstat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0) {
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);
  }
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    unsetenv("WY_MACHINE");
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(WY_WYTRACK_PATH, WY_WYTRACK_PATH, "-o", "Upload=False", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFEXITED(status)) << status;

  for (const std::string& folder : {root, root + "/registry"}) {
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
  }
  const std::string hive = root + "/registry/HKLM.reg";
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int fd = open(hive.c_str(), O_RDONLY | O_CLOEXEC);
    _exit(fd >= 0 ? 0 : 1);
  }
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "uid 65534 cannot open " << hive;
}

// A copy of the built installation (bin/ and Common/) in copy, without one
// of the program's libraries.
void CopyInstallationWithout(const TempTreeC& copy, const std::string& missing) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(WY_WYTRACK_PATH).parent_path();
  fs::create_directories(copy.Path("bin"));
  for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == missing) continue;
    if (entry.is_directory()) {
      fs::copy(entry.path(), copy.Path("bin/" + name), fs::copy_options::recursive);
    } else if (name.rfind("lib", 0) == 0 || name == "wytrack" || name == "wmitrack.ini") {
      fs::copy_file(entry.path(), copy.Path("bin/" + name));
    }
  }
  fs::create_directories(copy.Path("Common"));
  fs::copy_file(WY_UPLOADER_PATH, copy.Path("Common/libuploader.so"));
  ASSERT_FALSE(fs::exists(copy.Path("bin/" + missing)));
}

// Runs the copied wytrack over the machine folder with the options given
// (each after -o) and the environment's DISPLAY; its exit status.
int RunCopiedWytrack(const TempTreeC& copy, const TempMachineFolderC& machine,
                     const std::vector<std::string>& options, const char* display) {
  const pid_t run = fork();
  if (run < 0) return -1;
  if (run == 0) {
    setenv("WY_MACHINE", machine.Path().c_str(), 1);
    if (display != nullptr) setenv("DISPLAY", display, 1);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    const std::string program = copy.Path("bin/wytrack");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& option : options) {
      argv.push_back(const_cast<char*>("-o"));
      argv.push_back(const_cast<char*>(option.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(run, &status, 0) != run) return -1;
  return status;
}

// True when the machine folder holds an inventory of the host.
bool HasInventory(const TempMachineFolderC& machine, const std::string& host) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine.Path())) {
    if (entry.path().filename().string().rfind(host + ".wyi", 0) == 0) return true;
  }
  return false;
}

// An installation whose cryptography library is missing (a machine without
// libcrypto): wytrack still inventories, and the upload library's failure
// to decrypt a stored password is logged, not fatal.
TEST(WytrackWithoutCryptography, WritesItsInventoryAndLogsTheFailedDecryption) {
  TempTreeC copy("wy-nocrypto");
  CopyInstallationWithout(copy, "libwycrypto.so");
  if (HasFatalFailure()) return;

  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = nocrypto\n");
  // A configured location keeps its password encrypted; nothing listens
  // on its port.
  machine.Write("registry/upload.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common\\"
                "UploadSettings\\main]\r\n\"Protocol\"=\"http\"\r\n\"Host\"=\"127.0.0.1\"\r\n"
                "\"Port\"=\"1\"\r\n\"Priority\"=\"1\"\r\n"
                "\"Password\"=\"!A2AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"\r\n\r\n");
  const int status = RunCopiedWytrack(copy, machine, {"Upload=True"}, nullptr);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 127);

  EXPECT_TRUE(HasInventory(machine, "nocrypto"));
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  EXPECT_NE(log.find("Failed to decrypt upload password"), std::string::npos) << log;
}

// An installation without its display library (a machine without libX11)
// on a desktop: at the level that shows every window the run goes on
// headless, says so once in the log, and writes its inventory.
TEST(WytrackWithoutDisplayLibrary, RunsHeadlessAtTheFullLevelAndSaysSoOnce) {
  TempTreeC copy("wy-nodisplay");
  CopyInstallationWithout(copy, "libwyx11.so");
  if (HasFatalFailure()) return;
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = nodisplay\n");
  // The display named is never reached: the library to reach it is gone.
  const int status =
      RunCopiedWytrack(copy, machine, {"UserInteractionLevel=FULL", "Upload=False"}, ":4999");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(HasInventory(machine, "nodisplay"));
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  size_t warnings = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("libwyx11.so") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << log;
}

}  // namespace
