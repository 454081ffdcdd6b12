// The process's request to stop, and its user's cancel.
#include "os/process/ProcessStop.h"

#include <atomic>

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_cancel{false};
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool ProcessStopRequested() { return g_stop.load(std::memory_order_relaxed); }

void RequestProcessStop(bool stop) { g_stop.store(stop, std::memory_order_relaxed); }

void NoteStopSignal(int signal) { g_stopSignal.store(signal, std::memory_order_relaxed); }

int StopSignalNoted() { return g_stopSignal.load(std::memory_order_relaxed); }

bool ProcessCancelRequested() { return g_cancel.load(std::memory_order_relaxed); }

void RequestProcessCancel(bool cancel) { g_cancel.store(cancel, std::memory_order_relaxed); }

bool ProcessWaitsEnd() { return ProcessStopRequested() || ProcessCancelRequested(); }
