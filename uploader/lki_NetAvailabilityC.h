// The bandwidth to one host for net control: ICMP echoes of growing sizes,
// and bits per second from how the response time grows with the size.
// Also the latency probe set that the measurement runs on: echoes to a
// list of targets in batches, with statistics per target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uploader/net/streams/IcmpEchoRequestC.h"

// Statistics of one probe target (milliseconds).
struct lki_LatencyStatsT {
  uint32_t sent = 0;
  uint32_t replies = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  uint32_t average = 0;
};

class lki_LatencyProbeSetC {
 public:
  static constexpr uint32_t kBatchSize = 50;

  explicit lki_LatencyProbeSetC(const std::vector<std::string>& targets);

  // passes rounds of one echo of size bytes (time to live ttl, answered
  // within timeoutMs) to every target, in batches of kBatchSize after
  // resolving every name; a batch's echoes are sent together and awaited
  // together. False with no passes or no targets, or when a batch's wait
  // failed: its echoes are then abandoned.
  bool Run(uint32_t timeoutMs, uint32_t passes, uint16_t size, uint8_t ttl);
  // Null for an index at or beyond the count.
  const lki_LatencyStatsT* GetStats(uint32_t index) const;
  void ClearStats();
  // Adds a response time; 0xFFFFFFFF (no time) is ignored.
  static void AddSample(lki_LatencyStatsT* stats, uint32_t milliseconds);
  // The identifier the echo at position of a batch sent with sequence
  // number carries.
  static uint16_t Identifier(uint32_t sequence, uint32_t position);

 private:
  // Waits for the echoes of probes [begin, end) together, each until its
  // reply, its ICMP error or its time-out, all within capMs; false when
  // the wait failed or the cap passed first.
  bool AwaitBatch(size_t begin, size_t end, uint32_t capMs);

  std::vector<std::unique_ptr<IcmpEchoRequestC>> probes_;
  std::vector<lki_LatencyStatsT> stats_;
};

struct MibIfRowT;
struct OsLibraryT;

class lki_NetAvailabilityC {
 public:
  // Loads "wininet" and "iphlpapi" by plain name; a library that does not
  // load stays absent.
  lki_NetAvailabilityC();
  ~lki_NetAvailabilityC();
  lki_NetAvailabilityC(const lki_NetAvailabilityC&) = delete;
  lki_NetAvailabilityC& operator=(const lki_NetAvailabilityC&) = delete;

  // Whether the machine is connected to a network, by the connection
  // state: false only when the state answers offline or neither a LAN nor
  // a modem connection; true when there is no one to ask.
  bool IsConnected();
  // With probe and a host: the bandwidth measured with echoes (0 when the
  // smallest echo got no answer, at least 1 when any echo was answered).
  // Otherwise the speed of the interface the route to the host leads to
  // (else the slowest usable interface, 0xFFFFFFFF when none is), or
  // without the interface table the connection state's nominal speed
  // (LAN 10000000, modem 57600), else 0.
  uint32_t MeasureBandwidth(const std::string& host, bool probe);
  // False for null, the loopback, an interface that is not up (as set and
  // as operating) and one without a physical address (or all zeros).
  static bool IsUsableInterface(const MibIfRowT* row);

  // Bits per second from the times of the smallest and of the largest
  // answered size (unsigned 32-bit arithmetic, as measured).
  static uint32_t BandwidthFromTimes(uint32_t firstSize, uint32_t firstTime, uint32_t lastSize,
                                     uint32_t lastTime, bool anyReply);

 private:
  uint32_t InterfaceSpeed(const std::string& host);

  OsLibraryT* wininet_ = nullptr;
  OsLibraryT* iphlpapi_ = nullptr;
  uint32_t flags_ = 0;
};

// The measurement net control uses by default: a new lki_NetAvailabilityC's
// MeasureBandwidth(host, probe).
uint32_t lki_MeasureBandwidthByEcho(const std::string& host, bool probe);
