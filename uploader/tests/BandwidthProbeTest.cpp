// The bandwidth probe: bits per second from the echo times, the payloads
// and identifiers of the echoes, the latency statistics, live echoes to
// the loopback address and to hosts that never answer, and the wait for
// echoes as a wait of the run's thread.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "tests/support/RunClockC.h"
#include "uploader/lki_NetAvailabilityC.h"
#include "uploader/net/streams/IcmpEchoRequestC.h"

namespace {

// Whether this process may send ICMP echoes (a ping or a raw socket).
bool EchoesAllowed() {
  bool raw = false;
  const int handle = IcmpProxyC::CreateFile(&raw);
  IcmpProxyC::CloseHandle(handle);
  return handle >= 0;
}

TEST(BandwidthProbe, BitsPerSecondFromTheAnsweredSizes) {
  struct CaseT {
    const char* name;
    uint32_t firstSize, firstTime, lastSize, lastTime;
    bool anyReply;
    uint32_t expected;
  };
  const CaseT cases[] = {
      {"8 bytes in 10 ms, 1450 in 20 ms", 8, 10, 1450, 20, true, 2307200},
      {"only 950 answered after 8", 8, 10, 950, 30, true, (950 - 8) * 16000 / 20},
      {"equal times: the largest size over its time", 8, 4, 1450, 4, true, (1450 + 28) * 16000 / 4},
      {"a time of 0 ms counts as 1 ms", 8, 0, 1450, 0, true, (1450 + 28) * 16000},
      {"only the 8-byte echo answered", 8, 5, 8, 5, true, (8 + 28) * 16000 / 5},
      {"no answer at all", 0, 0, 0, 0, false, 0},
      {"an answer too slow to measure still counts", 8, 0, 8, 1000000, true, 1},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lki_NetAvailabilityC::BandwidthFromTimes(c.firstSize, c.firstTime, c.lastSize,
                                                       c.lastTime, c.anyReply),
              c.expected);
  }
}

TEST(BandwidthProbe, PayloadsFollowTheGeneratorInGroupsOfEight) {
  const uint32_t state = IcmpPayloadState();
  const uint32_t next = state * 214013u + 2531011u;
  const std::vector<uint8_t> payload = IcmpEchoRequestC::NextPayload(20);
  const std::vector<uint8_t> expected = {static_cast<uint8_t>(state),
                                         static_cast<uint8_t>(state >> 8),
                                         static_cast<uint8_t>(state >> 16),
                                         static_cast<uint8_t>(state >> 24),
                                         0,
                                         0,
                                         0,
                                         0,
                                         static_cast<uint8_t>(next),
                                         static_cast<uint8_t>(next >> 8),
                                         static_cast<uint8_t>(next >> 16),
                                         static_cast<uint8_t>(next >> 24),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0};
  EXPECT_EQ(payload, expected);
  EXPECT_EQ(IcmpPayloadState(), next * 214013u + 2531011u);
  EXPECT_EQ(IcmpEchoRequestC::NextPayload(7), std::vector<uint8_t>(7, 0));
}

TEST(BandwidthProbe, KeepsLatencyStatisticsAndNumbersEchoesPerBatch) {
  lki_LatencyStatsT stats;
  for (uint32_t sample : {30u, 0xFFFFFFFFu, 10u, 21u})
    lki_LatencyProbeSetC::AddSample(&stats, sample);
  EXPECT_EQ(stats.replies, 3u);
  EXPECT_EQ(stats.minimum, 10u);
  EXPECT_EQ(stats.maximum, 30u);
  EXPECT_EQ(stats.average, 20u);  // (30 + 10) / 2 = 20, then (21 + 2 * 20) / 3 = 20
  EXPECT_EQ(lki_LatencyProbeSetC::Identifier(0x1234, 0), 0x3400);
  EXPECT_EQ(lki_LatencyProbeSetC::Identifier(0x1234, 49), 0x3431);
  lki_LatencyProbeSetC none({});
  EXPECT_FALSE(none.Run(100, 1, 8, 127));
  EXPECT_EQ(none.GetStats(0), nullptr);
}

// While the echoes are out, the system's echo layer waits through the
// thread's message queue: the run's window messages are handed out (a
// timer of the thread keeps ticking; an open menu would take its keys),
// and a stop of the run ends the wait at once, however long the echoes'
// time-out.
int g_echoTicks = 0;

void TickThenStopTheEchoes(HWND, uint32_t, uintptr_t, uint32_t) {
  if (++g_echoTicks == 3) RequestProcessStop(true);
}

TEST(BandwidthProbe, TheWaitForEchoesTakesTheThreadsMessagesAndEndsWhenTheRunIsToldToStop) {
  // A descriptor nothing ever arrives on, as for a host that drops echoes.
  const int never = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(never, 0);
  g_echoTicks = 0;
  const uintptr_t timer = SetTimer(nullptr, 0, 100, &TickThenStopTheEchoes);
  ASSERT_NE(timer, 0u);
  struct pollfd wanted = {never, POLLIN, 0};
  RunClockC start;
  errno = 0;
  const int ready = IcmpProxyC::Layer().Poll(&wanted, 1, 20000);
  const int error = errno;
  const auto took = start.Elapsed();
  (void)KillTimer(nullptr, timer);
  RequestProcessStop(false);
  close(never);
  EXPECT_GE(g_echoTicks, 3) << "the thread's messages waited while the echoes were out";
  EXPECT_LT(took, std::chrono::seconds(10)) << start.Describe();
  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, ECANCELED);
}

TEST(BandwidthProbe, EchoesTheLoopbackAndMeasuresNothingWithoutAnswers) {
  {
    IcmpEchoRequestC unsent("127.0.0.1", false);
    EXPECT_EQ(unsent.GetResult(), kNetErrEchoAbandoned);
    IcmpEchoRequestC unresolved("0.0.0.0", true);
    (void)unresolved.Send(1000, 8, 127, 1);
    EXPECT_TRUE(unresolved.Complete()) << "nothing went out, so nothing is awaited";
    EXPECT_EQ(unresolved.GetResult(), kNetErrAddressUnresolved);
  }
  if (!EchoesAllowed()) {
    GTEST_SKIP() << "this process may open neither a ping socket nor a raw ICMP socket";
  }
  IcmpEchoRequestC loopback("127.0.0.1", true);
  for (uint16_t size : {8, 1450}) {
    SCOPED_TRACE(size);
    EXPECT_GE(loopback.Send(2000, size, 127, size), 0);
    ASSERT_TRUE(loopback.Await(2000 + 30000));
    EXPECT_EQ(loopback.GetResult(), 0);
    EXPECT_GE(loopback.RoundTripTime(), 0);
  }
  loopback.Abandon();
  EXPECT_EQ(loopback.GetResult(), kNetErrEchoAbandoned);

  lki_NetAvailabilityC availability;
  EXPECT_GE(availability.MeasureBandwidth("127.0.0.1", true), 1u);
  EXPECT_EQ(availability.MeasureBandwidth("0.0.0.0", true), 0u);
  // Without probing: the speed of the loopback interface, which has none.
  EXPECT_EQ(availability.MeasureBandwidth("127.0.0.1", false), 0u);
}

}  // namespace
