// Servers and proxies named by an international host name, on both upload
// paths: the name is looked up in its ASCII form (the test name server
// knows only that form, as the Internet's do), and the request's Host, the
// TLS server name and the certificate check carry that form too; a name
// that has none fails before any question, named as the user wrote it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;

// bücher.wy.test, as a user types it, and its ASCII form.
constexpr const char* kName = "bücher.wy.test";
constexpr const char* kAscii = "xn--bcher-kva.wy.test";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InternationalHost : public upltest::UploadFixtureC {
 protected:
  void SetUp() override {
    const int dns = nettest::ServerPort("dnsscript", "dns");
    ASSERT_NE(dns, 0);
    env_.Set("WY_DNS_SERVERS", "127.0.0.1:" + std::to_string(dns));
    env_.Set("SSL_CERT_FILE", Apache() + "/certs/ca.pem");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      env_.Clear(name);
    }
    UploadFixtureC::SetUp();
    machine_->SetOption("UploadRetries", "0");
    machine_->SetOption("NetworkTimeout", "10");
  }

  static std::string Apache() { return std::string(WY_NET_SERVERS) + "/apache"; }
  static std::string Port(const char* name) {
    return std::to_string(nettest::ServerPort("apache", name));
  }
  // The Host headers of the requests Apache logged for path, once the
  // last one (a PUT of it) is there.
  // The hosts named by the stores of the file of folder (to its temporary
  // name) and their moves to the name.
  static std::vector<std::string> HostsOf(const std::string& folder, const std::string& name) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 100 && hosts.empty(); ++i) {
      std::istringstream log(nettest::ServerFile("apache", "hosts.log"));
      for (std::string line; std::getline(log, line);) {
        if (line.find(" PUT " + folder + "/." + name + ".") != std::string::npos ||
            line.find(" MOVE " + folder + "/." + name + ".") != std::string::npos) {
          hosts.push_back(line.substr(0, line.find(' ')));
        }
      }
      if (hosts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return hosts;
  }

  nettest::ScopedEnvC env_;
};

