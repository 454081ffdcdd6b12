// Client sockets: direct, SOCKS 4, CONNECT tunnels, refusals and the stop
// flag, against the test servers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "os/errors/Win32Error.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/tests/DnsServer.h"
#include "tests/support/DeadAddressesC.h"
#include "tests/support/RunClockC.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

using nettest::ServerPort;

TEST(SocketErrorTest, WinsockNumbers) {
  struct CaseT {
    int error;
    uint32_t win32;
  } cases[] = {{ECONNREFUSED, 10061}, {EINPROGRESS, 10035}, {EAGAIN, 10035},
               {EPIPE, 10054},        {ETIMEDOUT, 10060},   {EHOSTUNREACH, 10065}};
  for (const CaseT& c : cases) {
    EXPECT_EQ(SetSocketErrorFromErrno(c.error), c.win32) << c.error;
    EXPECT_EQ(GetLastError(), c.win32);
  }
}

TEST(ServicePortTest, Table) {
  struct CaseT {
    const char* service;
    uint16_t port;
  } cases[] = {{"1081", 1081}, {"socks", 1080}, {"no-such-service", 0xFFFF}, {"http", 80}};
  for (const CaseT& c : cases) EXPECT_EQ(GetServicePort(c.service, "tcp"), c.port) << c.service;
}

// A free loopback port nobody listens on.
int RefusingPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t size = sizeof sa;
  (void)getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
  close(fd);
  return ntohs(sa.sin_port);
}

// Sends a GET for /hello.txt over socket and returns the reply's status line.
std::string GetHello(ClientSocketC* socket, int port) {
  std::string request =
      "GET /hello.txt HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  EXPECT_EQ(socket->write(request.data(), static_cast<int64_t>(request.size())),
            static_cast<int64_t>(request.size()));
  std::string reply;
  char buffer[4096];
  int64_t count = 0;
  while ((count = socket->read(buffer, sizeof buffer)) > 0)
    reply.append(buffer, static_cast<size_t>(count));
  return reply.substr(0, reply.find("\r\n"));
}

class ClientSocketTest : public nettest::NetTest {
 protected:
  ClientSocketC* Dial(int port, InetAddressC* proxy = nullptr, int proxyPort = 0) {
    return new ClientSocketC(&loopback_, port, nullptr, proxy, proxyPort);
  }
  InetAddressC loopback_{"127.0.0.1", true};
};

TEST_F(ClientSocketTest, ProxyListEntries) {
  const int apache = ServerPort("apache", "http");
  const int dante = ServerPort("dante", "socks");
  const int refusing = ServerPort("scripted", "socks");
  ASSERT_NE(apache, 0);
  ASSERT_NE(dante, 0);
  const std::string closed = std::to_string(RefusingPort());
  struct CaseT {
    std::string list;
    int32_t error;
  } cases[] = {
      {"", 0},
      {"direct", 0},
      {"http:proxy,other", 0},  // no attempt at all: direct
      {"socks:127.0.0.1:" + std::to_string(dante), 0},
      {"socks:127.0.0.1:" + std::to_string(refusing), static_cast<int32_t>(0xE050274D)},
      {"socks:127.0.0.1:" + std::to_string(refusing) + ",direct", 0},
      {"socks:127.0.0.1:" + closed + ",socks:127.0.0.1:" + std::to_string(refusing),
       static_cast<int32_t>(0x8007274D)},  // only the first error is kept
  };
  for (const CaseT& c : cases) {
    netIf_.settings["Proxy"] = c.list;
    ClientSocketC* socket = Dial(apache);
    EXPECT_EQ(socket->GetError(), c.error) << c.list;
    if (c.error == 0) {
      EXPECT_EQ(socket->State(), ClientSocketC::kConnected);
      EXPECT_EQ(GetHello(socket, apache), "HTTP/1.1 200 OK") << c.list;
    } else {
      EXPECT_EQ(socket->State(), ClientSocketC::kFailed);
    }
    socket->Destroy();
  }
  EXPECT_NE(nettest::ServerFile("scripted", "requests.log").find("\"user\": \"netlib\""),
            std::string::npos);
}

