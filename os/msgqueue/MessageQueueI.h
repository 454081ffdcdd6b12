// The per-thread window-message queue: the stand-in for the Windows message
// queue that every wait "pumping window messages" goes through.
//
// Each thread has one queue, made on first use (ThreadMessageQueue()). A
// window is an opaque handle registered with a window procedure on the
// thread that makes it; messages for it are queued to that thread and run
// there. Messages come out in the order Windows hands them out: messages
// sent from other threads (run inside PeekMessage/GetMessage, never
// returned), posted messages, the quit message, input messages, paint
// messages, timer messages.
//
// Waits: MsgWaitForMultipleObjects waits for any of the caller's file
// descriptors (a process descriptor, a socket, an event descriptor) or for
// new messages, with a time-out. "New" is meant as on Windows: messages that
// arrived since the thread last looked at its queue (PeekMessage,
// GetMessage, GetQueueStatus or a message wait), so a loop that leaves a
// message for someone else does not spin on it.
//
// Extending: a layer that turns another descriptor's events into messages
// (a display connection) registers it as an input source of the thread;
// every wait of the thread then watches it and calls the source, which
// queues what it read with PostInputMessage.
#pragma once

#include <poll.h>

#include <cstdint>

#include "os/status/StatusCodes.h"

// A window handle: never dereferenced, never reused within a process.
struct HwndTag;
using HwndT = HwndTag*;

// The PeekMessage/GetMessage filter that takes only messages posted to the
// thread itself (window null).
inline HwndT const kHwndThreadMessages = reinterpret_cast<HwndT>(~uintptr_t{0});

// One message, as Windows records it.
struct MsgT {
  HwndT window = nullptr;  // null for a message posted to the thread
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;  // MessageTickCount() when it was queued or made
};

using WindowProcT = intptr_t (*)(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam);
using TimerProcT = void (*)(HwndT window, uint32_t message, uintptr_t timerId, uint32_t time);
// Called on the owning thread when the source's descriptor is ready;
// revents as poll(2) reports them.
using InputSourceProcT = void (*)(int fd, short revents, void* context);
// True when a source holds input it read already (a client library's own
// buffer), which the descriptor no longer shows.
using InputBufferedProcT = bool (*)(void* context);

// Message numbers.
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmNcHitTest = 0x0084;
constexpr uint32_t kWmKeyFirst = 0x0100;
constexpr uint32_t kWmKeyLast = 0x0109;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmMouseLast = 0x020E;
constexpr uint32_t kWmUser = 0x0400;

// PeekMessage removal flags.
constexpr uint32_t kPmNoRemove = 0x0000;
constexpr uint32_t kPmRemove = 0x0001;

// Queue-status bits, for wake masks and GetQueueStatus.
constexpr uint32_t kQsKey = 0x0001;
constexpr uint32_t kQsMouseMove = 0x0002;
constexpr uint32_t kQsMouseButton = 0x0004;
constexpr uint32_t kQsPostMessage = 0x0008;
constexpr uint32_t kQsTimer = 0x0010;
constexpr uint32_t kQsPaint = 0x0020;
constexpr uint32_t kQsSendMessage = 0x0040;
constexpr uint32_t kQsHotKey = 0x0080;
constexpr uint32_t kQsAllPostMessage = 0x0100;
constexpr uint32_t kQsRawInput = 0x0400;
constexpr uint32_t kQsInput = kQsKey | kQsMouseMove | kQsMouseButton | kQsRawInput;
constexpr uint32_t kQsAllInput = 0x04FF;

// Message-wait flags: kMwmoInputAvailable makes messages already in the
// queue count, not only new ones.
constexpr uint32_t kMwmoInputAvailable = 0x0004;

// Wait results and time-outs.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned0 = 0x80;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// kErrorInvalidWindowHandle (the status table): a window handle that names no
// window of the thread.

class MessageQueueI {
 public:
  virtual ~MessageQueueI() = default;

  // The owning thread's id (gettid).
  virtual uint32_t ThreadId() const = 0;

  // ---- windows
  // Registers a window of this thread; data is what GetWindowData answers.
  // Null only when memory runs out.
  virtual HwndT CreateWindow(WindowProcT proc, void* data) = 0;
  // Sends WM_DESTROY to the procedure, then forgets the window with its
  // queued messages and timers. False (ERROR_INVALID_WINDOW_HANDLE) for a
  // handle that is not a window of this thread.
  virtual bool DestroyWindow(HwndT window) = 0;
  // True for a live window of any thread.
  virtual bool IsWindow(HwndT window) const = 0;
  virtual void* GetWindowData(HwndT window) const = 0;
  virtual bool SetWindowData(HwndT window, void* data) = 0;
  // What a procedure answers for messages it does not handle: 0, and
  // WM_CLOSE destroys the window.
  virtual intptr_t DefWindowProc(HwndT window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) = 0;

