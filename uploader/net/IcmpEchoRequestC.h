// One ICMP echo request ("ping") to one host, for the bandwidth probe of
// net control: it resolves the host, sends an echo with a pseudo-random
// payload, waits for the reply (or the time-out) and then tells the
// round-trip time in milliseconds.
//
// The echoes go through Linux ICMP sockets: an unprivileged ping socket
// where the system allows it (net.ipv4.ping_group_range), else a raw ICMP
// socket when the process may open one (root, CAP_NET_RAW). Without
// either, sending does nothing and no reply ever comes (the probe then
// measures 0). A send waits for its reply before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InetAddressC;

// The echo socket functions, process-wide and stateless.
class IcmpProxyC {
 public:
  // An ICMP socket (ping socket first, then raw; *raw tells which), or -1
  // when the process may open neither.
  static int CreateFile(bool* raw);
  static void CloseHandle(int handle);
};

// The payload generator's state, shared by every request of the process.
uint32_t IcmpPayloadState();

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
  // Sends one echo of size payload bytes with time to live ttl and waits up
  // to timeoutMs for its reply; identifier goes out as the echo's sequence
  // number. An unresolved host sends nothing.
  void Send(uint32_t timeoutMs, uint16_t size, uint8_t ttl, uint16_t identifier);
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
  // Sends the echo on the socket and waits for its answer: true for an
  // echo reply (with *milliseconds), false for an error or time-out.
  bool Exchange(const std::vector<uint8_t>& payload, uint32_t timeoutMs, uint8_t ttl,
                uint16_t sequence, int32_t* milliseconds);

  uint32_t address_ = 0;
  std::string host_;
  int32_t roundTrip_ = -1;
  bool done_ = false;
  bool sent_ = false;
  bool abandoned_ = false;
  int handle_ = -1;
  bool raw_ = false;
  InetAddressC* hostAddress_ = nullptr;
};
