// RequestOptionsC: the options every request of a transfer session shares
// (user agent, Accept, no-cache, the authorisers, the WebDAV headers of the
// request running now). The session owns it; connections borrow it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uploader/net/auth/AuthoriserC.h"
#include "uploader/net/auth/ProtectionSpacesC.h"

class RequestOptionsC {
 public:
  RequestOptionsC() = default;
  RequestOptionsC(const RequestOptionsC&) = delete;
  RequestOptionsC& operator=(const RequestOptionsC&) = delete;
  ~RequestOptionsC() = default;

  // The product as "name/version" and the comment of the User-Agent
  // header; without a product the request has no User-Agent.
  std::optional<std::string> userAgent;
  std::optional<std::string> platform;
  // The first authoriser of the list that handles kind; null when none.
  AuthoriserC* FindAuthoriser(int32_t kind) const {
    for (AuthoriserC* authoriser : authorisers) {
      if (authoriser != nullptr && authoriser->Handles(kind)) return authoriser;
    }
    return nullptr;
  }

  // Borrowed; the session lists Basic, NTLM, Negotiate.
  std::vector<AuthoriserC*> authorisers;
  // Where the server accepted the Basic credential of a request; the
  // session clears it with its authorisers.
  ProtectionSpacesC spaces;
  bool ascii = false;
  bool noCache = true;
  bool reserved = false;
  const char* accept = "*/*";
  void* resumeProvider = nullptr;
  // Borrowed; set around one WebDAV request.
  const char* depth = nullptr;
  const char* destination = nullptr;
  const char* overwrite = nullptr;
  // Borrowed; set around an upload that must not replace a file of its
  // name ("*": the server refuses the request with 412 when one exists).
  const char* ifNoneMatch = nullptr;
};
