// Domain policy, logon sessions and the native system information.
#include "os/process/SecurityStandIns.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineDomain.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/process/Sessions.h"
#include "os/registry/RegNames.h"

namespace {

// Answers Windows' policy, logon session and system queries from the machine seam and the session
// table. LsaOpenPolicy hands out the address of gPolicyMarker, and the query and close calls only
// compare against that address, so an open policy holds no memory. Records with texts are built by
// Block as a single heap block, which the caller then owns and gives back through LsaFreeMemory or
// LsaFreeReturnBuffer. Logon data hangs on the session table: LsaGetLogonSessionData accepts just
// the id that CurrentLogonId gives at that moment.
int gPolicyMarker = 0;

// One malloc block: the record of recordSize bytes, then the texts; each
// text's pointer is stored at its slot offset inside the record.
void* Block(size_t recordSize, std::initializer_list<std::pair<size_t, std::string>> texts) {
  // The converted texts are kept so that the sizes summed here are exactly those copied in the
  // second loop.
  std::vector<std::u16string> wide;
  size_t total = recordSize;
  for (const auto& [slot, text] : texts) {
    wide.push_back(RegUtf16(text));
    total += (wide.back().size() + 1) * sizeof(char16_t);
  }
  // Zeroed, so number fields that Block does not know start at 0 until the caller sets them.
  auto* block = static_cast<char*>(std::calloc(1, total));
  if (block == nullptr) return nullptr;
  // The records passed in hold pointers, so their size is a multiple of a pointer's alignment and
  // the texts after them are aligned for char16_t.
  auto* cursor = reinterpret_cast<char16_t*>(block + recordSize);
  size_t i = 0;
  for (const auto& [slot, text] : texts) {
    // The terminator is copied too, so an empty text still gets a valid pointer: "ab" and "" take
    // 3 + 1 units, 8 bytes.
    std::memcpy(cursor, wide[i].c_str(), (wide[i].size() + 1) * sizeof(char16_t));
    // The slot is a byte offset and the record's type is unknown here, so the pointer is stored by
    // its bytes; each slot must be a char16_t* field.
    std::memcpy(block + slot, &cursor, sizeof cursor);
    cursor += wide[i].size() + 1;
    ++i;
  }
  return block;
}

}  // namespace

int32_t LsaOpenPolicy(void* /*system*/, void* /*attributes*/, uint32_t /*access*/, void** policy) {
  if (policy == nullptr) return kNtStatusInvalidParameter;
  *policy = &gPolicyMarker;
  return kNtStatusSuccess;
}

int32_t LsaQueryInformationPolicy(void* policy, uint32_t infoClass, void** buffer) {
  if (policy != &gPolicyMarker || buffer == nullptr) return kNtStatusInvalidParameter;
  const MachineI& machine = Platform().Machine();
  std::string dns = machine.DomainName();
  std::string netbios = NetBiosDomainName(machine);
  // A DNS domain name is what makes the machine a domain member; hasSid and the choice between
  // domain and WORKGROUP both follow from it.
  int hasSid = dns.empty() ? 0 : 1;
  void* block = nullptr;
  if (infoClass == kPolicyDnsDomainInformation) {
    block =
        Block(sizeof(PolicyDnsDomainInfoT), {{offsetof(PolicyDnsDomainInfoT, name), netbios},
                                             {offsetof(PolicyDnsDomainInfoT, dnsDomainName), dns},
                                             {offsetof(PolicyDnsDomainInfoT, dnsForestName), dns}});
    if (block != nullptr) static_cast<PolicyDnsDomainInfoT*>(block)->hasSid = hasSid;
  } else if (infoClass == kPolicyPrimaryDomainInformation) {
    // A workgroup member names its workgroup here, without a SID.
    block = Block(sizeof(PolicyPrimaryDomainInfoT),
                  {{offsetof(PolicyPrimaryDomainInfoT, name), hasSid ? netbios : "WORKGROUP"}});
    if (block != nullptr) static_cast<PolicyPrimaryDomainInfoT*>(block)->hasSid = hasSid;
  } else {
    return kNtStatusInvalidParameter;
  }
  // On failure the caller's buffer pointer is left as it was.
  if (block == nullptr) return kNtStatusNoMemory;
  *buffer = block;
  return kNtStatusSuccess;
}

