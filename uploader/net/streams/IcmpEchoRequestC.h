// One ICMP echo request ("ping") to one host, for the bandwidth probe of
// net control: it resolves the host, sends an echo with a pseudo-random
// payload and hands back a descriptor to wait on; once that is readable
// (or the time-out has passed) the request tells the round-trip time in
// milliseconds. Many requests are sent first and awaited together.
//
// The echoes go through Linux ICMP sockets: an unprivileged ping socket
// where the system allows it (net.ipv4.ping_group_range), else a raw ICMP
// socket when the process may open one (root, CAP_NET_RAW). Without
// either, sending does nothing, the descriptor is ready at once and no
// reply comes (the probe then measures 0).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InetAddressC;

// One echo as it goes out.
struct IcmpEchoT {
  int handle = -1;
  bool raw = false;
  uint32_t address = 0;  // network byte order
  uint8_t ttl = 0;
  uint16_t sequence = 0;  // the request's identifier
  const std::vector<uint8_t>* payload = nullptr;
  uint64_t sentMicroseconds = 0;
};

// What a look at an echo's descriptor found.
enum class IcmpReadE { kPending, kReply, kError };

// The echo functions: the system's ICMP sockets, or a stand-in that tests
// install to script replies, losses and ICMP errors without the network.
class IcmpEchoLayerI {
 public:
  virtual ~IcmpEchoLayerI() = default;
  // A descriptor that becomes readable when something arrives for the
  // echoes sent on it (*raw tells a raw socket), or -1.
  virtual int Open(bool* raw) = 0;
  virtual void Close(int handle) = 0;
  // False when the echo could not go out.
  virtual bool Send(const IcmpEchoT& echo) = 0;
  // Takes what arrived on the echo's descriptor without waiting: its
  // reply (with *milliseconds), an ICMP error about it, or nothing yet.
  virtual IcmpReadE Read(const IcmpEchoT& echo, int32_t* milliseconds) = 0;
  // poll(2) over the descriptors of a batch. The system's layer waits
  // through the thread's message queue, handing the run's window messages
  // out meanwhile, and gives -1 with ECANCELED once the run is told to
  // stop (StreamRegistryC::StopFlag).
  virtual int Poll(struct pollfd* fds, size_t count, int timeoutMs) = 0;
};

// The echo socket functions, process-wide.
class IcmpProxyC {
 public:
  // An ICMP socket (ping socket first, then raw; *raw tells which), or -1
  // when the process may open neither.
  static int CreateFile(bool* raw);
  static void CloseHandle(int handle);
  // The layer in use: the system's sockets unless a test installed one.
  static IcmpEchoLayerI& Layer();
  // Installs layer (null: the system's); returns the previous one.
  static IcmpEchoLayerI* SetLayer(IcmpEchoLayerI* layer);
};

// The payload generator's state, shared by every request of the process.
uint32_t IcmpPayloadState();
// Puts the generator back where a new process starts it (0xC0FFEE).
void IcmpResetPayloadState();

// One datagram read from an echo socket, judged for the echo: its reply,
// an ICMP error quoting it (raw sockets), or anything else (ignored). A
// raw socket's datagram starts with the IP header and must come from the
// echo's address with identifier id; a truncated datagram, another
// sequence or a payload that differs is ignored.
IcmpReadE IcmpJudgeDatagram(const uint8_t* data, size_t size, uint32_t from, bool raw, uint16_t id,
                            const IcmpEchoT& echo);

class IcmpEchoRequestC {
 public:
  static constexpr uint32_t kUnresolved = 0xFFFFFFFFu;

  // host: a name or dotted IPv4 address. With resolveNow the name lookup
  // starts at once.
  IcmpEchoRequestC(const std::string& host, bool resolveNow);
  IcmpEchoRequestC(const IcmpEchoRequestC&) = delete;
  IcmpEchoRequestC& operator=(const IcmpEchoRequestC&) = delete;
  ~IcmpEchoRequestC();

  // Starts the name lookup when it has not started.
  void StartLookup();
  // Waits for the lookup: the address (network byte order), or kUnresolved
  // for a host that did not resolve or resolved to 0.0.0.0.
  uint32_t Resolve();
  // Sends one echo of size payload bytes with time to live ttl, answered
  // within timeoutMs; identifier goes out as the echo's sequence number.
  // Returns the descriptor to wait on (readable when something arrived):
  // the echo socket, or a descriptor that is ready at once when nothing
  // went out (unresolved host, no socket). The request owns it.
  int Send(uint32_t timeoutMs, uint16_t size, uint8_t ttl, uint16_t identifier);
  // Takes what arrived: true when the request is complete (a reply or an
  // ICMP error, or nothing was sent).
  bool Collect();
  // Whether the request is complete; Expire completes it without a reply
  // (its time-out has passed).
  bool Complete() const { return complete_; }
  void Expire() { complete_ = true; }
  // When the echo's time-out ends (monotonic microseconds).
  uint64_t Deadline() const { return deadline_; }
  int Descriptor() const { return descriptor_; }
  // Waits up to capMs for this request alone; false when the wait failed
  // or the cap passed first.
  bool Await(uint32_t capMs);
  // 0 when the last send was answered (RoundTripTime tells the time);
  // 0xE0500005 (host not resolved), 0xE0500024 (abandoned) or 0xE0500025
  // (no reply, or an ICMP error such as destination unreachable).
  [[nodiscard]] int32_t GetResult() const;
  // Forgets the last send's reply: its result is 0xE0500024 from now on.
  void Abandon();
  // Milliseconds of the last answered echo; -1 when there is none.
  int32_t RoundTripTime() const { return roundTrip_; }
  const std::string& Host() const { return host_; }

  // The payload of the next echo of size bytes: per whole group of 8 bytes
  // the generator's state (32-bit little-endian) and 4 zero bytes, then
  // the state advances; the remaining bytes stay 0.
  static std::vector<uint8_t> NextPayload(uint16_t size);

 private:
  // A descriptor that is ready at once (nothing will arrive on it).
  int ReadyDescriptor();

  uint32_t address_ = 0;
  std::string host_;
  int32_t roundTrip_ = -1;
  bool done_ = false;
  bool sent_ = false;
  bool abandoned_ = false;
  bool complete_ = false;
  bool echoOut_ = false;
  int handle_ = -1;
  bool raw_ = false;
  int ready_ = -1;
  int descriptor_ = -1;
  uint64_t deadline_ = 0;
  std::vector<uint8_t> payload_;
  IcmpEchoT echo_;
  InetAddressC* hostAddress_ = nullptr;
};

// Monotonic microseconds, as the echo deadlines count them.
uint64_t IcmpNowMicroseconds();
