// The way the libcurl upload path takes to a server: the proxy libcurl
// would take from the environment, decided here by the same variables and
// handed to libcurl, and the names libcurl would look up on that way (the
// proxy's, and the server's where libcurl dials the server itself), looked
// up here with the own resolver and handed to libcurl as their answers.
// libcurl then never asks the system's resolver: a lookup is bounded by
// NetworkTimeout whatever the name server does, a stop request ends it at
// once, and no thread of libcurl's is left blocked in a lookup for the run
// to wait for at its end.
#pragma once

#include <string>
#include <vector>

// Whether the no_proxy list sends host around the proxy: "*" alone sends
// every host; else each entry (entries separated by commas or blanks)
// names a host and its subdomains (leading and trailing dots ignored,
// letters in any case), or, for a host that is an address, an address
// with an optional "/bits" prefix length (an IPv6 host without brackets).
bool CurlNoProxyMatches(const std::string& list, const std::string& host);

// The proxy libcurl takes from the environment for a URL of scheme to
// host, as its text ("" for none): none when no_proxy (else NO_PROXY)
// sends host around it; else <scheme>_proxy (http_proxy in lower case
// only, the others also in upper case), else all_proxy, else ALL_PROXY.
// The first variable that is set decides: one set to "" names no proxy.
std::string CurlEnvironmentProxy(const std::string& scheme, const std::string& host);

struct CurlRouteT {
  std::string proxy;  // for CURLOPT_PROXY: the proxy's URL, "" for none
  // For CURLOPT_RESOLVE: "host:port:address[,address...]" for each name
  // libcurl looks up on the way (IPv6 addresses in brackets).
  std::vector<std::string> answers;
  // A name that could not be resolved, told as the own network stack
  // tells it (host, port and what became of the question); empty when
  // every name resolved.
  std::string failure;
};

// The route to host:port of a URL of scheme: its proxy, and the answers
// of the names on the way, each looked up within NetworkTimeout (the
// stream layer must run). An IPv6 literal needs no lookup.
CurlRouteT CurlRouteTo(const std::string& scheme, const std::string& host, int port);
