// The way the libcurl upload path takes to a server: where libcurl itself
// sends a URL's requests in this process's environment, and the names it
// looks up on that way.
//
// Whether a URL goes through a proxy, and which, is libcurl's own decision
// from its environment (its proxy variables and no_proxy, read by its own
// rules): it is asked of libcurl itself, by a transfer of the URL that
// ends when libcurl is about to look up the first name (before any
// connection is made), and libcurl tells which variable named the proxy.
// So the log can name the proxy the requests go through, and the names
// libcurl looks up on that way (the proxy's, and the server's where
// libcurl dials the server itself) are looked up with the own resolver and
// handed to libcurl as their answers: a lookup is bounded by
// NetworkTimeout whatever the name server does, a stop request ends it at
// once, and no thread of libcurl's is left blocked in a lookup for the run
// to wait for at its end. A name libcurl would look up beyond these is
// refused (the transfer fails), never left to the system's resolver;
// libcurl looks up addresses written as text itself (an IPv6 literal, the
// control connection's address for an FTP data connection).
//
// A name of several addresses is dialled as the own network stack dials
// it (both families, side by side, one NetworkTimeout for all): libcurl is
// then handed the address that took the connection, so a live address
// behind dead ones is reached where libcurl alone, dialling them one after
// another with less time for each, would give up before it.
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "common/text/StringC.h"

class InetAddressC;

// The way to a URL, as libcurl takes it.
struct CurlWayT {
  // The proxy's URL as the environment names it ("" for none), its host in
  // its ASCII form.
  std::string proxy;
  // Whether the environment names the proxy by an international name:
  // libcurl takes it from the environment only where the locale is UTF-8,
  // so the handle is given its ASCII form itself.
  bool proxyConverted = false;
  // A host libcurl looks up on the way (as libcurl writes it, an IPv4
  // address in its usual dotted form) and the port it dials there.
  struct NameT {
    std::string host;
    int port = 0;
    bool proxy = false;  // the proxy's name
  };
  std::vector<NameT> names;
  // Why the proxy cannot be used as the environment names it (its URL
  // unreadable, its host no name), told naming the proxy; empty when it
  // can.
  std::string proxyFailure;
  // IPv6 literals among the hosts on the way: libcurl takes them without
  // a lookup, though it asks to start one.
  int literals = 0;
};

// The way libcurl takes to url in this process's environment.
CurlWayT CurlWayTo(const std::string& url);
// The way to url through proxy (a URL as the environment names it, "" for
// none): the names libcurl looks up on it, as libcurl's URL parser reads
// them.
CurlWayT CurlWayThrough(const std::string& proxy, const std::string& url);
// The proxy a line of libcurl's verbose text names as the one it takes
// from the environment ("Uses proxy env variable <name> == '<value>'",
// no_proxy's excepted); "" for any other line.
std::string CurlProxyTold(const std::string& line);

// The names of a way looked up for one transfer, and handed to its libcurl
// handle: the answers (CURLOPT_RESOLVE), a refusal of any other lookup
// (CURLOPT_RESOLVER_START_FUNCTION) and the dialling of a name's several
// addresses (CURLOPT_OPENSOCKETFUNCTION).
class CurlRouteC {
 public:
  // Looks the way's names up side by side, within NetworkTimeout (the
  // stream layer must run).
  explicit CurlRouteC(const CurlWayT& way);
  ~CurlRouteC();
  CurlRouteC(const CurlRouteC&) = delete;
  CurlRouteC& operator=(const CurlRouteC&) = delete;

  // A name that could not be resolved, told as the own network stack tells
  // it (host, port and what became of the question); empty when every
  // name resolved.
  const std::string& Failure() const { return failure_; }
  // Hands the answers and the callbacks to handle, for one transfer. Each
  // socket the route opens for libcurl is added to opened, where the caller
  // keeps the sockets libcurl holds (its close callback takes them off).
  void Apply(CURL* handle, std::vector<curl_socket_t>* opened = nullptr);
  // Takes them off handle again.
  static void Clear(CURL* handle);
  // Why no address of a name took the connection, as the own network stack
  // tells it; empty when none failed.
  std::string DialFailure() const;
  // Whether a name on the way has several addresses, which are dialled
  // before libcurl connects.
  bool DialsAhead() const;
  // The transfer's connection is up (made or reused): a lookup libcurl
  // starts from here on is of its FTP data connection, at the address of
  // the control connection, which needs no name server.
  void Connected() { connected_ = true; }

 private:
  struct NameT {
    std::string host;
    int port = 0;
    bool proxy = false;               // the proxy's name
    InetAddressC* address = nullptr;  // looked up
    // The address that took the probe's connection, once dialled, and the
    // family of the address libcurl first asked for.
    bool dialled = false;
    bool reached = false;
    int asked = AF_UNSPEC;
    sockaddr_storage winner{};
    socklen_t winnerLength = 0;
    StringC why;  // why none did
  };
  static int OnResolverStart(void* resolver, void* reserved, void* user);
  static curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
  // The looked-up name whose addresses include address.
  NameT* NameOf(const curl_sockaddr* address);

  std::vector<NameT> names_;
  std::string failure_;
  int literals_ = 0;  // lookups libcurl may still start (IPv6 literals)
  bool connected_ = false;
  curl_slist* answers_ = nullptr;
  std::vector<curl_socket_t>* opened_ = nullptr;
};
