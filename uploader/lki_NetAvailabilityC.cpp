#include "uploader/lki_NetAvailabilityC.h"

#include <atomic>

namespace {

// Process-wide, so that echoes of successive runs carry new identifiers.
std::atomic<uint32_t> g_sequence{0};

constexpr uint32_t kResolveChunk = 1024;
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
      // Each send waits for its own reply or time-out, so the batch's wait
      // is over when the last send returns.
      for (size_t i = batch; i < end; ++i) {
        probes_[i]->Send(timeoutMs, size, ttl,
                         Identifier(sequence, static_cast<uint32_t>(i - batch)));
        ++stats_[i].sent;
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

bool lki_NetAvailabilityC::IsConnected() { return true; }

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
  if (!probe || host.empty()) return 0;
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
