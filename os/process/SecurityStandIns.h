// The "advapi32.dll" and "secur32.dll" stand-ins for the machine's domain
// and the logon session, and "GetNativeSystemInfo" of "kernel32.dll".
//
// The local policy answers the machine seam's domain: the DNS domain and
// its NetBIOS name (first label, upper case); a machine without a domain
// is in a workgroup and its policy names no domain (no SID). The logon
// session is the process's acting account (the identity seam) on this
// machine: user name, logon domain (the computer name for a local
// account, as Windows gives it), DNS domain and logon server (the
// computer).
//
// Records are ours, with Windows' meaning but not its layout; texts are
// UTF-16 and live inside the one block the caller frees.
#pragma once

#include <cstdint>

#include "os/status/StatusCodes.h"

// Policy information classes.
constexpr uint32_t kPolicyPrimaryDomainInformation = 3;
constexpr uint32_t kPolicyDnsDomainInformation = 12;
// NTSTATUS values (the failures are rows of the status table).
constexpr int32_t kNtStatusSuccess = kComOk;

struct PolicyDnsDomainInfoT {
  char16_t* name;  // NetBIOS domain
  char16_t* dnsDomainName;
  char16_t* dnsForestName;
  int hasSid;  // 0 in a workgroup
};

struct PolicyPrimaryDomainInfoT {
  char16_t* name;
  int hasSid;
};

struct LogonSessionDataT {
  uint32_t size;
  uint64_t logonId;
  char16_t* userName;
  char16_t* logonDomain;
  char16_t* dnsDomainName;
  char16_t* logonServer;
  uint32_t session;
};

int32_t LsaOpenPolicy(void* system, void* attributes, uint32_t access, void** policy);
int32_t LsaQueryInformationPolicy(void* policy, uint32_t infoClass, void** buffer);
uint32_t LsaNtStatusToWinError(int32_t status);
int32_t LsaFreeMemory(void* buffer);
int32_t LsaClose(void* policy);

// The logon identifier of the process: its session number, or 0 outside a
// session.
uint64_t CurrentLogonId();
int32_t LsaGetLogonSessionData(const uint64_t* logonId, LogonSessionDataT** data);
int32_t LsaFreeReturnBuffer(void* buffer);

struct NativeSystemInfoT {
  uint16_t processorArchitecture;  // 9 x86-64, 12 arm64, 0 x86, 5 arm
  uint16_t reserved;
  uint32_t pageSize;
  uint32_t numberOfProcessors;
};
void GetNativeSystemInfo(NativeSystemInfoT* info);
// The architecture number of a kernel machine name ("x86_64", "aarch64").
uint16_t ArchitectureOfMachineName(const char* machineName);

// Linux redirects no folders for 32-bit programs: both succeed and change
// nothing.
int Wow64DisableWow64FsRedirection(void** oldValue);
int Wow64RevertWow64FsRedirection(void* oldValue);
