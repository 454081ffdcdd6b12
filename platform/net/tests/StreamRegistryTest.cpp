// The event loop: registration, the order streams are served in, socket
// readiness, deferred deletion, nested polls and time-outs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/time/Clock.h"
#include "platform/net/EventStreamC.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"

namespace {

// A stream over a descriptor (or none), registered while it lives.
class TestStreamC : public EventStreamC {
 public:
  // Registers itself in the body, once fd_ and answer_ are set, so PollOrFd can be asked from then
  // on. With fd -1 the stream has no descriptor and gives answer to the poll instead.
  TestStreamC(StreamWatcherC* watcher, int fd, int answer = kPollNothing)
      : EventStreamC(watcher), fd_(fd), answer_(answer) {
    StreamRegistryC::Add(this);
  }
  ~TestStreamC() override {
    // A test may have ended the registry before the stream goes out of scope, so this also runs
    // for a stream that Terminate has already unregistered.
    StreamRegistryC::Remove(this);
    if (deleted != nullptr) *deleted = true;
  }
  // Descriptor 0 counts as a real one; only a negative fd_ falls back to answer_. The polled list,
  // when set, keeps the order in which streams were asked.
  int PollOrFd(int /*mask*/) override {
    if (polled != nullptr) polled->push_back(this);
    return fd_ >= 0 ? fd_ : answer_;
  }
  std::vector<TestStreamC*>* polled = nullptr;
  // Points to a flag outside the stream, so a test can read it after the object is gone.
  bool* deleted = nullptr;

 private:
  int fd_;
  int answer_;
};

// Records events; runs an action on the first one.
class RecorderC : public StreamWatcherC {
 public:
  explicit RecorderC(int mask) : mask_(mask) {}
  // The event is recorded before the action runs, because the action may destroy the stream or
  // poll again and so re-enter this method.
  void Notify(EventStreamC* stream, int event, long value) override {
    events.push_back({stream, event, value});
    if (onEvent) {
      // The action is moved out and onEvent cleared before the call: an event arriving during the
      // action is recorded but cannot start it again, and the callable stays alive while it runs.
      auto action = std::move(onEvent);
      onEvent = nullptr;
      action(stream);
    }
  }
  int GetWatchMask(EventStreamC* /*stream*/) override { return mask_; }

  struct EventT {
    // May outlive the stream it names, so after a Destroy it is good for comparing only.
    EventStreamC* stream;
    int event;
    long value;
  };
  std::vector<EventT> events;
  std::function<void(EventStreamC*)> onEvent;

 private:
  int mask_;
};

class StreamRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamRegistryC::SetRestartDelay(0);
    ASSERT_TRUE(StreamRegistryC::Initialise(20, nullptr));
  }
  // Tests leave the registry at different counts (InitialiseAndTerminatePairUp ends at 0), so this
  // terminates until none is left. The restart delay and the clock are shared by the whole process
  // and are put back for the next test.
  void TearDown() override {
    while (StreamRegistryC::InitialiseCount() > 0) StreamRegistryC::Terminate();
    StreamRegistryC::SetRestartDelay(StreamRegistryC::kRestartDelayMs);
    ResetClockForTest();
  }
};

TEST_F(StreamRegistryTest, PollWithoutStreamsReturnsAtOnce) {
  StreamRegistryC::Terminate();
  ASSERT_TRUE(StreamRegistryC::Initialise(0, nullptr));  // would wait without limit
  EXPECT_EQ(StreamRegistryC::StreamCount(), 0u);
  EXPECT_FALSE(StreamRegistryC::Poll());
}

TEST_F(StreamRegistryTest, InitialiseAndTerminatePairUp) {
  NetIfC own(7);
  EXPECT_TRUE(StreamRegistryC::Initialise(500, &own));  // only the interval changes
  EXPECT_EQ(StreamRegistryC::InitialiseCount(), 2);
  EXPECT_NE(StreamRegistryC::NetIf(), &own);
  EXPECT_EQ(StreamRegistryC::GetTimeout(), 30);
  RecorderC watcher(kStreamEventReadable);
  TestStreamC stream(&watcher, -1);
  // The count goes from 2 to 1 here and the stream stays registered; only the next Terminate,
  // reaching 0, drops it.
  StreamRegistryC::Terminate();
  EXPECT_EQ(StreamRegistryC::StreamCount(), 1u);
  StreamRegistryC::Terminate();
  EXPECT_EQ(StreamRegistryC::StreamCount(), 0u);  // unregistered, not deleted
  EXPECT_FALSE(stream.IsActive());
  EXPECT_EQ(StreamRegistryC::NetIf(), nullptr);
  EXPECT_EQ(StreamRegistryC::GetTimeout(), 0);
  EXPECT_EQ(StreamRegistryC::kRestartDelayMs, 1000);
}

