#include "uploader/UplCurlRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/url/URLC.h"

namespace {

// What libcurl says of the variable it takes a proxy from, as its verbose
// text has it: "Uses proxy env variable <name> == '<value>'".
constexpr const char kProxyVariableText[] = "Uses proxy env variable ";

int CollectText(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_TEXT) static_cast<std::vector<std::string>*>(user)->emplace_back(data, size);
  return 0;
}

// Ends the transfer where libcurl would start a lookup.
int RefuseLookup(void* /*resolver*/, void* /*reserved*/, void* /*user*/) { return 1; }

size_t DiscardBody(char* /*data*/, size_t size, size_t count, void* /*user*/) {
  return size * count;
}

// The host (without an IPv6 literal's brackets), port and scheme of url as
// libcurl's own URL parser reads it (an IPv4 address normalised, a missing
// scheme guessed, an international name in the ASCII form libcurl looks
// up); false when it cannot. The port is the scheme's own where url names
// none, or -1 with noDefault.
bool ParseWithCurl(const std::string& url, bool noDefault, std::string* host, int* port,
                   std::string* scheme) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  char* text = nullptr;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &text, CURLU_PUNYCODE) == CURLUE_OK &&
            text != nullptr;
  if (ok) {
    *host = text;
    if (host->size() > 2 && host->front() == '[') {
      // libcurl dials a literal's address: its name has no zone.
      *host = host->substr(1, host->find_first_of("]%") - 1);
    }
  }
  curl_free(text);
  text = nullptr;
  if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text != nullptr) {
    *scheme = text;
  }
  curl_free(text);
  text = nullptr;
  *port = -1;
  if (ok &&
      curl_url_get(parsed, CURLUPART_PORT, &text, noDefault ? 0 : CURLU_DEFAULT_PORT) ==
          CURLUE_OK &&
      text != nullptr) {
    *port = atoi(text);
  }
  curl_free(text);
  curl_url_cleanup(parsed);
  return ok;
}

// The failure of a proxy of the environment that cannot be used as it is
// named, told naming the proxy (libcurl would blame the server).
std::string ProxyFailure(const std::string& proxy) {
  return "The proxy " + UplAddressForLog(proxy) +
         " that the environment names cannot be used: its URL or its host name is not valid";
}

// Adds host:port (the proxy's with proxy) to the way's names, or counts it
// among its IPv6 literals.
void AddName(const std::string& host, int port, CurlWayT* way, bool proxy = false) {
  if (host.empty()) return;
  if (host.find(':') != std::string::npos) {
    ++way->literals;
  } else {
    way->names.push_back({host, port, proxy});
  }
}

// "host:port" as a failure names a server.
std::string ServerText(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

// The address text of a socket address, IPv6 in brackets as CURLOPT_RESOLVE
// writes it.
std::string ResolveText(const sockaddr_storage& socket) {
  char text[INET6_ADDRSTRLEN] = "";
  if (socket.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&socket)->sin6_addr, text,
              sizeof text);
    return "[" + std::string(text) + "]";
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&socket)->sin_addr, text, sizeof text);
  return text;
}

// Whether two socket addresses name one address and port.
bool SameAddress(const sockaddr* a, const sockaddr_storage& b) {
  if (a->sa_family != b.ss_family) return false;
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
    return x->sin6_port == y->sin6_port &&
           memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  const auto* x = reinterpret_cast<const sockaddr_in*>(a);
  const auto* y = reinterpret_cast<const sockaddr_in*>(&b);
  return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
}

}  // namespace

std::string CurlProxyTold(const std::string& line) {
  if (line.rfind(kProxyVariableText, 0) != 0) return "";
  constexpr size_t kStart = sizeof kProxyVariableText - 1;
  const size_t equals = line.find(" == '", kStart);
  const size_t end = line.rfind('\'');
  if (equals == std::string::npos || end == std::string::npos || end < equals + 5) return "";
  if (strcasecmp(line.substr(kStart, equals - kStart).c_str(), "no_proxy") == 0) return "";
  return line.substr(equals + 5, end - equals - 5);
}

