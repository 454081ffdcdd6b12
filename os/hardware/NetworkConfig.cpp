// Gateways, resolvers and masks of the network interfaces.
#include "os/hardware/NetworkConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"
#include "os/text/TextLines.h"

namespace {

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  // The words are views into line, so they hold only as long as the text behind it.
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    // Trailing blanks leave end equal to pos, which would otherwise add an empty word. Callers
    // rely on words being non-empty when they look at front().
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// Takes bare digits without a "0x" prefix. Nine or more digits would not fit 32 bits and are
// refused; on failure *value keeps what it had.
bool ParseHex(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t result = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // "1F" gives 1, then 1 << 4 | 15 = 31.
    result = result << 4 | digit;
  }
  *value = result;
  return true;
}

// 32 hex digits as an IPv6 address in text; empty when they are not.
std::string Ipv6FromHex(std::string_view hex) {
  if (hex.size() != 32) return {};
  in6_addr address{};
  // Two digits make one byte, stored in the order read, which is already network order: "fe80..."
  // starts with 0xfe, 0x80.
  for (size_t i = 0; i < 16; ++i) {
    uint32_t byte = 0;
    if (!ParseHex(hex.substr(2 * i, 2), &byte)) return {};
    address.s6_addr[i] = static_cast<uint8_t>(byte);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return {};
  return text;
}

// inet_pton needs a terminated string, hence the copy. Without a '%', find gives npos and substr
// keeps the whole text; the zone itself is not checked.
bool IsAddress(std::string_view text) {
  std::string copy(text);
  in6_addr six{};
  in_addr four{};
  // A zone ("fe80::1%eth0") is kept as written.
  std::string bare = copy.substr(0, copy.find('%'));
  return inet_pton(AF_INET, bare.c_str(), &four) == 1 ||
         inet_pton(AF_INET6, bare.c_str(), &six) == 1;
}

// Keeps the order of first appearance, since resolvers are listed by preference. Duplicates are
// found by spelling, so two spellings of one IPv6 address both stay.
void AddServer(std::string_view word, ResolverT* resolver) {
  if (!IsAddress(word)) return;
  for (const std::string& known : resolver->servers) {
    if (known == word) return;
  }
  resolver->servers.push_back(std::string(word));
}

}  // namespace

std::vector<DefaultRouteT> ParseIpv4DefaultRoutes(std::string_view text) {
  constexpr uint32_t kGatewayFlag = 0x0002;  // RTF_GATEWAY
  std::vector<DefaultRouteT> routes;
  size_t pos = 0;
  while (pos < text.size()) {
    std::vector<std::string_view> words = Words(NextTextLine(text, &pos));
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (words.size() < 8) continue;
    uint32_t destination = 0, gateway = 0, flags = 0, mask = 0;
    if (!ParseHex(words[1], &destination) || !ParseHex(words[2], &gateway) ||
        !ParseHex(words[3], &flags) || !ParseHex(words[7], &mask)) {
      continue;  // the header line
    }
    if (destination != 0 || mask != 0 || (flags & kGatewayFlag) == 0 || gateway == 0) continue;
    in_addr address{};
    // The kernel prints the network-order address as a native integer, so storing the number back
    // unswapped restores its bytes. On a little-endian machine "0101A8C0" becomes 192.168.1.1.
    address.s_addr = gateway;
    char textAddress[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, textAddress, sizeof textAddress);
    routes.push_back({std::string(words[0]), textAddress});
  }
  return routes;
}

std::vector<DefaultRouteT> ParseIpv6DefaultRoutes(std::string_view text) {
  constexpr uint32_t kGatewayFlag = 0x0002;  // RTF_GATEWAY
  constexpr uint32_t kRejectFlag = 0x0200;   // RTF_REJECT
  std::vector<DefaultRouteT> routes;
  size_t pos = 0;
  while (pos < text.size()) {
    std::vector<std::string_view> words = Words(NextTextLine(text, &pos));
    // destination prefix source prefix next-hop metric refcnt use flags iface
    if (words.size() < 10) continue;
    uint32_t prefix = 1, flags = 0;
    // Compared as text because 32 digits are more than ParseHex takes.
    bool anyDestination =
        words[0].size() == 32 && words[0].find_first_not_of('0') == std::string_view::npos;
    if (!anyDestination || !ParseHex(words[1], &prefix) || prefix != 0 ||
        !ParseHex(words[8], &flags)) {
      continue;
    }
    // A reject route refuses traffic instead of forwarding it, so it counts as no gateway even
    // with the gateway flag set.
    if ((flags & kGatewayFlag) == 0 || (flags & kRejectFlag) != 0) continue;
    std::string gateway = Ipv6FromHex(words[4]);
    if (gateway.empty() || gateway == "::") continue;
    routes.push_back({std::string(words[9]), gateway});
  }
  return routes;
}

