// Trace statements compiled into every deliverable: they reach the
// process's tracer through getTracer only on their first call.
#include "common/trace/TraceVarRefC.h"

#include <atomic>
#include <utility>

#include "common/trace/TracerI.h"
#include "common/vrdcmn/Vrdcmn.h"

bool TraceVarRefC::IsEnabled() const {
  int* cell = std::atomic_ref<int*>(cell_).load(std::memory_order_acquire);
  if (cell != nullptr) return std::atomic_ref<int>(*cell).load(std::memory_order_relaxed) != 0;
  return getTracer(2)->GetLevel(name_, &cell_) != 0;
}

bool TraceVarRefC::Print(const char* format, ArgListC args) const {
  return getTracer(2)->Print(name_, &cell_, format, std::move(args));
}

bool TraceVarRefC::Enter() const { return getTracer(2)->Enter(name_, &cell_); }

void TraceVarRefC::Leave() const { getTracer(2)->Leave(); }
