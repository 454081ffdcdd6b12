// The process's request to stop.
#include "os/process/ProcessStop.h"

#include <atomic>

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool ProcessStopRequested() { return g_stop.load(std::memory_order_relaxed); }

void RequestProcessStop(bool stop) { g_stop.store(stop, std::memory_order_relaxed); }
