// The way of the libcurl path as libcurl itself takes it from the
// environment: the proxy it names, and the hosts libcurl looks up on the
// way, asked of libcurl without a lookup or a connection.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "uploader/UplCurlRoute.h"
#include "uploader/net/tests/RealmSupport.h"

namespace {

std::string Names(const CurlWayT& way) {
  std::string text;
  for (const CurlWayT::NameT& name : way.names) {
    text += (text.empty() ? "" : " ") + name.host + ":" + std::to_string(name.port);
  }
  for (int i = 0; i < way.literals; ++i) text += (text.empty() ? "" : " ") + std::string("[v6]");
  return text;
}

TEST(CurlRoute, LibcurlNamesTheProxyAndTheHostsItLooksUp) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    const char* url;
    const char* proxy;
    const char* names;  // host:port of each lookup, "[v6]" for an IPv6 literal
  } rows[] = {
      {"none", {}, "http://h.test:8080/in", "", "h.test:8080"},
      {"the scheme's port", {}, "https://h.test/in", "", "h.test:443"},
      {"an IPv4 address as libcurl writes it", {}, "http://127.1:8080/", "", "127.0.0.1:8080"},
      {"an IPv6 literal is no lookup", {}, "http://[::1]:8080/", "", "[v6]"},
      {"http_proxy",
       {{"http_proxy", "http://p.test:3128"}},
       "http://h.test/",
       "http://p.test:3128",
       "p.test:3128"},
      {"an empty https_proxy leaves HTTPS_PROXY",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://p.test:3"}},
       "https://h.test/",
       "http://p.test:3",
       "p.test:3"},
      {"an empty no_proxy leaves NO_PROXY",
       {{"http_proxy", "http://p.test:3"}, {"no_proxy", ""}, {"NO_PROXY", "h.test"}},
       "http://h.test/",
       "",
       "h.test:80"},
      {"a proxy without a port",
       {{"http_proxy", "p.test"}},
       "http://h.test/",
       "p.test",
       "p.test:1080"},
      {"an HTTPS proxy without a port",
       {{"http_proxy", "https://p.test"}},
       "http://h.test/",
       "https://p.test",
       "p.test:443"},
      {"SOCKS 5: the server's name is looked up too",
       {{"all_proxy", "socks5://s.test"}},
       "ftp://h.test/in",
       "socks5://s.test",
       "s.test:1080 h.test:21"},
      {"SOCKS 5 with names: the proxy's only",
       {{"all_proxy", "socks5h://s.test:9"}},
       "ftp://h.test/in",
       "socks5h://s.test:9",
       "s.test:9"},
      {"a proxy's IPv6 literal",
       {{"http_proxy", "http://[::1]:3128"}},
       "http://h.test/",
       "http://[::1]:3128",
       "[v6]"},
      {"a proxy's identity stays in its text",
       {{"http_proxy", "http://user:secret@p.test:3"}},
       "http://h.test/",
       "http://user:secret@p.test:3",
       "p.test:3"},
  };
  nettest::ScopedEnvC env;
  auto clear = [&env] {
    for (const char* variable :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
          "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env.Clear(variable);
    }
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clear();
    for (const auto& [variable, value] : row.set) env.Set(variable, value);
    const CurlWayT way = CurlWayTo(row.url);
    EXPECT_EQ(way.proxy, row.proxy);
    EXPECT_EQ(Names(way), row.names);
  }
  // An international name, where libcurl reads one (in a UTF-8 locale), is
  // looked up in the ASCII form libcurl looks up.
  clear();
  const std::string saved = setlocale(LC_CTYPE, nullptr);
  if (setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    EXPECT_EQ(Names(CurlWayTo("http://b\xC3\xBC"
                              "cher.test/")),
              "xn--bcher-kva.test:80");
  }
  setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
