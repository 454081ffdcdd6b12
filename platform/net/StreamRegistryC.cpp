/*
 * Turns the process's event loop over a table of streams. Initialise and Terminate are counted in
 * pairs: the first call starts the socket layer, the last one shuts it and empties the table. In
 * between, Poll asks the streams for their sockets, waits for these together with window messages,
 * and calls back the streams that became ready. A callback may run Poll again or change the table,
 * so poll lists are kept per depth, and streams queued for deletion are freed when the outermost
 * Poll ends or Clean is called. The state is static and has no locks.
 */
#include "platform/net/StreamRegistryC.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "common/system/CurrentProcess.h"
#include "common/system/OSVersionC.h"
#include "common/text/CStrings.h"
#include "common/time/Clock.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/containers/ArrayGrowth.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/net/WinSock.h"
#include "os/status/IgnoreStatus.h"
#include "platform/net/EventStreamC.h"
#include "platform/net/NetIfC.h"

namespace {
TraceVarRefC g_registryTrace("Communication/Network/Library/Detail/Stream/Registry");
TraceVarRefC g_selectTrace("Communication/Network/Library/Basic/Select");
constexpr int32_t kPollListStep = 32;
}  // namespace

// The (socket, stream) pairs one Poll collected, with the records handed to
// the wait. Each nesting depth has its own, so a Poll run from inside a
// notification leaves the pairs of the Poll around it untouched; all stay
// allocated between polls.
struct StreamRegistryC::PollListT {
  struct pollfd* fds = nullptr;
  EventStreamC** streams = nullptr;
  // Entries that both arrays are known to hold; raised only after both have grown.
  int32_t capacity = 0;
};

EventStreamC** StreamRegistryC::streams_ = nullptr;
uint32_t StreamRegistryC::count_ = 0;
int32_t StreamRegistryC::capacity_ = 0;
int32_t StreamRegistryC::activeCount_ = 0;
StreamRegistryC::PollListT* StreamRegistryC::lists_ = nullptr;
int32_t StreamRegistryC::listCount_ = 0;
// Table index at which the next Poll starts collecting.
uint32_t StreamRegistryC::rotatingStart_ = 0;
int32_t StreamRegistryC::initCount_ = 0;
int32_t StreamRegistryC::depth_ = 0;
// Counts table changes and queued deletions; Poll compares it with changesAtStart_ to see whether
// a cleanup is due.
uint32_t StreamRegistryC::changes_ = 0;
uint32_t StreamRegistryC::changesAtStart_ = 0;
EventStreamC* StreamRegistryC::pending_ = nullptr;
NetIfC* StreamRegistryC::netIf_ = nullptr;
bool StreamRegistryC::ownsNetIf_ = false;
int32_t StreamRegistryC::pollIntervalMs_ = 0;
bool StreamRegistryC::activity_ = false;
uint32_t StreamRegistryC::pollTime_ = 0;
StreamRegistryHookI* StreamRegistryC::initHook_ = nullptr;
StreamRegistryHookI* StreamRegistryC::termHook_ = nullptr;
int32_t StreamRegistryC::restartDelayMs_ = StreamRegistryC::kRestartDelayMs;
bool StreamRegistryC::stop_ = false;
int64_t StreamRegistryC::waitsEndMs_ = 0;

namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool StreamRegistryC::PastWaitsEnd() {
  // Zero means no bound is set, so it has to be tested before the clock is compared.
  return waitsEndMs_ != 0 && SteadyMilliseconds() >= waitsEndMs_;
}

StreamRegistryC::WaitBoundC::WaitBoundC(int32_t seconds) : previous_(waitsEndMs_) {
  // Widened before the multiplication: in 32 bits, anything above 2147483 seconds would overflow.
  const int64_t end = SteadyMilliseconds() + static_cast<int64_t>(seconds) * 1000;
  // An inner bound can only shorten the wait. With an outer end at 10000, an inner bound of 60
  // seconds made at 5000 would end at 65000, so 10000 stays.
  if (waitsEndMs_ == 0 || end < waitsEndMs_) waitsEndMs_ = end;
}

// Puts back the bound found at construction, so these objects must end in the reverse order of
// their making.
StreamRegistryC::WaitBoundC::~WaitBoundC() { waitsEndMs_ = previous_; }

