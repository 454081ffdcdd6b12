/*
 * Looks up hosts asynchronously, with a window message as the signal of completion. Starting a
 * lookup makes the window, copies the question and lets Ask issue the request; the window
 * procedure later hands the answer to Notify. Notify either asks again with a larger buffer or
 * closes the lookup and reports through SetError. The request handle, the window and the result
 * buffer belong to one lookup at a time, and the handle decides whether a message still counts.
 * Messages must be dispatched on the thread for an answer to arrive; Peek does this for the
 * object's own window.
 */
#include "platform/net/WinAsyncGetHostC.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "common/system/CurrentProcess.h"
#include "common/system/OSVersionC.h"
#include "common/text/CStrings.h"
#include "common/time/Clock.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"

namespace {

TraceVarRefC g_trace("Communication/Network/Library/Detail/InetAddress");

}  // namespace

// ---- WinAsyncNotifyC

WinAsyncNotifyC::~WinAsyncNotifyC() { CleanupWindow(); }

bool WinAsyncNotifyC::MakeWindow() {
  // An existing window is reused, so a repeated start makes no second one.
  if (window_ != nullptr) return true;
  // The window's data is this object, as the class's extra bytes hold it.
  window_ = ThreadMessageQueue().CreateWindow(WinAsyncNotifyWndProc, this);
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncNotifyC %p->MakeWindow() = %#lx\n",
                ArgListC().AddPointer(this).Add(reinterpret_cast<unsigned long>(window_)));
  }
  // Both StartLookup methods turn this last error into the status they report.
  if (window_ == nullptr) SetLastError(kErrorNotEnoughMemory);
  return window_ != nullptr;
}

void WinAsyncNotifyC::CleanupWindow() {
  if (window_ == nullptr) return;
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncNotifyC %p->CleanupWindow DestroyWindow(%#lx)\n",
                ArgListC().AddPointer(this).Add(reinterpret_cast<unsigned long>(window_)));
  }
  HwndT window = window_;
  // Forgotten before it is destroyed, so code that runs during the destruction sees no window, and
  // a second cleanup does nothing.
  window_ = nullptr;
  ThreadMessageQueue().DestroyWindow(window);
}

bool WinAsyncNotifyC::Peek() {
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncNotifyC %p->Peek PeekMessage(%#lx)\n",
                ArgListC().AddPointer(this).Add(reinterpret_cast<unsigned long>(window_)));
  }
  if (window_ == nullptr) return false;
  MessageQueueI& queue = ThreadMessageQueue();
  bool any = false;
  MsgT msg;
  // The window may go while its message runs: stop once it has.
  while (window_ != nullptr && queue.PeekMessage(&msg, window_, 0, 0, kPmRemove)) {
    any = true;
    queue.DispatchMessage(msg);
  }
  return any;
}

intptr_t WinAsyncNotifyWndProc(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncNotifyWndProc(%#lx, %u, %#x, %#lx)\n",
                ArgListC()
                    .Add(reinterpret_cast<unsigned long>(window))
                    .Add(message)
                    .Add(static_cast<unsigned long>(wParam))
                    .Add(static_cast<long>(lParam)));
  }
  MessageQueueI& queue = ThreadMessageQueue();
  if (message == kNetlibLookupMessage) {
    // The window data leads back to the object that made the window. A zero result from Notify
    // means the message was not its own, and the default procedure gets it.
    auto* target = static_cast<WinAsyncNotifyC*>(queue.GetWindowData(window));
    if (target != nullptr) {
      long result = target->Notify(static_cast<AsyncRequestT>(wParam), lParam);
      if (result != 0) return result;
    }
  }
  return queue.DefWindowProc(window, message, wParam, lParam);
}

// ---- WinAsyncTaskC

WinAsyncTaskC::WinAsyncTaskC() : EventStreamC(nullptr) { EventStreamC::SetActive(false); }

void WinAsyncTaskC::Cancel() { AsyncCancel(); }

bool WinAsyncTaskC::AsyncCancel() {
  bool cancelled = false;
  if (request_ != 0) {
    if (g_trace.IsEnabled()) {
      NetLibTrace(g_trace, "WinAsyncTaskC %p->AsyncCancel WSACancelAsyncRequest(%#lx)\n",
                  ArgListC().AddPointer(this).Add(static_cast<unsigned long>(request_)));
    }
    // True only when the request was really called off; a lookup that has already completed may
    // refuse.
    cancelled = WsaCancelAsyncRequest(request_) == 0;
    // Cleared whatever the outcome: an answer already in the queue then no longer matches in
    // Notify.
    request_ = 0;
  }
  CleanupWindow();
  return cancelled;
}

bool WinAsyncTaskC::AsyncFinish() {
  // With no request pending there is nothing to finish. request_ keeps its value here; Notify or
  // AsyncCancel clears it.
  if (request_ == 0) return false;
  const bool finished = WsaFinishAsyncRequest(request_) == 0;
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncTaskC %p->AsyncFinish WSAFinishAsyncRequest(%#lx) = %d\n",
                ArgListC()
                    .AddPointer(this)
                    .Add(static_cast<unsigned long>(request_))
                    .Add(finished ? 0 : -1));
  }
  return finished;
}

// ---- WinAsyncGetHostC

WinAsyncGetHostC::WinAsyncGetHostC() : buffer_(static_cast<char*>(calloc(1, kInitialBufferSize))) {}

