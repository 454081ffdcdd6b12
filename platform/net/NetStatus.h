// Status codes of the network library's event core and host-name lookups,
// as one table: name, value, default text. Windows Sockets and window
// errors travel as 0x8007xxxx codes made from their error numbers; memory
// and unspecified failures use the general codes (platform/process/ProcessStatus.h).
#pragma once

#include <cstdint>

// X(name, value, default text)
#define WY_NET_STATUS_TABLE(X)                                                 \
  X(kNetErrTimedOut, 0xE0500014u, "The network operation timed out")           \
  X(kNetErrNoLookup, 0xE05003FCu, "No host-name lookup could be started")

#define WY_NET_STATUS_CONSTANT(name, value, text) inline constexpr uint32_t name = value;
WY_NET_STATUS_TABLE(WY_NET_STATUS_CONSTANT)
#undef WY_NET_STATUS_CONSTANT

// The default text of a code of the table; null for any other code.
constexpr const char* NetStatusText(uint32_t code) {
#define WY_NET_STATUS_CASE(name, value, text) \
  if (code == (value)) return text;
  WY_NET_STATUS_TABLE(WY_NET_STATUS_CASE)
#undef WY_NET_STATUS_CASE
  return nullptr;
}
