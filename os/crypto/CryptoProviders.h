// Which CryptoAPI provider types the machine offers.
//
// Windows offers the full RSA provider (type 1: SHA-1, HMAC, 3DES) and, from
// Windows XP SP3 on, the AES provider (type 24: AES and SHA-256 as well). The
// agent picks its strongest password encryption from what is offered, so
// a machine folder can take either type away to present an older
// Windows: machine.ini [crypto] prov_rsa_full = 0 or prov_rsa_aes = 0. The
// live machine offers both.
//
// The set itself is a plain value (header only), so the cryptography
// library can take it without linking the os library; reading it from the
// machine lives in the os library.
#pragma once

#include <cstdint>

class MachineI;

// CryptoAPI provider types.
inline constexpr uint32_t kProvRsaFull = 1;
inline constexpr uint32_t kProvRsaAes = 24;

class CryptoProviderSetC {
 public:
  // Both types offered.
  constexpr CryptoProviderSetC() = default;

  constexpr bool Offers(uint32_t type) const {
    return (type == kProvRsaFull && full_) || (type == kProvRsaAes && aes_);
  }
  // Types other than 1 and 24 are ignored.
  constexpr void SetOffered(uint32_t type, bool offered) {
    if (type == kProvRsaFull) full_ = offered;
    if (type == kProvRsaAes) aes_ = offered;
  }

 private:
  bool full_ = true;
  bool aes_ = true;
};

// The machine's set: a machine folder's machine.ini [crypto] switches a type
// off with the value 0 (or "no", "false", "off"); any other value, or none,
// leaves it offered. The live machine offers both.
CryptoProviderSetC ReadCryptoProviders(const MachineI& machine);

// The set of the process's machine (Platform()): a test presents a machine
// without a provider with a ScopedPlatformC over a machine folder whose
// machine.ini switches it off.
CryptoProviderSetC OfferedCryptoProviders();
