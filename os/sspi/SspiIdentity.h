// The identity records the authentication packages (Negotiate, NTLM) take
// as the authData of AcquireCredentialsHandle: a user, a domain and a
// password, with lengths in characters (without terminator), in the
// system code page (flags kSecWinntAuthIdentityAnsi) or UTF-16
// (kSecWinntAuthIdentityUnicode). The extended record starts with its
// version and its own size, which tells it from the plain one.
#pragma once

#include <cstdint>

#include "os/sspi/Sspi.h"

constexpr uint32_t kSecWinntAuthIdentityAnsi = 0x1;
constexpr uint32_t kSecWinntAuthIdentityUnicode = 0x2;
constexpr uint32_t kSecWinntAuthIdentityVersion = 0x200;

struct SecWinntAuthIdentityAT {
  const char* user;
  uint32_t userLength;
  const char* domain;
  uint32_t domainLength;
  const char* password;
  uint32_t passwordLength;
  uint32_t flags;
};

struct SecWinntAuthIdentityWT {
  const char16_t* user;
  uint32_t userLength;
  const char16_t* domain;
  uint32_t domainLength;
  const char16_t* password;
  uint32_t passwordLength;
  uint32_t flags;
};

struct SecWinntAuthIdentityExWT {
  uint32_t version;  // kSecWinntAuthIdentityVersion
  uint32_t length;   // sizeof(SecWinntAuthIdentityExWT)
  const char16_t* user;
  uint32_t userLength;
  const char16_t* domain;
  uint32_t domainLength;
  const char16_t* password;
  uint32_t passwordLength;
  uint32_t flags;
  const char16_t* packageList;
  uint32_t packageListLength;
};

// QueryContextAttributes: the package a Negotiate context settled on.
constexpr uint32_t kSecpkgAttrNegotiationInfo = 12;
constexpr uint32_t kSecpkgNegotiationComplete = 0;
constexpr uint32_t kSecpkgNegotiationInProgress = 2;

// packageInfo: SecPkgInfoAT* or SecPkgInfoWT* as the table asked, one
// block freed with FreeContextBuffer.
struct SecPkgContextNegotiationInfoT {
  void* packageInfo;
  uint32_t negotiationState;
};
