// The Negotiate and NTLM packages of the "secur32.dll" dispatch, over the
// GSSAPI exchanges of GssExchange.h. Client side only: a credential for
// inbound use is not supported.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry/RegNames.h"
#include "os/sspi/SspiIdentity.h"
#include "os/sspi/SspiPackage.h"
#include "os/sspi/gssapi/GssExchange.h"
#include "os/status/StatusCodes.h"

namespace {

// Counts length in UTF-16 units and needs no terminator, so texts that are cut out of a larger
// buffer work. A null text gives an empty string whatever length says.
std::string Narrow(const char16_t* text, uint32_t length) {
  return text != nullptr ? RegUtf8(std::u16string_view(text, length)) : std::string();
}

// The bytes are copied as they are, with no code page conversion; text longer than its first zero
// byte is kept whole because length decides.
std::string Plain(const char* text, uint32_t length) {
  return text != nullptr ? std::string(text, length) : std::string();
}

// The identity of an authData record; false when the record is not one.
bool ReadIdentity(const void* authData, bool wide, GssIdentityT* identity) {
  // The record's type is not known yet: it is read as the extended one first, and only a version
  // and a length that both match settle it. Anything else is read below as the short record, which
  // has neither field.
  const auto* ex = static_cast<const SecWinntAuthIdentityExWT*>(authData);
  if (ex->version == kSecWinntAuthIdentityVersion &&
      ex->length == sizeof(SecWinntAuthIdentityExWT)) {
    // Without the Unicode flag the three pointers lead to byte texts and the lengths count bytes,
    // so they go through Plain instead of Narrow.
    if ((ex->flags & kSecWinntAuthIdentityUnicode) == 0) {
      // The extended record with ANSI texts has the same layout.
      const auto* a = static_cast<const SecWinntAuthIdentityExWT*>(authData);
      identity->user = Plain(reinterpret_cast<const char*>(a->user), a->userLength);
      identity->domain = Plain(reinterpret_cast<const char*>(a->domain), a->domainLength);
      identity->password = Plain(reinterpret_cast<const char*>(a->password), a->passwordLength);
      return true;
    }
    identity->user = Narrow(ex->user, ex->userLength);
    identity->domain = Narrow(ex->domain, ex->domainLength);
    identity->password = Narrow(ex->password, ex->passwordLength);
    return true;
  }
  const auto* w = static_cast<const SecWinntAuthIdentityWT*>(authData);
  // In the short record the flags decide before the caller's wide does: a record flagged Unicode
  // is read as UTF-16 even when it came in through the ANSI call.
  if ((w->flags & kSecWinntAuthIdentityUnicode) != 0) {
    identity->user = Narrow(w->user, w->userLength);
    identity->domain = Narrow(w->domain, w->domainLength);
    identity->password = Narrow(w->password, w->passwordLength);
    return true;
  }
  // A record with neither flag is taken as ANSI only from the ANSI call. With flags 0 and wide
  // false it is read here; with flags 0 and wide true the function returns false, and
  // AcquireCredentials answers kSecEUnsupportedFunction.
  if ((w->flags & kSecWinntAuthIdentityAnsi) != 0 || !wide) {
    const auto* a = static_cast<const SecWinntAuthIdentityAT*>(authData);
    identity->user = Plain(a->user, a->userLength);
    identity->domain = Plain(a->domain, a->domainLength);
    identity->password = Plain(a->password, a->passwordLength);
    return true;
  }
  return false;
}

// Wipes a password copy before its memory goes back.
void Wipe(std::string* text) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again. The loop has to run before clear(), which sets size() to 0.
  volatile char* p = text->data();
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

// Finds the first token buffer of a descriptor; later ones are ignored. Null means no descriptor,
// no buffer array or no token buffer, which Initialize accepts for input but not for output.
SecBufferT* TokenBuffer(SecBufferDescT* desc) {
  if (desc == nullptr || desc->buffers == nullptr) return nullptr;
  for (uint32_t i = 0; i < desc->count; ++i) {
    // The attribute bits share the type field with the buffer kind, so they are masked off first;
    // a token buffer that carries one of them still matches.
    if ((desc->buffers[i].type & ~kSecBufferAttrMask) == kSecBufferToken) return &desc->buffers[i];
  }
  return nullptr;
}

// A package information record with its texts, one malloc block.
template <typename InfoT, typename CharT>
InfoT* NewInfo(const SspiPackageInfoT& info, const std::basic_string<CharT>& name,
               const std::basic_string<CharT>& comment) {
  // Both texts follow the record, each with its terminator. For "NTLM" and "NTLM security package"
  // that is 5 + 22 = 27 characters, so 27 extra bytes in the narrow record and 54 in the wide one.
  size_t size = sizeof(InfoT) + (name.size() + 1 + comment.size() + 1) * sizeof(CharT);
  auto* record = static_cast<InfoT*>(std::calloc(1, size));
  if (record == nullptr) return nullptr;
  // The texts start right behind the record and its name and comment point into the same block, so
  // a single free releases everything and neither text may be freed alone.
  auto* texts = reinterpret_cast<CharT*>(record + 1);
  std::memcpy(texts, name.c_str(), (name.size() + 1) * sizeof(CharT));
  std::memcpy(texts + name.size() + 1, comment.c_str(), (comment.size() + 1) * sizeof(CharT));
  record->capabilities = info.capabilities;
  record->version = info.version;
  record->rpcId = info.rpcId;
  record->maxToken = info.maxToken;
  record->name = texts;
  record->comment = texts + name.size() + 1;
  return record;
}

// Reported by QueryAttributes while a Negotiate exchange has not yet settled on a mechanism,
// besides being the package's own entry.
const SspiPackageInfoT kNegotiateInfo = {"Negotiate",
                                         "Negotiates Kerberos or NTLM",
                                         kSecpkgFlagIntegrity | kSecpkgFlagPrivacy |
                                             kSecpkgFlagConnection | kSecpkgFlagMultiRequired |
                                             kSecpkgFlagExtendedError | kSecpkgFlagImpersonation |
                                             kSecpkgFlagAcceptWin32Name | kSecpkgFlagMutualAuth,
                                         1,
                                         9,
                                         kGssMaxToken};
// No package is registered under this name: WySspiPackage does not know it. The record serves only
// QueryAttributes, to tell that Negotiate settled on Kerberos.
const SspiPackageInfoT kKerberosInfo = {"Kerberos",
                                        "Kerberos security package",
                                        kSecpkgFlagIntegrity | kSecpkgFlagPrivacy |
                                            kSecpkgFlagConnection | kSecpkgFlagExtendedError |
                                            kSecpkgFlagImpersonation | kSecpkgFlagAcceptWin32Name |
                                            kSecpkgFlagNegotiable | kSecpkgFlagMutualAuth,
                                        1,
                                        16,
                                        kGssMaxToken};
const SspiPackageInfoT kNtlmInfo = {"NTLM",
                                    "NTLM security package",
                                    kSecpkgFlagIntegrity | kSecpkgFlagPrivacy |
                                        kSecpkgFlagConnection | kSecpkgFlagMultiRequired |
                                        kSecpkgFlagExtendedError | kSecpkgFlagImpersonation |
                                        kSecpkgFlagAcceptWin32Name | kSecpkgFlagNegotiable,
                                    1,
                                    10,
                                    kGssMaxToken};

// One client context as the dispatch sees it. Each Initialize call is one leg of the exchange: it
// unpacks the SSPI buffers, lets exchange_ take the step and packs the answer. The exchange's
// state lives in exchange_ between calls.
class GssSspiContextC : public SspiContextI {
 public:
  GssSspiContextC(GssMechE mech, std::shared_ptr<GssCredentialT> cred)
      : mech_(mech), exchange_(mech, std::move(cred)) {}

