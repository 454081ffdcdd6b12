// RequestOptionsC: the options every request of a transfer session shares
// (user agent, Accept, no-cache, the authorisers, the WebDAV headers of the
// request running now). The session owns it; connections borrow it.
#pragma once

#include <vector>

class AuthoriserC;

class RequestOptionsC {
 public:
  RequestOptionsC() = default;
  RequestOptionsC(const RequestOptionsC&) = delete;
  RequestOptionsC& operator=(const RequestOptionsC&) = delete;
  ~RequestOptionsC() {
    delete[] userAgent;
    delete[] platform;
  }

  // Owned texts (new[]); the product as "name/version" and the comment of
  // the User-Agent header.
  char* userAgent = nullptr;
  char* platform = nullptr;
  // Borrowed, in the order they are asked.
  std::vector<AuthoriserC*> authorisers;
  bool ascii = false;
  bool noCache = true;
  bool reserved = false;
  const char* accept = "*/*";
  void* resumeProvider = nullptr;
  // Borrowed; set around one WebDAV request.
  const char* depth = nullptr;
  const char* destination = nullptr;
  const char* overwrite = nullptr;
};
