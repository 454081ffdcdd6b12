#include "uploader/net/streams/IcmpEchoRequestC.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "os/msgqueue/MessageQueueI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/streams/FileC.h"

namespace {

constexpr uint32_t kPayloadStart = 0xC0FFEEu;
// Process-wide, as the probe's payloads follow one another.
uint32_t g_payloadState = kPayloadStart;

constexpr size_t kIcmpHeader = 8;

uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16 != 0) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

// A raw socket sees every reply of the host, so its echoes carry the
// process's identifier; a ping socket's identifier is its own (the kernel
// sets it and routes the replies).
uint16_t ProcessIdentifier() { return static_cast<uint16_t>(getpid()); }

// A raw socket sees every ICMP packet of the host: with many echoes out
// at once each would read every other's reply. The kernel hands it only
// echo replies with the process's identifier and this sequence, and the
// ICMP errors, which quote the echo they concern.
void FilterRawSocket(int handle, uint16_t sequence) {
  const uint16_t id = ProcessIdentifier();
  struct sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // x = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 5),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 2),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 6),  // sequence
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sequence, 3, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  IgnoreStatus(setsockopt(handle, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program),
               "a probe socket without the option still measures");
}

// The system's ICMP sockets.
class SocketLayerC final : public IcmpEchoLayerI {
 public:
  int Open(bool* raw) override {
    const int handle = IcmpProxyC::CreateFile(raw);
    if (handle >= 0 && !*raw) {
      // ICMP errors (unreachable, time exceeded) arrive on the error queue.
      const int on = 1;
      IgnoreStatus(setsockopt(handle, IPPROTO_IP, IP_RECVERR, &on, sizeof on),
                   "without it an unreachable host shows as a time-out");
    }
    return handle;
  }

  void Close(int handle) override { IcmpProxyC::CloseHandle(handle); }