int32_t GetSocketErrorCode() { return HresultFromWin32(WsaGetLastError()); }

bool StreamRegistryC::Initialise(int32_t pollIntervalMs, NetIfC* netIf) {
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(g_registryTrace, "StreamRegistryC::Initialise(%d)\n",
                ArgListC().Add(pollIntervalMs));
  }
  pollIntervalMs_ = pollIntervalMs;
  // A nested call changes the poll interval but leaves the running socket layer and network
  // interface alone; its netIf is not taken.
  if (++initCount_ > 1) return true;
  if (ownsNetIf_) {
    delete netIf_;
    ownsNetIf_ = false;
  }
  netIf_ = netIf;
  if (netIf_ == nullptr) {
    netIf_ = new NetIfC(0);
    ownsNetIf_ = true;
  }
  // pollTime_ holds whole seconds of the last Poll or Terminate. If that was 100, a start at 100
  // or 101 sleeps first and one at 102 does not.
  if (Now() <= pollTime_ + 1 && restartDelayMs_ > 0) {
    usleep(static_cast<useconds_t>(restartDelayMs_) * 1000);
  }
  if (WsaStartup(0x0101) != 0) return false;
  if (initHook_ != nullptr) initHook_->Run();
  return true;
}

void StreamRegistryC::Terminate() {
  if (g_registryTrace.IsEnabled())
    NetLibTrace(g_registryTrace, "StreamRegistryC::Terminate()\n", {});
  if (--initCount_ > 0) return;
  // A surplus Terminate still runs the shutdown, but the count goes back to 0 so that the next
  // Initialise counts as a first call.
  if (initCount_ < 0) initCount_ = 0;
  if (termHook_ != nullptr) termHook_->Run();
  while (count_ > 0) {
    // The stream leaves the table before SetActive runs, so whatever that call does to the
    // registry meets a table without it.
    --count_;
    EventStreamC* stream = streams_[count_];
    streams_[count_] = nullptr;
    stream->SetActive(false);
  }
  if (ownsNetIf_) {
    delete netIf_;
    ownsNetIf_ = false;
  }
  netIf_ = nullptr;
  IgnoreStatus(WsaCleanup(), "the sockets layer is shut at the end; nothing after it uses it");
  // Remembered for the restart delay in the next first Initialise.
  pollTime_ = Now();
}

void StreamRegistryC::ReleaseTables() {
  if (count_ != 0 || depth_ != 0) return;
  free(streams_);
  streams_ = nullptr;
  capacity_ = 0;
  for (int32_t i = 0; i < listCount_; ++i) {
    free(lists_[i].fds);
    free(lists_[i].streams);
  }
  free(lists_);
  lists_ = nullptr;
  listCount_ = 0;
}

void StreamRegistryC::Add(EventStreamC* stream) {
  ++changes_;
  // Nothing checks for duplicates: a stream added twice takes two slots, and Remove clears one of
  // them per call.
  if (static_cast<int32_t>(count_) >= capacity_) {
    void* grown = ResizeArrayBuffer(streams_, static_cast<int32_t>(count_), 1, &capacity_,
                                    sizeof(EventStreamC*), 4, 20);
    if (grown == nullptr) return;  // out of memory: the stream is not registered
    streams_ = static_cast<EventStreamC**>(grown);
  }
  streams_[count_++] = stream;
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(g_registryTrace, "StreamRegistryC::Add(%p), num_stream = %d\n",
                ArgListC().AddPointer(stream).Add(count_));
  }
}

void StreamRegistryC::Remove(EventStreamC* stream) {
  ++changes_;
  for (uint32_t i = 0; i < count_; ++i) {
    if (streams_[i] != stream) continue;
    // The last entry fills the gap, so the table order is not kept: removing A from A, B, C leaves
    // C, B. An unknown stream leaves the table as it is.
    streams_[i] = streams_[count_ - 1];
    streams_[count_ - 1] = nullptr;
    --count_;
    if (g_registryTrace.IsEnabled()) {
      NetLibTrace(g_registryTrace, "StreamRegistryC::Remove(%p), num_stream = %d\n",
                  ArgListC().AddPointer(stream).Add(count_));
    }
    return;
  }
}

