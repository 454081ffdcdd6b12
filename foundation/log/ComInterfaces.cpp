// The module's count of live COM-style objects.
#include "foundation/log/ComInterfaces.h"

#include "common/system/Atomic.h"

namespace {

int32_t g_liveObjects = 0;

}  // namespace

int32_t ComModuleAddObject() { return AtomicIncrement(&g_liveObjects); }

int32_t ComModuleReleaseObject() { return AtomicDecrement(&g_liveObjects); }

int32_t ComModuleObjectCount() {
  return AtomicCompareExchange(&g_liveObjects, 0, 0);
}
