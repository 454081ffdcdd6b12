// The registry configuration handed out by getConfiguration: the process's
// entry to the registry. It owns the registry accessor, reads the alternate
// user and machine locations stored below the product's common key
// ("Software\Tessvale Corp\Tessvale\Common") and keeps the name of a remote
// machine with a cached connection to that machine's HKEY_LOCAL_MACHINE.
//
// It reports no status: failed reads give empty strings, failed connections
// null handles. The order of the virtual operations is shared by every
// deliverable and only ever appended to.
#pragma once

#include "common/text/StringC.h"
#include "os/registry/RegistryI.h"

class ConfRegistryI;

class ConfigurationI {
 public:
  // The registry accessor, for all reads and writes.
  virtual ConfRegistryI* GetRegistry() = 0;
  // Stores name when none is stored yet, or always when force is true. The
  // cached connection stays until GetRemoteMachineRoot(true) replaces it.
  virtual void SetRemoteMachine(const StringC& name, bool force) = 0;
  virtual StringC GetRemoteMachine() = 0;
  // "UserAlternateRegistryHive" of HKEY_CURRENT_USER, else of
  // HKEY_LOCAL_MACHINE, else empty; read anew at every call.
  virtual StringC GetUserAlternateHive() = 0;
  // "MachineAlternateRegistryHive" of HKEY_LOCAL_MACHINE, else empty.
  virtual StringC GetMachineAlternateHive() = 0;
  // HKEY_LOCAL_MACHINE of the remote machine, connected on first use (or
  // anew when reconnect is true) and kept; null without a remote machine
  // name or when the connection fails. The configuration owns the handle.
  virtual HKEY GetRemoteMachineRoot(bool reconnect) = 0;
  // A new connection to HKEY_LOCAL_MACHINE of machine, which the caller
  // closes; null for an empty name or when the connection fails.
  virtual HKEY ConnectMachineRoot(const StringC& machine) = 0;

 protected:
  ~ConfigurationI() = default;
};
