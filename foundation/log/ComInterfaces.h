// The COM-style basics as the log manager and the process context use
// them. IUnknown, IDispatch and their status codes live in
// os/com/ComInterfaces.h; the plug-in context KVXWYContextI lives beside
// WYContextC, the logger face KVXWYLoggerI beside the log manager. The
// process's one count of live COM-style objects is LockModule and
// UnlockModule (foundation/system/ModuleLockCount.h).
#pragma once

#include "os/com/ComInterfaces.h"
