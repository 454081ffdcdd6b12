// The NTLM scheme's authoriser.
#include "uploader/net/auth/NTLMAuthoriserC.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/context/HostChannelI.h"
#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/sspi/SspiIdentity.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/ExplicitIdentity.h"
#include "uploader/net/auth/NTLMCredentialC.h"
#include "uploader/net/auth/NtlmChallenge.h"

namespace {

using InitSecurityInterfaceAFn = SecurityFunctionTableAT* (*)();

// "NTLM " before the server's challenge.
constexpr size_t kNtlmPrefix = 5;

// The ANSI table and the package's largest token, found once per process
// (a failed look-up is tried again on the next exchange). Plain values
// only: nothing to destroy when the library unloads.
struct InterfaceT {
  OsLibraryT* library = nullptr;  // kept: the table points into it
  // Null until a look-up succeeds, which makes CheckInterface try again.
  SecurityFunctionTableAT* table = nullptr;
  // 0 means the package has not been found yet.
  uint32_t maxToken = 0;
};

// One record shared by every authoriser in the process; a table found by one exchange serves the
// later ones.
InterfaceT& Interface() {
  static InterfaceT found;
  return found;
}

// A positive status is taken as a Win32 error, so 5 becomes 0x80070005; a negative one is a
// failure code already and stays.
int32_t FromSspi(int32_t status) { return HresultFromWin32(static_cast<uint32_t>(status)); }

// The ANSI identity record over identity's texts.
SecWinntAuthIdentityAT IdentityRecord(const ExplicitIdentityT& identity) {
  // The record only points into identity's strings, so identity must outlive it and stay unchanged
  // while it is in use.
  return SecWinntAuthIdentityAT{
      identity.user.c_str(),     static_cast<uint32_t>(identity.user.size()),
      identity.domain.c_str(),   static_cast<uint32_t>(identity.domain.size()),
      identity.password.c_str(), static_cast<uint32_t>(identity.password.size()),
      kSecWinntAuthIdentityAnsi};
}

}  // namespace

NTLMAuthoriserC::NTLMAuthoriserC(AuthoriserC* basic, std::string defaultDomain)
    : HandshakeAuthoriserC(basic, std::move(defaultDomain), kCredNTLM, kCredNTLMToken) {}

NTLMAuthoriserC::~NTLMAuthoriserC() { Discard(); }

// Ends the exchange in progress. The context goes before the credential it was built from, and
// both pointers end null, so a repeated call does nothing.
void NTLMAuthoriserC::Discard() {
  SecurityFunctionTableAT* table = Interface().table;
  if (table != nullptr && context_ != nullptr)
    IgnoreStatus(table->deleteSecurityContext(context_.get()),
                 "releasing what the security package handed out changes no result");
  if (table != nullptr && credential_ != nullptr)
    IgnoreStatus(table->freeCredentialsHandle(credential_.get()),
                 "releasing what the security package handed out changes no result");
  context_.reset();
  credential_.reset();
}

int32_t NTLMAuthoriserC::CheckInterface() {
  InterfaceT& found = Interface();
  if (found.table == nullptr) {
    // The library is kept even when the entry point is not found, so a retry does not load it
    // again.
    if (found.library == nullptr) found.library = OsLoadLibrary("Secur32.dll", kOsLoadKeepLoaded);
    auto init = found.library != nullptr
                    ? reinterpret_cast<InitSecurityInterfaceAFn>(
                          OsGetProcAddress(found.library, "InitSecurityInterfaceA"))
                    : nullptr;
    found.table = init != nullptr ? init() : nullptr;
    if (found.table == nullptr) return kNetErrSspiTableMissing;
  }
  if (found.maxToken == 0) {
    uint32_t count = 0;
    SecPkgInfoAT* packages = nullptr;
    if (found.table->enumerateSecurityPackages == nullptr ||
        found.table->enumerateSecurityPackages(&count, &packages) != 0) {
      return kNetErrSspiPackagesFailed;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (packages[i].name != nullptr && std::strcmp(packages[i].name, "NTLM") == 0) {
        found.maxToken = packages[i].maxToken;
      }
    }
    // The list belongs to the package and is returned through its own table; the size wanted was
    // copied out before.
    if (packages != nullptr)
      IgnoreStatus(found.table->freeContextBuffer(packages),
                   "releasing what the security package handed out changes no result");
    // A list that was read but has no NTLM entry ends with the same code as a list that could not
    // be read.
    if (found.maxToken == 0) return kNetErrSspiPackagesFailed;
  }
  return 0;
}