CurlWayT CurlWayThrough(const std::string& proxy, const std::string& url) {
  CurlWayT way;
  way.proxy = proxy;
  std::string host;
  std::string scheme;
  int port = -1;
  const bool parsed = ParseWithCurl(url, false, &host, &port, &scheme);
  if (proxy.empty()) {
    if (parsed) AddName(host, port, &way);
    return way;
  }
  std::string proxyHost;
  std::string proxyScheme = "http";
  int proxyPort = -1;
  if (!ParseWithCurl(proxy, true, &proxyHost, &proxyPort, &proxyScheme)) {
    // libcurl would fail on it, and tell it as the server's failure.
    way.proxyFailure = ProxyFailure(proxy);
    return way;
  }
  // A proxy's port is 1080 unless it names one (443 for an HTTPS proxy).
  if (proxyPort < 0) proxyPort = strcasecmp(proxyScheme.c_str(), "https") == 0 ? 443 : 1080;
  AddName(proxyHost, proxyPort, &way, true);
  // Through SOCKS 4 and 5 (not 4a and 5h) libcurl looks the server's name
  // up itself and hands the proxy its address.
  if (parsed && (strcasecmp(proxyScheme.c_str(), "socks4") == 0 ||
                 strcasecmp(proxyScheme.c_str(), "socks5") == 0 ||
                 strcasecmp(proxyScheme.c_str(), "socks") == 0)) {
    AddName(host, port, &way);
  }
  return way;
}

