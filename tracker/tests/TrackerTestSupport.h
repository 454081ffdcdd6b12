// Helpers of the tracker tests: the captured log, a current environment
// over a machine folder, and the built program run over one.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"

namespace trktest {

// The log of a test: every line logged while it is installed.
using LogCaptureC = CapturedLogC;

// A machine folder made the process's platform, with a fresh environment
// made current.
class MachineScopeC {
 public:
  explicit MachineScopeC(const std::string& fixture = std::string())
      : folder_(fixture.empty() ? std::make_unique<TempMachineFolderC>()
                                : std::make_unique<TempMachineFolderC>(fixture)) {}
  // Call after writing the folder's files.
  void Start() {
    platform_ = std::make_unique<ScopedPlatformC>(folder_->Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
  }
  const TempMachineFolderC& Folder() const { return *folder_; }
  env_EnvironmentI* Environment() const { return context_->Environment(); }

 private:
  std::unique_ptr<TempMachineFolderC> folder_;
  env_EnvironmentC root_;
  std::unique_ptr<ScopedPlatformC> platform_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

// Runs the built wytrack over the machine folder with words after its name;
// its output and errors go to wytrack.out in the folder. The exit code, -1
// when it did not exit.
inline int RunWytrackOver(const std::string& machine, std::vector<std::string> words) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("WY_MACHINE", machine.c_str(), 1);
    const std::string output = machine + "/wytrack.out";
    if (freopen(output.c_str(), "a", stdout) == nullptr) _exit(126);
    if (freopen(output.c_str(), "a", stderr) == nullptr) _exit(126);
    words.insert(words.begin(), WY_WYTRACK_PATH);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(WY_WYTRACK_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trktest
