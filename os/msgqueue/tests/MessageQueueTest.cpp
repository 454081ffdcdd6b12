// The per-thread message queue: the order messages come out in, sending
// between threads, timers, the quit request, filters, and waits over extra
// descriptors and input sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"

namespace {

// What the recording window procedure saw, on the thread that runs it.
thread_local std::vector<uint32_t> t_seen;

intptr_t RecordingProc(HwndT, uint32_t message, uintptr_t wParam, intptr_t) {
  t_seen.push_back(message);
  return static_cast<intptr_t>(wParam) * 2;
}

struct PipeT {
  int fds[2] = {-1, -1};
  PipeT() { EXPECT_EQ(pipe(fds), 0); }
  ~PipeT() {
    for (int fd : fds) close(fd);
  }
};

// Takes every message there is, dispatching all but WM_QUIT; returns the
// numbers in the order they came, sent messages (run inside
// PeekMessage) included.
std::vector<uint32_t> Drain(MessageQueueI& queue) {
  t_seen.clear();
  MsgT msg;
  while (queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove)) {
    if (msg.message == kWmQuit) {
      t_seen.push_back(kWmQuit);
      continue;
    }
    queue.DispatchMessage(msg);
  }
  return t_seen;
}

// Each test starts with its thread's queue empty and nothing new.
class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Drain(ThreadMessageQueue());
    ThreadMessageQueue().GetQueueStatus(kQsAllInput);
  }
};

TEST_F(MessageQueueTest, MessagesComeOutInWindowsOrder) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(RecordingProc, nullptr);
  ASSERT_NE(window, nullptr);

  // Queued lowest kind first, so the order out is the queue's own.
  ASSERT_NE(queue.SetTimer(window, 7, 10, nullptr), 0u);
  ASSERT_TRUE(queue.InvalidateWindow(window));
  ASSERT_TRUE(queue.PostInputMessage(window, kWmKeyFirst, 0, 0));
  queue.PostQuitMessage(0);
  ASSERT_TRUE(queue.PostMessage(window, kWmUser + 1, 0, 0));
  ASSERT_TRUE(queue.PostMessage(window, kWmUser + 2, 0, 0));

  std::atomic<intptr_t> sendResult{0};
  std::thread sender(
      [&] { sendResult = ThreadMessageQueue().SendMessage(window, kWmUser + 9, 21, 0); });
  // Waits for the sent message, then for the timer to fall due.
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kQsSendMessage), 0u);
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kQsTimer), 0u);

  std::vector<uint32_t> order = Drain(queue);
  sender.join();
  EXPECT_EQ(sendResult, 42);
  // The timer comes back every period; only its first message counts.
  ASSERT_GE(order.size(), 7u);
  order.resize(7);
  EXPECT_EQ(order, (std::vector<uint32_t>{kWmUser + 9, kWmUser + 1, kWmUser + 2, kWmQuit,
                                          kWmKeyFirst, kWmPaint, kWmTimer}));
  EXPECT_TRUE(queue.DestroyWindow(window));
}

TEST_F(MessageQueueTest, FiltersByWindowAndRangeAndLeavesWhatTheyDoNotTake) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT first = queue.CreateWindow(RecordingProc, nullptr);
  HwndT second = queue.CreateWindow(RecordingProc, nullptr);
  queue.PostMessage(first, kWmUser + 1, 0, 0);
  queue.PostMessage(second, kWmUser + 2, 0, 0);
  queue.PostMessage(nullptr, kWmUser + 3, 0, 0);
  queue.PostQuitMessage(9);

  MsgT msg;
  // A window's own messages only, and never the quit request.
  ASSERT_TRUE(queue.PeekMessage(&msg, second, 0, 0, kPmRemove));
  EXPECT_EQ(msg.message, kWmUser + 2);
  EXPECT_FALSE(queue.PeekMessage(&msg, second, 0, 0, kPmRemove));
  // The thread's own messages only.
  ASSERT_TRUE(queue.PeekMessage(&msg, kHwndThreadMessages, 0, 0, kPmNoRemove));
  EXPECT_EQ(msg.message, kWmUser + 3);
  EXPECT_EQ(msg.window, nullptr);
  // A range that holds none of the posted ones still gives the quit.
  ASSERT_TRUE(queue.PeekMessage(&msg, nullptr, kWmPaint, kWmPaint, kPmRemove));
  EXPECT_EQ(msg.message, kWmQuit);
  EXPECT_EQ(msg.wParam, 9u);

  EXPECT_EQ(Drain(queue),
            (std::vector<uint32_t>{kWmUser + 1}));  // the thread message is not dispatched
  queue.DestroyWindow(first);
  queue.DestroyWindow(second);
}

