// One client exchange of a security package through the wide table.
#include "uploader/net/auth/SspiAuthC.h"

#include <vector>

#include "os/libraries/Libraries.h"
#include "os/registry/RegNames.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/version/OsVersion.h"

namespace {

using InitSecurityInterfaceWFn = SecurityFunctionTableWT* (*)();

constexpr uint32_t kPlatformNt = 2;

bool IsSet(const SecHandleT& handle) {
  return !(handle.lower == ~uintptr_t{0} && handle.upper == ~uintptr_t{0});
}

void Wipe(std::u16string* text) {
  volatile char16_t* p = text->data();
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

}  // namespace

SspiInterfaceC::SspiInterfaceC() {
  OsVersionInfoT version{};
  version.size = kOsVersionInfoSize;
  if (!GetVersionExA(&version) || version.platformId != kPlatformNt) return;
  nt = true;
  win2000 = version.majorVersion > 4;
  library = OsLoadLibrary(win2000 ? "secur32.dll" : "security.dll");
  if (library == nullptr) return;
  auto init = reinterpret_cast<InitSecurityInterfaceWFn>(
      OsGetProcAddress(library, "InitSecurityInterfaceW"));
  table = init != nullptr ? init() : nullptr;
}

SspiInterfaceC::~SspiInterfaceC() {
  if (table != nullptr) {
    if (IsSet(context))
      IgnoreStatus(table->deleteSecurityContext(&context),
                   "releasing what the security package handed out changes no result");
    if (IsSet(credential))
      IgnoreStatus(table->freeCredentialsHandle(&credential),
                   "releasing what the security package handed out changes no result");
  }
  Wipe(&password);
  Wipe(&user);
  Wipe(&domain);
  if (identity != nullptr) {
    // Both record kinds are plain data.
    ::operator delete(identity);
  }
  if (library != nullptr) OsFreeLibrary(library);
}

SspiAuthC* SspiAuthC::NewClient() {
  OsVersionInfoT version{};
  version.size = kOsVersionInfoSize;
  uint32_t flags = 0;
  if (GetVersionExA(&version) && version.platformId == kPlatformNt) {
    flags = version.majorVersion > 4 ? (kWindowsNt | kNegotiate | kWindows2000) : kWindowsNt;
  }
  return new SspiAuthC(flags | kOutbound);
}

SspiAuthC::SspiAuthC(uint32_t flags) : flags_(flags) {}

SspiAuthC::~SspiAuthC() = default;

const char16_t* SspiAuthC::PackageName() const {
  return (flags_ & kNegotiate) != 0 ? u"Negotiate" : u"NTLM";
}

int32_t SspiAuthC::SetIdentity(const char* user, const char* domain, const char* password) {
  interface_.user = RegUtf16(user != nullptr ? user : "");
  interface_.domain = RegUtf16(domain != nullptr ? domain : "");
  interface_.password = RegUtf16(password != nullptr ? password : "");
  ::operator delete(interface_.identity);
  interface_.identity = nullptr;
  if ((flags_ & kNegotiate) != 0) {
    auto* record =
        static_cast<SecWinntAuthIdentityExWT*>(::operator new(sizeof(SecWinntAuthIdentityExWT)));
    *record = SecWinntAuthIdentityExWT{kSecWinntAuthIdentityVersion,
                                       sizeof(SecWinntAuthIdentityExWT),
                                       interface_.user.c_str(),
                                       static_cast<uint32_t>(interface_.user.size()),
                                       interface_.domain.c_str(),
                                       static_cast<uint32_t>(interface_.domain.size()),
                                       interface_.password.c_str(),
                                       static_cast<uint32_t>(interface_.password.size()),
                                       kSecWinntAuthIdentityUnicode,
                                       nullptr,
                                       0};
    interface_.identity = record;
  } else {
    auto* record =
        static_cast<SecWinntAuthIdentityWT*>(::operator new(sizeof(SecWinntAuthIdentityWT)));
    *record = SecWinntAuthIdentityWT{
        interface_.user.c_str(),     static_cast<uint32_t>(interface_.user.size()),
        interface_.domain.c_str(),   static_cast<uint32_t>(interface_.domain.size()),
        interface_.password.c_str(), static_cast<uint32_t>(interface_.password.size()),
        kSecWinntAuthIdentityUnicode};
    interface_.identity = record;
  }
  return 0;
}

int32_t SspiAuthC::AcquireCredentials() {
  if (interface_.table == nullptr) return kSecESecpkgNotFound;
  uint32_t use = (flags_ & kOutbound) != 0 ? kSecpkgCredOutbound : kSecpkgCredInbound;
  TimeStampT expiry{};
  return interface_.table->acquireCredentialsHandle(nullptr, PackageName(), use, nullptr,
                                                    interface_.identity, nullptr, nullptr,
                                                    &interface_.credential, &expiry);
}

int32_t SspiAuthC::InitializeContext(const uint8_t* input, uint32_t inputLength,
                                     const char* service, uint8_t* output, uint32_t* length) {
  if (interface_.table == nullptr) return kSecESecpkgNotFound;
  uint32_t request = kIscReqConnection | kIscReqSequenceDetect | kIscReqReplayDetect;
  if ((flags_ & kWindows2000) != 0) request |= kIscReqConfidentiality;
  SecBufferT outBuffer{*length, kSecBufferToken, output};
  SecBufferDescT outDesc{kSecBufferVersion, 1, &outBuffer};
  SecBufferT inBuffer{inputLength, kSecBufferToken, const_cast<uint8_t*>(input)};
  SecBufferDescT inDesc{kSecBufferVersion, 1, &inBuffer};
  std::u16string target = RegUtf16(service != nullptr ? service : "");
  bool first = !IsSet(interface_.context);
  uint32_t attributes = 0;
  TimeStampT expiry{};
  int32_t status = interface_.table->initializeSecurityContext(
      &interface_.credential, first ? nullptr : &interface_.context,
      service != nullptr ? target.c_str() : nullptr, request, 0, kSecurityNativeDrep,
      first ? nullptr : &inDesc, 0, &interface_.context, &outDesc, &attributes, &expiry);
  if (status < 0) return status;
  if (status == kSecICompleteNeeded || status == kSecICompleteAndContinue) {
    int32_t completed = interface_.table->completeAuthToken(&interface_.context, &outDesc);
    if (completed < 0) return completed;
  }
  *length = outBuffer.size;
  if (status == kSecIContinueNeeded || status == kSecICompleteAndContinue) return 1;
  return status;
}

uint32_t SspiAuthC::GetMaxTokenSize() {
  if (interface_.table == nullptr) return 0;
  SecPkgInfoWT* info = nullptr;
  if (interface_.table->querySecurityPackageInfo(PackageName(), &info) != 0 || info == nullptr) {
    return 0;
  }
  uint32_t size = info->maxToken;
  IgnoreStatus(interface_.table->freeContextBuffer(info),
               "releasing what the security package handed out changes no result");
  return size;
}
