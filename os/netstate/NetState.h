// Stand-ins of the network-state queries, registered in the libraries
// table (os/libraries): "iphlpapi.dll" with GetIfTable and
// GetBestInterface, "wininet.dll" with InternetGetConnectedState, and
// NetShareGetInfo and NetDfsGetClientInfo beside the workstation query of
// "netapi32.dll".
//
// The interface rows come from the machine's sys/class/net/<name>/ (ifindex,
// type, speed, address, flags, operstate) and the routes from
// proc/net/route, read through the machine seam, so a machine folder's
// sys/ and proc/ answer. Shares come from the registry's HKLM
// "SYSTEM\CurrentControlSet\Services\LanmanServer\Shares": one value per
// share, its texts "Key=Value" (a multi-string, or one text with the
// entries separated by NULs or line breaks); "Path=" names the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MachineI;

// Interface types of the rows.
constexpr uint32_t kIfTypeOther = 1;
constexpr uint32_t kIfTypeEthernet = 6;
constexpr uint32_t kIfTypeSoftwareLoopback = 24;
constexpr uint32_t kIfTypeWireless = 71;
// Administrative and operational status: 1 up, 2 down. An interface is
// operationally up only while its operstate reads "up".
constexpr uint32_t kIfStatusUp = 1;
constexpr uint32_t kIfStatusDown = 2;

// One interface row (our own layout of what the callers read).
struct MibIfRowT {
  char16_t name[256];
  uint32_t index;
  uint32_t type;
  uint32_t mtu;
  uint32_t speed;  // bits per second; 0 when not known
  uint32_t physicalAddressLength;
  uint8_t physicalAddress[8];
  uint32_t adminStatus;
  uint32_t operStatus;
};

struct MibIfTableT {
  uint32_t numEntries;
  MibIfRowT table[1];
};

// The interfaces of machine as rows, ordered by index. Unreadable or
// malformed files leave their fields 0 (an address that does not parse has
// length 0).
std::vector<MibIfRowT> ReadInterfaceRows(const MachineI& machine);
// The index of the interface whose route leads to address (IPv4, network
// byte order): the longest matching prefix of an active route, the lower
// metric on a tie; an address of 127.0.0.0/8 is the loopback interface's.
// False when no route matches (malformed lines are skipped).
bool FindRouteInterface(const MachineI& machine, uint32_t address, uint32_t* index);

using GetIfTableFn = uint32_t (*)(MibIfTableT* table, uint32_t* size, int32_t order);
using GetBestInterfaceFn = uint32_t (*)(uint32_t address, uint32_t* index);
using InternetGetConnectedStateFn = int32_t (*)(uint32_t* flags, uint32_t reserved);

// 0 with the rows in *table; ERROR_INSUFFICIENT_BUFFER (122) with *size
// the bytes needed when *size is too small or table null;
// ERROR_INVALID_PARAMETER (87) for a null size.
uint32_t GetIfTable(MibIfTableT* table, uint32_t* size, int32_t order);
// 0 with *index; ERROR_CAN_NOT_COMPLETE (1003) when no route leads there;
// ERROR_INVALID_PARAMETER (87) for a null index.
uint32_t GetBestInterface(uint32_t address, uint32_t* index);
// LAN (2) and true while an interface other than the loopback is up;
// otherwise 0 and false.
int32_t InternetGetConnectedState(uint32_t* flags, uint32_t reserved);

struct ShareInfo2T {
  char16_t* netName;
  uint32_t type;
  char16_t* remark;
  uint32_t permissions;
  uint32_t maxUses;
  uint32_t currentUses;
  char16_t* path;
  char16_t* password;
};

using NetShareGetInfoFn = uint32_t (*)(const char16_t* serverName, const char16_t* netName,
                                       uint32_t level, uint8_t** buffer);
// Returns 0 and a new ShareInfo2T in *buffer (free it with
// NetApiBufferFree); ERROR_INVALID_PARAMETER (87) for a null or empty name
// or out pointer, ERROR_INVALID_LEVEL (124) for another level,
// ERROR_BAD_NETPATH (53) for a remote server, NERR_NetNameNotFound (2310)
// for a share that is not there or names no path.
uint32_t NetShareGetInfo(const char16_t* serverName, const char16_t* netName, uint32_t level,
                         uint8_t** buffer);

// The distributed file system's answer at level 3 (our own layout of what
// the callers read): the DFS path and its storages, each a share with its
// state bits.
constexpr uint32_t kDfsStorageStateOffline = 1;
constexpr uint32_t kDfsStorageStateOnline = 2;
constexpr uint32_t kDfsStorageStateActive = 4;

struct DfsStorageInfoT {
  uint32_t state;
  char16_t* serverName;
  char16_t* shareName;
};

struct DfsInfo3T {
  char16_t* entryPath;
  char16_t* comment;
  uint32_t state;
  uint32_t numberOfStorages;
  DfsStorageInfoT* storage;
};

using NetDfsGetClientInfoFn = uint32_t (*)(const char16_t* dfsEntryPath, const char16_t* serverName,
                                           const char16_t* shareName, uint32_t level,
                                           uint8_t** buffer);
// The DFS paths of a machine come from machine.ini [dfs], one line a path:
//
//   [dfs]
//   \\corp\dfs\inventory = \\files1\inv online, \\files2\inv online+active
//
// the storages separated by ",", each a share "\\server\share" and its
// state as words joined by "+" (offline, online, active) or a number of
// state bits; no state is online. The path asked for is answered by the
// longest DFS path it equals or lies below (compared ignoring case, with "/" taken
// for a backslash). Returns 0 and a new DfsInfo3T in *buffer (free it with
// NetApiBufferFree); ERROR_INVALID_PARAMETER (87) for a null or empty path
// or out pointer, ERROR_INVALID_LEVEL (124) for another level than 3,
// ERROR_BAD_NETPATH (53) for a path below no DFS path. A machine without
// DFS paths (the live one: Linux has no such client) answers
// ERROR_NOT_SUPPORTED (50), as a machine whose client is missing.
uint32_t NetDfsGetClientInfo(const char16_t* dfsEntryPath, const char16_t* serverName,
                             const char16_t* shareName, uint32_t level, uint8_t** buffer);
