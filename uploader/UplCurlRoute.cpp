#include "uploader/UplCurlRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/url/URLC.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether address (family's bytes) lies in the network written as entry
// ("address" or "address/bits").
bool AddressMatches(int family, const uint8_t* address, const std::string& entry) {
  const size_t slash = entry.find('/');
  uint8_t network[16] = {};
  if (inet_pton(family, entry.substr(0, slash).c_str(), network) != 1) return false;
  const int size = family == AF_INET6 ? 16 : 4;
  int bits = size * 8;
  if (slash != std::string::npos) {
    char* end = nullptr;
    const long given = strtol(entry.c_str() + slash + 1, &end, 10);
    if (end == entry.c_str() + slash + 1 || *end != '\0' || given < 0 || given > bits) {
      return false;
    }
    bits = static_cast<int>(given);
  }
  for (int i = 0; i < size && bits > 0; ++i, bits -= 8) {
    const auto mask = static_cast<uint8_t>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
    if ((address[i] & mask) != (network[i] & mask)) return false;
  }
  return true;
}

// The host and port a proxy's URL names, and whether libcurl hands the
// server's name to it (an HTTP proxy, SOCKS 4a or 5 with names) or dials
// the server's address through it (SOCKS 4 and 5).
struct ProxyT {
  std::string host;
  int port = 1080;
  bool dialsAddress = false;
};

ProxyT ParseProxy(const std::string& text) {
  ProxyT proxy;
  std::string scheme = "http";
  std::string rest = text;
  if (const size_t at = text.find("://"); at != std::string::npos) {
    scheme = Lower(text.substr(0, at));
    rest = text.substr(at + 3);
  }
  proxy.dialsAddress = scheme == "socks4" || scheme == "socks5";
  if (scheme == "https") proxy.port = 443;
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    authority = authority.substr(at + 1);
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    proxy.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && authority.compare(close + 1, 1, ":") == 0) {
      port = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    proxy.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) proxy.port = atoi(port.c_str());
  return proxy;
}

// "host:port" as a failure names a server ("[address]:port" for IPv6).
std::string ServerText(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

// Looks host up (within the network time-out) and adds its answer for
// port to the route, or tells why there is none.
void Answer(const std::string& host, int port, CurlRouteT* route) {
  if (host.empty() || host.find(':') != std::string::npos) return;  // none, or an IPv6 literal
  auto* address = new InetAddressC(host.c_str(), true);
  const int32_t count = address->AddressCount();
  std::string list;
  for (int32_t i = 0; i < count; ++i) {
    sockaddr_storage socket{};
    socklen_t length = 0;
    if (!address->GetSocketAddressAt(i, static_cast<uint16_t>(port), &socket, &length)) continue;
    char text[INET6_ADDRSTRLEN] = "";
    if (socket.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&socket)->sin6_addr, text,
                sizeof text);
      list += (list.empty() ? "[" : ",[") + std::string(text) + "]";
    } else {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&socket)->sin_addr, text,
                sizeof text);
      list += (list.empty() ? "" : ",") + std::string(text);
    }
  }
  if (list.empty()) {
    const int32_t error = address->GetError();
    route->failure = UplAnsi(
        LookupFailureText(ServerText(host, port), error != 0 ? error : kNetErrAddressUnresolved));
  } else {
    const std::string tail = ":" + std::to_string(port) + ":" + list;
    route->answers.push_back(host + tail);
    // libcurl may look a name up with or without its final dot.
    if (host.size() > 1 && host.back() == '.') {
      route->answers.push_back(host.substr(0, host.size() - 1) + tail);
    }
  }
  address->Destroy();
}

}  // namespace

bool CurlNoProxyMatches(const std::string& list, const std::string& host) {
  size_t first = list.find_first_not_of(" \t");
  size_t last = list.find_last_not_of(" \t");
  if (first != std::string::npos && list.substr(first, last - first + 1) == "*") return true;
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  uint8_t address[16] = {};
  int family = 0;
  if (inet_pton(AF_INET, name.c_str(), address) == 1) {
    family = AF_INET;
  } else if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
    family = AF_INET6;
  } else if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  name = Lower(name);
  for (size_t at = 0; at < list.size();) {
    while (at < list.size() && (IsBlank(list[at]) || list[at] == ',')) ++at;
    size_t end = at;
    while (end < list.size() && !IsBlank(list[end]) && list[end] != ',') ++end;
    std::string entry = list.substr(at, end - at);
    at = end;
    if (entry.empty()) continue;
    if (family != 0) {
      if (AddressMatches(family, address, entry)) return true;
      continue;
    }
    if (entry.back() == '.') entry.pop_back();
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    entry = Lower(entry);
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() &&
        name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string CurlEnvironmentProxy(const std::string& scheme, const std::string& host) {
  const char* noProxy = getenv("no_proxy");
  if (noProxy == nullptr) noProxy = getenv("NO_PROXY");
  if (noProxy != nullptr && CurlNoProxyMatches(noProxy, host)) return "";
  const std::string own = Lower(scheme) + "_proxy";
  std::vector<std::string> names = {own};
  // HTTP_PROXY is not read: a web server's program may find a client's
  // "Proxy:" header there.
  if (own != "http_proxy") {
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    names.push_back(upper);
  }
  names.emplace_back("all_proxy");
  names.emplace_back("ALL_PROXY");
  for (const std::string& name : names) {
    if (const char* value = getenv(name.c_str()); value != nullptr) return value;
  }
  return "";
}

CurlRouteT CurlRouteTo(const std::string& scheme, const std::string& host, int port) {
  CurlRouteT route;
  // A proxy's international name goes to libcurl in its ASCII form (one
  // without it stays, for the look-up below to refuse by its name).
  (void)UrlWithAsciiHost(CurlEnvironmentProxy(scheme, host), &route.proxy);
  if (route.proxy.empty()) {
    Answer(host, port, &route);
    return route;
  }
  const ProxyT proxy = ParseProxy(route.proxy);
  Answer(proxy.host, proxy.port, &route);
  if (route.failure.empty() && proxy.dialsAddress) Answer(host, port, &route);
  return route;
}
