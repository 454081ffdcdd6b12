// Helpers of the tracker tests: the captured log and a current environment
// over a machine folder.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace trktest