WinAsyncGetHostC::~WinAsyncGetHostC() {
  // Must come before the frees, because a pending request may still write to buffer_.
  AsyncCancel();
  free(buffer_);
  FreeRequestCopy();
}

void WinAsyncGetHostC::FreeRequestCopy() {
  // mode_ tells which allocator made the copy, so this has to run before mode_ changes.
  if (mode_ == kModeByName) {
    FreeCString(requestCopy_);
  } else {
    free(requestCopy_);
  }
  requestCopy_ = nullptr;
}

// Issues the request from the stored question; needs the window, mode_ and requestCopy_ in place.
// Notify calls it again for a retry, which is why the question is kept as a copy.
void WinAsyncGetHostC::Ask() {
  // Notify frees the buffer after each finished lookup, so a later one allocates it here, at the
  // size the last retry reached.
  if (buffer_ == nullptr) {
    buffer_ = static_cast<char*>(calloc(1, static_cast<size_t>(bufferSize_)));
    if (buffer_ == nullptr) {
      CleanupWindow();
      SetError(static_cast<int32_t>(kComOutOfMemory));
      return;
    }
  }
  if (mode_ == kModeByName) {
    request_ =
        WsaAsyncGetHostByName(window_, kNetlibLookupMessage, requestCopy_, buffer_, bufferSize_);
    if (g_trace.IsEnabled()) {
      NetLibTrace(
          g_trace, "WinAsyncGetHostC %p->StartLookup WSAAsyncGetHostByName(\"%s\") = %#lx\n",
          ArgListC().AddPointer(this).Add(requestCopy_).Add(static_cast<unsigned long>(request_)));
    }
  } else {
    request_ = WsaAsyncGetHostByAddr(window_, kNetlibLookupMessage, requestCopy_, addressLength_,
                                     addressType_, buffer_, bufferSize_);
    if (g_trace.IsEnabled()) {
      char dotted[INET_ADDRSTRLEN] = "";
      // Only four-byte addresses are written out; others are traced as an empty string.
      if (addressLength_ == 4) inet_ntop(AF_INET, requestCopy_, dotted, sizeof dotted);
      NetLibTrace(
          g_trace, "WinAsyncGetHostC %p->StartLookup WSAAsyncGetHostByAddr(\"%s\") = %#lx\n",
          ArgListC().AddPointer(this).Add(dotted).Add(static_cast<unsigned long>(request_)));
    }
  }
  if (request_ == 0) {
    // The error is read before the window is destroyed, which could replace it.
    int32_t code = HresultFromWin32(WsaGetLastError());
    CleanupWindow();
    SetError(code);
  }
}

void WinAsyncGetHostC::StartLookup(const char* name) {
  if (!MakeWindow()) {
    SetError(HresultFromWin32(GetLastError()));
    return;
  }
  FreeRequestCopy();
  mode_ = kModeByName;
  // A null name is looked up as an empty one.
  requestCopy_ = DuplicateCString(name != nullptr ? name : "");
  Ask();
}

void WinAsyncGetHostC::StartLookupByAddr(const void* address, int32_t length, int32_t type) {
  if (!MakeWindow()) {
    SetError(HresultFromWin32(GetLastError()));
    return;
  }
  FreeRequestCopy();
  mode_ = kModeByAddress;
  addressLength_ = length;
  addressType_ = type;
  // At least one byte is requested, so that a length of zero does not yield null.
  requestCopy_ = static_cast<char*>(malloc(static_cast<size_t>(length > 0 ? length : 1)));
  if (requestCopy_ != nullptr && length > 0)
    memcpy(requestCopy_, address, static_cast<size_t>(length));
  Ask();
}

long WinAsyncGetHostC::Notify(AsyncRequestT request, intptr_t lParam) {
  const uint32_t error = AsyncErrorOf(lParam);
  const int32_t code = HresultFromWin32(error);
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "WinAsyncGetHostC %p->Notify(%#lx, %#lx, %d)\n",
                ArgListC()
                    .AddPointer(this)
                    .Add(static_cast<unsigned long>(request))
                    .Add(static_cast<unsigned long>(static_cast<uint32_t>(code)))
                    .Add(mode_));
  }
  // Zero marks an idle object, so a zero handle must not match. Any other mismatch is a late
  // answer to a request already cancelled or replaced.
  if (request == 0 || request != request_) return 0;
  // The buffer was too small and the message carries the size required: if it says 1500, a buffer
  // of 1500 bytes replaces the old one and the same question goes out under a new handle.
  if (error == kWsaENoBufs) {
    const int32_t needed = static_cast<int32_t>(AsyncBufferSizeOf(lParam));
    char* grown = static_cast<char*>(calloc(1, static_cast<size_t>(needed > 0 ? needed : 1)));
    if (grown == nullptr) {
      request_ = 0;
      CleanupWindow();
      SetError(static_cast<int32_t>(kComOutOfMemory));
      return 1;
    }
    free(buffer_);
    buffer_ = grown;
    bufferSize_ = needed;
    if (mode_ != kModeByName && mode_ != kModeByAddress) {
      request_ = 0;
      CleanupWindow();
      SetError(static_cast<int32_t>(kComFail));
      return 1;
    }
    Ask();
    return 1;
  }
  // From here a repeated message for this handle fails the match above.
  request_ = 0;
  CleanupWindow();
  // The watcher reads the result while it is told.
  SetError(code);
  // The result is gone after this, so a watcher must copy what it wants to keep. bufferSize_ stays
  // for the next Ask.
  free(buffer_);
  buffer_ = nullptr;
  return 1;
}
