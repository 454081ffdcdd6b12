// Host names and dotted addresses resolved through the stream registry,
// against a DNS server the tests start on loopback, and names of the hosts
// file answered without the resolver library.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/time/Clock.h"
#include "os/errors/Win32Error.h"
#include "os/net/WinSock.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "platform/net/WinAsyncGetHostC.h"
#include "platform/net/tests/DnsServer.h"

namespace {

constexpr int64_t kStart = 1'700'000'000;

uint32_t Ip(const char* dotted) { return inet_addr(dotted); }

class WatcherC : public StreamWatcherC {
 public:
  void Notify(EventStreamC* /*stream*/, int event, long value) override {
    lastEvent = event;
    lastValue = value;
    ++count;
  }
  int GetWatchMask(EventStreamC* /*stream*/) override {
    return kStreamEventReadable | kStreamEventStatus;
  }
  int lastEvent = 0;
  long lastValue = 0;
  int count = 0;
};

class InetAddressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char path[] = "/tmp/wy-dns-hosts-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // One name with more addresses than the first 1024-byte buffer holds.
    std::string text;
    for (int i = 1; i <= 100; ++i)
      text += "198.51.100." + std::to_string(i) + " big.example.test\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    hostsFile_ = new std::string(path);
    // bücher.example.test is registered in its ASCII form only.
    server_ = new DnsServerC(
        {"wytest.example.test,192.0.2.55", "cache.example.test,192.0.2.66",
         "xn--bcher-kva.example.test,192.0.2.88", "dual.example.test,192.0.2.77,2001:db8::77"},
        *hostsFile_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    unlink(hostsFile_->c_str());
    delete hostsFile_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << "dnsmasq did not start";
    setenv("WY_DNS_SERVERS", server_->Address().c_str(), 1);
    StreamRegistryC::SetRestartDelay(0);
    ASSERT_TRUE(StreamRegistryC::Initialise(50, nullptr));
  }
  void TearDown() override {
    StreamRegistryC::Terminate();
    StreamRegistryC::SetRestartDelay(StreamRegistryC::kRestartDelayMs);
    ResetClockForTest();
    unsetenv("WY_DNS_SERVERS");
  }

  static DnsServerC* server_;
  static std::string* hostsFile_;
};
DnsServerC* InetAddressTest::server_ = nullptr;
std::string* InetAddressTest::hostsFile_ = nullptr;

TEST_F(InetAddressTest, ResolvesNamesThroughPoll) {
  struct CaseT {
    const char* text;
    const char* address;
    const char* canonical;
  } cases[] = {
      {"localhost", "127.0.0.1", "localhost"},
      {"wytest.example.test", "192.0.2.55", "wytest.example.test"},
      // A reverse lookup: the canonical name comes back, the key stays.
      {"192.0.2.55", "192.0.2.55", "wytest.example.test"},
      // A name of more addresses than a lookup hands over.
      {"big.example.test", nullptr, "big.example.test"},
  };
  for (const CaseT& c : cases) {
    WatcherC watcher;  // outlives the address, which tells it of its deletion
    InetAddressC address(c.text, false);
    EXPECT_EQ(address.State(), InetAddressC::kPending) << c.text;
    address.SetWatcher(&watcher);
    address.Wait();
    EXPECT_EQ(address.State(), InetAddressC::kDone) << c.text;
    EXPECT_EQ(address.GetError(), 0) << c.text;
    if (c.address != nullptr) {
      EXPECT_EQ(address.GetAddress(), Ip(c.address)) << c.text;
    } else {
      EXPECT_EQ(ntohl(address.GetAddress()) >> 8, ntohl(Ip("198.51.100.0")) >> 8) << c.text;
    }
    ASSERT_NE(address.CanonicalName(), nullptr) << c.text;
    EXPECT_STREQ(address.CanonicalName(), c.canonical) << c.text;
    EXPECT_STREQ(address.HostText(), c.text);
    EXPECT_EQ(watcher.lastEvent, kStreamEventReadable) << c.text;
    EXPECT_EQ(watcher.count, 1) << c.text;
    EXPECT_FALSE(address.IsActive()) << c.text;
  }
  EXPECT_EQ(StreamRegistryC::StreamCount(), 0u);
}