TEST_F(StreamRegistryTest, RotatingStartSpreadsService) {
  RecorderC watcher(kStreamEventReadable);
  std::vector<TestStreamC*> polled;
  TestStreamC a(&watcher, -1, kPollAgain), b(&watcher, -1, kPollAgain), c(&watcher, -1, kPollAgain);
  for (TestStreamC* s : {&a, &b, &c}) s->polled = &polled;
  for (int round = 0; round < 3; ++round) {
    polled.clear();
    EXPECT_TRUE(StreamRegistryC::Poll());  // -2 is activity, and no wait
    ASSERT_EQ(polled.size(), 3u);
    // Round 0 starts at a, round 1 at b and round 2 at c; only the first place is checked, and the
    // size above shows that all three were asked.
    EXPECT_EQ(polled[0], (std::vector<TestStreamC*>{&a, &b, &c})[round]) << round;
  }
}

TEST_F(StreamRegistryTest, StreamWithoutWatcherIsSkipped) {
  std::vector<TestStreamC*> polled;
  // It would answer kPollAgain and so make Poll return true, if it were asked at all.
  TestStreamC lone(nullptr, -1, kPollAgain);
  lone.polled = &polled;
  EXPECT_FALSE(StreamRegistryC::Poll());
  EXPECT_TRUE(polled.empty());
}

// A TCP pair on loopback (an ephemeral port), for urgent data.
struct TcpPairT {
  int client = -1, server = -1;
  TcpPairT() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    // The address was bound with port 0, so the port the kernel chose has to be read back before
    // the client can connect.
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // Returns before accept is called, since the kernel completes the handshake for a listening
    // socket's backlog; one thread can therefore do both ends.
    connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    server = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~TcpPairT() {
    close(client);
    close(server);
  }
};

TEST_F(StreamRegistryTest, ExceptionThenReadableThenWritable) {
  TcpPairT pair;
  ASSERT_GE(pair.server, 0);
  // The urgent byte is kept out of the normal stream, so this ordinary byte is what makes the
  // socket readable.
  ASSERT_EQ(send(pair.client, "y", 1, 0), 1);
  ASSERT_EQ(send(pair.client, "x", 1, MSG_OOB), 1);
  RecorderC watcher(kStreamEventReadable | kStreamEventWritable | kStreamEventException);
  TestStreamC stream(&watcher, pair.server);
  // Urgent data may take a moment to arrive on loopback.
  for (int i = 0; i < 100 && watcher.events.size() < 3; ++i) {
    // Cleared on each try, so that the three events checked below come from a single Poll and show
    // its order.
    watcher.events.clear();
    StreamRegistryC::Poll();
  }
  ASSERT_EQ(watcher.events.size(), 3u);
  EXPECT_EQ(watcher.events[0].event, kStreamEventException);
  EXPECT_EQ(watcher.events[1].event, kStreamEventReadable);
  EXPECT_EQ(watcher.events[2].event, kStreamEventWritable);
}

// More sockets than a select set holds: every one is waited for.
TEST_F(StreamRegistryTest, NoSocketIsLeftOut) {
  constexpr int kCount = 100;
  RecorderC watcher(kStreamEventReadable);
  std::vector<std::unique_ptr<TestStreamC>> streams;
  std::vector<int> fds;
  for (int i = 0; i < kCount; ++i) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Written before the stream is registered, so every socket is already readable when the one
    // Poll below runs.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    fds.insert(fds.end(), {sv[0], sv[1]});
    streams.push_back(std::make_unique<TestStreamC>(&watcher, sv[0]));
  }
  EXPECT_TRUE(StreamRegistryC::Poll());
  EXPECT_EQ(watcher.events.size(), static_cast<size_t>(kCount));
  // The streams unregister before their descriptors are closed, so the registry holds no closed
  // one.
  streams.clear();
  for (int fd : fds) close(fd);
}

