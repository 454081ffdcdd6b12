// Status codes of the WMI stand-in and of the WMI client built on it, as
// one table: name, value, default text. The 0x8004xxxx codes are those WMI
// reports on Windows for the same failures (the agent branches on them and
// names them); 0x800706BA and 0x80070005 are the Win32 errors a connection
// meets; the 0xE173xxxx codes are the client's own message set.
//
// The constants are generated from the table, so a code is written once.
#pragma once

#include <cstdint>

// X(name, value, default text)
#define WY_WMI_STATUS_TABLE(X)                                                                  \
  X(kWbemSFalse, 0x00000001u, "")                                                               \
  X(kWbemSNoMoreData, 0x00040005u, "No more data")                                              \
  X(kWbemEFailed, 0x80041001u, "Generic failure")                                               \
  X(kWbemENotFound, 0x80041002u, "Not found")                                                   \
  X(kWbemEAccessDenied, 0x80041003u, "Access denied")                                           \
  X(kWbemEInvalidParameter, 0x80041008u, "Invalid parameter")                                   \
  X(kWbemETypeMismatch, 0x80041005u, "Type mismatch")                                           \
  X(kWbemENotSupported, 0x8004100Cu, "Not supported")                                           \
  X(kWbemEInvalidNamespace, 0x8004100Eu, "Invalid namespace")                                   \
  X(kWbemEInvalidClass, 0x80041010u, "Invalid class")                                           \
  X(kWbemEInvalidQuery, 0x80041017u, "Invalid query")                                           \
  X(kWbemEInvalidQueryType, 0x80041018u, "Invalid query language")                              \
  X(kWbemEInvalidObjectPath, 0x8004103Au, "Invalid object path")                                \
  X(kWbemELocalCredentials, 0x80041064u, "User credentials cannot be used for local connections") \
  X(kRpcServerUnavailable, 0x800706BAu, "The RPC server is unavailable")                        \
  X(kWmiAccessDenied, 0x80070005u, "Access is denied")                                          \
  X(kErrWmiInitialize, 0xE1730001u, "\001\001w\001Failed to initialize WMI (%1$#x)")            \
  X(kErrWmiEnumerateClass, 0xE1730002u,                                                         \
    "\001\001w\001Failed to enumerate the WMI class '%1$S': %2$S (%3$#x)")                      \
  X(kErrWmiGetInstance, 0xE1730003u,                                                            \
    "\001\001w\001Failed to obtain the WMI class instance '%1$S': %2$S (%3$#x)")                \
  X(kErrWmiGetProperty, 0xE1730004u, "\001\001w\001Failed to get WMI property '%1$S': %2$S (%3$#x)") \
  X(kErrWmiExecQuery, 0xE1730005u,                                                              \
    "\001\001w\001Failed to execute WMI query '%1$S': %2$S (%3$#x)")                            \
  X(kErrWmiProxyBlanket, 0xE1730006u,                                                           \
    "\001\001w\001Failed to set a proxy blanket on a WMI handle: %1$S (%2$#x)")                 \
  X(kErrWmiNextInstance, 0xE1730007u,                                                           \
    "\001\001w\001Failed to get the next instance from a WMI class object enumerator: %1$S "    \
    "(%2$#x)")                                                                                  \
  X(kErrWmiRelPath, 0xE1730008u,                                                                \
    "\001\001w\001Failed to get the relative path of a WMI class object: %1$S (%2$#x)")         \
  X(kErrWmiConnect, 0xE1730009u,                                                                \
    "\001\001w\001Failed to connect to the WMI provider namespace '%1$S' on server '%2$S': "    \
    "%3$S (%4$#x)")                                                                             \
  X(kErrWmiOpenNamespace, 0xE173000Au,                                                          \
    "\001\001w\001Failed to open the relative WMI namespace '%1$S': %2$S (%3$#x)")              \
  X(kErrWmiRpcUnavailable, 0xE1730014u,                                                         \
    "\001\001e\001Failed to connect to the RPC service on the remote host")                     \
  X(kErrWmiRpcAccessDenied, 0xE1730015u,                                                        \
    "\001\001e\001Failed to connect to the RPC service using the provided credentials")         \
  X(kErrWmiNamespaceAccessDenied, 0xE1730016u,                                                  \
    "\001\001e\001Failed to connect to the specified WMI namespace using the provided "         \
    "credentials")                                                                              \
  X(kErrWmiNamespaceInvalid, 0xE1730017u,                                                       \
    "\001\001e\001The specified WMI namespace is invalid or does not exist on the host")

#define WY_WMI_STATUS_CONSTANT(name, value, text) inline constexpr uint32_t name = value;
WY_WMI_STATUS_TABLE(WY_WMI_STATUS_CONSTANT)
#undef WY_WMI_STATUS_CONSTANT

// The default text of a code of the table; null for any other code.
const char* WmiStatusDefaultText(uint32_t code);
