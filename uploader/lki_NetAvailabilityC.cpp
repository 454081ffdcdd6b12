#include "uploader/lki_NetAvailabilityC.h"

#include <errno.h>

#include <algorithm>
#include <atomic>

#include "os/libraries/Libraries.h"
#include "os/netstate/NetState.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"

namespace {

// Process-wide, so that echoes of successive runs carry new identifiers.
std::atomic<uint32_t> g_sequence{0};

constexpr uint32_t kResolveChunk = 1024;
// How much longer than the echoes' time-out a batch may wait in all.
constexpr uint32_t kWaitMargin = 30000;
constexpr uint8_t kProbeTtl = 127;
constexpr uint32_t kFirstTimeout = 5000;
constexpr uint32_t kMaxPasses = 4;
// Sizes after the first fall, so the measurement ends at the first of them
// that gets an answer; 0 ends the list.
constexpr uint16_t kProbeSizes[] = {8, 1450, 950, 450, 250, 0};
constexpr uint32_t kLargestSize = 1450;
// The IP and ICMP headers that travel with every payload.
constexpr uint32_t kHeaderBytes = 28;
// 8 bits, both directions, per millisecond.
constexpr uint32_t kBitsBothWaysPerMs = 16000;
// The connection state's flags and the speeds they stand for.
constexpr uint32_t kConnectionModem = 0x01;
constexpr uint32_t kConnectionLan = 0x02;
constexpr uint32_t kConnectionOffline = 0x20;
constexpr uint32_t kLanSpeed = 10000000;
constexpr uint32_t kModemSpeed = 57600;
// The interface table's first buffer; a larger one when it asks.
constexpr uint32_t kIfTableFirstSize = 3456;

}  // namespace

lki_LatencyProbeSetC::lki_LatencyProbeSetC(const std::vector<std::string>& targets)
    : stats_(targets.size()) {
  for (const std::string& target : targets) {
    probes_.push_back(std::make_unique<IcmpEchoRequestC>(target, false));
  }
}

uint16_t lki_LatencyProbeSetC::Identifier(uint32_t sequence, uint32_t position) {
  return static_cast<uint16_t>((sequence & 0xFFu) << 8 | (position & 0xFFu));
}

bool lki_LatencyProbeSetC::Run(uint32_t timeoutMs, uint32_t passes, uint16_t size, uint8_t ttl) {
  if (passes == 0 || probes_.empty()) return false;
  // Every lookup of a chunk starts before the first is awaited.
  for (size_t chunk = 0; chunk < probes_.size(); chunk += kResolveChunk) {
    const size_t end = std::min(probes_.size(), chunk + kResolveChunk);
    for (size_t i = chunk; i < end; ++i) probes_[i]->StartLookup();
    for (size_t i = chunk; i < end; ++i) (void)probes_[i]->Resolve();
  }
  for (size_t batch = 0; batch < probes_.size(); batch += kBatchSize) {
    const size_t end = std::min(probes_.size(), batch + kBatchSize);
    for (uint32_t pass = 0; pass < passes; ++pass) {
      const uint32_t sequence = ++g_sequence;
      for (size_t i = batch; i < end; ++i) {
        (void)probes_[i]->Send(timeoutMs, size, ttl,
                               Identifier(sequence, static_cast<uint32_t>(i - batch)));
        ++stats_[i].sent;
      }
      if (!AwaitBatch(batch, end, timeoutMs + kWaitMargin)) {
        // The replies still to come find no one waiting for them.
        for (size_t i = batch; i < end; ++i) probes_[i]->Abandon();
        return false;
      }
      for (size_t i = batch; i < end; ++i) {
        if (probes_[i]->GetResult() == 0) {
          AddSample(&stats_[i], static_cast<uint32_t>(probes_[i]->RoundTripTime()));
        }
      }
    }
  }
  return true;
}