  int32_t Initialize(const char* target, uint32_t request, SecBufferDescT* input,
                     SecBufferDescT* output, uint32_t* attributes, TimeStampT* expiry) override {
    SecBufferT* in = TokenBuffer(input);
    SecBufferT* out = TokenBuffer(output);
    // Checked before Step, so that a call with nowhere to put the token does not move the exchange
    // forward.
    if (out == nullptr) return kSecEInvalidToken;
    std::vector<uint8_t> token;
    // On the first leg there is no input buffer, and Step gets a null pointer with length 0. A
    // null target becomes the empty one, which Step reads as no target.
    int32_t status = exchange_.Step(target != nullptr ? target : "", request,
                                    in != nullptr ? static_cast<const uint8_t*>(in->data) : nullptr,
                                    in != nullptr ? in->size : 0, &token);
    // Errors are negative, while 0 and kSecIContinueNeeded are not; both of those can come with a
    // token for the peer, so both go on to the copying below.
    if (status < 0) return status;
    if ((request & kIscReqAllocateMemory) != 0) {
      // An empty token allocates nothing: data becomes null and size 0. Otherwise the malloc block
      // passes to the caller, who has to release it.
      void* copy = token.empty() ? nullptr : std::malloc(token.size());
      if (!token.empty() && copy == nullptr) return kSecEInsufficientMemory;
      if (copy != nullptr) std::memcpy(copy, token.data(), token.size());
      out->data = copy;
    } else {
      // Here size is the capacity the caller offers: a token of 300 bytes does not fit a buffer of
      // 256. An empty token passes even where data is null.
      if (token.size() > out->size || (out->data == nullptr && !token.empty())) {
        return kSecEBufferTooSmall;
      }
      if (!token.empty()) std::memcpy(out->data, token.data(), token.size());
    }
    // Turns size from the capacity offered into the bytes written; the caller sends exactly that
    // many to the peer.
    out->size = static_cast<uint32_t>(token.size());
    if (attributes != nullptr) {
      *attributes = request & (kIscReqMutualAuth | kIscReqReplayDetect | kIscReqSequenceDetect |
                               kIscReqConfidentiality | kIscReqAllocateMemory | kIscReqConnection |
                               kIscReqIntegrity);
    }
    if (expiry != nullptr) *expiry = TimeStampT{0xFFFFFFFFu, 0x7FFFFFFF};
    return status;
  }

