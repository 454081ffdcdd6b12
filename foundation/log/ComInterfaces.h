// The module's count of live COM-style objects, which every AddRef and
// Release of the module's objects moves, so the module can tell whether
// anything of it is still in use. IUnknown, IDispatch and their status
// codes live in os/com/ComInterfaces.h; the plug-in context KVXWYContextI
// lives beside WYContextC, the logger face KVXWYLoggerI beside the log
// manager.
#pragma once

#include <cstdint>

#include "os/com/ComInterfaces.h"

// The module's count of live COM-style objects (references held on them).
int32_t ComModuleAddObject();
int32_t ComModuleReleaseObject();
[[nodiscard]]
int32_t ComModuleObjectCount();
