// Helpers of the security tests: a private install folder with the test
// plug-ins and analysis libraries copied into it, and an environment of
// its own made current.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "tests/support/TempTreeC.h"
#include "tracker/tests/TrackerTestSupport.h"

namespace sectest {

// Copies a built library to path with mode, making its folders.
inline void Install(const char* built, const std::string& path, mode_t mode = 0755) {
  WriteWholeFile(path, ReadWholeFile(built));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

class SecurityFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    tree_.MakeDirectory("install/SecurityAnalysis/Plugins");
    Put("QXMRInstallDir", tree_.Path("install"));
    Put("SecurityPluginRecord", tree_.Path("record.txt"));
    Put("PkgCacheDirectory", "");
  }

  void Put(const std::string& name, const std::string& value) {
    envtest::Put(scoped_.Environment(), name, value);
  }
  std::string Plugins(const std::string& relative = std::string()) const {
    return tree_.Path("install/SecurityAnalysis/Plugins") +
           (relative.empty() ? std::string() : "/" + relative);
  }
  // The kinds the plug-ins recorded, in the order they ran.
  std::string Ran() const {
    return tree_.Exists("record.txt") ? tree_.ReadFile("record.txt") : std::string();
  }
  void ForgetRuns() const { std::remove(tree_.Path("record.txt").c_str()); }

  env_EnvironmentC program_;
  envtest::ScopedContextC scoped_{&program_};
  TempTreeC tree_{"wy-security"};
  trktest::LogCaptureC log_;
};

}  // namespace sectest
