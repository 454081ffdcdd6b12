// The process-wide registry configuration behind getConfiguration, and the
// constructors tests use to run it over a registry of their own.
#pragma once

#include "common/config/ConfigurationI.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/ConfRegistryC.h"
#include "os/registry/RegistryI.h"

class ConfigurationC : public ConfigurationI {
 public:
  // Over the default machine's registry.
  ConfigurationC();
  explicit ConfigurationC(RegistryI& registry);
  // Takes ownership of accessor (tests hand in one with a version snapshot
  // of their choosing).
  explicit ConfigurationC(ConfRegistryC* accessor);
  // Closes the cached remote root and deletes the accessor.
  virtual ~ConfigurationC();
  ConfigurationC(const ConfigurationC&) = delete;
  ConfigurationC& operator=(const ConfigurationC&) = delete;

  // The process's configuration, made on the first call under the library's
  // recursive lock. Static initialisers of the other deliverables call this
  // (through getConfiguration) before their main functions run, so nothing
  // here may depend on another static object having been constructed.
  static ConfigurationC* Instance();

  ConfRegistryI* GetRegistry() override;
  void SetRemoteMachine(const StringC& name, bool force) override;
  StringC GetRemoteMachine() override;
  StringC GetUserAlternateHive() override;
  StringC GetMachineAlternateHive() override;
  HKEY GetRemoteMachineRoot(bool reconnect) override;
  HKEY ConnectMachineRoot(const StringC& machine) override;

 private:
  ConfRegistryC* registry_;
  HKEY remoteRoot_ = nullptr;
  StringC remoteMachine_;
  StringC commonKey_;
  StringC machineValueName_;
  StringC userValueName_;
};
