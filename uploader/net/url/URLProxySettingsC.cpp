// The proxy settings ("http_proxy", "https_proxy", "no_proxy") with their
// cache.
#include "uploader/net/url/URLProxySettingsC.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "os/net/HostNameAscii.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/url/URLC.h"

namespace {
// A parameter of the registered network interface; null when unset.
const char* ProxyParam(const char* name) {
  NetIfC* netIf = StreamRegistryC::NetIf();
  return netIf != nullptr ? netIf->GetSetting(name) : nullptr;
}

URLProxySettingsC* g_settings = nullptr;

// The key of the cache: scheme ":" host, no port.
std::string CacheKey(const URLC* url) {
  const char* scheme = url->Scheme() != nullptr ? url->Scheme() : "";
  const char* host = url->Host() != nullptr ? url->Host() : "";
  return std::string(scheme) + ":" + host;
}

// An entry naming an international domain, in the ASCII form the URL's
// host has: its leading "*" or "." stays, the name after it is converted.
// An entry without an ASCII form stays as written (and matches no host).
std::string AsciiEntry(const char* entry) {
  const std::string_view text(entry);
  const size_t start = text.find_first_not_of("*.");
  if (start == std::string_view::npos || !HostNameNeedsConversion(text)) return entry;
  std::string ascii;
  if (HostNameToAscii(text.substr(start), &ascii) != 0) return entry;
  return std::string(text.substr(0, start)) + ascii;
}

bool HostMatches(const char* host, const char* pattern) {
  if (*pattern == '*') ++pattern;
  size_t hostLength = strlen(host);
  size_t length = strlen(pattern);
  if (length > hostLength) return false;
  const char* tail = host + hostLength - length;
  if (strcasecmp(tail, pattern) != 0) return false;
  return tail == host || *pattern == '.' || tail[-1] == '.';
}
}  // namespace

int32_t SplitInPlace(int32_t count, char** pieces, const char* separators, char* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  char* start = text;
  char* p = text;
  for (; *p != '\0'; ++p) {
    if (strchr(separators, *p) == nullptr) continue;
    if (pieces != nullptr && n < count) {
      *p = '\0';
      pieces[n] = start;
    }
    ++n;
    start = p + 1;
  }
  bool endsWithSeparator = p > text && start == p;
  if (*start != '\0' || endsWithSeparator) {
    if (pieces != nullptr && n < count) pieces[n] = start;
    ++n;
  }
  if (pieces != nullptr) pieces[n < count ? n : count] = nullptr;
  return n;
}

DomainNeedsProxyHashElementC::DomainNeedsProxyHashElementC(const char* key, const URLC* proxy)
    : StringHashElementC(key), proxy_(proxy != nullptr ? new URLC(*proxy) : nullptr) {}

DomainNeedsProxyHashElementC::~DomainNeedsProxyHashElementC() { delete proxy_; }

bool DomainNeedsProxyHashTableC::KeyEquals(const void* wanted, const void* stored) {
  const auto* a = static_cast<const StringHashElementC*>(wanted);
  const auto* b = static_cast<const StringHashElementC*>(stored);
  return strcasecmp(a->Text(), b->Text()) == 0;
}

URLProxySettingsC* URLProxySettingsC::GetInstance() {
  if (g_settings == nullptr) g_settings = new URLProxySettingsC;
  return g_settings;
}

void URLProxySettingsC::ReleaseInstance() {
  delete g_settings;
  g_settings = nullptr;
}

URLProxySettingsC::~URLProxySettingsC() { FreeParameters(); }

void URLProxySettingsC::FreeParameters() {
  delete httpProxy_;
  delete httpsProxy_;
  httpProxy_ = httpsProxy_ = nullptr;
  entries_.clear();
  exclusions_.clear();
  entryCount_ = 0;
}

void URLProxySettingsC::Reset() {
  cache_.RemoveAll(true);
  loaded_ = false;
}

