// The minimal tracer: variables all read level 0, consumers cannot be added
// yet (the controller operations answer "not implemented"), time comes from
// the 1 MHz monotonic counter.
#include "common/lib/TracerC.h"

#include <time.h>
#include <unistd.h>

#include "common/Atomic.h"

namespace {

// Answers trace calls with "off" and supplies the clock and process details. Calls that take a
// cache pointer aim it at one of two shared static cells, whatever the variable's name. Instance
// builds the one tracer on demand. The cast is needed because the status has its top bit set and
// becomes negative as int32_t.
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001);

// Static, so cache pointers held by trace points stay valid for as long as the module is loaded.
uint32_t g_offCell = 0;
TraceValuesT g_offValues{};
SpinLockC g_creationLock;
RecursiveSpinLockC g_tracerLock;
TracerC* g_tracer = nullptr;

}  // namespace

// Belongs before the first Instance call: freeing the creation lock while a thread holds it would
// let a second one in.
void TracerC::ResetLocks() {
  g_creationLock.SetFree();
  g_tracerLock.SetFree();
}

TracerC* TracerC::Instance() {
  // Fast path: once the tracer exists, callers take no lock.
  TracerC* tracer = static_cast<TracerC*>(AtomicLoad(reinterpret_cast<void**>(&g_tracer)));
  if (tracer != nullptr) return tracer;
  LockGuardM<SpinLockC> guard(g_creationLock);
  // Checked again under the lock, since another thread may have made the tracer after the load
  // above.
  if (g_tracer == nullptr) {
    // The tracer is fully built before the exchange publishes it, so the unlocked load sees either
    // null or a finished object.
    AtomicExchange(reinterpret_cast<void**>(&g_tracer), new TracerC());
  }
  return g_tracer;
}

int32_t TracerC::Initialize(const char*, const char*, const char*) { return 0; }

uint32_t TracerC::GetLevel(const char*, uint32_t** cache) {
  if (cache != nullptr) *cache = &g_offCell;
  return 0;
}

bool TracerC::Print(const char*, uint32_t** cache, const char*, const ArgListC&) {
  if (cache != nullptr) *cache = &g_offCell;
  return false;
}

bool TracerC::PrintV(const char*, uint32_t** cache, const char*, va_list) {
  if (cache != nullptr) *cache = &g_offCell;
  return false;
}

bool TracerC::Enter(const char*, uint32_t** cache) {
  if (cache != nullptr) *cache = &g_offCell;
  return false;
}

bool TracerC::AddToCounter(const char*, TraceValuesT** cache, long) {
  if (cache != nullptr) *cache = &g_offValues;
  return false;
}

bool TracerC::SubtractFromCounter(const char*, TraceValuesT** cache, long) {
  if (cache != nullptr) *cache = &g_offValues;
  return false;
}

bool TracerC::StartTimer(const char*, TraceValuesT** cache) {
  if (cache != nullptr) *cache = &g_offValues;
  return false;
}

void TracerC::StopTimer(const char*, TraceValuesT** cache) {
  if (cache != nullptr) *cache = &g_offValues;
}

bool TracerC::QueryCounter(const char*, TraceValuesT** cache, long* count, int64_t* total,
                           int64_t* frequency) {
  if (cache != nullptr) *cache = &g_offValues;
  if (count != nullptr) *count = 0;
  if (total != nullptr) *total = 0;
  // The real tick rate even though nothing is counted, so a caller dividing total by frequency
  // gets 0 rather than a division by zero.
  if (frequency != nullptr) *frequency = 1000000;
  return false;
}

int32_t TracerC::AddConsumer(TraceConsumerI*, int32_t, int32_t) { return kNotImplemented; }
int32_t TracerC::RemoveConsumer(TraceConsumerI*) { return kNotImplemented; }
int32_t TracerC::SetConsumerLevel(TraceConsumerI*, int32_t) { return kNotImplemented; }
int32_t TracerC::EnableVariable(TraceConsumerI*, const char*) { return kNotImplemented; }
int32_t TracerC::DisableVariable(TraceConsumerI*, const char*) { return kNotImplemented; }
int32_t TracerC::ResetVariable(TraceConsumerI*, const char*) { return kNotImplemented; }
int32_t TracerC::FindVariable(const char*, TraceValuesT** values) {
  // Cleared despite the failure status, so a caller that ignores the status finds null and not a
  // stale pointer.
  if (values != nullptr) *values = nullptr;
  return kNotImplemented;
}
int32_t TracerC::SetVariableAttributes(const char*, const TraceValuesT*) {
  return kNotImplemented;
}
int32_t TracerC::GetChildCount(const char*, int32_t* count) {
  if (count != nullptr) *count = 0;
  return kNotImplemented;
}
int32_t TracerC::GetChild(const char*, int32_t, const char** childName) {
  if (childName != nullptr) *childName = nullptr;
  return kNotImplemented;
}

// Microseconds from the monotonic clock, which setting the system time does not move; only
// differences between two readings mean anything. For example 2 s and 345678 ns give 2000345, the
// rest below a microsecond being cut off. now must not be null.
int32_t TracerC::GetTime(int64_t* now) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *now = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  return 0;
}

int32_t TracerC::GetTimeFrequency(int64_t* ticksPerSecond) {
  *ticksPerSecond = 1000000;
  return 0;
}

// Hands out a string literal, which the caller must not free or change.
int32_t TracerC::GetProgramName(const char** name) {
  *name = "";
  return 0;
}

int32_t TracerC::GetProcessId(int32_t* id) {
  *id = static_cast<int32_t>(getpid());
  return 0;
}

int32_t TracerC::GetExtraText(const char** text) {
  *text = "";
  return 0;
}