TEST_F(ClientSocketTest, RefusedAndStopped) {
  ClientSocketC* refused = Dial(RefusingPort());
  EXPECT_EQ(static_cast<uint32_t>(refused->GetError()), 0x8007274Du);
  EXPECT_EQ(refused->State(), ClientSocketC::kFailed);
  refused->Destroy();

  StreamRegistryC::SetStopFlag(true);
  ClientSocketC* stopped = Dial(ServerPort("apache", "http"));
  EXPECT_EQ(static_cast<uint32_t>(stopped->GetError()), 0xE0500015u);
  EXPECT_EQ(stopped->State(), ClientSocketC::kFailed);
  stopped->Destroy();
}

TEST_F(ClientSocketTest, ConnectTunnels) {
  const int apache = ServerPort("apache", "http");
  InetAddressC proxy("127.0.0.1", true);
  ClientSocketC* tunnel = Dial(apache, &proxy, ServerPort("tinyproxy", "proxy"));
  ASSERT_EQ(tunnel->GetError(), 0);
  EXPECT_EQ(GetHello(tunnel, apache), "HTTP/1.1 200 OK");
  tunnel->Destroy();

  // The scripted proxy answers CONNECT to its own port with 200 and relays.
  const int scripted = ServerPort("scripted", "http");
  ClientSocketC* relayed = Dial(apache, &proxy, scripted);
  EXPECT_EQ(relayed->GetError(), 0);
  relayed->Destroy();

  // A proxy that answers CONNECT with an error status refuses the tunnel.
  ClientSocketC* refused = Dial(RefusingPort(), &proxy, ServerPort("tinyproxy", "proxy"));
  EXPECT_EQ(static_cast<uint32_t>(refused->GetError()), 0xE050274Du);
  refused->Destroy();
}

TEST_F(ClientSocketTest, SilentProxyTimesOut) {
  // A listener that never accepts: the connect completes in its backlog,
  // and the CONNECT reply never comes.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof sa;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size), 0);
  netIf_.timeout = 1;
  InetAddressC proxy("127.0.0.1", true);
  ClientSocketC* socket = Dial(ServerPort("apache", "http"), &proxy, ntohs(sa.sin_port));
  EXPECT_EQ(static_cast<uint32_t>(socket->GetError()), 0xE050274Cu);
  EXPECT_EQ(socket->State(), ClientSocketC::kFailed);
  socket->Destroy();
  close(listener);
}

TEST_F(ClientSocketTest, EndOfDataIsAnnouncedPerRead) {
  nettest::RecorderC recorder(0x20);
  ClientSocketC* socket = Dial(ServerPort("scripted", "http"));
  ASSERT_EQ(socket->GetError(), 0);
  socket->SetWatcher(&recorder);
  const char request[] = "GET /close HTTP/1.0\r\n\r\n";
  (void)socket->write(request, sizeof request - 1);
  char buffer[512];
  while (socket->read(buffer, sizeof buffer) > 0) {
  }
  EXPECT_EQ(socket->read(buffer, sizeof buffer), 0);
  EXPECT_EQ(recorder.events, "32:0 32:0 ");
  socket->SetWatcher(nullptr);
  socket->Destroy();
}

