// Stand-ins of the directory-service calls: "DsGetDcNameA" of
// "netapi32.dll" (registered in os/libraries) and GetComputerObjectNameW.
//
// A machine folder answers from its machine.ini section [directory]:
//   controller = <domain controller's DNS name>
//   <NT4 account name> = <distinguished name>;<GUID>;<display name>;<UPN>
// (the account names as "DOMAIN\name", computers as "DOMAIN\HOST$"; keys
// ignore case). The machine's domain is the machine seam's DNS domain, its
// flat name the first label in upper case. The live machine answers only
// when its host has a DNS domain and a Kerberos realm configured
// (default_realm of /etc/krb5.conf): the controller is then the domain
// itself, and no directory names are known (nothing is asked on the
// network). Nothing is looked up until a call is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/GuidT.h"
#include "os/status/StatusCodes.h"

class MachineI;

// Our record, with the meaning of Windows' DOMAIN_CONTROLLER_INFOA; texts
// live inside the one block NetApiBufferFree frees.
struct DomainControllerInfoAT {
  char* domainControllerName;     // "\\" + the controller's name
  char* domainControllerAddress;  // "\\" + the same name (no address is resolved)
  uint32_t domainControllerAddressType;
  GuidT domainGuid;
  char* domainName;  // the DNS domain
  char* dnsForestName;
  uint32_t flags;
  char* dcSiteName;
  char* clientSiteName;
};

using DsGetDcNameAFn = uint32_t (*)(const char* computerName, const char* domainName,
                                    const GuidT* domainGuid, const char* siteName, uint32_t flags,
                                    DomainControllerInfoAT** info);

// 0 with a new record in *info; ERROR_INVALID_PARAMETER (87) for a null
// out pointer, ERROR_BAD_NETPATH (53) when computerName names a machine,
// ERROR_NO_SUCH_DOMAIN (1355) when domainName (flat or DNS, ignoring case;
// null or empty: the machine's own) is not the machine's domain or the
// machine knows no controller.
uint32_t DsGetDcNameA(const char* computerName, const char* domainName, const GuidT* domainGuid,
                      const char* siteName, uint32_t flags, DomainControllerInfoAT** info);

// Name formats of GetComputerObjectNameW and of name translation.
constexpr int32_t kNameFormatSamCompatible = 2;

// The computer's account name in the given format (only the SAM-compatible
// "DOMAIN\HOST$" is known) into buffer of *size characters. Returns 1, or
// 0 with the last error: ERROR_INVALID_PARAMETER (87), ERROR_NO_SUCH_DOMAIN
// (1355) outside a domain, ERROR_MORE_DATA (234) with *size set to the
// characters needed (with the terminator).
int32_t GetComputerObjectNameW(int32_t format, char16_t* buffer, uint32_t* size);

// The directory's entry of an NT4 account name, as the machine knows it.
struct DirectoryEntryT {
  std::string distinguishedName;
  std::string guid;
  std::string displayName;
  std::string userPrincipalName;
};
std::optional<DirectoryEntryT> FindDirectoryEntry(const MachineI& machine,
                                                  const std::string& nt4Name);
