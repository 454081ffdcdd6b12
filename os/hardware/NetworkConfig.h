// The IP configuration of the network interfaces, as the adapter
// configuration class reports it: each address's mask or prefix length and
// whether it was handed out (DHCP, router advertisements), the default
// gateways of the routing table, and the DNS servers and domain of the
// resolver.
//
// Parsers take text alone; the reader goes through the machine, so a
// machine folder's proc/net/route, proc/net/ipv6_route, etc/resolv.conf
// and run/systemd/ files answer in place of the live ones. The addresses
// themselves come from the live system only (netlink).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class MachineI;
struct NetInterfaceT;

// A default route: the interface it leaves through and its gateway.
struct DefaultRouteT {
  std::string interfaceName;
  std::string gateway;  // "192.0.2.1", "fd00::1"
};
// The default routes of /proc/net/route (destination and mask 0, a
// gateway), in table order; the kernel prints each address as the hex of
// its in-memory word.
std::vector<DefaultRouteT> ParseIpv4DefaultRoutes(std::string_view text);
// The default routes of /proc/net/ipv6_route (destination ::/0 through a
// gateway, not rejecting), in table order.
std::vector<DefaultRouteT> ParseIpv6DefaultRoutes(std::string_view text);

struct ResolverT {
  std::vector<std::string> servers;
  std::string domain;  // "domain", else the first "search" name
};
// resolv.conf: "nameserver" lines in order, "domain" and "search".
ResolverT ParseResolvConf(std::string_view text);
// A systemd-networkd link state file (run/systemd/netif/links/<index>):
// its "DNS=" servers and the first of its "DOMAINS=".
ResolverT ParseNetworkdLink(std::string_view text);
// True when every server is systemd-resolved's local stub (127.0.0.53,
// 127.0.0.54), so the real ones are in run/systemd/resolve/resolv.conf.
bool IsResolvedStub(const ResolverT& resolver);

// "255.255.255.0" for 24; lengths over 32 count as 32.
std::string Ipv4MaskText(uint32_t prefixLength);

// Fills the gateways and the resolver of each interface that has an
// address (not the loopback). The servers of an interface are networkd's
// for that link where it keeps them, else resolv.conf's (the upstream
// servers of systemd-resolved when resolv.conf names only its stub).
void AddNetworkConfig(const MachineI& machine, std::vector<NetInterfaceT>* interfaces);
