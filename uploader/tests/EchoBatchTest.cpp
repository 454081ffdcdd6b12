// Echo batches through a scripted echo layer: which echoes go out together
// and with which identifiers, how long a batch waits, what a reply, a loss,
// an ICMP error or a failed wait leaves, the bandwidth the answered sizes
// give, and which datagrams count as an echo's reply.
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/ip_icmp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "uploader/lki_NetAvailabilityC.h"
#include "uploader/net/streams/IcmpEchoRequestC.h"

namespace {

// What becomes of one echo.
struct OutcomeT {
  enum KindE { kLost, kReply, kError } kind = kLost;
  int32_t milliseconds = 0;
};

// An echo layer without the network: each descriptor is an eventfd that
// the script signals at once for a reply or an ICMP error and never for a
// loss. Its waits never sleep: a wait with nothing ready ends as if its
// time had run out.
class ScriptedEchoLayerC final : public IcmpEchoLayerI {
 public:
  struct SentT {
    uint32_t address;
    uint16_t sequence;
    std::vector<uint8_t> payload;
  };

  ScriptedEchoLayerC() { previous_ = IcmpProxyC::SetLayer(this); }
  ~ScriptedEchoLayerC() override { (void)IcmpProxyC::SetLayer(previous_); }

  int Open(bool* raw) override {
    *raw = false;
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  void Close(int handle) override { close(handle); }
  bool Send(const IcmpEchoT& echo) override {
    sent.push_back({echo.address, echo.sequence, *echo.payload});
    const OutcomeT outcome = script ? script(echo) : OutcomeT{};
    outcomes_[echo.handle] = outcome;
    if (outcome.kind != OutcomeT::kLost) {
      const uint64_t one = 1;
      EXPECT_EQ(write(echo.handle, &one, sizeof one), 8);
    }
    return true;
  }
  IcmpReadE Read(const IcmpEchoT& echo, int32_t* milliseconds) override {
    uint64_t count = 0;
    if (read(echo.handle, &count, sizeof count) != 8) return IcmpReadE::kPending;
    const OutcomeT outcome = outcomes_[echo.handle];
    if (outcome.kind == OutcomeT::kReply) {
      *milliseconds = outcome.milliseconds;
      return IcmpReadE::kReply;
    }
    return IcmpReadE::kError;
  }
  int Poll(struct pollfd* fds, size_t count, int) override {
    ++polls;
    if (failWaits) {
      errno = EBADF;
      return -1;
    }
    return poll(fds, static_cast<nfds_t>(count), 0);
  }

  std::function<OutcomeT(const IcmpEchoT&)> script;
  std::vector<SentT> sent;
  int polls = 0;
  bool failWaits = false;

 private:
  IcmpEchoLayerI* previous_ = nullptr;
  std::map<int, OutcomeT> outcomes_;
};

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t size) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

std::vector<std::string> Targets(int count) {
  std::vector<std::string> targets;
  for (int i = 1; i <= count; ++i)
    targets.push_back("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
  return targets;
}

TEST(EchoBatch, SendsTargetsInBatchesOfFiftyWithTheirIdentifiers) {
  ScriptedEchoLayerC layer;
  layer.script = [](const IcmpEchoT&) { return OutcomeT{OutcomeT::kReply, 3}; };
  lki_LatencyProbeSetC set(Targets(120));
  ASSERT_TRUE(set.Run(1000, 1, 8, 127));
  ASSERT_EQ(layer.sent.size(), 120u);
  // One sequence number per batch in the high byte, the position in the
  // batch in the low byte.
  const size_t sizes[] = {50, 50, 20};
  size_t at = 0;
  uint8_t previous = 0;
  for (size_t batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    const uint8_t sequence = static_cast<uint8_t>(layer.sent[at].sequence >> 8);
    if (batch > 0) {
      EXPECT_EQ(sequence, static_cast<uint8_t>(previous + 1));
    }
    for (size_t i = 0; i < sizes[batch]; ++i, ++at) {
      EXPECT_EQ(layer.sent[at].sequence, (sequence << 8) | i);
    }
    previous = sequence;
  }
  // Each batch was awaited together: one wait saw every reply.
  EXPECT_EQ(layer.polls, 3);
  for (uint32_t i = 0; i < 120; ++i) {
    EXPECT_EQ(set.GetStats(i)->sent, 1u);
    EXPECT_EQ(set.GetStats(i)->replies, 1u);
    EXPECT_EQ(set.GetStats(i)->minimum, 3u);
  }
}

TEST(EchoBatch, ABatchThatIsNeverAnsweredCostsOneWait) {
  ScriptedEchoLayerC layer;
  lki_LatencyProbeSetC set(Targets(50));
  EXPECT_TRUE(set.Run(200, 1, 8, 127));
  EXPECT_EQ(layer.sent.size(), 50u);
  EXPECT_EQ(layer.polls, 1) << "the batch's echoes time out together";
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(set.GetStats(i)->replies, 0u);
}

TEST(EchoBatch, AFailedWaitAbandonsTheBatchAndEndsTheRun) {
  ScriptedEchoLayerC layer;
  layer.failWaits = true;
  lki_LatencyProbeSetC set(Targets(60));
  EXPECT_FALSE(set.Run(200, 2, 8, 127));
  // The first batch's first pass went out; nothing after it.
  EXPECT_EQ(layer.sent.size(), 50u);
  EXPECT_EQ(set.GetStats(0)->sent, 1u);
  EXPECT_EQ(set.GetStats(0)->replies, 0u);
  EXPECT_EQ(set.GetStats(55)->sent, 0u);
}

TEST(EchoBatch, TheFirstPayloadOfAProcessStartsFromItsSeed) {
  ScriptedEchoLayerC layer;
  IcmpResetPayloadState();
  IcmpEchoRequestC request("192.0.2.7", false);
  (void)request.Send(100, 32, 127, 0x0100);
  ASSERT_EQ(layer.sent.size(), 1u);
  const std::vector<uint8_t>& payload = layer.sent[0].payload;
  ASSERT_EQ(payload.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 8),
            (std::vector<uint8_t>{0xEE, 0xFF, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00}));
  const uint32_t next = 0xC0FFEEu * 214013u + 2531011u;
  EXPECT_EQ(payload[8], static_cast<uint8_t>(next));
  EXPECT_EQ(payload[11], static_cast<uint8_t>(next >> 24));
}

TEST(EchoBatch, ResultOfOneRequestByWhatBecameOfItsEcho) {
  struct CaseT {
    const char* name;
    const char* host;
    OutcomeT outcome;
    bool failWait;
    int32_t result;
    int32_t roundTrip;
  };
  const CaseT cases[] = {
      {"reply", "192.0.2.1", {OutcomeT::kReply, 12}, false, 0, 12},
      {"ICMP error reply", "192.0.2.1", {OutcomeT::kError, 0}, false, kNetErrNoEchoReply, -1},
      {"lost", "192.0.2.1", {OutcomeT::kLost, 0}, false, kNetErrNoEchoReply, -1},
      {"failed wait, abandoned", "192.0.2.1", {OutcomeT::kLost, 0}, true, kNetErrEchoAbandoned, -1},
      {"unresolved host", "0.0.0.0", {OutcomeT::kReply, 1}, false, kNetErrAddressUnresolved, -1},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEchoLayerC layer;
    layer.failWaits = c.failWait;
    layer.script = [&](const IcmpEchoT&) { return c.outcome; };
    IcmpEchoRequestC request(c.host, false);
    EXPECT_GE(request.Send(50, 8, 127, 1), 0);
    if (!request.Await(50 + 30000)) request.Abandon();
    EXPECT_EQ(request.GetResult(), c.result);
    EXPECT_EQ(request.RoundTripTime(), c.roundTrip);
  }
  EXPECT_EQ(kNetErrNoEchoReply, static_cast<int32_t>(0xE0500025));
  EXPECT_EQ(kNetErrEchoAbandoned, static_cast<int32_t>(0xE0500024));
}

TEST(EchoBatch, BandwidthFromTheAnsweredSizes) {
  struct CaseT {
    const char* name;
    std::map<size_t, int32_t> replies;  // payload size -> milliseconds; others are lost
    uint32_t bitsPerSecond;
    std::set<size_t> tried;
  };
  const CaseT cases[] = {
      {"10 ms at 8 bytes, 20 ms at 1450", {{8, 10}, {1450, 20}}, 2307200, {8, 1450}},
      {"no reply at 1450, one at 950",
       {{8, 10}, {950, 30}},
       (950 - 8) * 16000 / 20,
       {8, 1450, 950}},
      {"only the 8-byte echo", {{8, 5}}, (8 + 28) * 16000 / 5, {8, 1450, 950, 450, 250}},
      {"equal times at 8 and 1450", {{8, 4}, {1450, 4}}, (1450 + 28) * 16000 / 4, {8, 1450}},
      {"no reply at all", {}, 0, {8}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEchoLayerC layer;
    layer.script = [&](const IcmpEchoT& echo) {
      auto found = c.replies.find(echo.payload->size());
      return found == c.replies.end() ? OutcomeT{} : OutcomeT{OutcomeT::kReply, found->second};
    };
    lki_NetAvailabilityC availability;
    EXPECT_EQ(availability.MeasureBandwidth("192.0.2.9", true), c.bitsPerSecond);
    std::set<size_t> tried;
    for (const auto& sent : layer.sent) tried.insert(sent.payload.size());
    EXPECT_EQ(tried, c.tried);
  }
}

// Datagrams as a socket hands them over, judged for an echo with
// sequence 0x1203 to 192.0.2.5 with the payload 1 2 3 4.
TEST(EchoBatch, OnlyTheEchosOwnReplyOrErrorCounts) {
  const std::vector<uint8_t> payload = {1, 2, 3, 4};
  IcmpEchoT echo;
  echo.address = 0x0502000Cu;  // any address, network byte order
  echo.sequence = 0x1203;
  echo.payload = &payload;
  const uint16_t id = 0x4242;
  auto reply = [&](uint8_t type, uint16_t ident, uint16_t sequence, std::vector<uint8_t> data) {
    std::vector<uint8_t> packet = {type,
                                   0,
                                   0,
                                   0,
                                   static_cast<uint8_t>(ident >> 8),
                                   static_cast<uint8_t>(ident),
                                   static_cast<uint8_t>(sequence >> 8),
                                   static_cast<uint8_t>(sequence)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
  };
  auto withIp = [](std::vector<uint8_t> icmp) {
    std::vector<uint8_t> packet(20, 0);
    packet[0] = 0x45;
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
  };
  // An ICMP error quoting the echo (its IP header and first 8 bytes).
  auto error = [&](uint16_t sequence) {
    std::vector<uint8_t> quoted = withIp(reply(ICMP_ECHO, id, sequence, {}));
    return withIp(reply(ICMP_DEST_UNREACH, 0, 0, quoted));
  };
  struct CaseT {
    const char* name;
    std::vector<uint8_t> datagram;
    bool raw;
    uint32_t from;
    IcmpReadE expected;
  };
  const CaseT cases[] = {
      {"ping socket reply", reply(ICMP_ECHOREPLY, 7, 0x1203, payload), false, 0, IcmpReadE::kReply},
      {"another sequence", reply(ICMP_ECHOREPLY, 7, 0x1204, payload), false, 0,
       IcmpReadE::kPending},
      {"another payload", reply(ICMP_ECHOREPLY, 7, 0x1203, {1, 2, 3, 5}), false, 0,
       IcmpReadE::kPending},
      {"truncated payload", reply(ICMP_ECHOREPLY, 7, 0x1203, {1, 2}), false, 0,
       IcmpReadE::kPending},
      {"truncated header", {ICMP_ECHOREPLY, 0, 0, 0, 0}, false, 0, IcmpReadE::kPending},
      {"an echo request, not a reply", reply(ICMP_ECHO, 7, 0x1203, payload), false, 0,
       IcmpReadE::kPending},
      {"raw reply", withIp(reply(ICMP_ECHOREPLY, id, 0x1203, payload)), true, echo.address,
       IcmpReadE::kReply},
      {"raw reply, wrong identifier", withIp(reply(ICMP_ECHOREPLY, 0x4243, 0x1203, payload)), true,
       echo.address, IcmpReadE::kPending},
      {"raw reply from another host", withIp(reply(ICMP_ECHOREPLY, id, 0x1203, payload)), true,
       echo.address + 1, IcmpReadE::kPending},
      {"raw, IP header only", std::vector<uint8_t>(20, 0x45), true, echo.address,
       IcmpReadE::kPending},
      {"raw, bad IP header length", withIp(reply(ICMP_ECHOREPLY, id, 0x1203, payload)), true,
       echo.address, IcmpReadE::kPending},
      {"raw error quoting the echo", error(0x1203), true, 0x01010101, IcmpReadE::kError},
      {"raw error quoting another echo", error(0x1299), true, 0x01010101, IcmpReadE::kPending},
      {"raw error cut short", Prefix(error(0x1203), 40), true, 0x01010101, IcmpReadE::kPending},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> datagram = c.datagram;
    if (std::string(c.name) == "raw, bad IP header length") datagram[0] = 0x41;
    EXPECT_EQ(IcmpJudgeDatagram(datagram.data(), datagram.size(), c.from, c.raw, id, echo),
              c.expected);
  }
}

}  // namespace
