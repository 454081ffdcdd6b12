// Trace statements compiled into every deliverable.
#include "common/TraceVarRefC.h"

#include <atomic>

#include "common/TracerI.h"
#include "common/Vrdcmn.h"

bool TraceVarRefC::IsEnabled() const {
  uint32_t* cell = std::atomic_ref<uint32_t*>(cell_).load(std::memory_order_acquire);
  if (cell != nullptr) return std::atomic_ref<uint32_t>(*cell).load(std::memory_order_relaxed) != 0;
  return getTracer(2)->GetLevel(name_, &cell_) != 0;
}

bool TraceVarRefC::Print(const char* format, const ArgListC& args) const {
  return getTracer(2)->Print(name_, &cell_, format, args);
}