bool lki_LatencyProbeSetC::AwaitBatch(size_t begin, size_t end, uint32_t capMs) {
  IcmpEchoLayerI& layer = IcmpProxyC::Layer();
  const uint64_t cap = IcmpNowMicroseconds() + uint64_t{capMs} * 1000u;
  std::vector<struct pollfd> fds;
  std::vector<IcmpEchoRequestC*> waiting;
  for (;;) {
    fds.clear();
    waiting.clear();
    // Replies wake the wait early; it runs out when the last echo's time
    // is up, and every echo still unanswered then has gone unanswered.
    uint64_t until = 0;
    for (size_t i = begin; i < end; ++i) {
      IcmpEchoRequestC* probe = probes_[i].get();
      if (probe->Complete()) continue;
      fds.push_back({probe->Descriptor(), POLLIN, 0});
      waiting.push_back(probe);
      until = std::max(until, probe->Deadline());
    }
    until = std::min(until, cap);
    if (waiting.empty()) return true;
    const uint64_t now = IcmpNowMicroseconds();
    const int timeout = now >= until ? 0 : static_cast<int>((until - now + 999) / 1000);
    const int ready = layer.Poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Time is up (also while other traffic keeps a socket readable).
    if (ready == 0 || IcmpNowMicroseconds() >= until) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) (void)waiting[i]->Collect();
      }
      if (until == cap) return false;
      for (IcmpEchoRequestC* probe : waiting) {
        if (!probe->Complete()) probe->Expire();
      }
      continue;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLNVAL) != 0) return false;
      if (fds[i].revents != 0) (void)waiting[i]->Collect();
    }
  }
}

const lki_LatencyStatsT* lki_LatencyProbeSetC::GetStats(uint32_t index) const {
  return index < stats_.size() ? &stats_[index] : nullptr;
}

void lki_LatencyProbeSetC::ClearStats() {
  for (lki_LatencyStatsT& stats : stats_) stats = lki_LatencyStatsT{};
}

void lki_LatencyProbeSetC::AddSample(lki_LatencyStatsT* stats, uint32_t milliseconds) {
  if (stats == nullptr || milliseconds == 0xFFFFFFFFu) return;
  if (stats->replies == 0 || milliseconds < stats->minimum) stats->minimum = milliseconds;
  if (stats->replies == 0 || milliseconds > stats->maximum) stats->maximum = milliseconds;
  const uint64_t total = uint64_t{milliseconds} + uint64_t{stats->replies} * stats->average;
  stats->average = static_cast<uint32_t>(total / (stats->replies + 1u));
  ++stats->replies;
}

lki_NetAvailabilityC::lki_NetAvailabilityC()
    : wininet_(OsLoadLibrary("wininet")), iphlpapi_(OsLoadLibrary("iphlpapi")) {}

lki_NetAvailabilityC::~lki_NetAvailabilityC() {
  if (wininet_ != nullptr)
    IgnoreStatus(OsFreeLibrary(wininet_), "unloading a library at the end changes no result");
  if (iphlpapi_ != nullptr)
    IgnoreStatus(OsFreeLibrary(iphlpapi_), "unloading a library at the end changes no result");
}

bool lki_NetAvailabilityC::IsConnected() {
  flags_ = kConnectionModem | kConnectionLan;
  auto state = reinterpret_cast<InternetGetConnectedStateFn>(
      OsGetProcAddress(wininet_, "InternetGetConnectedState"));
  if (state == nullptr) return true;
  if (state(&flags_, 0) == 0) return false;
  if ((flags_ & kConnectionOffline) != 0) return false;
  return (flags_ & (kConnectionModem | kConnectionLan)) != 0;
}

bool lki_NetAvailabilityC::IsUsableInterface(const MibIfRowT* row) {
  if (row == nullptr || row->type == kIfTypeSoftwareLoopback) return false;
  if (row->adminStatus != kIfStatusUp || row->operStatus != kIfStatusUp) return false;
  const uint32_t length =
      std::min<uint32_t>(row->physicalAddressLength, sizeof row->physicalAddress);
  if (length == 0) return false;
  return std::any_of(row->physicalAddress, row->physicalAddress + length,
                     [](uint8_t byte) { return byte != 0; });
}

