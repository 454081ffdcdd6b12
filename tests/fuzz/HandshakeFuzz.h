// The NTLM and Negotiate targets: an exchange begun as the client begins
// it, with a user of its own (an NTLM user file in the process's folder),
// then the fuzzer's bytes as the server's token in its challenge.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Base64.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/auth/AuthoriserC.h"
#include "uploader/net/auth/CredentialC.h"

inline void UseFuzzNtlmUser() {
  static const bool done = [] {
    const std::string file = FuzzWriteFile("ntlm_users", "FUZZ:fuzzer:fuzz-password\n");
    setenv("NTLM_USER_FILE", file.c_str(), 1);
    return true;
  }();
  (void)done;
}

// scheme: "NTLM" or "Negotiate"; first and next: the kinds of the first
// message and of a continuation.
inline void RunHandshake(AuthoriserC* authoriser, const char* scheme, int32_t first, int32_t next,
                         const uint8_t* data, size_t size) {
  const AuthScopeC opening(scheme, "localhost", 80, AuthScopeC::kServer);
  int32_t error = 0;
  CredentialC* start = authoriser->CreateCredential(first, &opening, &error, nullptr);
  if (start == nullptr) return;
  std::unique_ptr<char[]> encoded(Base64Encode(data, static_cast<uint32_t>(size)));
  const std::string challenge = std::string(scheme) + " " + (encoded ? encoded.get() : "");
  const AuthScopeC answer(challenge.c_str(), "localhost", 80, AuthScopeC::kServer);
  std::unique_ptr<CredentialC> reply(authoriser->CreateCredential(next, &answer, &error, start));
  if (reply != nullptr) (void)reply->GetHeaderValue();
}
