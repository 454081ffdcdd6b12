// Web proxy selection. The parameters "http_proxy", "https_proxy" and
// "no_proxy" of the registered network interface are read on first use
// (and again after Reset); the answer for a destination (scheme and host,
// not the port) is cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uploader/net/url/StringHashTblC.h"

class URLC;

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
  // Deletes the process-wide settings and cache (the library unloads); the
  // next GetInstance makes them anew.
  static void ReleaseInstance();
  virtual ~URLProxySettingsC();
  // Empties the cache; the next lookup reads the parameters again.
  virtual void Reset();

  // The proxy for url (owned by the cache), or null for direct.
  URLC* LookupProxy(URLC* url);
  URLC* GetProxy(URLC* url);
  // False when an entry of "no_proxy" excludes url's host (by name, by
  // address or network, optionally only on one port). Names compare in
  // their ASCII form: an entry naming an international domain matches the
  // host whichever form either was written in.
  bool NeedsProxy(URLC* url);

 private:
  URLProxySettingsC() = default;
  void FreeParameters();

  URLC* httpProxy_ = nullptr;
  URLC* httpsProxy_ = nullptr;
  std::vector<char*> entries_;  // into exclusions_, null-ended
  std::string exclusions_;
  int32_t entryCount_ = 0;
  bool loaded_ = false;
  DomainNeedsProxyHashTableC cache_;
};
