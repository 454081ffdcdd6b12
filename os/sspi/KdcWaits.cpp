// The KDC wait bound and what the run learned of the KDC.
#include "os/sspi/KdcWaits.h"

#include <atomic>

namespace {

std::atomic<int64_t> g_bound{0};
std::atomic<bool> g_silent{false};

}  // namespace

void SetKdcWaitBound(int64_t milliseconds) { g_bound = milliseconds > 0 ? milliseconds : 0; }

int64_t KdcWaitBound() { return g_bound; }

void SetKdcSilent(bool silent) { g_silent = silent; }

bool KdcSilent() { return g_silent; }