// A listener on loopback (IPv4 or IPv6) taking connections it never
// serves: the kernel completes them.
class ListenerC {
 public:
  explicit ListenerC(int family) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in;
    }
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~ListenerC() {
    if (fd_ >= 0) close(fd_);
  }
  ListenerC(const ListenerC&) = delete;
  ListenerC& operator=(const ListenerC&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The kernel sizes a connection's buffers itself, and grows them with the
// link's distance: a client socket sets neither size, over IPv4 or IPv6,
// so its sizes are those of a plain socket connected the same way; it
// still sends small writes at once (TCP_NODELAY).
TEST_F(ClientSocketTest, TheKernelSizesTheBuffers) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    ListenerC listener(family);
    if (listener.Port() == 0) continue;  // no IPv6 loopback here
    InetAddressC address(family == AF_INET ? "127.0.0.1" : "::1", true);
    auto* client = new ClientSocketC(&address, listener.Port(), nullptr, nullptr, 0);
    ASSERT_EQ(client->GetError(), 0);
    const int plain = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage target{};
    socklen_t length = sizeof target;
    ASSERT_EQ(getpeername(client->Handle(), reinterpret_cast<sockaddr*>(&target), &length), 0);
    ASSERT_EQ(connect(plain, reinterpret_cast<sockaddr*>(&target), length), 0);
    const struct {
      const char* name;
      int level;
      int option;
    } options[] = {
        {"SO_SNDBUF", SOL_SOCKET, SO_SNDBUF},
        {"SO_RCVBUF", SOL_SOCKET, SO_RCVBUF},
    };
    for (const auto& o : options) {
      int own = 0;
      int kernel = 0;
      socklen_t size = sizeof own;
      ASSERT_EQ(getsockopt(client->Handle(), o.level, o.option, &own, &size), 0);
      size = sizeof kernel;
      ASSERT_EQ(getsockopt(plain, o.level, o.option, &kernel, &size), 0);
      EXPECT_EQ(own, kernel) << o.name;
    }
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(client->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    close(plain);
    client->Destroy();
  }
}

// Names the test's DNS server answers: one with only an IPv6 address, one
// whose first IPv4 address refuses, one with no address at all.
TEST_F(ClientSocketTest, NamesResolveToEveryAddressInTurn) {
  const std::string hostsFile = std::string(WY_BINARY_DIR) + "/socket-test-hosts";
  {
    std::ofstream hosts(hostsFile);
    // Nothing listens on 127.0.0.3: the second address serves.
    hosts << "127.0.0.3 turn.wy.test\n127.0.0.1 turn.wy.test\n";
  }
  DnsServerC dns({"v6only.wy.test,::1"}, hostsFile, {"--local=/wy.test/"});
  ASSERT_TRUE(dns.Running()) << "dnsmasq did not start";
  setenv("WY_DNS_SERVERS", dns.Address().c_str(), 1);
  ListenerC v6(AF_INET6);
  ListenerC v4(AF_INET);
  ASSERT_NE(v6.Port(), 0);
  ASSERT_NE(v4.Port(), 0);
  struct CaseT {
    const char* name;
    int port;
    uint32_t error;
    const char* peer;
  } cases[] = {
      {"v6only.wy.test", v6.Port(), 0, "::1"},
      {"turn.wy.test", v4.Port(), 0, "127.0.0.1"},
      {"nowhere.wy.test", v4.Port(), static_cast<uint32_t>(kNetErrNameNotFound), nullptr},
  };
  ErrBufI* errors = getErrBuf(2);
  ASSERT_NE(errors, nullptr);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t mark = errors->GetMark();
    InetAddressC address(c.name, true);
    auto* socket = new ClientSocketC(&address, c.port, nullptr, nullptr, 0);
    EXPECT_EQ(static_cast<uint32_t>(socket->GetError()), c.error);
    if (c.peer != nullptr) {
      EXPECT_EQ(socket->State(), ClientSocketC::kConnected);
      const char* peer = socket->GetParam(kParamPeerAddress, 0);
      EXPECT_STREQ(peer != nullptr ? peer : "", c.peer);
    } else {
      // The failure is posted naming the host, the port and the cause.
      ASSERT_GT(errors->Count(), 0);
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
      EXPECT_EQ(entry->GetCode(), c.error);
      const StringC text = entry->GetText();
      char* bytes = text.ToSystem8();
      const std::string posted = bytes != nullptr ? bytes : "";
      text.FreeSystem8(bytes);
      EXPECT_NE(posted.find(std::string(c.name) + ":" + std::to_string(c.port)), std::string::npos)
          << posted;
      EXPECT_NE(posted.find("no such name (NXDOMAIN)"), std::string::npos) << posted;
    }
    socket->Destroy();
    errors->RecoverTo(mark);
  }
  unsetenv("WY_DNS_SERVERS");
  (void)remove(hostsFile.c_str());
}

