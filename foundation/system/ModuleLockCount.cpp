// The module's count of live objects and locks.

#include "foundation/system/ModuleLockCount.h"

#include "common/system/Atomic.h"

namespace {

int32_t g_moduleLocks = 0;

}  // namespace

int32_t LockModule() { return AtomicIncrement(&g_moduleLocks); }

int32_t UnlockModule() { return AtomicDecrement(&g_moduleLocks); }

int32_t ModuleLockCount() { return __atomic_load_n(&g_moduleLocks, __ATOMIC_SEQ_CST); }
