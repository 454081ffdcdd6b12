// The Negotiate scheme's authoriser.
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/context/HostChannelI.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/ExplicitIdentity.h"
#include "uploader/net/auth/NTLMCredentialC.h"
#include "uploader/net/auth/NtlmChallenge.h"
#include "uploader/net/auth/SspiAuthC.h"

namespace {

// "Negotiate " before the server's token.
constexpr size_t kNegotiatePrefix = 10;

}  // namespace

HTTPKerberosAuthoriserC::HTTPKerberosAuthoriserC(AuthoriserC* basic, std::string defaultDomain)
    : HandshakeAuthoriserC(basic, std::move(defaultDomain), kCredNegotiate, kCredNegotiateToken) {}

HTTPKerberosAuthoriserC::~HTTPKerberosAuthoriserC() = default;

CredentialC* HTTPKerberosAuthoriserC::Start(const AuthScopeC* scope, int32_t* error,
                                            CredentialC* previous) {
  if (previous != nullptr) {
    // The server refused the last attempt: the explicit identity.
    ExplicitIdentityT identity;
    const bool have = AskExplicit(scope, error, &identity);
    delete previous;
    if (!have) {
      // Without one, what was refused is named: the account's ticket, or
      // its NTLM identity where the exchange sent NTLM.
      *error = OwnRefused(*error, ntlmSent_ ? kNetErrNtlmIdentityRefused : kNetErrTicketRefused);
      return nullptr;
    }
    return StartAs(scope, &identity, error);
  }
  CredentialC* answer = StartAs(scope, nullptr, error);
  if (answer != nullptr) return answer;
  // The account has no credentials of its own (an agent running as root
  // has no ticket), or its ticket cannot serve this server (it expired, it
  // is of another realm): the configured identity begins. Without one the
  // account's failure, which names the ticket's fault, stays.
  ExplicitIdentityT identity;
  int32_t reason = 0;
  if (!AskFirst(scope, &reason, &identity)) {
    *error = NothingToOffer(*error, reason);
    return nullptr;
  }
  return StartAs(scope, &identity, error);
}

CredentialC* HTTPKerberosAuthoriserC::StartAs(const AuthScopeC* scope,
                                              const ExplicitIdentityT* identity, int32_t* error) {
  sspi_.reset(SspiAuthC::NewClient());
  ntlmSent_ = false;
  if (identity != nullptr) {
    (void)sspi_->SetIdentity(identity->user.c_str(), identity->domain.c_str(),
                             identity->password.c_str());
  }
  const int32_t status = Acquire();
  if (status < 0) {
    *error = status;
    return nullptr;
  }
  service_.clear();
  if (scope != nullptr && scope->Host()[0] != '\0') service_ = std::string("HTTP/") + scope->Host();
  token_.assign(sspi_->GetMaxTokenSize(), 0);
  return Step(scope, nullptr, 0, error);
}

int32_t HTTPKerberosAuthoriserC::Acquire() {
  HostAccountCallC host;
  return sspi_->AcquireCredentials();
}

CredentialC* HTTPKerberosAuthoriserC::Continue(const AuthScopeC* scope, int32_t* error,
                                               CredentialC* previous) {
  delete previous;
  if (sspi_ == nullptr || scope == nullptr) {
    *error = kNetErrAuthKindNotHandled;
    return nullptr;
  }
  const char* text = scope->Text();
  int length = 0;
  std::unique_ptr<uint8_t[]> challenge(
      Base64Decode(std::strlen(text) > kNegotiatePrefix ? text + kNegotiatePrefix : "", &length));
  if (challenge == nullptr) {
    *error = kSecEInsufficientMemory;
    return nullptr;
  }
  if (CheckNegotiateChallenge(challenge.get(), static_cast<size_t>(length)) !=
      NtlmVerdictE::kWellFormed) {
    // The NTLM package under Negotiate trusts the message's offsets: a
    // hostile one never reaches it, and the exchange ends here.
    sspi_.reset();
    *error = kNetErrMalformedNtlmChallenge;
    return nullptr;
  }
  CredentialC* answer = Step(scope, challenge.get(), static_cast<uint32_t>(length), error);
  if (answer == nullptr && length >= 8 && std::memcmp(challenge.get(), "NTLMSSP", 8) == 0) {
    // A bare NTLM challenge where the package wants the answer to its own
    // framed token: the server left the scheme it offered. The exchange
    // ends here, told as what it is, and is not begun again as if the
    // password had been refused.
    sspi_.reset();
    *error = kNetErrNegotiateBareNtlm;
  }
  return answer;
}

CredentialC* HTTPKerberosAuthoriserC::Step(const AuthScopeC* scope, const uint8_t* input,
                                           uint32_t length, int32_t* error) {
  auto size = static_cast<uint32_t>(token_.size());
  int32_t status = sspi_->InitializeContext(
      input, length, service_.empty() ? nullptr : service_.c_str(), token_.data(), &size);
  *error = status < 0 ? status : 0;
  if (status < 0) return nullptr;
  // The package carries NTLM where the account has no ticket: its messages
  // begin with their signature, inside SPNEGO's framing or bare.
  constexpr std::string_view kNtlmSignature("NTLMSSP\0", 8);
  ntlmSent_ =
      ntlmSent_ ||
      std::string_view(reinterpret_cast<const char*>(token_.data()), size).find(kNtlmSignature) !=
          std::string_view::npos;
  return new NTLMCredentialC(scope, token_.data(), size);
}