  int32_t QueryAttributes(uint32_t attribute, void* buffer, bool wide) override {
    if (buffer == nullptr) return kSecEInvalidToken;
    // Of the four sizes only the largest token is given, the same limit the package records name;
    // the other three are zero.
    if (attribute == kSecpkgAttrSizes) {
      *static_cast<SecPkgContextSizesT*>(buffer) = SecPkgContextSizesT{kGssMaxToken, 0, 0, 0};
      return 0;
    }
    if (attribute != kSecpkgAttrNegotiationInfo) return kSspiUnsupported;
    // Empty until the mechanism is known. The NTLM package then still reports itself, because
    // mech_ decides, and Negotiate reports its own record.
    std::string used = exchange_.NegotiatedPackage();
    const SspiPackageInfoT& info = used == "Kerberos"                           ? kKerberosInfo
                                   : used == "NTLM" || mech_ == GssMechE::kNtlm ? kNtlmInfo
                                                                                : kNegotiateInfo;
    auto* result = static_cast<SecPkgContextNegotiationInfoT*>(buffer);
    // The two record types differ in the width of their texts, so wide has to be the variant the
    // caller will read the result as.
    if (wide) {
      result->packageInfo =
          NewInfo<SecPkgInfoWT, char16_t>(info, RegUtf16(info.name), RegUtf16(info.comment));
    } else {
      result->packageInfo = NewInfo<SecPkgInfoAT, char>(info, info.name, info.comment);
    }
    // Tested before the state is set, so a failed allocation leaves negotiationState as the caller
    // had it.
    if (result->packageInfo == nullptr) return kSecEInsufficientMemory;
    result->negotiationState =
        exchange_.Complete() ? kSecpkgNegotiationComplete : kSecpkgNegotiationInProgress;
    return 0;
  }

