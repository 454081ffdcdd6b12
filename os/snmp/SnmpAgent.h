// "inetmib1.dll": an in-process SNMP extension agent answering Get and
// GetNext over the MIB-II interface table (ifIndex, ifDescr, ifType,
// ifPhysAddress) and IPv4 address table (ipAdEntAddr, ipAdEntIfIndex,
// ipAdEntNetMask) of the machine, without an SNMP service.
//
// Live: /sys/class/net (ifIndex the kernel's index, ifDescr the interface
// name, ifType 6 for Ethernet, 24 for loopback, else 1; ifPhysAddress the
// interface's address) and getifaddrs for the addresses. A machine folder
// gives both tables as text: mib/ifTable.txt ("<ifIndex> <ifType>
// <address as 00-1a-2b-... or -> <description>" a line) and
// mib/ipAddrTable.txt ("<ifIndex> <address> <mask>" a line); without
// ifTable.txt its sys/class/net answers.
//
// Identifiers, bindings and octet strings that the agent hands out live on
// the agent's heap (SnmpHeapAlloc, SnmpHeapFree): a caller frees what it
// got back, and allocates what it hands in, there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MachineI;

using AsnInteger32 = int32_t;

struct AsnOctetString {
  uint8_t* stream;
  uint32_t length;
  int32_t dynamic;  // non-zero: stream is on the agent's heap
};

struct AsnObjectIdentifier {
  uint32_t idLength;
  uint32_t* ids;
};

struct AsnAny {
  uint8_t asnType;
  union {
    AsnInteger32 number;
    uint32_t unsigned32;
    AsnOctetString string;  // octet strings, IP addresses, opaque values
    AsnObjectIdentifier object;
  } asnValue;
};

struct SnmpVarBind {
  AsnObjectIdentifier name;
  AsnAny value;
};

struct SnmpVarBindList {
  SnmpVarBind* list;
  uint32_t len;
};

inline constexpr uint8_t kAsnInteger = 0x02;
inline constexpr uint8_t kAsnOctetString = 0x04;
inline constexpr uint8_t kAsnNull = 0x05;
inline constexpr uint8_t kAsnObjectIdentifier = 0x06;
inline constexpr uint8_t kAsnIpAddress = 0x40;
inline constexpr uint8_t kSnmpPduGet = 0xA0;
inline constexpr uint8_t kSnmpPduGetNext = 0xA1;
inline constexpr AsnInteger32 kSnmpErrorNoSuchName = 2;
inline constexpr AsnInteger32 kSnmpErrorGenErr = 5;

// The agent's heap. Zeroed memory; null when it cannot be had.
void* SnmpHeapAlloc(size_t bytes);
void SnmpHeapFree(void* memory);

// Extension agent entry points (BOOL results: 1 or 0).
int SnmpExtensionInit(uint32_t uptimeReference, void** trapEvent,
                      AsnObjectIdentifier* supportedView);
// Get or GetNext for every binding of the list: its name and value are
// replaced (the old ones freed from the agent's heap). 0 with errorStatus
// noSuchName and errorIndex (1-based) when a binding has no object (Get)
// or no successor (GetNext); genErr for another request type.
int SnmpExtensionQuery(uint8_t requestType, SnmpVarBindList* bindings, AsnInteger32* errorStatus,
                       AsnInteger32* errorIndex);
int SnmpExtensionTrap(AsnObjectIdentifier* enterprise, AsnInteger32* genericTrap,
                      AsnInteger32* specificTrap, uint32_t* timeStamp, SnmpVarBindList* bindings);

// One object of the agent's MIB: its identifier and value (integer, or
// bytes for octet strings and IP addresses).
struct MibObjectT {
  std::vector<uint32_t> oid;
  uint8_t type = kAsnNull;
  int32_t number = 0;
  std::string bytes;
};
// The rows the tables are made from.
struct MibInterfaceT {
  uint32_t index = 0;
  uint32_t type = 1;
  std::string physAddress;  // bytes
  std::string description;
};
struct MibAddressT {
  uint32_t index = 0;
  uint8_t address[4] = {};
  uint8_t mask[4] = {};
};
// The rows of the machine-folder text files; malformed lines skipped.
std::vector<MibInterfaceT> ParseMibInterfaces(std::string_view text);
std::vector<MibAddressT> ParseMibAddresses(std::string_view text);
// The machine's rows.
void ReadMibTables(const MachineI& machine, std::vector<MibInterfaceT>* interfaces,
                   std::vector<MibAddressT>* addresses);
// The MIB of the rows, in identifier order.
std::vector<MibObjectT> BuildMib(const std::vector<MibInterfaceT>& interfaces,
                                 const std::vector<MibAddressT>& addresses);

// Adds "inetmib1" to the library stand-ins.
void AddSnmpStandIns(std::map<std::string, std::vector<std::pair<std::string, void*>>>* tables);