void StreamRegistryC::AddActive() {
  ++activeCount_;
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(g_registryTrace, "StreamRegistryC::AddActive(), num_active_stream = %d\n",
                ArgListC().Add(activeCount_));
  }
}

void StreamRegistryC::RemoveActive() {
  --activeCount_;
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(g_registryTrace, "StreamRegistryC::RemoveActive(), num_active_stream = %d\n",
                ArgListC().Add(activeCount_));
  }
}

// Depth counts from 1. Growing may move the whole array, so a pointer from an earlier call must be
// fetched again after anything that can run a nested Poll. On failure the old lists remain valid
// and the result is null.
StreamRegistryC::PollListT* StreamRegistryC::ListForDepth(int32_t depth) {
  if (depth > listCount_) {
    void* grown = realloc(lists_, sizeof(PollListT) * static_cast<size_t>(depth));
    if (grown == nullptr) return nullptr;
    lists_ = static_cast<PollListT*>(grown);
    for (int32_t i = listCount_; i < depth; ++i) lists_[i] = PollListT{};
    listCount_ = depth;
  }
  return &lists_[depth - 1];
}

// Makes room for entry index in list (the next multiple of 32 above it).
static bool ReservePollEntry(struct pollfd** fds, EventStreamC*** streams, int32_t* capacity,
                             int32_t index) {
  if (index < *capacity) return true;
  // Index 0 gives 32 entries and index 32 gives 64.
  int32_t wanted = (index / kPollListStep + 1) * kPollListStep;
  void* grownFds = realloc(*fds, sizeof(struct pollfd) * static_cast<size_t>(wanted));
  if (grownFds == nullptr) return false;
  *fds = static_cast<struct pollfd*>(grownFds);
  // If this second allocation fails, the larger fds array is already stored and capacity keeps its
  // old value, so the next call simply tries both again.
  void* grownStreams = realloc(*streams, sizeof(EventStreamC*) * static_cast<size_t>(wanted));
  if (grownStreams == nullptr) return false;
  *streams = static_cast<EventStreamC**>(grownStreams);
  *capacity = wanted;
  return true;
}