CredentialC* NTLMAuthoriserC::Start(const AuthScopeC* scope, int32_t* error,
                                    CredentialC* previous) {
  // A new exchange replaces an unfinished one, whose handles would otherwise be lost when the
  // members are overwritten.
  Discard();
  int32_t status = CheckInterface();
  if (status != 0) {
    delete previous;
    *error = status;
    return nullptr;
  }
  SecurityFunctionTableAT* table = Interface().table;
  // Declared at this level because record points into it for both acquire calls; its destructor
  // wipes the password on every return.
  ExplicitIdentityT identity;
  SecWinntAuthIdentityAT record{};
  bool explicitIdentity = false;
  if (previous != nullptr) {
    // A previous credential only signals that the server refused the last attempt; its content is
    // not read here.
    explicitIdentity = AskExplicit(scope, error, &identity);
    delete previous;
    if (!explicitIdentity) {
      *error = OwnRefused(*error, kNetErrNtlmIdentityRefused);
      return nullptr;
    }
    record = IdentityRecord(identity);
  }
  // Held locally until acquired, so Discard never frees a credential handle the package did not
  // fill.
  auto credential = std::make_unique<CredHandleT>(CredHandleT{~uintptr_t{0}, ~uintptr_t{0}});
  TimeStampT expiry{};
  // Captures by reference, so the second call picks up the identity and record set after the first
  // one failed.
  auto acquire = [&]() {
    HostAccountCallC host;
    return table->acquireCredentialsHandle(nullptr, "NTLM", kSecpkgCredOutbound, nullptr,
                                           explicitIdentity ? &record : nullptr, nullptr, nullptr,
                                           credential.get(), &expiry);
  };
  status = acquire();
  int32_t reason = 0;  // why the Basic authoriser gave no identity
  // The Basic authoriser is asked only when the account's own attempt failed. Its reason goes to a
  // local variable, so that NothingToOffer can weigh it against the package's status.
  if (status != 0 && !explicitIdentity && AskFirst(scope, &reason, &identity)) {
    // The account has no credentials of its own (an agent running as root
    // has neither user file nor ticket): the configured identity begins.
    explicitIdentity = true;
    record = IdentityRecord(identity);
    status = acquire();
  }
  if (status != 0) {
    *error = NothingToOffer(FromSspi(status), reason);
    return nullptr;
  }
  credential_ = std::move(credential);
  std::vector<uint8_t> token(Interface().maxToken);
  // The size is the buffer's capacity going in and the token's length coming out, which is why
  // out.size and not token.size() is sent.
  SecBufferT out{static_cast<uint32_t>(token.size()), kSecBufferToken, token.data()};
  SecBufferDescT outDesc{kSecBufferVersion, 1, &out};
  context_ = std::make_unique<CtxtHandleT>(CtxtHandleT{~uintptr_t{0}, ~uintptr_t{0}});
  uint32_t attributes = 0;
  status = table->initializeSecurityContext(credential_.get(), nullptr, nullptr,
                                            kIscReqReplayDetect, 0, kSecurityNativeDrep, nullptr, 0,
                                            context_.get(), &outDesc, &attributes, &expiry);
  // The first message must leave the exchange waiting for the server's challenge, so even a status
  // of 0 counts as a failure here.
  if (status != kSecIContinueNeeded) {
    Discard();
    *error = kNetErrNtlmStepFailed;
    return nullptr;
  }
  return new NTLMCredentialC(scope, token.data(), out.size);
}

CredentialC* NTLMAuthoriserC::Continue(const AuthScopeC* scope, int32_t* error,
                                       CredentialC* previous) {
  // The state needed lives in context_ and credential_ from Start, so previous is merely released.
  int32_t status = CheckInterface();
  delete previous;
  if (status != 0) {
    *error = status;
    return nullptr;
  }
  // Reached without handles when no Start succeeded or when an earlier Continue has already used
  // them up.
  if (context_ == nullptr || credential_ == nullptr || scope == nullptr) {
    *error = kNetErrNtlmStepFailed;
    return nullptr;
  }
  SecurityFunctionTableAT* table = Interface().table;
  const char* text = scope->Text();
  // A text of five characters or fewer, such as a bare "NTLM", has no token and is read as empty.
  const char* encoded = std::strlen(text) > kNtlmPrefix ? text + kNtlmPrefix : "";
  if (!IsBase64Token(encoded)) {
    Discard();
    *error = kNetErrNtlmStepFailed;
    return nullptr;
  }
  int length = 0;
  std::unique_ptr<uint8_t[]> challenge(Base64Decode(encoded, &length));
  // A null result skips the check and becomes the out-of-memory status below.
  if (challenge != nullptr && CheckNtlmChallenge(challenge.get(), static_cast<size_t>(length)) !=
                                  NtlmVerdictE::kWellFormed) {
    // The package trusts the message's offsets: a hostile one never
    // reaches it.
    Discard();
    *error = kNetErrMalformedNtlmChallenge;
    return nullptr;
  }
  std::vector<uint8_t> token(Interface().maxToken);
  SecBufferT in{static_cast<uint32_t>(length), kSecBufferToken, challenge.get()};
  SecBufferDescT inDesc{kSecBufferVersion, 1, &in};
  SecBufferT out{static_cast<uint32_t>(token.size()), kSecBufferToken, token.data()};
  SecBufferDescT outDesc{kSecBufferVersion, 1, &out};
  uint32_t attributes = 0;
  TimeStampT expiry{};
  status = challenge == nullptr
               ? kSecEInsufficientMemory
               : table->initializeSecurityContext(credential_.get(), context_.get(), nullptr, 0, 0,
                                                  kSecurityNativeDrep, &inDesc, 0, context_.get(),
                                                  &outDesc, &attributes, &expiry);
  // This is the last message of the exchange, so the handles go whatever the status; the token
  // lies in our own buffer and survives them.
  Discard();
  // Only 0 is success: a package asking for yet another round, or a failed decode, is told as a
  // failed step.
  if (status != 0) {
    *error = kNetErrNtlmStepFailed;
    return nullptr;
  }
  return new NTLMCredentialC(scope, token.data(), out.size);
}