uint32_t lki_NetAvailabilityC::InterfaceSpeed(const std::string& host) {
  if (iphlpapi_ != nullptr) {
    auto best =
        reinterpret_cast<GetBestInterfaceFn>(OsGetProcAddress(iphlpapi_, "GetBestInterface"));
    auto table = reinterpret_cast<GetIfTableFn>(OsGetProcAddress(iphlpapi_, "GetIfTable"));
    std::vector<uint8_t> buffer(kIfTableFirstSize);
    uint32_t size = kIfTableFirstSize;
    uint32_t status = table != nullptr
                          ? table(reinterpret_cast<MibIfTableT*>(buffer.data()), &size, 0)
                          : kErrorProcNotFound;
    if (status == kErrorInsufficientBuffer) {
      buffer.assign(size, 0);
      status = table(reinterpret_cast<MibIfTableT*>(buffer.data()), &size, 0);
    }
    const auto* rows = reinterpret_cast<const MibIfTableT*>(buffer.data());
    const uint32_t count = status == 0 ? rows->numEntries : 0;
    uint32_t index = 0;
    if (best != nullptr && !host.empty()) {
      InetAddressC address(host.c_str(), true);
      const uint32_t ip = address.GetAddress();
      if (ip != InetAddressC::kUnknownAddress && best(ip, &index) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
          if (rows->table[i].index == index) return rows->table[i].speed;
        }
      }
    }
    uint32_t slowest = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
      if (IsUsableInterface(&rows->table[i])) slowest = std::min(slowest, rows->table[i].speed);
    }
    return slowest;
  }
  if (wininet_ != nullptr) {
    if ((flags_ & kConnectionLan) != 0) return kLanSpeed;
    if ((flags_ & kConnectionModem) != 0) return kModemSpeed;
  }
  return 0;
}

uint32_t lki_NetAvailabilityC::BandwidthFromTimes(uint32_t firstSize, uint32_t firstTime,
                                                  uint32_t lastSize, uint32_t lastTime,
                                                  bool anyReply) {
  uint32_t result = 0;
  if (lastSize > firstSize && lastTime > firstTime) {
    result = (lastSize - firstSize) * kBitsBothWaysPerMs / (lastTime - firstTime);
  } else if (lastSize > 0) {
    result = (lastSize + kHeaderBytes) * kBitsBothWaysPerMs / (lastTime == 0 ? 1u : lastTime);
  }
  if (anyReply && result == 0) result = 1;
  return result;
}

uint32_t lki_NetAvailabilityC::MeasureBandwidth(const std::string& host, bool probe) {
  if (!probe && !IsConnected()) return 0;
  if (!probe || host.empty()) return InterfaceSpeed(host);
  lki_LatencyProbeSetC set({host});
  uint32_t timeout = kFirstTimeout;
  uint32_t firstSize = 0;
  uint32_t firstTime = 0;
  uint32_t lastSize = 0;
  uint32_t lastTime = 0;
  bool anyReply = false;
  for (size_t i = 0; kProbeSizes[i] > lastSize; ++i) {
    set.ClearStats();
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
      const bool ran = set.Run(timeout, 1, kProbeSizes[i], kProbeTtl);
      const lki_LatencyStatsT* stats = set.GetStats(0);
      if (stats->replies > 0) {
        anyReply = true;
        timeout = stats->minimum + 200;
        continue;
      }
      // Nothing yet: a first pass that ran gets one more chance.
      if (!(pass == 0 && ran)) break;
    }
    const lki_LatencyStatsT* stats = set.GetStats(0);
    if (stats->replies > 0) {
      anyReply = true;
      if (i == 0) {
        firstSize = kProbeSizes[0];
        firstTime = stats->minimum;
        timeout = (kLargestSize - kProbeSizes[0]) + stats->minimum;
      }
      lastSize = kProbeSizes[i];
      lastTime = stats->minimum;
    } else if (i == 0) {
      break;  // the smallest echo got no answer
    }
  }
  return BandwidthFromTimes(firstSize, firstTime, lastSize, lastTime, anyReply);
}

uint32_t lki_MeasureBandwidthByEcho(const std::string& host, bool probe) {
  lki_NetAvailabilityC availability;
  return availability.MeasureBandwidth(host, probe);
}