TEST_F(MessageQueueTest, QuitEndsGetMessageAndDoesNotWakeAWait) {
  MessageQueueI& queue = ThreadMessageQueue();
  // It is a flag: a wait sleeps on, so a loop that puts the request back
  // for later does not spin on it.
  queue.PostQuitMessage(3);
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, 0, kQsAllInput), kWaitTimeout);
  queue.PostMessage(nullptr, kWmUser, 5, 0);
  EXPECT_EQ(queue.GetQueueStatus(kQsAllInput), (kQsPostMessage << 16) | kQsPostMessage);
  EXPECT_EQ(queue.GetQueueStatus(kQsAllInput), kQsPostMessage << 16);  // no longer new
  MsgT msg;
  ASSERT_EQ(queue.GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(queue.GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove));
}

std::atomic<int> g_timerCalls{0};
std::atomic<int> g_forgedCalls{0};
void CountingTimer(HwndT window, uint32_t message, uintptr_t, uint32_t) {
  if (window == nullptr && message == kWmTimer) ++g_timerCalls;
}
void ForgedTimer(HwndT, uint32_t, uintptr_t, uint32_t) { ++g_forgedCalls; }

TEST_F(MessageQueueTest, ThreadTimersRunTheirProcedureUntilKilled) {
  MessageQueueI& queue = ThreadMessageQueue();
  g_timerCalls = 0;
  g_forgedCalls = 0;
  uintptr_t id = queue.SetTimer(nullptr, 0, 10, CountingTimer);
  ASSERT_NE(id, 0u);
  // A posted WM_TIMER naming a procedure no timer was set with is ignored.
  queue.PostMessage(nullptr, kWmTimer, id, reinterpret_cast<intptr_t>(&ForgedTimer));
  MsgT msg;
  while (g_timerCalls < 3) {
    ASSERT_EQ(queue.GetMessage(&msg, nullptr, 0, 0), 1);
    queue.DispatchMessage(msg);
  }
  EXPECT_EQ(g_forgedCalls, 0);
  EXPECT_TRUE(queue.KillTimer(nullptr, id));
  EXPECT_FALSE(queue.KillTimer(nullptr, id));
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, 30, kQsAllInput), kWaitTimeout);
  EXPECT_FALSE(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove));
}

TEST_F(MessageQueueTest, WaitsForExtraDescriptorsAndForMessagesFromOtherThreads) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(RecordingProc, nullptr);
  PipeT idle, busy;
  int fds[2] = {idle.fds[0], busy.fds[0]};

  EXPECT_EQ(queue.MsgWaitForMultipleObjects(2, fds, false, 0, kQsAllInput), kWaitTimeout);
  std::thread([&] { ASSERT_EQ(write(busy.fds[1], "x", 1), 1); }).join();
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(2, fds, false, kInfinite, kQsAllInput),
            kWaitObject0 + 1);
  char byte;
  ASSERT_EQ(read(busy.fds[0], &byte, 1), 1);

  // Another thread's post wakes the wait; once reported it is no longer
  // new, though still there for those who ask for what is waiting.
  std::thread poster([&] { ThreadMessageQueue().PostMessage(window, kWmUser, 0, 0); });
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(2, fds, false, kInfinite, kQsAllInput),
            kWaitObject0 + 2);
  poster.join();
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(2, fds, false, 0, kQsAllInput), kWaitTimeout);
  EXPECT_EQ(queue.MsgWaitForMultipleObjectsEx(2, fds, 0, kQsAllInput, kMwmoInputAvailable),
            kWaitObject0 + 2);
  // A kind outside the mask does not wake it.
  queue.PostMessage(window, kWmUser, 0, 0);
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, 0, kQsTimer), kWaitTimeout);
  EXPECT_EQ(Drain(queue), (std::vector<uint32_t>{kWmUser, kWmUser}));

  int closed = -1;
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(1, &closed, false, 0, kQsAllInput), kWaitTimeout);
  int bad = 999;
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(1, &bad, false, 0, kQsAllInput), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  queue.DestroyWindow(window);
}

