// Credentials of WMI connections.
#include "platform/wmi/WmiAuthIdentityC.h"

#include <cstring>
#include <new>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"
#include "platform/wmi/WmiText.h"

namespace {

constexpr uint32_t kAuthnWinNt = 10;
constexpr uint32_t kAuthzNone = 0;
constexpr uint32_t kAuthnLevelCall = 3;
constexpr uint32_t kAuthnLevelPacketPrivacy = 6;
constexpr uint32_t kImpersonate = 3;
constexpr uint32_t kIdentityUnicode = 2;

char16_t* Copy(const char16_t* text, uint32_t length) {
  auto* copy = new (std::nothrow) char16_t[length + 1];
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  return copy;
}

char16_t* Copy(const std::u16string& text) {
  return Copy(text.data(), static_cast<uint32_t>(text.size()));
}

void Wipe(char16_t* text, uint32_t length) {
  if (text == nullptr) return;
  volatile char16_t* p = text;
  for (uint32_t i = 0; i < length; ++i) p[i] = 0;
}

}  // namespace

WmiAuthIdentityC::WmiAuthIdentityC(const StringC& user, const StringC& password) : valid_(1) {
  std::u16string account = WmiWideText(user);
  size_t slash = account.find(u'\\');
  if (slash == std::u16string::npos || slash == 0) return;
  std::u16string secret = WmiWideText(password);
  user_ = Copy(account.substr(slash + 1));
  domain_ = Copy(account.substr(0, slash));
  password_ = Copy(secret);
  Wipe(secret.data(), static_cast<uint32_t>(secret.size()));
  userLength_ = static_cast<uint32_t>(account.size() - slash - 1);
  domainLength_ = static_cast<uint32_t>(slash);
  passwordLength_ = static_cast<uint32_t>(secret.size());
  flags_ = kIdentityUnicode;
  credentials_ = 1;
}

WmiAuthIdentityC::WmiAuthIdentityC(const WmiAuthIdentityC& other)
    : valid_(other.valid_), credentials_(other.credentials_), flags_(other.flags_) {
  if (!credentials_) return;
  user_ = Copy(other.user_, other.userLength_);
  domain_ = Copy(other.domain_, other.domainLength_);
  password_ = Copy(other.password_, other.passwordLength_);
  userLength_ = other.userLength_;
  domainLength_ = other.domainLength_;
  passwordLength_ = other.passwordLength_;
}

WmiAuthIdentityC::~WmiAuthIdentityC() { Free(); }

void WmiAuthIdentityC::Free() {
  if (!credentials_) return;
  Wipe(password_, passwordLength_);
  delete[] user_;
  delete[] domain_;
  delete[] password_;
  user_ = domain_ = password_ = nullptr;
  credentials_ = 0;
}

bool WmiAuthIdentityC::SetProxyBlanket(IUnknown* face) const {
  if (!IsValid()) return false;
  int32_t status = WbemSetProxyBlanket(face, kAuthnWinNt, kAuthzNone,
                                       credentials_ ? kAuthnLevelPacketPrivacy : kAuthnLevelCall,
                                       kImpersonate, credentials_ ? &user_ : nullptr);
  if (status == 0) return true;
  PostError(kErrWmiProxyBlanket, StatusDefaultText(kErrWmiProxyBlanket),
            Args(WmiErrorText(status)).Add(static_cast<unsigned int>(status)));
  return false;
}
