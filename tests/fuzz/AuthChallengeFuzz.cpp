// A challenge header (WWW-Authenticate, Proxy-Authenticate) as the URL
// methods read it: the scheme it names, its protection scope, and the
// token after the scheme's name decoded as the NTLM and Negotiate steps
// decode it; and the header's value as the libcurl upload path checks it
// before libcurl answers it.
#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/UplCurlChallenge.h"
#include "uploader/net/auth/CredentialC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string text(FuzzBytes(data, size));
  const int32_t kind = CredentialKind(text.c_str());
  (void)CredentialKindName(kind);
  const AuthScopeC scope(text.c_str(), "fuzz.example", 80, AuthScopeC::kServer);
  const AuthScopeC stored("*", "fuzz.example", 80, AuthScopeC::kServer);
  (void)stored.Matches(scope);
  const char* blank = strchr(scope.Text(), ' ');
  int length = 0;
  std::unique_ptr<uint8_t[]> token(Base64Decode(blank != nullptr ? blank + 1 : "", &length));
  if (token != nullptr && length > 0) {
    (void)Base64SecretText(token.get(), static_cast<size_t>(length));
  }
  (void)CheckCurlChallenge(text.c_str(), CurlNtlmTargetInfoRoom("WYDOM\\uploader", "fuzzhost"));
  return 0;
}
