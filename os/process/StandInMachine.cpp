// The stand-ins' machine and its scoped replacement.
#include "os/process/StandInMachine.h"

#include <atomic>

#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"

namespace {

std::atomic<MachineI*> gOverride{nullptr};
std::atomic<RegistryI*> gRegistry{nullptr};

}  // namespace

MachineI& MutableStandInMachine() {
  MachineI* machine = gOverride.load(std::memory_order_acquire);
  return machine != nullptr ? *machine : Platform().Machine();
}

const MachineI& StandInMachine() { return MutableStandInMachine(); }

RegistryI& StandInRegistry() {
  RegistryI* registry = gRegistry.load(std::memory_order_acquire);
  return registry != nullptr ? *registry : Platform().Registry();
}

// A null registry is stored too, so an inner scope that names none gets the platform's registry,
// not the outer scope's.
ScopedStandInMachineC::ScopedStandInMachineC(MachineI& machine, RegistryI* registry)
    : previous_(gOverride.exchange(&machine, std::memory_order_acq_rel)),
      previousRegistry_(gRegistry.exchange(registry, std::memory_order_acq_rel)) {}

ScopedStandInMachineC::~ScopedStandInMachineC() {
  gRegistry.store(previousRegistry_, std::memory_order_release);
  gOverride.store(previous_, std::memory_order_release);
}
