#include "uploader/net/IcmpEchoRequestC.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"

namespace {

// Process-wide, as the probe's payloads follow one another.
uint32_t g_payloadState = 0xC0FFEEu;

constexpr size_t kIcmpHeader = 8;

uint64_t NowMicroseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16 != 0) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

uint32_t IcmpPayloadState() { return g_payloadState; }

int IcmpProxyC::CreateFile(bool* raw) {
  int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  *raw = false;
  if (handle < 0) {
    handle = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    *raw = handle >= 0;
  }
  return handle < 0 ? -1 : handle;
}

void IcmpProxyC::CloseHandle(int handle) {
  if (handle >= 0) close(handle);
}

std::vector<uint8_t> IcmpEchoRequestC::NextPayload(uint16_t size) {
  std::vector<uint8_t> payload(size, 0);
  for (size_t group = 0; group < size / 8u; ++group) {
    for (int i = 0; i < 4; ++i) payload[group * 8 + i] = static_cast<uint8_t>(g_payloadState >> (8 * i));
    g_payloadState = g_payloadState * 214013u + 2531011u;
  }
  return payload;
}

IcmpEchoRequestC::IcmpEchoRequestC(const std::string& host, bool resolveNow) : host_(host) {
  if (resolveNow) StartLookup();
}

IcmpEchoRequestC::~IcmpEchoRequestC() {
  IcmpProxyC::CloseHandle(handle_);
  delete hostAddress_;
}

void IcmpEchoRequestC::StartLookup() {
  if (hostAddress_ == nullptr) hostAddress_ = new InetAddressC(host_.c_str(), true);
}

uint32_t IcmpEchoRequestC::Resolve() {
  StartLookup();
  const uint32_t address = hostAddress_->GetAddress();
  address_ = address == InetAddressC::kUnknownAddress || address == 0 ? kUnresolved : address;
  return address_;
}

void IcmpEchoRequestC::Send(uint32_t timeoutMs, uint16_t size, uint8_t ttl, uint16_t identifier) {
  (void)Resolve();
  roundTrip_ = -1;
  done_ = false;
  abandoned_ = false;
  const std::vector<uint8_t> payload = NextPayload(size);
  if (handle_ < 0) handle_ = IcmpProxyC::CreateFile(&raw_);
  sent_ = true;
  if (address_ == kUnresolved || handle_ < 0) return;
  int32_t milliseconds = -1;
  if (Exchange(payload, timeoutMs, ttl, identifier, &milliseconds)) {
    done_ = true;
    roundTrip_ = milliseconds;
  }
}

bool IcmpEchoRequestC::Exchange(const std::vector<uint8_t>& payload, uint32_t timeoutMs,
                                uint8_t ttl, uint16_t sequence, int32_t* milliseconds) {
  const int ttlValue = ttl;
  (void)setsockopt(handle_, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue);
  // Do not fragment: the probe measures what one packet of the size costs.
  const int pmtu = IP_PMTUDISC_DO;
  (void)setsockopt(handle_, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
  if (!raw_) {
    // ICMP errors (unreachable, time exceeded) arrive as socket errors.
    const int on = 1;
    (void)setsockopt(handle_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  }
  // A ping socket's identifier is its own (the kernel sets it and routes
  // the replies); a raw socket sees every reply, so ours is the process.
  const uint16_t id = static_cast<uint16_t>(getpid());
  std::vector<uint8_t> packet(kIcmpHeader + payload.size(), 0);
  packet[0] = ICMP_ECHO;
  packet[4] = static_cast<uint8_t>(id >> 8);
  packet[5] = static_cast<uint8_t>(id);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  if (!payload.empty()) memcpy(&packet[kIcmpHeader], payload.data(), payload.size());
  const uint16_t sum = Checksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);

  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address_;
  const uint64_t start = NowMicroseconds();
  if (sendto(handle_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(packet.size())) {
    return false;
  }
  const uint64_t deadline = start + uint64_t{timeoutMs} * 1000u;
  std::vector<uint8_t> buffer(packet.size() + 576);
  for (;;) {
    const uint64_t now = NowMicroseconds();
    if (now >= deadline) return false;
    struct pollfd wait = {handle_, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>((deadline - now + 999) / 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((wait.revents & POLLERR) != 0 && !raw_) {
      // The error queue holds the ICMP error for our echo.
      char control[512];
      struct msghdr message {};
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      (void)recvmsg(handle_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
      return false;
    }
    struct sockaddr_in from {};
    socklen_t fromSize = sizeof from;
    const ssize_t got = recvfrom(handle_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    const uint8_t* icmp = buffer.data();
    size_t size = static_cast<size_t>(got);
    if (raw_) {
      // A raw socket hands over the IP header as well.
      if (size < 20) continue;
      const size_t ipHeader = static_cast<size_t>(buffer[0] & 0x0F) * 4;
      if (size < ipHeader + kIcmpHeader) continue;
      icmp += ipHeader;
      size -= ipHeader;
      if (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) {
        // The error quotes our request's IP header and first 8 bytes.
        const uint8_t* quoted = icmp + kIcmpHeader;
        if (size < kIcmpHeader + 20) continue;
        const size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
        if (size < kIcmpHeader + quotedHeader + kIcmpHeader) continue;
        const uint8_t* original = quoted + quotedHeader;
        if (original[0] == ICMP_ECHO && Read16(original + 4) == id && Read16(original + 6) == sequence) {
          return false;
        }
        continue;
      }
      if (from.sin_addr.s_addr != address_ || Read16(icmp + 4) != id) continue;
    }
    if (size < kIcmpHeader || icmp[0] != ICMP_ECHOREPLY || Read16(icmp + 6) != sequence) continue;
    if (size - kIcmpHeader != payload.size() ||
        (!payload.empty() && memcmp(icmp + kIcmpHeader, payload.data(), payload.size()) != 0)) {
      continue;
    }
    *milliseconds = static_cast<int32_t>((NowMicroseconds() - start) / 1000u);
    return true;
  }
}

int32_t IcmpEchoRequestC::GetResult() const {
  if (address_ == kUnresolved) return kNetErrAddressUnresolved;
  if (done_) return 0;
  if (abandoned_ || !sent_) return kNetErrEchoAbandoned;
  return kNetErrNoEchoReply;
}

void IcmpEchoRequestC::Abandon() {
  done_ = false;
  roundTrip_ = -1;
  abandoned_ = true;
}