// An international name is asked for in its ASCII form, whichever case
// it is written in, as the name server knows it; a name that has none is
// refused before any question is asked, as not a valid host name.
TEST_F(InetAddressTest, AnInternationalNameIsAskedForInItsAsciiForm) {
  const struct {
    const char* text;
    const char* address;  // null: refused as an invalid name
  } cases[] = {
      {"bücher.example.test", "192.0.2.88"},
      {"BÜCHER.Example.TEST", "192.0.2.88"},
      {"xn--bcher-kva.example.test", "192.0.2.88"},
      {"-bücher.example.test", nullptr},
      {"b\xfc"
       "cher.example.test",
       nullptr},  // Latin-1 bytes, no UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    InetAddressC address(c.text, true);
    address.Wait();
    if (c.address != nullptr) {
      EXPECT_EQ(address.State(), InetAddressC::kDone);
      EXPECT_EQ(address.GetError(), 0);
      EXPECT_EQ(address.GetAddress(), Ip(c.address));
      EXPECT_STREQ(address.HostText(), c.text) << "the name as written stays the cache's key";
    } else {
      EXPECT_EQ(address.State(), InetAddressC::kFailed);
      EXPECT_EQ(address.GetError(), HresultFromWin32(kErrorInvalidName));
    }
  }
}

// A name of 100 addresses gives the first of them only, as many as a
// lookup hands over.
TEST_F(InetAddressTest, ANameOfManyAddressesGivesTheFirstOnly) {
  InetAddressC address("big.example.test", true);
  ASSERT_EQ(address.AddressCount(), kMaxLookupAddresses);
  for (int32_t i = 0; i < kMaxLookupAddresses; ++i) {
    sockaddr_storage socket{};
    socklen_t length = 0;
    ASSERT_TRUE(address.GetSocketAddressAt(i, 80, &socket, &length)) << i;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&socket);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr) >> 8, ntohl(Ip("198.51.100.0")) >> 8) << i;
  }
}

// A name of both families gives its addresses of both (A and AAAA asked
// alike), in the order the lookup gave, also from the cache; its first
// IPv4 address is the one code speaking IPv4 takes.
TEST_F(InetAddressTest, ANameOfBothFamiliesGivesTheAddressesOfBoth) {
  for (const char* from : {"the name server", "the cache"}) {
    SCOPED_TRACE(from);
    InetAddressC address("dual.example.test", true);
    ASSERT_EQ(address.AddressCount(), 2);
    EXPECT_EQ(address.GetAddress(), Ip("192.0.2.77"));
    EXPECT_STREQ(address.GetAddressText(), "192.0.2.77");
    std::vector<std::string> seen;
    for (int32_t i = 0; i < 2; ++i) {
      sockaddr_storage socket{};
      socklen_t length = 0;
      ASSERT_TRUE(address.GetSocketAddressAt(i, 80, &socket, &length)) << i;
      char text[INET6_ADDRSTRLEN] = "";
      if (socket.ss_family == AF_INET6) {
        EXPECT_EQ(length, sizeof(sockaddr_in6));
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&socket)->sin6_addr, text,
                  sizeof text);
      } else {
        EXPECT_EQ(length, sizeof(sockaddr_in));
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&socket)->sin_addr, text,
                  sizeof text);
      }
      seen.emplace_back(text);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.77", "2001:db8::77"}));
  }
}

TEST_F(InetAddressTest, DottedTextWithoutReverseLookupIsDoneAtOnce) {
  InetAddressC address("10.1.2.3", true);
  EXPECT_EQ(address.State(), InetAddressC::kDone);
  EXPECT_EQ(address.GetAddress(), Ip("10.1.2.3"));
  EXPECT_STREQ(address.GetAddressText(), "10.1.2.3");
  EXPECT_STREQ(address.LookupTypeText(), "lookup");
  EXPECT_EQ(address.Lookup()->Window(), nullptr);
  EXPECT_EQ(StreamRegistryC::StreamCount(), 0u);
  // No cache entry: the same text with a reverse lookup asks again.
  InetAddressC reverse("10.1.2.3", false);
  EXPECT_EQ(reverse.State(), InetAddressC::kPending);
  EXPECT_STREQ(reverse.LookupTypeText(), "reverse lookup");
}

TEST_F(InetAddressTest, NoTextFails) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    InetAddressC address(text, false);
    EXPECT_EQ(address.State(), InetAddressC::kFailed);
    EXPECT_EQ(address.GetAddress(), InetAddressC::kUnknownAddress);
    EXPECT_STREQ(address.GetAddressText(), "unknown");
  }
  InetAddressC zero("0.0.0.0", true);
  EXPECT_STREQ(zero.GetAddressText(), "unspecified");
}

