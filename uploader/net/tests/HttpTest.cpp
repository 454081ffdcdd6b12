// HTTP connections, requests, the pool and proxy selection against the
// scripted server, Apache and tinyproxy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/status/StatusCodes.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/http/HTTPMethodC.h"
#include "uploader/net/http/URLProxyC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"

namespace {

using nettest::RecorderC;
using nettest::RecordT;
using nettest::ServerPort;

using nettest::Tag;

RecordT FindRecord(const std::string& tag) {
  const std::vector<RecordT> records = nettest::RecordsWith(tag);
  return records.empty() ? RecordT{} : records.front();
}

struct ResultT {
  int32_t error = 0;
  int32_t status = 0;
  int32_t state = -1;
  std::string body;
  std::vector<std::string> wwwAuthenticate;
};

class HttpTest : public nettest::NetTest {
 protected:
  void SetUp() override {
    nettest::NetTest::SetUp();
    URLProxySettingsC::GetInstance()->Reset();
    options_.userAgent = "Test/1.0";
    options_.platform = "Windows x86";
  }

  static NetTargetT Target(int port) {
    NetTargetT target;
    target.host = "127.0.0.1";
    target.port = static_cast<uint16_t>(port);
    return target;
  }

  // One request: method (GET without body), through proxy when given.
  ResultT Run(const NetTargetT& server, const std::string& path, const NetTargetT* proxy = nullptr,
              const char* method = "GET", const std::string& body = "") {
    ResultT result;
    PersistC* pooled = GetPersistentConnectionPool()->GetStream(
        server, proxy, nullptr, &options_, nullptr, nullptr, MakeHTTPConnection, &result.error);
    if (pooled == nullptr) return result;
    auto* connection = static_cast<HTTPC*>(pooled);
    RecorderC recorder(0x7B);
    std::string host = "127.0.0.1:" + std::to_string(server.port);
    HTTPMethodC* request = nullptr;
    if (strcmp(method, "GET") == 0) {
      request = new HTTPGetC(connection, host.c_str(), path.c_str(), &recorder);
    } else {
      request = new HTTPPutC(connection, method, host.c_str(), path.c_str(),
                             static_cast<int64_t>(body.size()), "text/plain", &recorder);
    }
    // The body goes out once the connection has written the headers.
    for (size_t sent = 0; sent < body.size();) {
      if (!request->Writable()) {
        (void)StreamRegistryC::Poll();
        continue;
      }
      int64_t n = request->write(body.data() + sent, static_cast<int64_t>(body.size() - sent));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buffer[1024];
    int64_t n = 0;
    while ((n = request->read(buffer, sizeof buffer)) > 0)
      result.body.append(buffer, static_cast<size_t>(n));
    result.error = request->GetError();
    result.status = connection->Status();
    result.state = connection->State();
    for (int i = 0; i < request->GetParamCount(kParamWwwAuthenticate); ++i) {
      const char* value = request->GetParam(kParamWwwAuthenticate, i);
      if (value != nullptr) result.wwwAuthenticate.push_back(value);
    }
    request->Destroy();
    return result;
  }

  RequestOptionsC options_;
};

TEST_F(HttpTest, ResponsesAndReuse) {
  const NetTargetT scripted = Target(ServerPort("scripted", "http"));
  ASSERT_NE(scripted.port, 0);
  struct CaseT {
    const char* path;
    uint32_t error;
    int32_t status;
    int32_t state;
    const char* body;
    bool reused;
  } cases[] = {
      {"/ok", 0, 200, 7, "hello", true},
      {"/404", 0xE0500194, 404, 7, "not found", true},
      {"/204", 0, 204, 7, "", true},
      {"/304", 0, 304, 7, "", true},
      {"/205", 0xE05000CD, 205, 7, "", true},
      {"/http2", 0xE0500004, 0, 6, "", false},
      {"/negative", 0xE0500004, 200, 6, "", false},
      {"/nodigits", 0, 200, 7, "", false},
      {"/nolength", 0, 200, 4, "until the end", false},
      {"/close", 0, 200, 7, "ok", false},
      // Keep-alive among other tokens, in one Connection line or several.
      {"/connection-lines", 0, 200, 7, "ok", true},
      {"/connection-tokens", 0, 200, 7, "ok", true},
      {"/lines", 0, 200, 7, "abc", true},
  };
  for (const CaseT& c : cases) {
    std::string first = std::string(c.path) + "?" + Tag();
    ResultT result = Run(scripted, first);
    EXPECT_EQ(static_cast<uint32_t>(result.error), c.error) << c.path;
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_EQ(result.state, c.state) << c.path;
    EXPECT_EQ(result.body, c.body) << c.path;
    std::string second = "/ok?" + Tag();
    ResultT next = Run(scripted, second);
    EXPECT_EQ(next.body, "hello") << c.path;
    int firstConn = FindRecord(first).conn;
    int secondConn = FindRecord(second).conn;
    ASSERT_NE(firstConn, 0) << c.path;
    EXPECT_EQ(firstConn == secondConn, c.reused) << c.path;
  }
}

TEST_F(HttpTest, PutHeaderOrderAndBody) {
  const NetTargetT scripted = Target(ServerPort("scripted", "http"));
  std::string path = "/put?" + Tag();
  ResultT result = Run(scripted, path, nullptr, "PUT", "12345");
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.status, 201);
  RecordT record = FindRecord(path);
  EXPECT_EQ(record.line, "PUT " + path + " HTTP/1.0");
  std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(scripted.port),
      "Content-Type: text/plain",
      "User-Agent: Test/1.0 (Windows x86)",
      "Accept: */*",
      "Pragma: no-cache",
      "Content-Length: 5",
      "Connection: Keep-Alive",
  };
  EXPECT_EQ(record.headers, expected);
  EXPECT_EQ(record.body, 5);
}

