// Helpers of the upload library's tests: a machine folder with registry
// text made the process's platform, and a process context with its own
// environment made current for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace upltest {

using envtest::S;

// The agent's product key in the default (32-bit) view of a 64-bit machine.
constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

inline std::string Hive(const std::string& lines) {
  return "Windows Registry Editor Version 5.00\r\n\r\n" + lines;
}

// A machine folder holding regLines in one hive file, the platform of the
// test while it lives, and a current context over a fresh environment.
class UplMachineC {
 public:
  explicit UplMachineC(const std::string& regLines = "", const std::string& ini = "") {
    if (!regLines.empty()) folder_.Write("registry/test.reg", Hive(regLines));
    if (!ini.empty()) folder_.Write("machine.ini", ini);
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
  }
  ~UplMachineC() {
    context_.reset();
    platform_.reset();
  }

  const std::string& Path() const { return folder_.Path(); }
  env_EnvironmentI* Environment() const { return context_->Environment(); }
  std::string Option(const std::string& name) {
    EnvPreferencesC store(Environment());
    return store.GetValueByName(S(name), false).ToStdString();
  }
  void SetOption(const std::string& name, const std::string& value) {
    EnvPreferencesC store(Environment());
    store.SetValueByName(S(name), S(value), true);
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

}  // namespace upltest