ResolverT ParseResolvConf(std::string_view text) {
  ResolverT resolver;
  // Held apart until the end, so that a domain line wins over a search line whichever comes first.
  std::string search;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextTextLine(text, &pos);
    std::vector<std::string_view> words = Words(line);
    if (words.size() < 2 || words[0].front() == '#' || words[0].front() == ';') continue;
    if (words[0] == "nameserver") {
      AddServer(words[1], &resolver);
    } else if (words[0] == "domain") {
      resolver.domain = std::string(words[1]);
    } else if (words[0] == "search" && search.empty()) {
      search = std::string(words[1]);
    }
  }
  if (resolver.domain.empty()) resolver.domain = search;
  return resolver;
}

ResolverT ParseNetworkdLink(std::string_view text) {
  ResolverT resolver;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextTextLine(text, &pos);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = line.substr(0, equals);
    std::vector<std::string_view> words = Words(line.substr(equals + 1));
    if (name == "DNS") {
      // "192.0.2.53" or, in newer versions, "192.0.2.53#name" and ":port".
      for (std::string_view word : words) AddServer(word.substr(0, word.find('#')), &resolver);
    } else if (name == "DOMAINS" && !words.empty() && resolver.domain.empty()) {
      resolver.domain = std::string(words[0]);
    }
  }
  return resolver;
}

// True when the list holds nothing but systemd-resolved's local listeners. One other server makes
// it false, and so does an empty list, which would otherwise pass the loop.
bool IsResolvedStub(const ResolverT& resolver) {
  if (resolver.servers.empty()) return false;
  for (const std::string& server : resolver.servers) {
    if (server != "127.0.0.53" && server != "127.0.0.54") return false;
  }
  return true;
}

std::string Ipv4MaskText(uint32_t prefixLength) {
  // Beyond 32 the unsigned subtraction below would wrap to a huge shift.
  if (prefixLength > 32) prefixLength = 32;
  // Zero is handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 20
  // shifts by 12, giving 0xFFFFF000, or 255.255.240.0.
  uint32_t mask = prefixLength == 0 ? 0 : 0xFFFFFFFFu << (32 - prefixLength);
  return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
         std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

// Needs name, index, type and the address lists filled in beforehand. Gateways are appended, so a
// second call on the same list would repeat them.
void AddNetworkConfig(const MachineI& machine, std::vector<NetInterfaceT>* interfaces) {
  std::vector<DefaultRouteT> routes;
  std::string text;
  if (machine.ReadSystemFile("proc/net/route", &text) == 0) routes = ParseIpv4DefaultRoutes(text);
  if (machine.ReadSystemFile("proc/net/ipv6_route", &text) == 0) {
    // Appended after the IPv4 routes, which puts IPv4 first in an interface's gateways.
    for (DefaultRouteT& route : ParseIpv6DefaultRoutes(text)) routes.push_back(std::move(route));
  }
  ResolverT global;
  if (machine.ReadSystemFile("etc/resolv.conf", &text) == 0) global = ParseResolvConf(text);
  // A stub address says nothing about the servers really asked, so the list behind it is read
  // instead.
  if (IsResolvedStub(global) &&
      machine.ReadSystemFile("run/systemd/resolve/resolv.conf", &text) == 0) {
    ResolverT upstream = ParseResolvConf(text);
    // Without servers in that file the stub entries stay, as they are still what programs on the
    // machine use. A domain missing there is carried over from the first file.
    if (!upstream.servers.empty()) {
      if (upstream.domain.empty()) upstream.domain = global.domain;
      global = std::move(upstream);
    }
  }
  for (NetInterfaceT& item : *interfaces) {
    for (const DefaultRouteT& route : routes) {
      // Done before the test below, so an interface without addresses still gets its gateways.
      if (route.interfaceName == item.name) item.gateways.push_back(route.gateway);
    }
    bool loopback = item.type == 772;
    if (loopback || (item.ipv4.empty() && item.ipv6.empty())) continue;
    // A fresh copy per interface, because the moves at the end of the loop empty it and the next
    // interface needs the global values again.
    ResolverT resolver = global;
    // The link file is named by interface index, not by name.
    if (machine.ReadSystemFile("run/systemd/netif/links/" + std::to_string(item.index), &text) ==
        0) {
      ResolverT link = ParseNetworkdLink(text);
      // Servers and domain are replaced independently: a link with its own servers but no domain
      // keeps the global domain.
      if (!link.servers.empty()) resolver.servers = std::move(link.servers);
      if (!link.domain.empty()) resolver.domain = std::move(link.domain);
    }
    item.dnsServers = std::move(resolver.servers);
    item.dnsDomain = std::move(resolver.domain);
  }
}