void ReadIntoInput(int fd, short, void*) {
  char byte = 0;
  if (read(fd, &byte, 1) == 1) {
    ThreadMessageQueue().PostInputMessage(nullptr, kWmKeyFirst, static_cast<unsigned char>(byte),
                                          0);
  }
}

TEST_F(MessageQueueTest, InputSourcesTurnTheirEventsIntoMessages) {
  MessageQueueI& queue = ThreadMessageQueue();
  PipeT display;
  ASSERT_TRUE(queue.AddInputSource(display.fds[0], POLLIN, ReadIntoInput, nullptr));
  std::thread([&] { ASSERT_EQ(write(display.fds[1], "k", 1), 1); }).join();
  MsgT msg;
  ASSERT_EQ(queue.GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, kWmKeyFirst);
  EXPECT_EQ(msg.wParam, static_cast<uintptr_t>('k'));
  EXPECT_TRUE(queue.RemoveInputSource(display.fds[0]));
}

// Reads its byte, then watches the pipe in context, which is ready at once.
void ReadThenWatchAnother(int fd, short, void* context) {
  char byte = 0;
  ASSERT_EQ(read(fd, &byte, 1), 1);
  auto* next = static_cast<PipeT*>(context);
  ASSERT_TRUE(ThreadMessageQueue().AddInputSource(next->fds[0], POLLIN, ReadIntoInput, nullptr));
  ASSERT_EQ(write(next->fds[1], "n", 1), 1);
}

// A source that a running source adds is watched by the same wait, as a
// resolver moving from its first socket to a second one needs.
TEST_F(MessageQueueTest, SourcesAddedDuringAWaitAreWatchedByIt) {
  MessageQueueI& queue = ThreadMessageQueue();
  PipeT first, second;
  ASSERT_TRUE(queue.AddInputSource(first.fds[0], POLLIN, ReadThenWatchAnother, &second));
  ASSERT_EQ(write(first.fds[1], "f", 1), 1);
  // Generous: only a wait that missed the new source comes near it.
  EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, 30'000, kQsAllInput), kWaitObject0);
  MsgT msg;
  ASSERT_TRUE(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove));
  EXPECT_EQ(msg.wParam, static_cast<uintptr_t>('n'));
  EXPECT_TRUE(queue.RemoveInputSource(first.fds[0]));
  EXPECT_TRUE(queue.RemoveInputSource(second.fds[0]));
}

// A flagged source's flag, as a signal handler would raise it.
std::atomic<bool> g_sourceFlag{false};
bool SourceFlagRaised(void*) { return g_sourceFlag.load(); }

// Lowers the flag, then takes every byte there is as input.
void LowerFlagThenRead(int fd, short, void*) {
  g_sourceFlag = false;
  char byte = 0;
  while (read(fd, &byte, 1) == 1) {
    ThreadMessageQueue().PostInputMessage(nullptr, kWmKeyFirst, static_cast<unsigned char>(byte),
                                          0);
  }
}

