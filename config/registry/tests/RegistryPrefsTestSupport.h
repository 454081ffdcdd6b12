// Helpers of the registry layer's tests: a registry accessor over a private
// copy of a machine folder, an environment made current for the test, an
// owner that knows the tracker's list options, and a listing of a whole
// environment.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/vrdcmn/ConfigurationC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "os/registry/tests/RegistryTestUtil.h"

namespace regprefs {

using envtest::S;

// Resolves names as the tracker's preferences do, so that list options found
// in the registry stay lists.
class TrackerOwnerC : public EnvPreferencesC {
 public:
  explicit TrackerOwnerC(env_EnvironmentI* environment) : EnvPreferencesC(environment) {}
  env_EnvOptsC GetOption(const StringC& name) override { return trk_FindOption(name); }
};

// A machine folder (a copy of a fixture, or an empty one filled with hive
// text) with the common library's configuration over its registry.
class PrefsMachineC {
 public:
  explicit PrefsMachineC(const std::string& fixture) : registry_(fixture) { Start(); }
  // An empty 64-bit machine whose registry holds the given .reg text.
  static std::unique_ptr<PrefsMachineC> WithHive(const std::string& regText) {
    std::unique_ptr<PrefsMachineC> machine(new PrefsMachineC());
    machine->registry_.Folder().Write("registry/test.reg", regText);
    machine->registry_.Reopen();
    machine->Start();
    return machine;
  }

  ConfRegistryI* Registry() { return configuration_->GetRegistry(); }
  RegistryC& Store() { return registry_.Registry(); }
  MachineI& Machine() { return registry_.Machine(); }
  std::string HivePath(const std::string& name) const { return registry_.HivePath(name); }

 private:
  PrefsMachineC() = default;
  void Start() { configuration_ = std::make_unique<ConfigurationC>(registry_.Registry()); }

  RegistryFixtureC registry_;
  std::unique_ptr<ConfigurationC> configuration_;
};

// A root environment and a context that makes a nested copy of it current:
// the policy path reads the current context's environment, so the layer
// under test works on that copy.
class CurrentEnvironmentC {
 public:
  CurrentEnvironmentC() : context_(&root_) {}
  env_EnvironmentI* Get() const { return context_.Environment(); }

 private:
  env_EnvironmentC root_;
  envtest::ScopedContextC context_;
};

using EnvListingT = std::map<std::string, std::vector<std::string>>;

// Every option of the environment with its values (a single value as one
// entry, empty or not).
inline EnvListingT Listing(env_EnvironmentI* environment) {
  class CollectC : public env_OptFunctionI {
   public:
    bool Call(const StringC& name, WylEnvParamI* holder) override {
      listing[name.ToStdString()] = envtest::Values(holder);
      return true;
    }
    EnvListingT listing;
  } collect;
  environment->ForEach(&collect);
  return collect.listing;
}

// "Windows Registry Editor Version 5.00" followed by the lines.
inline std::string Hive(const std::vector<std::string>& lines) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace regprefs
