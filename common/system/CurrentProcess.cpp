// The identifier of the running process.
#include "common/system/CurrentProcess.h"

#include <unistd.h>

uint32_t QueryCurrentProcessId() { return static_cast<uint32_t>(getpid()); }
