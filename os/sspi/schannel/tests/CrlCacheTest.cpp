// The CRL cache against a distribution point on loopback that takes the
// connection and never answers: the first fetch waits its time-out, every
// later one for the same point answers at once from what the cache
// remembers, without connecting again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "os/sspi/schannel/CrlCache.h"

namespace {

// A listening socket nobody accepts from: the kernel completes the
// connections, and no byte ever comes back.
class SilentPointC {
 public:
  SilentPointC() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPointC() {
    if (fd_ >= 0) close(fd_);
  }
  SilentPointC(const SilentPointC&) = delete;
  SilentPointC& operator=(const SilentPointC&) = delete;

  int Port() const { return port_; }
  // The connections made so far, taken off the queue.
  int TakeConnections() {
    (void)fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int taken = 0;
    for (int client = -1; (client = accept(fd_, nullptr, nullptr)) >= 0; ++taken) close(client);
    return taken;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(CrlCacheTest, AFailedPointIsAskedOnce) {
  SilentPointC point;
  ASSERT_NE(point.Port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(point.Port()) + "/ca.crl";
  for (int chain = 0; chain < 3; ++chain) {
    SCOPED_TRACE("chain " + std::to_string(chain));
    EXPECT_EQ(FetchCrl(url, 300), nullptr);
  }
  EXPECT_EQ(point.TakeConnections(), 1) << "one retrieval for the point";
  // Another point is asked for itself.
  EXPECT_EQ(FetchCrl(url + "?other", 300), nullptr);
  EXPECT_EQ(point.TakeConnections(), 1);
}

}  // namespace
