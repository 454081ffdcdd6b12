// Gateways from the kernel's routing tables, resolvers from resolv.conf and
// systemd's state files, and masks: captured text in, configuration out.
#include <gtest/gtest.h>

#include "os/hardware/NetworkConfig.h"

namespace {

// Turns the list into one string, so that a single comparison checks count, order and content.
// Each entry ends with ";", and an empty list gives "", which the tests for unusable input compare
// against.
std::string Joined(const std::vector<DefaultRouteT>& routes) {
  std::string text;
  for (const DefaultRouteT& route : routes) text += route.interfaceName + " " + route.gateway + ";";
  return text;
}

// The same for plain words. Duplicates stay visible, so a server listed twice by the parser would
// show up in the comparison.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + ";";
  return text;
}

}  // namespace

TEST(NetworkConfigTest, DefaultGatewaysComeFromTheRoutingTables) {
  // Captured on a little-endian machine: two default routes (the second
  // one a fallback with a higher metric), a host route through a gateway
  // and the link's own network.
  const std::string route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t0A0A0A0A\t050200C0\t0007\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
  // The addresses are hex numbers of a little-endian machine, so their bytes read backwards:
  // 010200C0 is C0 00 02 01, or 192.0.2.1. A default route needs destination and mask 0 and the
  // gateway flag, 2. That leaves out tun0 with flags 1, and the host route, whose destination is
  // not 0.
  EXPECT_EQ(Joined(ParseIpv4DefaultRoutes(route)), "eth0 192.0.2.1;wlan0 192.168.1.1;");
  // Unlike the IPv4 table, this one writes addresses in network order and has no heading line.
  // Flags are hex too: 00450003 has the gateway bit set, while 00200200 on lo does not, so that
  // default entry is no gateway.
  const std::string ipv6Route =
      "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000002 00000000 00450003    wlan0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
  EXPECT_EQ(Joined(ParseIpv6DefaultRoutes(ipv6Route)), "eth0 fd00::1;wlan0 fe80::1;");
  // Lines with too few columns are skipped and leave an empty list.
  EXPECT_EQ(Joined(ParseIpv4DefaultRoutes("garbage\n\x01\x02\n")), "");
  EXPECT_EQ(Joined(ParseIpv6DefaultRoutes("00000000 00 short\n")), "");
}

TEST(NetworkConfigTest, ResolversFromResolvConfAndSystemd) {
  struct CaseT {
    const char* name;
    const char* text;
    const char* servers;
    const char* domain;
  };
  // A domain line is preferred to the search list; without one, the first search word is the
  // domain, even a lone ".". Servers keep their order, a repeated one is listed once, and entries
  // that are no address are dropped.
  const CaseT cases[] = {
      {"plain", "nameserver 10.255.255.53\n", "10.255.255.53;", ""},
      {"domain and search",
       "# made by hand\ndomain corp.example\nsearch a.example b.example\n"
       "nameserver 192.0.2.53\nnameserver 2001:db8::53\n; old\n",
       "192.0.2.53;2001:db8::53;", "corp.example"},
      {"search alone", "search lab.example other.example\nnameserver 192.0.2.53\n", "192.0.2.53;",
       "lab.example"},
      {"repeated and malformed",
       "nameserver 192.0.2.53\nnameserver 192.0.2.53\nnameserver x\n"
       "nameserver\n",
       "192.0.2.53;", ""},
      {"systemd-resolved's stub", "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n",
       "127.0.0.53;", "."},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ResolverT resolver = ParseResolvConf(c.text);
    EXPECT_EQ(Joined(resolver.servers), c.servers);
    EXPECT_EQ(resolver.domain, c.domain);
  }
  // Every server has to be one of the local stub's addresses. A single other server makes the
  // answer false, and so does an empty list, which a plain "all of them match" test would accept.
  EXPECT_TRUE(IsResolvedStub(ParseResolvConf("nameserver 127.0.0.53\nnameserver 127.0.0.54\n")));
  EXPECT_FALSE(IsResolvedStub(ParseResolvConf("nameserver 127.0.0.53\nnameserver 192.0.2.1\n")));
  EXPECT_FALSE(IsResolvedStub(ParseResolvConf("")));

  // systemd-networkd's state of link 2.
  ResolverT link = ParseNetworkdLink(
      "# This is private data. Do not parse.\nADMIN_STATE=configured\nOPER_STATE=routable\n"
      "DNS=192.0.2.53 2001:db8::53#dns.example 192.0.2.54\nNTP=\nDOMAINS=corp.example "
      "lab.example\n");
  EXPECT_EQ(Joined(link.servers), "192.0.2.53;2001:db8::53;192.0.2.54;");
  EXPECT_EQ(link.domain, "corp.example");
}

TEST(NetworkConfigTest, MasksOfPrefixLengths) {
  struct CaseT {
    uint32_t prefix;
    const char* mask;
  };
  // 20 bits fill two octets and the top four bits of the third, 11110000 or 240. The ends matter
  // most: a prefix of 0 would need a shift by 32, which C++ leaves undefined for a 32-bit value,
  // and anything above 32, such as 40, counts as 32.
  for (const CaseT& c : std::initializer_list<CaseT>{{0, "0.0.0.0"},
                                                     {8, "255.0.0.0"},
                                                     {20, "255.255.240.0"},
                                                     {24, "255.255.255.0"},
                                                     {31, "255.255.255.254"},
                                                     {32, "255.255.255.255"},
                                                     {40, "255.255.255.255"}}) {
    EXPECT_EQ(Ipv4MaskText(c.prefix), c.mask) << c.prefix;
  }
}