TEST_F(HttpTest, RepeatedHeadersAreCounted) {
  ResultT result = Run(Target(ServerPort("scripted", "http")), "/auth?" + Tag());
  EXPECT_EQ(result.status, 401);
  EXPECT_EQ(result.wwwAuthenticate,
            (std::vector<std::string>{"Negotiate", "Basic realm=\"test\""}));
}

TEST_F(HttpTest, IdleConnectionClosedByTheServerLeavesThePool) {
  PersistentConnectionPoolC* pool = GetPersistentConnectionPool();
  ResultT result = Run(Target(ServerPort("scripted", "http")), "/idle-close?" + Tag());
  EXPECT_EQ(result.body, "ok");
  ASSERT_EQ(pool->Table().Count(), 1u);
  for (int i = 0; i < 200 && pool->Table().Count() > 0; ++i) (void)StreamRegistryC::Poll();
  EXPECT_EQ(pool->Table().Count(), 0u);
}

TEST_F(HttpTest, ApacheKeepsTheConnectionAndStoresThePut) {
  const NetTargetT apache = Target(ServerPort("apache", "http"));
  ASSERT_NE(apache.port, 0);
  std::string tag = Tag();
  std::string a = "/hello.txt?a" + tag;
  std::string b = "/hello.txt?b" + tag;
  EXPECT_EQ(Run(apache, a).body, "hello from apache\n");
  EXPECT_EQ(Run(apache, b).body, "hello from apache\n");
  // Apache logs a request after its response has gone out, so the line for
  // the second request may land a moment after the client has read the body.
  std::string log;
  for (int i = 0; i < 100; ++i) {
    log = nettest::ServerFile("apache", "access.log");
    if (log.find(" " + b + " ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto portOf = [&log](const std::string& target) {
    size_t at = log.find(" " + target + " ");
    if (at == std::string::npos) return std::string("?");
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return log.substr(start, log.find(' ', start) - start);
  };
  EXPECT_NE(portOf(a), "?");
  EXPECT_EQ(portOf(a), portOf(b));

  std::string body(100000, 'p');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  std::string name = "up-" + tag + ".bin";
  ResultT put = Run(apache, "/" + name, nullptr, "PUT", body);
  EXPECT_EQ(put.error, 0);
  EXPECT_EQ(put.status, 201);
  EXPECT_EQ(nettest::ServerFile("apache", "htdocs/" + name), body);
}

TEST_F(HttpTest, GetThroughTinyproxyReachesApache) {
  const int apache = ServerPort("apache", "http");
  const NetTargetT proxy = Target(ServerPort("tinyproxy", "proxy"));
  std::string url = "http://127.0.0.1:" + std::to_string(apache) + "/hello.txt";
  ResultT result = Run(Target(apache), url, &proxy);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.body, "hello from apache\n");
}

TEST_F(HttpTest, ProxyRequestLineCarriesNoUserinfo) {
  const int scripted = ServerPort("scripted", "http");
  netIf_.settings["http_proxy"] = "http://127.0.0.1:" + std::to_string(scripted) + "/";
  std::string tag = Tag();
  URLC url(("http://alice:secret@server.invalid:8080/ok?" + tag).c_str(), nullptr);
  std::string target;
  int32_t error = 0;
  PersistC* pooled =
      URLProxyC::GetConnection(&target, &url, nullptr, &options_, nullptr, nullptr, &error);
  ASSERT_NE(pooled, nullptr) << std::hex << error;
  EXPECT_STREQ(target.c_str(), ("http://server.invalid:8080/ok?" + tag).c_str());
  RecorderC recorder(0x7B);
  auto* get =
      new HTTPGetC(static_cast<HTTPC*>(pooled), "server.invalid:8080", target.c_str(), &recorder);
  char buffer[64];
  while (get->read(buffer, sizeof buffer) > 0) {
  }
  get->Destroy();
  RecordT record = FindRecord(tag);
  EXPECT_EQ(record.line, "GET http://server.invalid:8080/ok?" + tag + " HTTP/1.0");
  EXPECT_EQ(record.line.find("secret"), std::string::npos);
  // Both: Apache as a proxy keeps the connection for "Connection" only.
  for (const char* header : {"Proxy-Connection: Keep-Alive", "Connection: Keep-Alive"}) {
    EXPECT_NE(std::find(record.headers.begin(), record.headers.end(), header), record.headers.end())
        << header;
  }
}

}  // namespace