 private:
  GssMechE mech_;
  GssContextC exchange_;
};

// Holds a share of the GSSAPI credential and hands it to each context it makes, so this object may
// be deleted while its contexts still run.
class GssSspiCredentialC : public SspiCredentialI {
 public:
  GssSspiCredentialC(GssMechE mech, std::shared_ptr<GssCredentialT> cred)
      : mech_(mech), cred_(std::move(cred)) {}
  // Returns null when memory runs out instead of throwing across the dispatch interface. The
  // caller owns the new context.
  SspiContextI* NewContext() override { return new (std::nothrow) GssSspiContextC(mech_, cred_); }

 private:
  GssMechE mech_;
  std::shared_ptr<GssCredentialT> cred_;
};

// One package of the dispatch. It keeps no state per caller: AcquireCredentials builds a new
// credential object each time, which then makes the contexts.
class GssSspiPackageC : public SspiPackageI {
 public:
  GssSspiPackageC(GssMechE mech, const SspiPackageInfoT& info) : mech_(mech), info_(info) {}
  const SspiPackageInfoT& Info() const override { return info_; }

  int32_t AcquireCredentials(const char* /*principal*/, uint32_t use, const void* authData,
                             bool wideAuthData, SspiCredentialI** credential,
                             TimeStampT* expiry) override {
    *credential = nullptr;
    // Only the outbound bit is asked for: a request for both directions passes and gets a client
    // credential, one for inbound alone is refused.
    if ((use & kSecpkgCredOutbound) == 0) return kSecEUnsupportedFunction;
    GssIdentityT identity;
    if (authData != nullptr && !ReadIdentity(authData, wideAuthData, &identity)) {
      return kSecEUnsupportedFunction;
    }
    // Only a temporary wrapper: the credential object below takes the shared inner credential,
    // which lives on when this pointer goes out of scope.
    std::unique_ptr<GssCredentialC> cred;
    // Null authData has to reach Acquire as a null identity, since that selects the default
    // credentials; an empty GssIdentityT would be an explicit identity.
    int32_t status =
        GssCredentialC::Acquire(mech_, authData != nullptr ? &identity : nullptr, &cred);
    // Done before the status is looked at, so the password copy is cleared on the failing path as
    // well.
    Wipe(&identity.password);
    if (status != 0) return status;
    *credential = new (std::nothrow) GssSspiCredentialC(mech_, cred->Shared());
    if (*credential == nullptr) return kSecEInsufficientMemory;
    if (expiry != nullptr) *expiry = TimeStampT{0xFFFFFFFFu, 0x7FFFFFFF};
    return 0;
  }

 private:
  GssMechE mech_;
  // A reference, not a copy: the record passed in has to outlive the package, as the constants
  // above do.
  const SspiPackageInfoT& info_;
};

}  // namespace

// The package named name (case ignored), for the dispatch's package table.
extern "C" __attribute__((visibility("default"))) SspiPackageI* WySspiPackage(const char* name) {
  // Both packages are made once, on the first call, and are not deleted, so the pointers handed
  // out stay valid until the process ends. Callers share them and must not delete them.
  static GssSspiPackageC* negotiate = new GssSspiPackageC(GssMechE::kNegotiate, kNegotiateInfo);
  static GssSspiPackageC* ntlm = new GssSspiPackageC(GssMechE::kNtlm, kNtlmInfo);
  // Null, as for an unknown name, tells the dispatch that this library has no such package.
  if (name == nullptr) return nullptr;
  if (strcasecmp(name, "Negotiate") == 0) return negotiate;
  if (strcasecmp(name, "NTLM") == 0) return ntlm;
  return nullptr;
}

// Hands the calling thread's GSSAPI the ticket cache the run judged its
// own (GssUseOwnTicketCache), for GSSAPI calls made without the package's
// credentials (libcurl's Negotiate).
extern "C" __attribute__((visibility("default"))) void WyUseOwnTicketCache() {
  // Works for the calling thread only, so a thread that makes its own GSSAPI calls has to call
  // this itself beforehand.
  GssUseOwnTicketCache();
}