TEST_F(StreamRegistryTest, DestroyDuringPollWaitsForOutermostPoll) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  RecorderC watcher(kStreamEventReadable | kStreamEventDeleting);
  bool deleted = false;
  // Not deleted by the test: Destroy hands the object to the registry, which frees it when the
  // outermost Poll ends.
  auto* stream = new TestStreamC(&watcher, sv[0]);
  stream->deleted = &deleted;
  bool aliveAfterDestroy = false;
  watcher.onEvent = [&](EventStreamC* s) {
    s->Destroy();
    aliveAfterDestroy = !deleted;
  };
  StreamRegistryC::Poll();
  EXPECT_TRUE(aliveAfterDestroy);
  EXPECT_TRUE(deleted);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(StreamRegistryTest, DestroyInsideOwnNotificationOutsidePoll) {
  RecorderC watcher(kStreamEventStatus);
  bool deleted = false;
  auto* stream = new TestStreamC(&watcher, -1);
  stream->deleted = &deleted;
  bool aliveInside = false;
  watcher.onEvent = [&](EventStreamC* s) {
    s->Destroy();
    aliveInside = !deleted;
  };
  // SetError is still running on the stream while the watcher calls Destroy, so the deletion has
  // to wait for the notification to return, but it is done by the time SetError is.
  stream->SetError(5);
  EXPECT_TRUE(aliveInside);
  EXPECT_TRUE(deleted);
}

TEST_F(StreamRegistryTest, NestedPollKeepsOuterPairs) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  RecorderC first(kStreamEventReadable), second(kStreamEventReadable);
  TestStreamC s1(&first, a[0]), s2(&second, b[0]);
  int nestedDepth = 0;
  // The bytes are never read, so both sockets stay readable at each level, and each action runs
  // once, which ends the nesting. The depth is read after the inner Poll has returned, leaving the
  // outer one: 1. This relies on s1 being served first; were s2 first, this action would run one
  // level deeper and read 2.
  first.onEvent = [&](EventStreamC*) {
    StreamRegistryC::Poll();
    nestedDepth = StreamRegistryC::PollDepth();
  };
  second.onEvent = [&](EventStreamC*) { StreamRegistryC::Poll(); };
  StreamRegistryC::Poll();
  EXPECT_EQ(nestedDepth, 1);
  // Each stream heard from the outer walk as well as from the nested one.
  EXPECT_GE(first.events.size(), 2u);
  EXPECT_GE(second.events.size(), 2u);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST_F(StreamRegistryTest, SetParamSwitchesTheTimeout) {
  RecorderC watcher(kStreamEventReadable);
  TestStreamC stream(&watcher, -1);
  struct CaseT {
    int code;
    const char* value;
    bool result;
    bool on;
  } cases[] = {
      {15, "true", true, true},  {15, nullptr, true, false}, {15, "TRUE", true, true},
      {14, "True", false, true}, {15, "yes", true, false},
  };
  // The cases share one stream, so state carries over: code 14 is refused and leaves the time-out
  // on from the case before, while "yes" is accepted and turns it off.
  for (const CaseT& c : cases) {
    EXPECT_EQ(stream.SetParam(c.code, c.value), c.result)
        << c.code << " " << (c.value ? c.value : "null");
    EXPECT_EQ(stream.IsTimeoutOn(), c.on) << c.code << " " << (c.value ? c.value : "null");
  }
}

class TimeoutNetIfC : public NetIfC {
 public:
  explicit TimeoutNetIfC(int32_t seconds) : seconds_(seconds) {}
  int32_t GetTimeout() override { return seconds_; }

 private:
  int32_t seconds_;
};

// Time-outs are measured against the time of the latest Poll.
TEST_F(StreamRegistryTest, TimeoutCountsFromPollTime) {
  for (int32_t limit : {0, 30}) {
    // Brings the count to 0 first, as an Initialise on top of another would ignore netIf.
    StreamRegistryC::Terminate();
    TimeoutNetIfC netIf(limit);
    ASSERT_TRUE(StreamRegistryC::Initialise(20, &netIf));
    SetClockForTest(1'700'000'000);
    RecorderC watcher(kStreamEventReadable);
    TestStreamC stream(&watcher, -1, kPollAgain);
    ASSERT_TRUE(stream.SetParam(kStreamParamTimeout, "True"));
    SetClockForTest(1'700'000'000 + 10);
    StreamRegistryC::Poll();
    SetClockForTest(1'700'000'000 + 100);
    // The latest Poll was at second 10, below the limit of 30; the next one, at second 100, is
    // past it. A limit of 0 means no time-out.
    EXPECT_FALSE(stream.TimedOut()) << "the clock moved, but no Poll followed; limit " << limit;
    StreamRegistryC::Poll();
    EXPECT_EQ(stream.TimedOut(), limit != 0) << limit;
  }
}

}  // namespace
