// The stand-in of the network management library's workstation query,
// registered as "NetWkstaGetInfo" and "NetApiBufferFree" of
// "netapi32.dll" (os/libraries).
//
// It answers for the local machine only, at level 100, with the same
// version the version record reports (NT 10.0, or what a machine folder
// states), the host name as the computer name and the domain's first label
// (or "WORKGROUP") as the group. Texts are UTF-16 (char16_t).
#pragma once

#include <cstdint>

class MachineI;

struct WkstaInfo100T {
  uint32_t platformId;  // 500: the NT platform
  char16_t* computerName;
  char16_t* lanGroup;
  uint32_t verMajor;
  uint32_t verMinor;
};

using NetWkstaGetInfoFn = uint32_t (*)(const char16_t* serverName, uint32_t level,
                                       uint8_t** buffer);
using NetApiBufferFreeFn = uint32_t (*)(void* buffer);

// Returns 0 and a new buffer in *buffer (free it with NetApiBufferFree);
// ERROR_INVALID_PARAMETER (87) for a null out pointer,
// ERROR_INVALID_LEVEL (124) for another level, ERROR_BAD_NETPATH (53) for a
// remote server, ERROR_NOT_ENOUGH_MEMORY (8) when memory runs out.
uint32_t NetWkstaGetInfo(const char16_t* serverName, uint32_t level, uint8_t** buffer);
// The same for a given machine.
uint32_t NetWkstaGetInfoOf(const MachineI& machine, const char16_t* serverName, uint32_t level,
                           uint8_t** buffer);
uint32_t NetApiBufferFree(void* buffer);
