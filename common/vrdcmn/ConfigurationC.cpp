// The registry configuration: the accessor it owns, the product's common
// key with the names of the two alternate-location values, and the remote
// machine with its cached connection.
#include "common/vrdcmn/ConfigurationC.h"

#include <new>

#include "common/system/Atomic.h"

namespace {

// Both are constant-initialised, so they are valid before any static
// constructor runs, whichever library's initialiser calls first.
constinit RecursiveSpinLockC g_configLock;
constinit ConfigurationC* g_configuration = nullptr;

}  // namespace

ConfigurationC::ConfigurationC() : ConfigurationC(new ConfRegistryC()) {}

ConfigurationC::ConfigurationC(RegistryI& registry) : ConfigurationC(new ConfRegistryC(registry)) {}

ConfigurationC::ConfigurationC(ConfRegistryC* accessor)
    : registry_(accessor),
      commonKey_("Software\\Tessvale Corp\\Tessvale\\Common", "ascii"),
      machineValueName_("MachineAlternateRegistryHive", "ascii"),
      userValueName_("UserAlternateRegistryHive", "ascii") {}

ConfigurationC::~ConfigurationC() {
  if (remoteRoot_ != nullptr) registry_->CloseKey(remoteRoot_);
  delete registry_;
}

ConfigurationC* ConfigurationC::Instance() {
  LockGuardM<RecursiveSpinLockC> guard(g_configLock);
  if (g_configuration == nullptr) {
    try {
      g_configuration = new ConfigurationC();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return g_configuration;
}

ConfRegistryI* ConfigurationC::GetRegistry() { return registry_; }

void ConfigurationC::SetRemoteMachine(const StringC& name, bool force) {
  if (remoteMachine_.IsEmpty() || force) remoteMachine_ = name;
}

StringC ConfigurationC::GetRemoteMachine() { return remoteMachine_; }

StringC ConfigurationC::GetUserAlternateHive() {
  StringC value;
  if (registry_->ReadString(HKEY_CURRENT_USER, commonKey_, userValueName_, &value) == 0) {
    return value;
  }
  if (registry_->ReadString(HKEY_LOCAL_MACHINE, commonKey_, userValueName_, &value) == 0) {
    return value;
  }
  return StringC();
}

StringC ConfigurationC::GetMachineAlternateHive() {
  StringC value;
  if (registry_->ReadString(HKEY_LOCAL_MACHINE, commonKey_, machineValueName_, &value) == 0) {
    return value;
  }
  return StringC();
}

HKEY ConfigurationC::GetRemoteMachineRoot(bool reconnect) {
  if (remoteMachine_.IsEmpty()) return nullptr;
  if (remoteRoot_ != nullptr && !reconnect) return remoteRoot_;
  HKEY previous = remoteRoot_;
  HKEY fresh = nullptr;
  if (registry_->ConnectRemote(remoteMachine_, HKEY_LOCAL_MACHINE, &fresh) != 0) fresh = nullptr;
  remoteRoot_ = fresh;
  // The cache held the only reference the configuration keeps to the old
  // connection; callers ask again rather than keep the handle.
  if (previous != nullptr) registry_->CloseKey(previous);
  return remoteRoot_;
}

HKEY ConfigurationC::ConnectMachineRoot(const StringC& machine) {
  if (machine.IsEmpty()) return nullptr;
  HKEY root = nullptr;
  if (registry_->ConnectRemote(machine, HKEY_LOCAL_MACHINE, &root) != 0) return nullptr;
  return root;
}