TEST_F(InternationalHost, IsLookedUpConnectedToAndSentInItsAsciiForm) {
  const std::string proxy =
      "prøxy.wy.test:" + std::to_string(nettest::ServerPort("tinyproxy", "proxy"));
  const struct {
    const char* name;
    bool curl;
    std::string location;      // up to the folder, which the row's name ends
    std::string host;          // the Host header the server sees; empty: not checked
    std::string proxy = {};    // UploadProxy (own stack) or http_proxy (libcurl)
    std::string noProxy = {};  // no_proxy (libcurl)
  } rows[] = {
      {"http", false, std::string("http://") + kName + ":" + Port("http"),
       std::string(kAscii) + ":" + Port("http")},
      {"http, libcurl", true, std::string("http://") + kName + ":" + Port("http"),
       std::string(kAscii) + ":" + Port("http")},
      // Written percent-encoded, the name is the one its bytes spell.
      {"percent-encoded", false, "http://b%C3%BCcher.wy.test:" + Port("http"),
       std::string(kAscii) + ":" + Port("http")},
      {"percent-encoded, libcurl", true, "https://b%C3%BCcher.wy.test:" + Port("https_idn"),
       std::string(kAscii) + ":" + Port("https_idn")},
      // The certificate names xn--bcher-kva.wy.test only: the TLS server
      // name and the check of the certificate use the ASCII form.
      {"https in capitals", false, "https://BÜCHER.wy.test:" + Port("https_idn"),
       std::string(kAscii) + ":" + Port("https_idn")},
      {"https, libcurl", true, std::string("https://") + kName + ":" + Port("https_idn"),
       std::string(kAscii) + ":" + Port("https_idn")},
      // A proxy named by an international name is reached by it.
      {"through a proxy", false, "http://127.0.0.1:" + Port("http"), "", "http://" + proxy + "/"},
      {"through a proxy, libcurl", true, "http://127.0.0.1:" + Port("http"), "", "http://" + proxy},
      // no_proxy compares the server's name in its ASCII form: the server
      // is reached directly (the proxy could not look the name up).
      {"around the proxy, libcurl", true, std::string("http://") + kName + ":" + Port("http"),
       std::string(kAscii) + ":" + Port("http"), "http://" + proxy, kAscii},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.lines.clear();
    const std::string folder =
        tag_ + "/" + (row.curl ? "curl" : "own") + std::to_string(&row - rows);
    // The folder is there, writable by Apache's account.
    fs::create_directories(Apache() + "/htdocs/" + folder);
    fs::permissions(Apache() + "/htdocs/" + tag_, fs::perms::all);
    fs::permissions(Apache() + "/htdocs/" + folder, fs::perms::all);
    const std::string file = source_.WriteFile("i.wyi", std::string(3000, 'i'));
    machine_->SetOption("UploadLocation", row.location + "/" + folder);
    machine_->SetOption("UploadCurl", row.curl ? "true" : "false");
    machine_->SetOption("CurlSSLCAInfo", row.curl ? Apache() + "/certs/ca.pem" : "");
    machine_->SetOption("UploadProxy", row.curl ? "" : row.proxy);
    if (row.curl && !row.proxy.empty()) {
      env_.Set("http_proxy", row.proxy);
    } else {
      env_.Clear("http_proxy");
    }
    env_.Set("no_proxy", row.noProxy);
    EXPECT_EQ(Upload("*.wyi"), 0) << log_.All();
    EXPECT_TRUE(ReadAll(Apache() + "/htdocs/" + folder + "/i.wyi") == ReadAll(file))
        << "the file arrived whole";
    if (!row.host.empty()) {
      EXPECT_EQ(HostsOf("/" + folder, "i.wyi"), (std::vector<std::string>{row.host, row.host}));
    }
  }
  const std::string asked = nettest::ServerFile("dnsscript", "queries.log");
  EXPECT_NE(asked.find(std::string(" 1 ") + kAscii + "\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find(" 1 xn--prxy-hra.wy.test\n"), std::string::npos) << asked;
}

// A name that has no ASCII form is no host name: both paths fail before
// any question, naming the server as the location wrote it, and the file
// stays.
TEST_F(InternationalHost, ANameWithoutAnAsciiFormIsRefusedByItsName) {
  const std::string server = "-bücher.wy.test:" + Port("http");
  machine_->SetOption("UploadLocation", "http://" + server + "/" + tag_ + "/");
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    log_.lines.clear();
    source_.WriteFile("n.wyi", "n");
    machine_->SetOption("UploadCurl", curl ? "true" : "false");
    EXPECT_EQ(Upload("*.wyi"), curl ? kUplCurlTransferFailed : kNetTransConnectFailed);
    const std::string told =
        "The name of the server " + server + " could not be resolved: it is not a valid host name";
    bool named = false;
    for (const auto& line : log_.lines) named = named || line.text.find(told) != std::string::npos;
    EXPECT_TRUE(named) << log_.All();
    EXPECT_TRUE(fs::exists(source_.Path("n.wyi"))) << "the file stays";
  }
  // No question was asked for it, in either form.
  EXPECT_EQ(nettest::ServerFile("dnsscript", "queries.log").find(" -"), std::string::npos);
}

// A proxy of libcurl's environment that cannot be used as it is named (a
// name without an ASCII form, a name written with codes that spell none)
// is told as the proxy's failure, naming it; the server is not blamed.
TEST_F(InternationalHost, AProxyThatCannotBeUsedIsNamedAsTheProxy) {
  const std::string proxyPort = std::to_string(nettest::ServerPort("tinyproxy", "proxy"));
  machine_->SetOption("UploadLocation", "http://127.0.0.1:" + Port("http") + "/" + tag_ + "/");
  machine_->SetOption("UploadCurl", "true");
  for (const std::string proxy : {"-prøxy.wy.test", "pr%C3%ZZxy.wy.test"}) {
    SCOPED_TRACE(proxy);
    env_.Set("http_proxy", "http://" + proxy + ":" + proxyPort);
    log_.lines.clear();
    source_.WriteFile("p.wyi", "p");
    EXPECT_EQ(Upload("*.wyi"), kUplCurlTransferFailed);
    bool named = false;
    bool blamed = false;
    for (const auto& line : log_.lines) {
      if (line.code != kUplMsgCurlFailed) continue;
      named = named || (line.text.find("'The proxy ") != std::string::npos &&
                        line.text.find(proxy + ":" + proxyPort) != std::string::npos);
      blamed = blamed || line.text.find("127.0.0.1") != std::string::npos;
    }
    EXPECT_TRUE(named) << log_.All();
    EXPECT_FALSE(blamed) << log_.All();
    EXPECT_TRUE(fs::exists(source_.Path("p.wyi"))) << "the file stays";
  }
  env_.Clear("http_proxy");
}

}  // namespace