  // ---- sending and posting (to windows and threads of any thread)
  // Queues a message for the window's thread; a null window posts to this
  // thread. False (ERROR_INVALID_WINDOW_HANDLE) for a window that is gone.
  virtual bool PostMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // False (ERROR_INVALID_PARAMETER) when the thread has no queue.
  virtual bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) = 0;
  // Runs the window's procedure and returns its result: directly for a
  // window of this thread; for another thread's window the message waits
  // in that thread's queue until it looks at its queue, and meanwhile this
  // thread runs the messages other threads send to it. 0 (with
  // ERROR_INVALID_WINDOW_HANDLE) for a window that is gone, also when it
  // goes before it ran the message.
  virtual intptr_t SendMessage(HwndT window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) = 0;
  // Queues an input message (keyboard, mouse, or anything a display
  // connection delivers) for a window of this thread, or the thread.
  virtual bool PostInputMessage(HwndT window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) = 0;
  // Marks the window for painting: WM_PAINT comes out once there is
  // nothing posted and no input, and stops once taken out.
  virtual bool InvalidateWindow(HwndT window) = 0;
  // The thread's quit request: WM_QUIT with the exit code as wParam comes
  // out once the posted messages are taken. It is a flag, not a message:
  // asking again replaces the code, and it does not wake a message wait.
  virtual void PostQuitMessage(int32_t exitCode) = 0;

  // ---- taking messages
  // The next message for window (null: any window of the thread and the
  // thread's own; kHwndThreadMessages: the thread's own only) whose number
  // lies in [first, last] (both 0: any). WM_QUIT comes out whatever the
  // range, but only to a filter that is not a single window. Messages sent
  // from other threads are run first. With kPmRemove the message is taken.
  virtual bool PeekMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last,
                           uint32_t removeFlags) = 0;
  // Waits for a message as PeekMessage takes it; 0 for WM_QUIT, 1 for any
  // other, -1 (ERROR_INVALID_WINDOW_HANDLE) when the filter names a window
  // that is not one of this thread's.
  virtual int32_t GetMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last) = 0;
  // No keyboard translation here; false.
  virtual bool TranslateMessage(const MsgT& msg) = 0;
  // Runs the procedure of a window of this thread and returns its result;
  // WM_TIMER with a timer procedure in lParam runs that procedure, when
  // the timer exists with it. 0 for a thread message or an unknown window.
  virtual intptr_t DispatchMessage(const MsgT& msg) = 0;
  // High word: kinds of message waiting; low word: kinds that arrived since
  // the queue was last looked at; both within flags. Counts as a look.
  virtual uint32_t GetQueueStatus(uint32_t flags) = 0;

  // ---- timers
  // A timer of window (which must be this thread's) or, for a null window,
  // of the thread: id is then kept only when it names a thread timer
  // already, else a new id is chosen. An existing timer is replaced. The
  // period is at least 10 ms. Returns the id (non-zero), 0 on failure.
  virtual uintptr_t SetTimer(HwndT window, uintptr_t id, uint32_t elapseMs, TimerProcT proc) = 0;
  virtual bool KillTimer(HwndT window, uintptr_t id) = 0;

  // ---- waiting
  // Waits until one of fds is readable (or hung up), or a message of the
  // kinds in wakeMask arrives, or timeoutMs passes (kInfinite: no limit).
  // Returns kWaitObject0 + the index of the first ready descriptor,
  // kWaitObject0 + count for messages, kWaitTimeout, or kWaitFailed with the
  // last error set. waitAll is not supported (ERROR_INVALID_PARAMETER).
  // Messages are left in the queue, but no longer count as new.
  virtual uint32_t MsgWaitForMultipleObjects(uint32_t count, const int* fds, bool waitAll,
                                             uint32_t timeoutMs, uint32_t wakeMask) = 0;
  // The same with flags (kMwmoInputAvailable).
  virtual uint32_t MsgWaitForMultipleObjectsEx(uint32_t count, const int* fds, uint32_t timeoutMs,
                                               uint32_t wakeMask, uint32_t flags) = 0;
  // The same over poll records, for callers that wait for more than
  // readability (a socket's writability): each record's revents is filled
  // in, and the result is kWaitObject0 + the index of the first ready one.
  virtual uint32_t MsgWaitForPollFds(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                                     uint32_t wakeMask, uint32_t flags) = 0;

  // ---- input sources
  // Adds (or replaces) a descriptor every wait of this thread watches for
  // events; when ready, proc runs on this thread and may queue input with
  // PostInputMessage. False for a negative descriptor.
  virtual bool AddInputSource(int fd, short events, InputSourceProcT proc, void* context) = 0;
  virtual bool RemoveInputSource(int fd) = 0;
  // Gives the source of fd a question asked before every wait: while it
  // answers true, the source runs (with revents 0) rather than the wait
  // waiting on a descriptor whose data was taken already. False when fd
  // is no source.
  virtual bool SetInputBuffered(int fd, InputBufferedProcT buffered) = 0;
  // Gives the source of fd a flag that a peek for messages reads instead
  // of polling the descriptor: for a source whose input always raises the
  // flag first (a signal's pipe, written by a handler that then sets a
  // flag), so that a peek costs no system call. While the flag answers
  // true the source runs (with revents 0); waits still watch the
  // descriptor. False when fd is no source.
  virtual bool SetInputFlagged(int fd, InputBufferedProcT flagged) = 0;
};

// The calling thread's queue, made on first use; it goes with the thread,
// together with the thread's windows and timers.
MessageQueueI& ThreadMessageQueue();

// Milliseconds of the monotonic clock, cut to 32 bits: the time stamp of
// messages and the time argument of timer procedures.
uint32_t MessageTickCount();