uint32_t LsaNtStatusToWinError(int32_t status) {
  switch (status) {
    case kNtStatusSuccess:
      return kErrorSuccess;
    case kNtStatusNoMemory:
      return kErrorNotEnoughMemory;
    case kNtStatusNoSuchLogonSession:
      return kErrorNoSuchLogonSession;
    // Every status without a row of its own ends here, kNtStatusInvalidParameter included.
    default:
      return kErrorInvalidParameter;
  }
}

int32_t LsaFreeMemory(void* buffer) {
  std::free(buffer);
  return kNtStatusSuccess;
}

int32_t LsaClose(void* policy) {
  return policy == &gPolicyMarker ? kNtStatusSuccess : kNtStatusInvalidParameter;
}

uint64_t CurrentLogonId() {
  uint32_t session = 0;
  // A failed lookup gives 0. LsaGetLogonSessionData compares with the same 0, so a process outside
  // a session can still query its record with id 0.
  if (ProcessIdToSessionId(static_cast<uint32_t>(getpid()), &session) == 0) return 0;
  return session;
}

int32_t LsaGetLogonSessionData(const uint64_t* logonId, LogonSessionDataT** data) {
  if (logonId == nullptr || data == nullptr) return kNtStatusInvalidParameter;
  *data = nullptr;
  if (*logonId != CurrentLogonId()) return kNtStatusNoSuchLogonSession;
  const MachineI& machine = Platform().Machine();
  std::string user = machine.UserName(machine.EffectiveUid()).value_or("");
  std::string computer = ComputerName(machine);
  void* block = Block(sizeof(LogonSessionDataT),
                      {{offsetof(LogonSessionDataT, userName), user},
                       {offsetof(LogonSessionDataT, logonDomain), computer},
                       {offsetof(LogonSessionDataT, dnsDomainName), machine.DomainName()},
                       {offsetof(LogonSessionDataT, logonServer), computer}});
  if (block == nullptr) return kNtStatusNoMemory;
  auto* record = static_cast<LogonSessionDataT*>(block);
  record->size = sizeof(LogonSessionDataT);
  record->logonId = *logonId;
  // Nothing is lost in narrowing: the id equals CurrentLogonId, which widened a 32-bit session
  // number.
  record->session = static_cast<uint32_t>(*logonId);
  *data = record;
  return kNtStatusSuccess;
}

int32_t LsaFreeReturnBuffer(void* buffer) {
  std::free(buffer);
  return kNtStatusSuccess;
}

uint16_t ArchitectureOfMachineName(const char* name) {
  std::string machine = name != nullptr ? name : "";
  if (machine == "x86_64" || machine == "amd64") return 9;
  if (machine == "aarch64" || machine == "arm64") return 12;
  // Must come after the arm64 test, which this prefix would also match; "armv7l" gives 5.
  if (machine.rfind("arm", 0) == 0) return 5;
  // Any third-generation name of the form i?86 fits: "i386" and "i686" both give 0.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return 0;
  return 0xFFFF;  // PROCESSOR_ARCHITECTURE_UNKNOWN
}

void GetNativeSystemInfo(NativeSystemInfoT* info) {
  if (info == nullptr) return;
  const MachineI& machine = Platform().Machine();
  std::string arch;
  if (machine.IsFixture()) {
    // A machine folder may state its architecture in short form; "32" becomes "i686" and so 0,
    // "64" becomes "x86_64" and so 9.
    arch = machine.Ini().Get("machine", "architecture").value_or("x86_64");
    if (arch == "x86" || arch == "32") arch = "i686";
    if (arch == "64") arch = "x86_64";
  } else {
    utsname names{};
    if (uname(&names) == 0) arch = names.machine;
  }
  info->processorArchitecture = ArchitectureOfMachineName(arch.c_str());
  info->reserved = 0;
  // Page size and processor count come from the running system even for a machine folder. sysconf
  // gives -1 when it cannot tell, hence the fallbacks below.
  long page = sysconf(_SC_PAGESIZE);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  info->numberOfProcessors = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
}

int Wow64DisableWow64FsRedirection(void** oldValue) {
  if (oldValue != nullptr) *oldValue = nullptr;
  return 1;
}

int Wow64RevertWow64FsRedirection(void* /*oldValue*/) { return 1; }