bool StreamRegistryC::Poll() {
  if (count_ == 0) return false;
  // Only the outermost Poll records the change count; nested ones leave the comparison at its end
  // intact.
  if (++depth_ == 1) changesAtStart_ = changes_;
  bool activity = false;
  activity_ = false;
  pollTime_ = Now();
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(
        g_registryTrace,
        "%.23t: StreamRegistryC::Poll(), num_stream = %d, num_active_stream = %d\n",
        ArgListC().AddTime(static_cast<int32_t>(pollTime_), 0).Add(count_).Add(activeCount_));
  }

  PollListT* list = ListForDepth(depth_);
  int32_t collected = 0;
  const uint32_t start = rotatingStart_;
  for (uint32_t i = 0; i < count_; ++i) {
    // With three streams and a start of 2, the order is 2, 0, 1. The count is read afresh on each
    // pass because a stream may change the table while it is asked; the loop test keeps the
    // divisor above zero.
    EventStreamC* stream = streams_[(start + i) % count_];
    int mask = stream->GetEventMask();
    if (mask == 0) continue;
    int fd = stream->PollOrFd(mask);
    if (fd == kPollNothing) continue;
    // The stream has work that needs no socket wait, so the round counts as active and the wait
    // below returns at once.
    if (fd == kPollAgain) {
      activity = true;
      continue;
    }
    if (fd < 0 || (mask & kStreamSocketEvents) == 0 || list == nullptr) continue;
    // ListForDepth may have moved the lists: a nested Poll grows them.
    list = ListForDepth(depth_);
    if (list == nullptr ||
        !ReservePollEntry(&list->fds, &list->streams, &list->capacity, collected)) {
      continue;
    }
    short events = 0;
    if ((mask & kStreamEventReadable) != 0) events |= POLLIN;
    if ((mask & kStreamEventWritable) != 0) events |= POLLOUT;
    if ((mask & kStreamEventException) != 0) events |= POLLPRI;
    list->fds[collected] = {fd, events, 0};
    list->streams[collected] = stream;
    ++collected;
  }
  // Moves the start on by one, so that no stream is permanently asked and notified first.
  rotatingStart_ = count_ > 1 ? (start + 1) % count_ : 0;

  const uint32_t interval =
      pollIntervalMs_ > 0 ? static_cast<uint32_t>(pollIntervalMs_) : kInfinite;
  // Known activity turns the wait into a mere look at the sockets and messages; otherwise the
  // interval applies, without limit when it is 0.
  const uint32_t limit = activity ? 0 : interval;
  MessageQueueI& queue = ThreadMessageQueue();
  if (collected > 0) {
    uint32_t result =
        queue.MsgWaitForPollFds(list->fds, static_cast<uint32_t>(collected), limit, kQsAllInput, 0);
    if (result == kWaitFailed) {
      // Fetched before tracing or any other call can replace the thread's last error.
      int32_t code = GetSocketErrorCode();
      if (g_selectTrace.IsEnabled()) {
        NetLibTrace(g_selectTrace, "%.12T: select(%d) returns %d\n",
                    ArgListC().Add(collected).Add(-1));
      }
      // After a failed wait the results mean nothing; clearing them keeps the loop below from
      // notifying on them.
      for (int32_t i = 0; i < collected; ++i) list->fds[i].revents = 0;
      if (count_ > 0) streams_[0]->SetError(code);
    }
  } else if (!activity) {
    (void)queue.MsgWaitForMultipleObjects(0, nullptr, false, interval, kQsAllInput);
  }

  // A nested Poll may have moved the lists while a notification ran.
  for (int32_t i = 0; i < collected; ++i) {
    list = ListForDepth(depth_);
    EventStreamC* stream = list->streams[i];
    const short wanted = list->fds[i].events;
    const short revents = list->fds[i].revents;
    // The wanted bits are tested too, because poll reports POLLERR and POLLHUP unasked. A socket
    // waiting to read and write that gets POLLERR is notified as readable and then as writable, so
    // either path can discover the error.
    if ((wanted & POLLPRI) != 0 && (revents & (POLLPRI | POLLERR)) != 0) {
      activity = true;
      stream->Notify(kStreamEventException, 0);
    }
    // A hang-up counts as readable, since reading is how the stream learns of the end of the data.
    if ((wanted & POLLIN) != 0 && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      activity = true;
      stream->MarkReadable();
      stream->Notify(kStreamEventReadable, 0);
    }
    if ((wanted & POLLOUT) != 0 && (revents & (POLLOUT | POLLERR)) != 0) {
      activity = true;
      stream->MarkWritable();
      stream->Notify(kStreamEventWritable, 0);
    }
  }

  activity_ = activity;
  // Inner Polls must not clean up: the lists of the outer ones may still point to queued streams.
  if (--depth_ == 0 && changes_ != changesAtStart_) Clean();
  return activity;
}

void StreamRegistryC::NotifyDeletePending(EventStreamC* stream) {
  if (g_registryTrace.IsEnabled()) {
    NetLibTrace(g_registryTrace, "StreamRegistryC::NotifyDeletePending(%p)\n",
                ArgListC().AddPointer(stream));
  }
  ++changes_;
  // Links the stream in front through its own field, so queueing needs no memory. A stream may be
  // queued once only; a second time would corrupt the chain.
  stream->nextPending_ = pending_;
  pending_ = stream;
}

void StreamRegistryC::Clean() {
  if (g_registryTrace.IsEnabled()) NetLibTrace(g_registryTrace, "StreamRegistryC::Clean()\n", {});
  while (pending_ != nullptr) {
    EventStreamC* stream = pending_;
    // The stream is unlinked before it is deleted, so a destructor that queues another stream
    // finds a consistent chain and the loop picks that one up as well.
    pending_ = stream->nextPending_;
    stream->nextPending_ = nullptr;
    delete stream;
  }
}

int32_t StreamRegistryC::GetTimeout() { return netIf_ != nullptr ? netIf_->GetTimeout() : 0; }

uint32_t StreamRegistryC::GetPollTime() {
  // Before the first Poll there is no stored time, so the clock is read once and kept.
  if (pollTime_ == 0) pollTime_ = Now();
  return pollTime_;
}

uint32_t StreamRegistryC::Now() {
  uint32_t seconds = 0;
  IgnoreStatus(GetTimeOfDay(&seconds, nullptr), "it always succeeds");
  return seconds;
}