// A name with many addresses that never take the connection costs one
// time-out, not one per address: the addresses are dialled side by side,
// so one that answers behind the dead ones is still reached in time, and
// the failure names the host and how many of its addresses were tried.
TEST_F(ClientSocketTest, ManyDeadAddressesShareOneTimeout) {
  constexpr int kDead = 10;
  DeadAddressesC dead(kDead);
  ASSERT_NE(dead.Port(), 0);
  // The last address takes connections on the same port.
  const int live = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(dead.Port()));
  const std::string liveAddress = DeadAddressesC::Address(kDead);
  ASSERT_EQ(inet_pton(AF_INET, liveAddress.c_str(), &sa.sin_addr), 1);
  ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(live, 8), 0);
  const std::string hostsFile = std::string(WY_BINARY_DIR) + "/socket-test-dead-hosts";
  {
    std::ofstream hosts(hostsFile);
    for (int i = 0; i < kDead; ++i) {
      hosts << DeadAddressesC::Address(i) << " dead.wy.test\n";
      hosts << DeadAddressesC::Address(i) << " deadthenlive.wy.test\n";
    }
    hosts << liveAddress << " deadthenlive.wy.test\n";
  }
  DnsServerC dns({}, hostsFile, {"--local=/wy.test/"});
  ASSERT_TRUE(dns.Running()) << "dnsmasq did not start";
  setenv("WY_DNS_SERVERS", dns.Address().c_str(), 1);
  netIf_.timeout = 3;
  ErrBufI* errors = getErrBuf(2);
  ASSERT_NE(errors, nullptr);
  struct CaseT {
    const char* name;
    bool reached;  // the live address after the dead ones
  } cases[] = {{"dead.wy.test", false}, {"deadthenlive.wy.test", true}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t mark = errors->GetMark();
    InetAddressC address(c.name, true);
    ASSERT_GE(address.AddressCount(), kDead);
    RunClockC start;
    auto* socket = new ClientSocketC(&address, dead.Port(), nullptr, nullptr, 0);
    const auto took = start.Elapsed();
    // One time-out of 3 s (it counts whole seconds) and a generous margin.
    EXPECT_LT(took, std::chrono::seconds(12)) << start.Describe();
    if (c.reached) {
      EXPECT_EQ(socket->GetError(), 0);
      const char* peer = socket->GetParam(kParamPeerAddress, 0);
      EXPECT_EQ(std::string(peer != nullptr ? peer : ""), liveAddress);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(socket->GetError()), 0xE050274Cu);
      EXPECT_EQ(socket->State(), ClientSocketC::kFailed);
      ASSERT_GT(errors->Count(), 0);
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
      const StringC text = entry->GetText();
      char* bytes = text.ToSystem8();
      const std::string posted = bytes != nullptr ? bytes : "";
      text.FreeSystem8(bytes);
      EXPECT_NE(posted.find("dead.wy.test:" + std::to_string(dead.Port())), std::string::npos)
          << posted;
      EXPECT_NE(posted.find("10 of its 10 addresses"), std::string::npos) << posted;
    }
    socket->Destroy();
    errors->RecoverTo(mark);
  }
  unsetenv("WY_DNS_SERVERS");
  close(live);
  (void)remove(hostsFile.c_str());
}

}  // namespace
