// Named mutexes and semaphores: the factory, the acquiring loop and the
// wait that pumps the thread's messages.
#include "foundation/system/SimpleSemaphoreC.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <random>

#include "common/errors/ErrCatalog.h"
#include "common/system/OSVersionC.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/locks/LockDirectoryC.h"
#include "os/locks/LockFileSetC.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"

namespace {

// Long waits are traced here, never through the agent's debug trace: that
// reads the preference object under its own (non-recursive) lock.
TraceVarRefC g_trace("Communication/Semaphore");

constexpr const char* kTextSemaphoreDuplicate = StatusDefaultText(kStatusSemaphoreDuplicate);
constexpr const char* kTextSemaphoreInvalidName = StatusDefaultText(kStatusSemaphoreInvalidName);
constexpr const char* kTextSemaphoreUnknown = StatusDefaultText(kStatusSemaphoreUnknown);
constexpr const char* kTextMutexDuplicate = StatusDefaultText(kStatusMutexDuplicate);
constexpr const char* kTextMutexInvalidName = StatusDefaultText(kStatusMutexInvalidName);
constexpr const char* kTextMutexUnknown = StatusDefaultText(kStatusMutexUnknown);

constexpr uint32_t kDefaultPollInterval = 100;
// How soon a wait looks again after a release it saw but lost: a holder
// that dies is reported closed just before the kernel drops its lock.
constexpr uint32_t kRecheckInterval = 5;
// A trace line every this many milliseconds while a wait goes on.
constexpr uint64_t kTraceEvery = 10000;

// Says once why named locks do not live in the machine's lock folder.
void TraceLockFallback(LockDirectoryC& directory) {
  std::optional<LockFallbackT> note = directory.TakeFallbackNote();
  if (!note || !g_trace.IsEnabled()) return;
  if (note->privateError != kErrorSuccess) {
    g_trace.Print("Lock folder %s cannot be used (error %u), nor the private folder (error %u)\n",
                  Args(note->wanted.c_str()).Add(note->error).Add(note->privateError));
  } else {
    g_trace.Print(
        "Lock folder %s cannot be used (error %u%s%s); named locks of this account use %s and "
        "do not exclude other accounts\n",
        Args(note->wanted.c_str())
            .Add(note->error)
            .Add(note->why.empty() ? "" : ": ")
            .Add(note->why.c_str())
            .Add(note->privateFolder.c_str()));
  }
}

void RealSleep(uint32_t milliseconds) {
  struct timespec pause {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

std::atomic<SimpleSemaphoreC::RetrySleepT> g_retrySleep{nullptr};
std::atomic<uint32_t> g_pollInterval{kDefaultPollInterval};

uint64_t NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// 800 to 1199. A generator of its own: seeding the C library's would
// disturb every other user of rand() (the unique file names among them).
uint32_t RetryPause() {
  thread_local std::minstd_rand generator(static_cast<uint32_t>(NowMs()) ^
                                          (static_cast<uint32_t>(getpid()) << 16));
  return 800 + static_cast<uint32_t>(generator() % 400);
}

// Takes and runs every message waiting for the thread. A quit request is
// put back for the thread's own loop and ends the round.
void PumpMessages(MessageQueueI& queue) {
  MsgT msg;
  while (queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove)) {
    if (msg.message == kWmQuit) {
      queue.PostQuitMessage(static_cast<int32_t>(static_cast<intptr_t>(msg.wParam)));
      break;
    }
    queue.TranslateMessage(msg);
    queue.DispatchMessage(msg);
  }
}

}  // namespace

// ------------------------------------------------------------------ base

SimpleSemaphoreC::SimpleSemaphoreC(const StringC& name, int32_t initialCount, int32_t maximumCount,
                                   LockDirectoryC* directory)
    : name_(name),
      initialCount_(initialCount),
      maximumCount_(maximumCount),
      directory_(directory) {}

SimpleSemaphoreC::~SimpleSemaphoreC() = default;

bool SimpleSemaphoreC::TryLock() { return false; }

SimpleSemaphoreC* SimpleSemaphoreC::Create(const StringC& name, int32_t initialCount,
                                           int32_t maximumCount, LockDirectoryC* directory) {
  if (initialCount == 0 && maximumCount == 1) {
    return new (std::nothrow) MSWSimpleMutexC(name, directory);
  }
  return new (std::nothrow) MSWSimpleSemaphoreC(name, initialCount, maximumCount, directory);
}

int32_t SimpleSemaphoreC::SupportsGlobalNamespace(bool* flag) {
  if (flag == nullptr) return kComPointer;
  const OSVersionC& version = GetOSVersion();
  *flag = version.GetKind() == OSVersionC::kKindNt && version.GetMajorVersion() >= 5;
  return 0;
}

SimpleSemaphoreC::RetrySleepT SimpleSemaphoreC::SetRetrySleep(RetrySleepT sleep) {
  return g_retrySleep.exchange(sleep);
}

uint32_t SimpleSemaphoreC::SetPollInterval(uint32_t milliseconds) {
  return g_pollInterval.exchange(milliseconds);
}

uint32_t SimpleSemaphoreC::WaitHandlePumping(LockFileSetC* handle) {
  if (handle == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  MessageQueueI& queue = ThreadMessageQueue();
  const uint64_t start = NowMs();
  uint64_t nextTrace = start + kTraceEvery;
  uint32_t interval = g_pollInterval.load();
  for (;;) {
    // The wake descriptor exists before the attempt, so a release between
    // the attempt and the wait still wakes it.
    int wake = handle->WakeFd();
    if (handle->TryAcquire()) {
      uint64_t waited = NowMs() - start;
      if (waited >= 1000 && g_trace.IsEnabled()) {
        g_trace.Print("Named lock %s obtained after %llu ms\n",
                      Args(handle->Path().c_str()).Add(static_cast<unsigned long long>(waited)));
      }
      return kWaitObject0;
    }
    uint64_t now = NowMs();
    if (now >= nextTrace) {
      nextTrace = now + kTraceEvery;
      if (g_trace.IsEnabled()) {
        g_trace.Print("Still waiting for named lock %s after %llu s\n",
                      Args(handle->Path().c_str())
                          .Add(static_cast<unsigned long long>((now - start) / 1000)));
      }
    }
    uint32_t count = wake >= 0 ? 1 : 0;
    uint32_t result = queue.MsgWaitForMultipleObjects(count, &wake, false, interval, kQsAllInput);
    interval = g_pollInterval.load();
    if (result == kWaitObject0 + count) {
      PumpMessages(queue);
    } else if (count == 1 && result == kWaitObject0) {
      handle->ClearWake();
      interval = kRecheckInterval;
    } else if (result != kWaitTimeout) {
      return result;
    }
  }
}

bool SimpleSemaphoreC::AcquireObject(bool isMutex, bool wait,
                                     std::unique_ptr<LockFileSetC>* handle) {
  if (*handle) return true;

  bool global = false;
  (void)SupportsGlobalNamespace(&global);
  StringC objectName = global ? StringC("Global\\") + name_ : name_;
  std::string bytes = objectName.ToStdString();
  LockDirectoryC& directory = directory_ != nullptr ? *directory_ : Platform().LockDirectory();
  TraceLockFallback(directory);
  const LockKindE kind = isMutex ? LockKindE::kMutex : LockKindE::kSemaphore;

  // Windows refuses these counts when it makes the semaphore.
  uint32_t error = kErrorSuccess;
  if (!isMutex && (maximumCount_ < 1 || initialCount_ < 0 || initialCount_ > maximumCount_)) {
    error = kErrorInvalidParameter;
  }
  int32_t slots = isMutex ? 1 : std::min(maximumCount_, LockFileSetC::kMaxSlots);

  const uint64_t start = NowMs();
  uint64_t nextTrace = start;
  while (error == kErrorSuccess) {
    std::unique_ptr<LockFileSetC> object;
    SetLastError(kErrorSuccess);
    error = LockFileSetC::Open(directory, kind, bytes, slots, &object);
    SetLastError(error);
    if (object) path_ = object->Path();
    if (error == kErrorSuccess) {
      *handle = std::move(object);
      break;
    }
    if (error != kErrorAlreadyExists) {
      // Only a lock another holder has is waited for. The lock folder is
      // the account's own, so a denial is no other run's doing: like a
      // folder or file that cannot be made or opened (a read-only or full
      // file system), it lasts, and the caller is told at once.
      if (error == kErrorAccessDenied && !wait) return false;
      break;
    }
    if (!wait) return false;
    if (object) {
      // Every result but "held" (an abandoned mutex is held too) starts
      // over with a fresh open.
      uint32_t result = WaitHandlePumping(object.get());
      if (result == kWaitObject0 || (isMutex && result == kWaitAbandoned0)) {
        *handle = std::move(object);
        SetLastError(kErrorSuccess);
        break;
      }
      error = kErrorSuccess;
      // A wait that could not even start would fail again at once; pause
      // rather than spin.
      if (result != kWaitFailed) continue;
    }
    uint32_t pause = RetryPause();
    uint64_t now = NowMs();
    if (now >= nextTrace) {
      nextTrace = now + kTraceEvery;
      if (g_trace.IsEnabled()) {
        g_trace.Print(
            "Named lock %S: not available (error %u), trying again (waiting %llu s so far)\n",
            Args(objectName)
                .Add(GetLastError())
                .Add(static_cast<unsigned long long>((now - start) / 1000)));
      }
    }
    RetrySleepT sleep = g_retrySleep.load();
    (sleep != nullptr ? sleep : RealSleep)(pause);
    error = kErrorSuccess;
  }
  if (*handle) return true;

  uint32_t code;
  const char* text;
  switch (error) {
    case kErrorInvalidHandle:
      code = isMutex ? kStatusMutexDuplicate : kStatusSemaphoreDuplicate;
      text = isMutex ? kTextMutexDuplicate : kTextSemaphoreDuplicate;
      break;
    case kErrorPathNotFound:
      code = isMutex ? kStatusMutexInvalidName : kStatusSemaphoreInvalidName;
      text = isMutex ? kTextMutexInvalidName : kTextSemaphoreInvalidName;
      break;
    default:
      code = isMutex ? kStatusMutexUnknown : kStatusSemaphoreUnknown;
      text = isMutex ? kTextMutexUnknown : kTextSemaphoreUnknown;
      break;
  }
  PostError(code, text, Args(objectName));
  // The caller reads the system's error after a failed Lock.
  SetLastError(error);
  return false;
}

bool SimpleSemaphoreC::ReleaseObject(std::unique_ptr<LockFileSetC>* handle) {
  handle->reset();
  return true;
}

// ------------------------------------------------------------------ kinds

MSWSimpleSemaphoreC::MSWSimpleSemaphoreC(const StringC& name, int32_t initialCount,
                                         int32_t maximumCount, LockDirectoryC* directory)
    : SimpleSemaphoreC(name, initialCount, maximumCount, directory) {}

MSWSimpleSemaphoreC::~MSWSimpleSemaphoreC() { Unlock(); }

bool MSWSimpleSemaphoreC::Unlock() { return ReleaseObject(&handle_); }

bool MSWSimpleSemaphoreC::Acquire(bool wait) { return AcquireObject(false, wait, &handle_); }

MSWSimpleMutexC::MSWSimpleMutexC(const StringC& name, LockDirectoryC* directory)
    : SimpleSemaphoreC(name, 0, 1, directory) {}

MSWSimpleMutexC::~MSWSimpleMutexC() { Unlock(); }

bool MSWSimpleMutexC::Unlock() { return ReleaseObject(&handle_); }

bool MSWSimpleMutexC::Acquire(bool wait) { return AcquireObject(true, wait, &handle_); }
