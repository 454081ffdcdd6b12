// The credentials a WMI connection hands to the proxy security of its
// interfaces: the account as user and domain and its password, as owned
// UTF-16 copies laid out as the system's authentication-identity record.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class IUnknown;

class WmiAuthIdentityC {
 public:
  // "DOMAIN\user" (a "\" after the first character) gives credentials;
  // any other user (also an empty one) gives none: the process's own
  // identity is used.
  WmiAuthIdentityC(const StringC& user, const StringC& password);
  WmiAuthIdentityC(const WmiAuthIdentityC& other);
  WmiAuthIdentityC& operator=(const WmiAuthIdentityC&) = delete;
  // Wipes the password copy.
  ~WmiAuthIdentityC();

  bool IsValid() const { return valid_ != 0; }
  bool HasCredentials() const { return credentials_ != 0; }
  const char16_t* User() const { return user_; }
  const char16_t* Domain() const { return domain_; }

  // Sets the proxy security of an interface: packet privacy with the
  // credentials, call level without. False, with 0xE1730006 posted, when
  // that fails; false for an invalid identity.
  bool SetProxyBlanket(IUnknown* face) const;

 private:
  void Free();

  uint8_t valid_ = 0;
  uint8_t credentials_ = 0;
  // The system's authentication-identity record.
  char16_t* user_ = nullptr;
  uint32_t userLength_ = 0;
  char16_t* domain_ = nullptr;
  uint32_t domainLength_ = 0;
  char16_t* password_ = nullptr;
  uint32_t passwordLength_ = 0;
  uint32_t flags_ = 0;
};
