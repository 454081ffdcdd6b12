// The process-wide count of live COM-style objects and class-factory
// locks, which tells whether the module may be unloaded.
#pragma once

#include <cstdint>

// Raise and lower the process-wide count of live COM-style objects and
// class-factory locks; each returns the new count.
int32_t LockModule();
int32_t UnlockModule();
int32_t ModuleLockCount();
