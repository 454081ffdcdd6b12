// The asynchronous host lookup of the network library.
//
// WinAsyncNotifyC owns a hidden window of the class "KVXNetlib" on the
// calling thread and routes message 1025 to Notify; WinAsyncTaskC adds an
// event stream and the handle of the one pending request; WinAsyncGetHostC
// looks a host up by name or by address and reports the end through
// SetError on its stream face (0 for success), while its result buffer
// still holds the host entry. An object serves one lookup.
#pragma once

#include <cstdint>

#include "os/msgqueue/MessageQueueI.h"
#include "os/net/WinSock.h"
#include "platform/net/EventStreamC.h"

// The class name of the hidden window and the completion message.
inline constexpr const char kNetlibWindowClass[] = "KVXNetlib";
constexpr uint32_t kNetlibLookupMessage = kWmUser + 1;

class WinAsyncNotifyC {
 public:
  WinAsyncNotifyC() = default;
  WinAsyncNotifyC(const WinAsyncNotifyC&) = delete;
  WinAsyncNotifyC& operator=(const WinAsyncNotifyC&) = delete;
  // Destroys the window.
  virtual ~WinAsyncNotifyC();
  // Takes and dispatches every message waiting for the window; true when
  // there was at least one.
  virtual bool Peek();
  // The completion of request; non-zero when handled.
  virtual long Notify(AsyncRequestT request, intptr_t lParam) = 0;

  // Makes the window when there is none; false when it cannot be made.
  bool MakeWindow();
  void CleanupWindow();
  HwndT Window() const { return window_; }

 protected:
  HwndT window_ = nullptr;
};

// The window procedure of "KVXNetlib" windows.
intptr_t WinAsyncNotifyWndProc(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam);

class WinAsyncTaskC : public WinAsyncNotifyC, public EventStreamC {
 public:
  // No watcher, inactive.
  WinAsyncTaskC();
  ~WinAsyncTaskC() override = default;

  void Cancel() override;
  // True when a pending request was cancelled without error; the window
  // goes in any case.
  bool AsyncCancel();
  // Ends a pending lookup by name one of whose two questions has ended
  // with what came (WsaFinishAsyncRequest): true when its completion waits
  // for the window (Peek takes it).
  bool AsyncFinish();
  AsyncRequestT Request() const { return request_; }

 protected:
  AsyncRequestT request_ = 0;
};

class WinAsyncGetHostC : public WinAsyncTaskC {
 public:
  static constexpr int32_t kInitialBufferSize = 1024;
  enum ModeE : int32_t { kModeByAddress = 0, kModeByName = 1 };

  WinAsyncGetHostC();
  ~WinAsyncGetHostC() override;

  void StartLookup(const char* name);
  void StartLookupByAddr(const void* address, int32_t length, int32_t type);
  long Notify(AsyncRequestT request, intptr_t lParam) override;

  // The host entry of a finished lookup while the watcher is told; null
  // otherwise.
  const HostEntT* Result() const { return reinterpret_cast<const HostEntT*>(buffer_); }
  int32_t BufferSize() const { return bufferSize_; }
  int32_t Mode() const { return mode_; }

 private:
  // Asks again with the current request copy; false when no request came.
  void Ask();
  void FreeRequestCopy();

  char* buffer_ = nullptr;
  char* requestCopy_ = nullptr;
  int32_t addressLength_ = 4;
  int32_t addressType_ = 2;
  int32_t bufferSize_ = kInitialBufferSize;
  int32_t mode_ = kModeByName;
};
