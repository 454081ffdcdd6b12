// SspiAuthC and SspiInterfaceC: one client exchange of the Negotiate (or
// NTLM) security package through the wide function table of
// "secur32.dll" ("security.dll" on NT 4), for the Negotiate authoriser.
//
// The interface is loaded on NT systems only (platform 2); elsewhere, and
// when the library or its table is missing, every call answers
// kSecESecpkgNotFound. Identities are kept as UTF-16 copies, wiped when
// the exchange ends; nothing here records them.
#pragma once

#include <cstdint>
#include <string>

#include "os/sspi/Sspi.h"
#include "os/sspi/SspiIdentity.h"

struct OsLibraryT;

// The handles and function table of one exchange.
class SspiInterfaceC {
 public:
  SspiInterfaceC();
  ~SspiInterfaceC();
  SspiInterfaceC(const SspiInterfaceC&) = delete;
  SspiInterfaceC& operator=(const SspiInterfaceC&) = delete;

  CredHandleT credential{~uintptr_t{0}, ~uintptr_t{0}};
  CtxtHandleT context{~uintptr_t{0}, ~uintptr_t{0}};
  bool nt = false;
  bool win2000 = false;
  OsLibraryT* library = nullptr;
  SecurityFunctionTableWT* table = nullptr;
  // The identity record (null until set) and the texts it points to.
  void* identity = nullptr;
  std::u16string user;
  std::u16string domain;
  std::u16string password;
};

class SspiAuthC {
 public:
  static constexpr uint32_t kOutbound = 0x1;
  static constexpr uint32_t kInbound = 0x2;
  static constexpr uint32_t kNegotiate = 0x4;
  static constexpr uint32_t kWindowsNt = 0x8;
  static constexpr uint32_t kWindows2000 = 0x10;

  // The client form: outbound, with the system's flags (0x1C on Windows
  // 2000 and later, 8 on NT 4, none elsewhere).
  static SspiAuthC* NewClient();

  explicit SspiAuthC(uint32_t flags);
  ~SspiAuthC();
  SspiAuthC(const SspiAuthC&) = delete;
  SspiAuthC& operator=(const SspiAuthC&) = delete;

  uint32_t Flags() const { return flags_; }
  // UTF-8 texts; the record the next AcquireCredentials passes. 0.
  [[nodiscard]] int32_t SetIdentity(const char* user, const char* domain, const char* password);
  // The package's status.
  [[nodiscard]] int32_t AcquireCredentials();
  // One step: 1 when the server must answer again, the status otherwise
  // (0 complete, negative failure). *length: the output buffer's size in,
  // the token's length out.
  [[nodiscard]] int32_t InitializeContext(const uint8_t* input, uint32_t inputLength,
                                          const char* service, uint8_t* output, uint32_t* length);
  // cbMaxToken of the package; 0 on failure.
  uint32_t GetMaxTokenSize();

 private:
  const char16_t* PackageName() const;
  uint32_t flags_;
  SspiInterfaceC interface_;
};
