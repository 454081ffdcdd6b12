// The proxy the libcurl path takes from the environment, as libcurl takes
// it: which hosts no_proxy sends around it, and which variable names it.
#include <gtest/gtest.h>

#include <string>

#include "uploader/UplCurlRoute.h"
#include "uploader/net/tests/RealmSupport.h"

namespace {

TEST(CurlRoute, NoProxySendsItsHostsAndTheirSubdomainsAround) {
  const struct {
    const char* list;
    const char* host;
    bool around;
  } rows[] = {
      {"*", "anything.example", true},
      {" * ", "anything.example", true},
      {"*.example", "www.example", false},  // "*" only alone
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {"example.com", "notexample.com", false},
      {"example.com", "example.com.org", false},
      {".example.com", "www.example.com", true},
      {".example.com", "example.com", true},
      {"example.com.", "www.example.com", true},
      {"example.com", "WWW.Example.COM.", true},
      {"EXAMPLE.com", "www.example.com", true},
      {"one.test, two.test", "x.two.test", true},
      {"one.test two.test", "two.test", true},
      {"one.test,,two.test,", "two.test", true},
      {"", "example.com", false},
      {",", "example.com", false},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"192.168.0.0/16", "192.168.255.1", true},
      {"192.168.0.0/33", "192.168.0.0", false},
      {"10.0.0.0/8", "ten.example", false},  // an address names no host
      {"::1", "[::1]", true},
      {"::1", "::1", true},
      {"fe80::/10", "[fe80::1]", true},
      {"fe80::/10", "[2001:db8::1]", false},
      {"localhost", "127.0.0.1", false},  // a name names no address
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.list + "\" for " + row.host);
    EXPECT_EQ(CurlNoProxyMatches(row.list, row.host), row.around);
  }
}

TEST(CurlRoute, TheFirstVariableThatIsSetNamesTheProxy) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                         "FTP_PROXY",  "all_proxy",  "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    const char* scheme;
    const char* proxy;
  } rows[] = {
      {"none", {}, "http", ""},
      {"http_proxy", {{"http_proxy", "http://p:1"}}, "http", "http://p:1"},
      {"HTTP_PROXY is never read", {{"HTTP_PROXY", "http://p:1"}}, "http", ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "https", "http://p:2"},
      {"https_proxy before HTTPS_PROXY",
       {{"https_proxy", "http://lower:2"}, {"HTTPS_PROXY", "http://upper:2"}},
       "https",
       "http://lower:2"},
      {"http_proxy is not https's", {{"http_proxy", "http://p:1"}}, "https", ""},
      {"all_proxy", {{"all_proxy", "socks5h://s:1080"}}, "ftp", "socks5h://s:1080"},
      {"ALL_PROXY", {{"ALL_PROXY", "socks4://s"}}, "http", "socks4://s"},
      {"the scheme's before all_proxy",
       {{"ftp_proxy", "http://f:3"}, {"all_proxy", "http://a:4"}},
       "ftp",
       "http://f:3"},
      {"set empty: none", {{"http_proxy", ""}, {"all_proxy", "http://a:4"}}, "http", ""},
      {"no_proxy names the host",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "example.test"}},
       "http",
       ""},
      {"NO_PROXY names the host",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", "example.test"}},
       "http",
       ""},
      {"no_proxy before NO_PROXY",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "other.test"}, {"NO_PROXY", "example.test"}},
       "http",
       "http://p:1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    nettest::ScopedEnvC env;
    for (const char* name : names) env.Clear(name);
    for (const auto& [name, value] : row.set) env.Set(name, value);
    EXPECT_EQ(CurlEnvironmentProxy(row.scheme, "www.example.test"), row.proxy);
  }
}

}  // namespace
