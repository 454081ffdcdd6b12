// The operating-system information object, the WOW64 test, the text of a
// failed library load and the process-wide proxy of the network management
// library.
//
// The operating-system information extends the version record with the
// platform code and name the options layer maps to its platform names. The
// WOW64 answer comes from "IsWow64Process" of the "kernel32.dll" stand-in
// and is asked once per process.
#pragma once

#include <cstdint>
#include <vector>

#include "common/system/OSVersionC.h"
#include "common/text/StringC.h"

class MachineI;

// The version record's fields first, then what the agent adds.
class OSInfoC : public OSVersionC {
 public:
  // Platform codes by kind.
  static constexpr int32_t kPlatformMsDos = 14;
  static constexpr int32_t kPlatformWin16 = 15;
  static constexpr int32_t kPlatformWin32Nt = 18;
  // The kind the record has no constant for.
  static constexpr int32_t kKindMsDos = 1;

  // The record of Platform().Machine(), or of a given machine.
  OSInfoC();
  explicit OSInfoC(const MachineI& machine);
  // Frees the list's storage, never the entries.
  ~OSInfoC();
  OSInfoC(const OSInfoC&) = delete;
  OSInfoC& operator=(const OSInfoC&) = delete;

  int32_t GetPlatformCode() const { return platformCode_; }
  // "MSDOS", "WIN16", "WIN32_WINDOWS", "WIN32_NT" or "UNKNOWN".
  const StringC& GetPlatformName() const { return platformName_; }
  // Empty on this platform: the distribution's words are read where the
  // agent describes the system.
  const StringC& GetVersionText() const { return versionText_; }
  const StringC& GetDistributorText() const { return distributorText_; }

  // The list of directory entries other modules register (pointers they
  // own), made empty on the first call. With clear on a later call the list
  // is emptied and its storage freed; the entries are not deleted.
  std::vector<void*>* GetDirectoryEntries(bool clear);

  bool IsWow64() const;
  bool IsXPOrLater() const;

 private:
  void SetPlatform();

  int32_t platformCode_ = 0;
  StringC platformName_;
  StringC versionText_;
  StringC distributorText_;
  std::vector<void*>* directoryEntries_ = nullptr;
};

// The process-wide object, made on first use and never freed.
OSInfoC& GetOSInfo();

// True when the process runs under WOW64: "IsWow64Process" of the
// "kernel32.dll" stand-in, called for the current process; false when the
// function is missing or fails. Asked once per platform (os/platform): a
// test that installs another platform is answered for that one.
bool IsWow64();
// Kind 4 (NT family) and version 5.1 or later.
bool IsXPOrLater(const OSVersionC& version);

// The text for the last failed library load of the calling thread: the
// catalogue text of 0x8007xxxx made from the last Win32 error, else
// "LoadLibrary failed."; "system-8" bytes valid until the thread's next
// call.
const char* GetDynLoadErrorText();

// The functions of the network management library, each null when missing.
class NETAPI32ProxyC {
 public:
  // Loads "netapi32" from the system directory (once per process; a failed
  // load is tried again by the next construction) and looks the functions
  // up by name.
  NETAPI32ProxyC();
  virtual ~NETAPI32ProxyC();
  NETAPI32ProxyC(const NETAPI32ProxyC&) = delete;
  NETAPI32ProxyC& operator=(const NETAPI32ProxyC&) = delete;

  // The addresses, to be cast by the caller to the function's own type.
  void* dsGetSiteNameA = nullptr;
  void* dsGetDcNameA = nullptr;
  void* dsAddressToSiteNamesExA = nullptr;
  void* netWkstaGetInfo = nullptr;
  void* netGetDCName = nullptr;
  void* netGetJoinInformation = nullptr;
  void* netDfsGetClientInfo = nullptr;
  void* netApiBufferFree = nullptr;
};

// The process-wide proxy, made on first use. A proxy made under another
// platform than the one that loaded the library loads it again (proxies made
// before keep the addresses of the earlier load).
NETAPI32ProxyC& GetNetapi32Proxy();
// Frees the library the proxies were loaded from, for a module that is
// about to be unloaded: no proxy of the module may be called afterwards.
void ReleaseNetapi32Library();