URLC* URLProxySettingsC::GetProxy(URLC* url) {
  if (!loaded_) {
    FreeParameters();
    loaded_ = true;
    const char* http = ProxyParam("http_proxy");
    const char* https = ProxyParam("https_proxy");
    if (http != nullptr && *http != '\0') httpProxy_ = new URLC(http, nullptr);
    if (https != nullptr && *https != '\0') httpsProxy_ = new URLC(https, nullptr);
    if (httpProxy_ == nullptr && httpsProxy_ == nullptr) return nullptr;
    const char* noProxy = ProxyParam("no_proxy");
    if (noProxy != nullptr) {
      // The entries point into exclusions_, which the split cuts in place.
      exclusions_ = noProxy;
      std::string counting = noProxy;
      const int32_t count = SplitInPlace(0, nullptr, ";, \t", counting.data());
      entries_.assign(static_cast<size_t>(count) + 1, nullptr);
      entryCount_ = SplitInPlace(count, entries_.data(), ";, \t", exclusions_.data());
    }
  }
  if (httpProxy_ == nullptr && httpsProxy_ == nullptr) return nullptr;
  URLC* chosen = nullptr;
  switch (URLC::DefaultPortOf(url->Scheme())) {
    case 80:
      chosen = httpProxy_;
      break;
    case 443:
      chosen = httpsProxy_;
      break;
    default:
      break;
  }
  if (chosen == nullptr || !NeedsProxy(url)) return nullptr;
  return chosen;
}

bool URLProxySettingsC::NeedsProxy(URLC* url) {
  if (entries_.empty() || entryCount_ == 0) return true;
  const char* host = url->Host() != nullptr ? url->Host() : "";
  const char* addressText = nullptr;
  for (int32_t i = 0; i < entryCount_ && entries_[i] != nullptr; ++i) {
    const char* entry = entries_[i];
    char name[256];
    const char* colon = strchr(entry, ':');
    size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - entry) : strlen(entry);
    if (colon != nullptr) {
      unsigned long port = strtoul(colon + 1, nullptr, 0);
      if (port != 0 && port != url->Port()) continue;
    }
    if (nameLength == 0 || nameLength >= sizeof name) continue;
    memcpy(name, entry, nameLength);
    name[nameLength] = '\0';
    if (!isdigit(static_cast<unsigned char>(name[0]))) {
      if (HostMatches(host, AsciiEntry(name).c_str())) return false;
      continue;
    }
    if (addressText == nullptr) {
      InetAddressC* address = url->GetAddress();
      addressText = address != nullptr ? address->GetAddressText() : "unknown";
    }
    char* slash = strchr(name, '/');
    if (slash == nullptr) {
      size_t length = strlen(name);
      if (name[length - 1] == '*') name[--length] = '\0';
      if (strncmp(addressText, name, length) == 0) {
        char next = addressText[length];
        if (next == '\0' || next == '.' || name[length - 1] == '.') return false;
      }
      continue;
    }
    *slash = '\0';
    in_addr network{};
    in_addr mask{};
    in_addr have{};
    if (inet_pton(AF_INET, name, &network) == 1 && inet_pton(AF_INET, slash + 1, &mask) == 1 &&
        inet_pton(AF_INET, addressText, &have) == 1 &&
        (have.s_addr & mask.s_addr) == (network.s_addr & mask.s_addr)) {
      return false;
    }
  }
  return true;
}

URLC* URLProxySettingsC::LookupProxy(URLC* url) {
  const std::string key = CacheKey(url);
  StringHashElementC probe(key.c_str());
  if (HashElementC* found = cache_.Find(&probe)) {
    return static_cast<DomainNeedsProxyHashElementC*>(found)->Proxy();
  }
  URLC* proxy = GetProxy(url);
  auto* element = new DomainNeedsProxyHashElementC(key.c_str(), proxy);
  (void)cache_.Insert(element);
  return proxy;
}