// HTTPS to Apache, one port per certificate; the CA of the test
// certificates is trusted only when SSL_CERT_FILE names it.
TEST_F(HttpTest, HttpsCertificateChecks) {
  const std::string ca = std::string(WY_NET_SERVERS) + "/apache/certs/ca.pem";
  struct CaseT {
    const char* port;
    const char* host;
    bool trustCa;
    const char* checkCertificate;
    const char* checkRevocation;
    uint32_t error;
  } cases[] = {
      {"https", "localhost", true, nullptr, "True", 0},
      {"https", "127.0.0.1", true, "true", "True", 0},
      {"https", "localhost", false, nullptr, nullptr, 0x800B0109},
      {"https_wrongname", "localhost", true, nullptr, nullptr, 0x800B010F},
      {"https_expired", "localhost", true, nullptr, nullptr, 0x800B0101},
      {"https_revoked", "localhost", true, nullptr, "true", 0x80092010},
      {"https_revoked", "localhost", true, nullptr, nullptr, 0},
      {"https_offline", "localhost", true, nullptr, "True", 0x80092013},
      // A certificate that names no revocation list has nothing to be
      // checked by: it is not refused for it.
      {"https_nodp", "localhost", true, nullptr, "True", 0},
      {"https_selfsigned", "localhost", true, nullptr, nullptr, 0x800B0109},
      {"https_selfsigned", "localhost", false, "FALSE", "True", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.host);
    if (c.trustCa) {
      setenv("SSL_CERT_FILE", ca.c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
    netIf_.settings.erase("CheckServerCertificate");
    netIf_.settings.erase("CheckCertificateRevocation");
    if (c.checkCertificate != nullptr)
      netIf_.settings["CheckServerCertificate"] = c.checkCertificate;
    if (c.checkRevocation != nullptr)
      netIf_.settings["CheckCertificateRevocation"] = c.checkRevocation;
    NetTargetT target = Target(ServerPort("apache", c.port));
    ASSERT_NE(target.port, 0);
    target.scheme = "https";
    target.host = c.host;
    target.defaultPort = 443;
    ResultT result = Run(target, "/hello.txt");
    EXPECT_EQ(static_cast<uint32_t>(result.error), c.error);
    EXPECT_EQ(result.body, c.error == 0 ? "hello from apache\n" : "");
    GetPersistentConnectionPool()->CloseAllConnections();
  }
  unsetenv("SSL_CERT_FILE");
}

TEST_F(HttpTest, HttpsThroughTinyproxyConnect) {
  setenv("SSL_CERT_FILE", (std::string(WY_NET_SERVERS) + "/apache/certs/ca.pem").c_str(), 1);
  NetTargetT target = Target(ServerPort("apache", "https"));
  target.scheme = "https";
  target.host = "localhost";
  target.defaultPort = 443;
  const NetTargetT proxy = Target(ServerPort("tinyproxy", "proxy"));
  ResultT result = Run(target, "/hello.txt", &proxy);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.body, "hello from apache\n");
  unsetenv("SSL_CERT_FILE");
}

// A server that speaks nothing newer than TLS 1.1 is refused: the client
// offers TLS 1.2 and 1.3 only.
TEST_F(HttpTest, HttpsRefusesATls11Server) {
  const std::string certs = std::string(WY_NET_SERVERS) + "/apache/certs/";
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);
  close(probe);
  const std::string accept = "127.0.0.1:" + std::to_string(port);
  const std::string cert = certs + "localhost.pem";
  const std::string key = certs + "localhost.key";
  std::vector<std::string> args = {
      "openssl", "s_server", "-quiet", "-www", "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0",
      "-accept", accept,     "-cert",  cert,   "-key",    key};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ), 0);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    up = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(up);
  NetTargetT target = Target(port);
  target.scheme = "https";
  target.defaultPort = 443;
  ResultT result = Run(target, "/");
  // The server answers the TLS 1.2 hello with an alert, or just closes.
  EXPECT_TRUE(result.error == kSecEAlgorithmMismatch || result.error == kNetErrTlsClosed)
      << std::hex << result.error;
  EXPECT_EQ(result.body, "");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