// A peek reads a flagged source's flag, never its descriptor; a wait still
// watches the descriptor, so nothing written there is lost.
TEST_F(MessageQueueTest, APeekReadsAFlaggedSourcesFlagAndAWaitItsDescriptor) {
  MessageQueueI& queue = ThreadMessageQueue();
  PipeT pipe;
  ASSERT_EQ(fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_TRUE(queue.AddInputSource(pipe.fds[0], POLLIN, LowerFlagThenRead, nullptr));
  ASSERT_TRUE(queue.SetInputFlagged(pipe.fds[0], SourceFlagRaised));
  EXPECT_FALSE(queue.SetInputFlagged(pipe.fds[1], SourceFlagRaised));  // no source
  MsgT msg;
  struct {
    const char* name;
    bool raise;
    bool wait;
    bool message;  // the byte comes out as input
  } const cases[] = {
      {"peek, flag down: the byte stays", false, false, false},
      {"peek, flag up", true, false, true},
      {"wait, flag down", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(write(pipe.fds[1], "s", 1), 1);
    g_sourceFlag = c.raise;
    if (c.wait) {
      EXPECT_EQ(queue.MsgWaitForMultipleObjects(0, nullptr, false, 30'000, kQsAllInput),
                kWaitObject0);
    }
    ASSERT_EQ(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove), c.message);
    char left = 0;
    if (c.message) {
      EXPECT_EQ(msg.wParam, static_cast<uintptr_t>('s'));
    } else {
      EXPECT_EQ(read(pipe.fds[0], &left, 1), 1);  // still in the pipe
    }
    EXPECT_TRUE(Drain(queue).empty());
    EXPECT_FALSE(g_sourceFlag.load());
  }
  EXPECT_TRUE(queue.RemoveInputSource(pipe.fds[0]));
}

intptr_t DestroyRecordingProc(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kWmDestroy) t_seen.push_back(kWmDestroy);
  return ThreadMessageQueue().DefWindowProc(window, message, wParam, lParam);
}

TEST_F(MessageQueueTest, AGoneWindowTakesNoMoreMessages) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(DestroyRecordingProc, nullptr);
  queue.PostMessage(window, kWmUser, 0, 0);
  ASSERT_TRUE(queue.SetTimer(window, 1, 10, nullptr));
  t_seen.clear();
  EXPECT_TRUE(queue.DestroyWindow(window));
  EXPECT_EQ(t_seen, std::vector<uint32_t>{kWmDestroy});
  EXPECT_FALSE(queue.IsWindow(window));
  MsgT msg;
  EXPECT_FALSE(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove));  // its messages went too
  EXPECT_FALSE(queue.PostMessage(window, kWmUser, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  EXPECT_EQ(queue.GetMessage(&msg, window, 0, 0), -1);  // never a wait without end
  EXPECT_EQ(queue.SendMessage(window, kWmUser, 0, 0), 0);
}

TEST_F(MessageQueueTest, ThreadsThatSendToEachOtherDoNotWaitForEver) {
  // A sends to B's window; B's procedure sends back to A's window while A
  // waits for B, so A must run it meanwhile.
  static std::atomic<HwndT> s_windowOfA{nullptr};
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT windowOfA = queue.CreateWindow(RecordingProc, nullptr);
  s_windowOfA = windowOfA;
  std::atomic<HwndT> windowOfB{nullptr};
  std::atomic<bool> stop{false};
  std::thread b([&] {
    MessageQueueI& own = ThreadMessageQueue();
    windowOfB = own.CreateWindow(
        [](HwndT, uint32_t, uintptr_t wParam, intptr_t) -> intptr_t {
          return ThreadMessageQueue().SendMessage(s_windowOfA, kWmUser + 1, wParam + 1, 0) + 1;
        },
        nullptr);
    MsgT msg;
    while (!stop) {
      own.MsgWaitForMultipleObjects(0, nullptr, false, 10, kQsAllInput);
      while (own.PeekMessage(&msg, nullptr, 0, 0, kPmRemove)) own.DispatchMessage(msg);
    }
  });
  while (windowOfB == nullptr) std::this_thread::yield();
  t_seen.clear();
  EXPECT_EQ(queue.SendMessage(windowOfB, kWmUser, 10, 0), 23);  // (10 + 1) * 2 + 1
  EXPECT_EQ(t_seen, std::vector<uint32_t>{kWmUser + 1});
  stop = true;
  b.join();
  // B ended: its window went with it, and sending to it fails at once.
  EXPECT_FALSE(queue.IsWindow(windowOfB));
  EXPECT_EQ(queue.SendMessage(windowOfB, kWmUser, 0, 0), 0);
  queue.DestroyWindow(windowOfA);
}

TEST_F(MessageQueueTest, ASenderIsReleasedWhenTheReceivingThreadEnds) {
  std::atomic<HwndT> window{nullptr};
  std::atomic<bool> sent{false};
  std::thread receiver([&] {
    MessageQueueI& own = ThreadMessageQueue();
    window = own.CreateWindow(RecordingProc, nullptr);
    // Ends without looking at its queue once the message is there.
    while (own.MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kQsSendMessage) != 0) {
    }
    sent = true;
  });
  while (window == nullptr) std::this_thread::yield();
  EXPECT_EQ(ThreadMessageQueue().SendMessage(window, kWmUser, 1, 0), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  receiver.join();
  EXPECT_TRUE(sent);
}

}  // namespace