CurlWayT CurlWayTo(const std::string& url) {
  // libcurl is asked: a transfer of url that ends where libcurl would
  // start its first lookup (the proxy's when it takes one), before any
  // connection; libcurl's text names the variable it took a proxy from.
  CURLcode result = CURLE_FAILED_INIT;
  std::vector<std::string> told;
  if (CURL* asked = curl_easy_init(); asked != nullptr) {
    curl_easy_setopt(asked, CURLOPT_URL, url.c_str());
    curl_easy_setopt(asked, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(asked, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(asked, CURLOPT_WRITEFUNCTION, &DiscardBody);
    curl_easy_setopt(asked, CURLOPT_RESOLVER_START_FUNCTION, &RefuseLookup);
    curl_easy_setopt(asked, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(asked, CURLOPT_DEBUGFUNCTION, &CollectText);
    curl_easy_setopt(asked, CURLOPT_DEBUGDATA, &told);
    result = curl_easy_perform(asked);
    curl_easy_cleanup(asked);
  }
  std::string proxy;
  // A proxy named by an international name ends the transfer before its
  // lookup in a locale that is not UTF-8: libcurl cannot convert it there.
  if (result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_URL_MALFORMAT) {
    for (const std::string& line : told) {
      if (std::string named = CurlProxyTold(line); !named.empty()) proxy = named;
    }
  }
  std::string ascii;
  const uint32_t invalid = proxy.empty() ? 0 : UrlWithAsciiHost(proxy, &ascii);
  const bool converted = !proxy.empty() && invalid == 0 && ascii != proxy;
  CurlWayT way = CurlWayThrough(converted ? ascii : proxy, url);
  way.proxyConverted = converted;
  if (invalid != 0) way.proxyFailure = ProxyFailure(proxy);
  return way;
}

CurlRouteC::CurlRouteC(const CurlWayT& way) : literals_(way.literals) {
  // Every lookup starts before the first is waited for.
  for (const CurlWayT::NameT& name : way.names) {
    NameT looked;
    looked.host = name.host;
    looked.port = name.port;
    looked.proxy = name.proxy;
    looked.address = new InetAddressC(name.host.c_str(), true);
    names_.push_back(looked);
  }
  for (NameT& name : names_) {
    const int32_t count = name.address->AddressCount();
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
      sockaddr_storage socket{};
      socklen_t length = 0;
      if (!name.address->GetSocketAddressAt(i, static_cast<uint16_t>(name.port), &socket,
                                            &length)) {
        continue;
      }
      list += (list.empty() ? "" : ",") + ResolveText(socket);
    }
    if (list.empty()) {
      if (failure_.empty()) {
        const int32_t error = name.address->GetError();
        failure_ = UplAnsi(LookupFailureText(ServerText(name.host, name.port),
                                             error != 0 ? error : kNetErrAddressUnresolved));
        // The proxy's name is told as the proxy's.
        const std::string server = "The name of the server ";
        if (name.proxy && failure_.rfind(server, 0) == 0) {
          failure_.replace(0, server.size(), "The name of the proxy ");
        }
      }
      continue;
    }
    const std::string tail = ":" + std::to_string(name.port) + ":" + list;
    answers_ = curl_slist_append(answers_, (name.host + tail).c_str());
    // libcurl may look a name up with or without its final dot.
    if (name.host.size() > 1 && name.host.back() == '.') {
      answers_ =
          curl_slist_append(answers_, (name.host.substr(0, name.host.size() - 1) + tail).c_str());
    }
  }
}

CurlRouteC::~CurlRouteC() {
  for (NameT& name : names_) name.address->Destroy();
  curl_slist_free_all(answers_);
}

void CurlRouteC::Apply(CURL* handle, std::vector<curl_socket_t>* opened) {
  opened_ = opened;
  curl_easy_setopt(handle, CURLOPT_RESOLVE, answers_);
  curl_easy_setopt(handle, CURLOPT_RESOLVER_START_FUNCTION, &CurlRouteC::OnResolverStart);
  curl_easy_setopt(handle, CURLOPT_RESOLVER_START_DATA, this);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &CurlRouteC::OnOpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
}

void CurlRouteC::Clear(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(handle, CURLOPT_RESOLVER_START_FUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_RESOLVER_START_DATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, nullptr);
}

std::string CurlRouteC::DialFailure() const {
  for (const NameT& name : names_) {
    if (name.dialled && !name.reached && !name.why.IsEmpty()) return UplAnsi(name.why);
  }
  return "";
}

bool CurlRouteC::DialsAhead() const {
  for (const NameT& name : names_) {
    if (name.address->AddressCount() > 1) return true;
  }
  return false;
}

int CurlRouteC::OnResolverStart(void* /*resolver*/, void* /*reserved*/, void* user) {
  // Every name on the way has its answer: libcurl starts a lookup only for
  // an IPv6 literal on the way, or, once connected, for the address of
  // the FTP control connection; it takes either as it is.
  auto* route = static_cast<CurlRouteC*>(user);
  if (route->connected_) return 0;
  if (route->literals_ <= 0) return 1;  // refused: the transfer fails
  --route->literals_;
  return 0;
}

CurlRouteC::NameT* CurlRouteC::NameOf(const curl_sockaddr* address) {
  const auto* wanted = reinterpret_cast<const sockaddr*>(reinterpret_cast<const char*>(address) +
                                                         offsetof(curl_sockaddr, addr));
  for (NameT& name : names_) {
    const int32_t count = name.address->AddressCount();
    for (int32_t i = 0; i < count; ++i) {
      sockaddr_storage socket{};
      socklen_t length = 0;
      if (name.address->GetSocketAddressAt(i, static_cast<uint16_t>(name.port), &socket, &length) &&
          SameAddress(wanted, socket)) {
        return &name;
      }
    }
  }
  return nullptr;
}

curl_socket_t CurlRouteC::OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* route = static_cast<CurlRouteC*>(user);
  NameT* name = purpose == CURLSOCKTYPE_IPCXN ? route->NameOf(address) : nullptr;
  if (name != nullptr && name->address->AddressCount() > 1) {
    // The name's addresses are dialled once a transfer, as the own stack
    // dials them; libcurl connects to the one that took the connection
    // (the address libcurl asked for stands for all of them). libcurl's
    // attempts at the other family (begun beside the first while it
    // waits) are not made: the dial had them.
    if (!name->dialled) {
      name->dialled = true;
      name->asked = address->family;
      name->reached = ClientSocketC::ProbeAddresses(name->address, name->port, &name->winner,
                                                    &name->winnerLength, &name->why);
    }
    if (!name->reached || address->family != name->asked) return CURL_SOCKET_BAD;
    // The address is written where libcurl keeps it, which holds any
    // socket address (the struct's own member is only a sockaddr's size).
    address->family = name->winner.ss_family;
    address->addrlen = name->winnerLength;
    memcpy(reinterpret_cast<char*>(address) + offsetof(curl_sockaddr, addr), &name->winner,
           name->winnerLength);
  }
  const curl_socket_t fd =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD && route->opened_ != nullptr) route->opened_->push_back(fd);
  return fd;
}
