// Web proxy selection. The parameters "http_proxy", "https_proxy" and
// "no_proxy" of the registered network interface are read on first use
// (and again after Reset); the answer for a destination (scheme and host,
// not the port) is cached. URLProxyC::GetConnection turns the answer into
// a request target and a pooled connection.
#pragma once

#include <cstdint>

#include "uploader/StringHashTblC.h"

class URLC;
class PersistC;
class RequestOptionsC;
class CredentialC;

// Cuts text at every character of separators: count of pieces; with
// pieces, the separators become NUL, pieces[i] point into text and a null
// entry follows the last. Adjacent separators give empty pieces.
int32_t SplitInPlace(int32_t count, char** pieces, const char* separators, char* text);

class DomainNeedsProxyHashElementC : public StringHashElementC {
 public:
  // proxy: copied; null for direct.
  DomainNeedsProxyHashElementC(const char* key, const URLC* proxy);
  ~DomainNeedsProxyHashElementC() override;
  URLC* Proxy() const { return proxy_; }

 private:
  URLC* proxy_;
};

// The cache: keys "scheme:host" compared ignoring case.
class DomainNeedsProxyHashTableC : public StringHashTblC {
 public:
  bool KeyEquals(const void* wanted, const void* stored) override;
};

class URLProxySettingsC {
 public:
  static URLProxySettingsC* GetInstance();
  virtual ~URLProxySettingsC();
  // Empties the cache; the next lookup reads the parameters again.
  virtual void Reset();

  // The proxy for url (owned by the cache), or null for direct.
  URLC* LookupProxy(URLC* url);
  URLC* GetProxy(URLC* url);
  // False when an entry of "no_proxy" excludes url's host (by name, by
  // address or network, optionally only on one port).
  bool NeedsProxy(URLC* url);

 private:
  URLProxySettingsC() = default;
  void FreeParameters();

  URLC* httpProxy_ = nullptr;
  URLC* httpsProxy_ = nullptr;
  char** entries_ = nullptr;
  char* exclusions_ = nullptr;
  int32_t entryCount_ = 0;
  bool loaded_ = false;
  DomainNeedsProxyHashTableC cache_;
};

class URLProxyC {
 public:
  // A pooled connection for url, through the proxy its destination needs.
  // *target receives the request target (new[]): the URL without user and
  // password when a plain HTTP request goes to a proxy, else its path.
  static PersistC* GetConnection(char** target, URLC* url, const char* referer,
                                 RequestOptionsC* options, const CredentialC* serverCredential,
                                 const CredentialC* proxyCredential, int32_t* error);
};
