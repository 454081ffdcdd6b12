// The network interfaces of the machine and their IPv4 addresses, read
// from the MIB-II tables of the SNMP extension agent "inetmib1.dll"
// without an SNMP service: the agent is loaded and initialised, and its
// interface table and IP address table are walked with GetNext requests
// made straight to its query entry point. The result is two sorted arrays
// of fixed-size records with the raw bytes (addresses most significant
// byte first).
#pragma once

#include <cstdint>
#include <memory>

#include "os/snmp/SnmpAgent.h"
#include "tracker/hardware/RecordArrayM.h"

class DynLoadC;

struct SnmpAdapterRecordT {
  uint32_t ifIndex;
  int32_t ifType;
  uint16_t physAddressLength;  // bytes of physAddress in use (at most 14)
  uint8_t physAddress[14];     // zero-filled
  char description[64];        // ifDescr, at most 63 characters, NUL-terminated
};

struct SnmpAddressRecordT {
  uint32_t ifIndex;
  uint8_t address[4];
  uint8_t mask[4];
};

using RecordArrayC = RecordArrayM<SnmpAddressRecordT>;
using AdapterRecordArrayC = RecordArrayM<SnmpAdapterRecordT>;

// Object identifiers and bindings on the agent's heap, as the SNMP
// utility functions handle them.
// Allocates and copies source's sub-identifiers; false (last error 1) when
// the memory cannot be had.
bool OidCopy(AsnObjectIdentifier* destination, const AsnObjectIdentifier* source);
// Frees the sub-identifiers and zeroes the identifier.
void OidFree(AsnObjectIdentifier* oid);
// The difference of the first of at most n pairs (and no more than either
// length) that differ, else 0.
int32_t OidCompare(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b, uint32_t n);
// Frees the name and an identifier value, or the octets of a dynamic octet
// string, IP address, opaque or sequence value, and marks the value null.
void VarBindFree(SnmpVarBind* binding);

// The extension agent library and its four entry points (each null when
// absent).
class SnmpExtensionAgentC {
 public:
  explicit SnmpExtensionAgentC(const char* libraryName);
  ~SnmpExtensionAgentC();
  SnmpExtensionAgentC(const SnmpExtensionAgentC&) = delete;
  SnmpExtensionAgentC& operator=(const SnmpExtensionAgentC&) = delete;

  bool IsLoaded() const;
  // False when the library or the entry point is missing, else the entry
  // point's answer.
  bool Init(uint32_t uptime, void** trapEvent, AsnObjectIdentifier* view);
  bool Query(uint8_t requestType, SnmpVarBindList* bindings, AsnInteger32* errorStatus,
             AsnInteger32* errorIndex);

 private:
  using InitT = int (*)(uint32_t, void**, AsnObjectIdentifier*);
  using InitExT = int (*)(AsnObjectIdentifier*);
  using QueryT = int (*)(uint8_t, SnmpVarBindList*, AsnInteger32*, AsnInteger32*);
  using TrapT = int (*)(AsnObjectIdentifier*, AsnInteger32*, AsnInteger32*, uint32_t*,
                        SnmpVarBindList*);

  std::unique_ptr<DynLoadC> module_;
  InitT init_ = nullptr;
  InitExT initEx_ = nullptr;
  QueryT query_ = nullptr;
  TrapT trap_ = nullptr;
};

class SnmpAdapterReaderC {
 public:
  // Loads "inetmib1.dll" and starts the socket library (version 1.1).
  SnmpAdapterReaderC();
  ~SnmpAdapterReaderC();
  SnmpAdapterReaderC(const SnmpAdapterReaderC&) = delete;
  SnmpAdapterReaderC& operator=(const SnmpAdapterReaderC&) = delete;

  // 0; -1 when the library is not loaded, -2 when the socket start-up
  // failed, -3 when the agent has no initialisation or refuses it.
  int32_t Initialize();
  // Loads both tables and returns the number of adapter records. Interfaces
  // whose physical address is empty are kept only with
  // includeEmptyAddresses, those whose address begins with "DEST" only with
  // includeDestAddresses; an address whose first six bytes (all of a
  // shorter one) are zero is always left out. A failing query ends its walk
  // with the records gathered so far.
  uint32_t Read(bool includeDestAddresses, bool includeEmptyAddresses);

  // The first record, or null when there is none.
  const SnmpAdapterRecordT* GetAdapters() const;
  const SnmpAddressRecordT* GetAddresses() const;
  uint32_t GetAdapterCount() const { return adapters_.Count(); }
  uint32_t GetAddressCount() const { return addresses_.Count(); }

 private:
  void ReadInterfaces(bool includeDestAddresses, bool includeEmptyAddresses);
  void ReadAddresses();

  SnmpExtensionAgentC agent_;
  int32_t socketStartup_ = 0;
  AdapterRecordArrayC adapters_;
  RecordArrayC addresses_;
};