TEST_F(InetAddressTest, CacheServesForAnHour) {
  SetClockForTest(kStart);
  {
    InetAddressC first("cache.example.test", false);
    EXPECT_EQ(first.GetAddress(), Ip("192.0.2.66"));
  }
  // No server answers any more: only the cache can.
  SetClockForTest(kStart + 3599);
  int port = DnsServerC::FreePort();
  ASSERT_GT(port, 0);
  setenv("WY_DNS_SERVERS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  InetAddressC hit("cache.example.test", false);
  EXPECT_EQ(hit.State(), InetAddressC::kDone);
  EXPECT_EQ(hit.GetAddress(), Ip("192.0.2.66"));
  EXPECT_EQ(hit.Lookup(), nullptr);
  // Texts that differ in case compare equal, but usually hash apart.
  EXPECT_NE(InetAddrHashTblC::HashText("cache.example.test"),
            InetAddrHashTblC::HashText("CACHE.example.test"));
  SetClockForTest(kStart + 3600);
  InetAddressC miss("cache.example.test", false);
  EXPECT_EQ(miss.State(), InetAddressC::kPending);  // expired: a new lookup
  EXPECT_EQ(miss.GetAddress(), InetAddressC::kUnknownAddress);
  EXPECT_EQ(miss.State(), InetAddressC::kFailed);
}

TEST_F(InetAddressTest, RefusedLookupFailsWithItsCode) {
  int port = DnsServerC::FreePort();  // nothing listens there
  ASSERT_GT(port, 0);
  setenv("WY_DNS_SERVERS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  WatcherC watcher;
  InetAddressC address("refused.example.test", false);
  address.SetWatcher(&watcher);
  EXPECT_EQ(address.GetAddress(), InetAddressC::kUnknownAddress);
  EXPECT_EQ(address.State(), InetAddressC::kFailed);
  EXPECT_EQ(static_cast<uint32_t>(address.GetError()) & 0xFFFF0000u, 0x80070000u);
  EXPECT_NE(address.GetError(), 0);
  EXPECT_EQ(watcher.lastEvent, kStreamEventStatus);
  EXPECT_EQ(watcher.lastValue, address.GetError());
}

// A server that never answers: the lookup times out against the poll time.
class SilentServerC {
 public:
  SilentServerC() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~SilentServerC() { close(fd_); }
  const std::string& Address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

TEST_F(InetAddressTest, TimedOutLookupEndsWithStateAndError) {
  SilentServerC silent;
  setenv("WY_DNS_SERVERS", silent.Address().c_str(), 1);
  SetClockForTest(kStart);
  WatcherC watcher;
  InetAddressC address("silent.example.test", false);
  address.SetWatcher(&watcher);
  ASSERT_EQ(address.State(), InetAddressC::kPending);
  StreamRegistryC::Poll();
  EXPECT_EQ(address.State(), InetAddressC::kPending);
  SetClockForTest(kStart + 31);  // past the default 30 seconds
  EXPECT_EQ(address.GetAddress(), InetAddressC::kUnknownAddress);
  EXPECT_EQ(address.State(), InetAddressC::kFailed);
  EXPECT_EQ(address.GetError(), kNetErrTimedOut);
  EXPECT_EQ(watcher.count, 0);  // a time-out only changes state and error
  EXPECT_EQ(address.Lookup()->Window(), nullptr);
  address.Wait();  // returns at once
}

// A lookup told to stop (the registry's stop flag, as when the program is
// told to end) ends at once, failed as stopped rather than timed out,
// whatever the name server still holds.
TEST_F(InetAddressTest, ALookupToldToStopEndsAtOnce) {
  SilentServerC silent;
  setenv("WY_DNS_SERVERS", silent.Address().c_str(), 1);
  SetClockForTest(kStart);
  InetAddressC address("stopped.example.test", false);
  ASSERT_EQ(address.State(), InetAddressC::kPending);
  StreamRegistryC::SetStopFlag(true);
  SetClockForTest(kStart + 31);  // past the time-out as well
  EXPECT_EQ(address.GetAddress(), InetAddressC::kUnknownAddress);
  StreamRegistryC::SetStopFlag(false);
  EXPECT_EQ(address.State(), InetAddressC::kFailed);
  EXPECT_EQ(address.GetError(), kNetErrStopped);
  EXPECT_EQ(address.Lookup()->Window(), nullptr);  // the lookup is cancelled
}

TEST_F(InetAddressTest, DestroyingPendingAddressCancelsTheLookup) {
  SilentServerC silent;
  setenv("WY_DNS_SERVERS", silent.Address().c_str(), 1);
  auto* address = new InetAddressC("gone.example.test", false);
  ASSERT_EQ(address->State(), InetAddressC::kPending);
  EXPECT_EQ(StreamRegistryC::StreamCount(), 1u);
  delete address;
  EXPECT_EQ(StreamRegistryC::StreamCount(), 0u);
  MsgT msg;
  EXPECT_FALSE(ThreadMessageQueue().PeekMessage(&msg, nullptr, 0, 0, kPmRemove));
}

TEST_F(InetAddressTest, ResolverReportsTooSmallBuffer) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(
      [](HwndT w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        return ThreadMessageQueue().DefWindowProc(w, m, wp, lp);
      },
      nullptr);
  char small[64];
  AsyncRequestT request =
      WsaAsyncGetHostByName(window, kNetlibLookupMessage, "big.example.test", small, sizeof small);
  ASSERT_NE(request, 0u);
  // The answer comes over TCP after a truncated one over UDP. Generous:
  // only a lookup that lost track of its sockets comes near the limit.
  MsgT msg;
  bool answered = false;
  for (int i = 0; i < 60 && !(answered = queue.PeekMessage(&msg, window, 0, 0, kPmRemove)); ++i) {
    queue.MsgWaitForMultipleObjects(0, nullptr, false, 1000, kQsAllInput);
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(msg.wParam, request);
  EXPECT_EQ(AsyncErrorOf(msg.lParam), 10055u);
  // The entry of the addresses handed over (the first of 100) fits the
  // first buffer the lookups start with.
  EXPECT_GT(AsyncBufferSizeOf(msg.lParam), sizeof small);
  EXPECT_LE(AsyncBufferSizeOf(msg.lParam), 1024u);
  EXPECT_EQ(WsaCancelAsyncRequest(request), -1);  // already answered
  queue.DestroyWindow(window);
}

bool ResolverLibraryLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libwynet.so") != std::string::npos;
}

// Whether localhost is a line of /etc/hosts the system reads before DNS.
bool HostsFileListsLocalhost() {
  std::ifstream nsswitch("/etc/nsswitch.conf");
  for (std::string line; std::getline(nsswitch, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    if (!(words >> word) || word != "hosts:") continue;
    while (words >> word && word != "files") {
      if (word == "dns" || word == "resolve") return false;
    }
    break;
  }
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address;
    if (!(words >> address) || address != "127.0.0.1") continue;
    for (std::string name; words >> name;) {
      if (name == "localhost") return true;
    }
  }
  return false;
}

// "localhost" comes from the hosts file: answered before the call returns,
// with nothing of the resolver library loaded, and like any answer it
// cannot be cancelled afterwards; a buffer too small is told so.
TEST(HostsFileLookupTest, LocalhostIsAnsweredWithoutTheResolver) {
  if (!HostsFileListsLocalhost()) GTEST_SKIP() << "localhost is not read from /etc/hosts first";
  const bool loadedBefore = ResolverLibraryLoaded();
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(
      [](HwndT w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        return ThreadMessageQueue().DefWindowProc(w, m, wp, lp);
      },
      nullptr);
  alignas(HostEntT) char buffer[1024];
  char small[16];
  struct CaseT {
    char* buffer;
    int32_t length;
    uint32_t error;
  };
  for (const CaseT& c : {CaseT{buffer, sizeof buffer, 0}, CaseT{small, sizeof small, 10055u}}) {
    SCOPED_TRACE(c.length);
    AsyncRequestT request =
        WsaAsyncGetHostByName(window, kNetlibLookupMessage, "LocalHost", c.buffer, c.length);
    ASSERT_NE(request, 0u);
    MsgT msg;
    ASSERT_TRUE(queue.PeekMessage(&msg, window, 0, 0, kPmRemove));
    EXPECT_EQ(msg.wParam, request);
    EXPECT_EQ(AsyncErrorOf(msg.lParam), c.error);
    EXPECT_EQ(WsaCancelAsyncRequest(request), -1);
    if (c.error != 0) {
      EXPECT_GT(AsyncBufferSizeOf(msg.lParam), sizeof small);
      continue;
    }
    const auto* entry = reinterpret_cast<const HostEntT*>(buffer);
    EXPECT_STREQ(entry->name, "localhost");
    ASSERT_NE(entry->addresses[0], nullptr);
    // 127.0.0.1 is among its addresses: alone in 4 bytes, or mapped beside
    // ::1 where the file names that too.
    bool loopback = false;
    for (char** at = entry->addresses; *at != nullptr; ++at) {
      in_addr address{};
      if (entry->addressType == AF_INET6) {
        const auto* in6 = reinterpret_cast<const in6_addr*>(*at);
        if (!IN6_IS_ADDR_V4MAPPED(in6)) continue;
        std::memcpy(&address, &in6->s6_addr[12], sizeof address);
      } else {
        std::memcpy(&address, *at, sizeof address);
      }
      loopback = loopback || address.s_addr == Ip("127.0.0.1");
    }
    EXPECT_TRUE(loopback);
  }
  if (!loadedBefore) {
    EXPECT_FALSE(ResolverLibraryLoaded());
  }
  queue.DestroyWindow(window);
}

}  // namespace