  bool Send(const IcmpEchoT& echo) override {
    if (echo.raw) FilterRawSocket(echo.handle, echo.sequence);
    const int ttl = echo.ttl;
    IgnoreStatus(setsockopt(echo.handle, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl),
                 "a probe socket without the option still measures");
    // Do not fragment: the probe measures what one packet of the size costs.
    const int pmtu = IP_PMTUDISC_DO;
    IgnoreStatus(setsockopt(echo.handle, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu),
                 "a probe socket without the option still measures");
    const std::vector<uint8_t>& payload = *echo.payload;
    const uint16_t id = ProcessIdentifier();
    std::vector<uint8_t> packet(kIcmpHeader + payload.size(), 0);
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(echo.sequence >> 8);
    packet[7] = static_cast<uint8_t>(echo.sequence);
    if (!payload.empty()) memcpy(&packet[kIcmpHeader], payload.data(), payload.size());
    const uint16_t sum = Checksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = echo.address;
    return sendto(echo.handle, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(packet.size());
  }

  IcmpReadE Read(const IcmpEchoT& echo, int32_t* milliseconds) override {
    if (!echo.raw) {
      // The error queue of a ping socket holds only its own echo's errors.
      char control[512];
      struct msghdr message {};
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      if (recvmsg(echo.handle, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
        return IcmpReadE::kError;
      }
    }
    std::vector<uint8_t> buffer(echo.payload->size() + kIcmpHeader + 576);
    for (;;) {
      struct sockaddr_in from {};
      socklen_t fromSize = sizeof from;
      const ssize_t got = recvfrom(echo.handle, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Nothing more now (or a socket error: the time-out ends it).
        return IcmpReadE::kPending;
      }
      const IcmpReadE judged =
          IcmpJudgeDatagram(buffer.data(), static_cast<size_t>(got), from.sin_addr.s_addr, echo.raw,
                            ProcessIdentifier(), echo);
      if (judged == IcmpReadE::kReply) {
        *milliseconds =
            static_cast<int32_t>((IcmpNowMicroseconds() - echo.sentMicroseconds) / 1000u);
      }
      if (judged != IcmpReadE::kPending) return judged;
    }
  }

  // Waits through the thread's message queue: the run's window messages
  // are handed out meanwhile (an open menu takes its keys while the echoes
  // are out), and a stop of the run ends the wait (-1, ECANCELED).
  int Poll(struct pollfd* fds, size_t count, int timeoutMs) override {
    MessageQueueI& queue = ThreadMessageQueue();
    const uint64_t end =
        IcmpNowMicroseconds() + static_cast<uint64_t>(std::max(timeoutMs, 0)) * 1000u;
    for (;;) {
      if (StreamRegistryC::StopFlag()) {
        errno = ECANCELED;
        return -1;
      }
      const uint64_t now = IcmpNowMicroseconds();
      const auto left = static_cast<uint32_t>(now >= end ? 0 : (end - now + 999) / 1000);
      for (size_t i = 0; i < count; ++i) fds[i].revents = 0;
      const uint32_t result =
          queue.MsgWaitForPollFds(fds, static_cast<uint32_t>(count), left, kQsAllInput, 0);
      (void)GUIStreamC::DispatchWaiting();
      if (result == kWaitFailed) {
        errno = EINVAL;
        return -1;
      }
      if (result < kWaitObject0 + count) {
        return static_cast<int>(std::count_if(
            fds, fds + count, [](const struct pollfd& fd) { return fd.revents != 0; }));
      }
      if (result == kWaitTimeout) return 0;
      // Messages only: the wait goes on for what is left of its time.
    }
  }
};

SocketLayerC g_socketLayer;
IcmpEchoLayerI* g_layer = nullptr;

}  // namespace

uint64_t IcmpNowMicroseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint32_t IcmpPayloadState() { return g_payloadState; }

void IcmpResetPayloadState() { g_payloadState = kPayloadStart; }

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

IcmpEchoLayerI& IcmpProxyC::Layer() { return g_layer != nullptr ? *g_layer : g_socketLayer; }

IcmpEchoLayerI* IcmpProxyC::SetLayer(IcmpEchoLayerI* layer) {
  IcmpEchoLayerI* previous = g_layer;
  g_layer = layer;
  return previous;
}

IcmpReadE IcmpJudgeDatagram(const uint8_t* data, size_t size, uint32_t from, bool raw, uint16_t id,
                            const IcmpEchoT& echo) {
  const uint8_t* icmp = data;
  if (raw) {
    // A raw socket hands over the IP header as well.
    if (size < 20) return IcmpReadE::kPending;
    const size_t ipHeader = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (ipHeader < 20 || size < ipHeader + kIcmpHeader) return IcmpReadE::kPending;
    icmp += ipHeader;
    size -= ipHeader;
    if (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) {
      // The error quotes our request's IP header and first 8 bytes.
      if (size < kIcmpHeader + 20) return IcmpReadE::kPending;
      const uint8_t* quoted = icmp + kIcmpHeader;
      const size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
      if (quotedHeader < 20 || size < kIcmpHeader + quotedHeader + kIcmpHeader) {
        return IcmpReadE::kPending;
      }
      const uint8_t* original = quoted + quotedHeader;
      const bool ours = original[0] == ICMP_ECHO && Read16(original + 4) == id &&
                        Read16(original + 6) == echo.sequence;
      return ours ? IcmpReadE::kError : IcmpReadE::kPending;
    }
    if (from != echo.address || Read16(icmp + 4) != id) return IcmpReadE::kPending;
  }
  if (size < kIcmpHeader || icmp[0] != ICMP_ECHOREPLY || Read16(icmp + 6) != echo.sequence) {
    return IcmpReadE::kPending;
  }
  const std::vector<uint8_t>& payload = *echo.payload;
  if (size - kIcmpHeader != payload.size() ||
      (!payload.empty() && memcmp(icmp + kIcmpHeader, payload.data(), payload.size()) != 0)) {
    return IcmpReadE::kPending;
  }
  return IcmpReadE::kReply;
}

std::vector<uint8_t> IcmpEchoRequestC::NextPayload(uint16_t size) {
  std::vector<uint8_t> payload(size, 0);
  for (size_t group = 0; group < size / 8u; ++group) {
    for (int i = 0; i < 4; ++i)
      payload[group * 8 + i] = static_cast<uint8_t>(g_payloadState >> (8 * i));
    g_payloadState = g_payloadState * 214013u + 2531011u;
  }
  return payload;
}

IcmpEchoRequestC::IcmpEchoRequestC(const std::string& host, bool resolveNow) : host_(host) {
  if (resolveNow) StartLookup();
}

IcmpEchoRequestC::~IcmpEchoRequestC() {
  if (handle_ >= 0) IcmpProxyC::Layer().Close(handle_);
  if (ready_ >= 0) close(ready_);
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

int IcmpEchoRequestC::ReadyDescriptor() {
  if (ready_ < 0) ready_ = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  return ready_;
}

int IcmpEchoRequestC::Send(uint32_t timeoutMs, uint16_t size, uint8_t ttl, uint16_t identifier) {
  (void)Resolve();
  roundTrip_ = -1;
  done_ = false;
  abandoned_ = false;
  complete_ = false;
  echoOut_ = false;
  payload_ = NextPayload(size);
  IcmpEchoLayerI& layer = IcmpProxyC::Layer();
  if (handle_ < 0) handle_ = layer.Open(&raw_);
  sent_ = true;
  const uint64_t now = IcmpNowMicroseconds();
  deadline_ = now + uint64_t{timeoutMs} * 1000u;
  if (address_ != kUnresolved && handle_ >= 0) {
    echo_ = IcmpEchoT{handle_, raw_, address_, ttl, identifier, &payload_, now};
    echoOut_ = layer.Send(echo_);
  }
  if (!echoOut_) {
    // Nothing will arrive: waiting for this request ends at once.
    complete_ = true;
    descriptor_ = ReadyDescriptor();
    return descriptor_;
  }
  descriptor_ = handle_;
  return descriptor_;
}

bool IcmpEchoRequestC::Collect() {
  if (complete_ || !echoOut_) {
    complete_ = true;
    return true;
  }
  int32_t milliseconds = -1;
  switch (IcmpProxyC::Layer().Read(echo_, &milliseconds)) {
    case IcmpReadE::kReply:
      done_ = true;
      roundTrip_ = milliseconds < 0 ? 0 : milliseconds;
      complete_ = true;
      break;
    case IcmpReadE::kError:
      complete_ = true;
      break;
    case IcmpReadE::kPending:
      break;
  }
  return complete_;
}

bool IcmpEchoRequestC::Await(uint32_t capMs) {
  const uint64_t cap = IcmpNowMicroseconds() + uint64_t{capMs} * 1000u;
  while (!Collect()) {
    const uint64_t now = IcmpNowMicroseconds();
    const uint64_t until = std::min(cap, deadline_);
    if (now >= until) {
      if (until == cap) return false;
      Expire();
      break;
    }
    struct pollfd wait = {descriptor_, POLLIN, 0};
    const int ready =
        IcmpProxyC::Layer().Poll(&wait, 1, static_cast<int>((until - now + 999) / 1000));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (wait.revents & POLLNVAL) != 0) return false;
    if (ready == 0 && until == deadline_) Expire();
  }
  return true;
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
  complete_ = true;
}
