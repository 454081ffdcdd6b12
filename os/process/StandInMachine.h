// The machine the process, session and security stand-ins answer for: the
// process-wide machine, unless a scope has put another one in its place
// (tests present a machine folder that way, and each test builds its own).
#pragma once

#include "os/machine/MachineI.h"

class RegistryI;

const MachineI& StandInMachine();
// The stand-in identity seam is that machine's too, so a test can make the
// process "LocalSystem" or "a plain user" without changing its real uid.
MachineI& MutableStandInMachine();

// The registry of that machine (the process's registry unless a scope
// named another).
RegistryI& StandInRegistry();

class ScopedStandInMachineC {
 public:
  // machine (and registry, when given) must outlive the scope. Scopes
  // nest; the previous ones come back when this one ends.
  explicit ScopedStandInMachineC(MachineI& machine, RegistryI* registry = nullptr);
  ~ScopedStandInMachineC();
  ScopedStandInMachineC(const ScopedStandInMachineC&) = delete;
  ScopedStandInMachineC& operator=(const ScopedStandInMachineC&) = delete;

 private:
  MachineI* previous_;
  RegistryI* previousRegistry_;
};
