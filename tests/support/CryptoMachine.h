// Test helper: a machine that lacks some CryptoAPI provider types, presented
// as the process's platform. The password encryption reads the offered
// types from the platform's machine (machine.ini [crypto]), so a test
// presents an older Windows through a machine folder, as a user would.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "os/crypto/CryptoProviders.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

// machine.ini lines that offer every provider type except those named;
// both keys are written, so a later section replaces an earlier one whole.
inline std::string CryptoSectionWithout(std::initializer_list<uint32_t> types) {
  bool full = true;
  bool aes = true;
  for (uint32_t type : types) {
    if (type == kProvRsaFull) full = false;
    if (type == kProvRsaAes) aes = false;
  }
  return std::string("[crypto]\nprov_rsa_full = ") + (full ? "1" : "0") +
         "\nprov_rsa_aes = " + (aes ? "1" : "0") + "\n";
}

// A fresh machine folder without the provider types named, installed as the
// process's platform for the life of the object (scopes nest).
class ScopedCryptoMachineC {
 public:
  explicit ScopedCryptoMachineC(std::initializer_list<uint32_t> without)
      : folder_(),
        scope_((folder_.Write("machine.ini", CryptoSectionWithout(without)), folder_.Path())) {}

 private:
  TempMachineFolderC folder_;
  ScopedPlatformC scope_;
};
