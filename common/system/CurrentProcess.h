// The identifier of the running process, as the agent's trace and process
// records ask for it.
#pragma once

#include <cstdint>

uint32_t QueryCurrentProcessId();
