// The processors of a platform: the seam to them, their topology (built
// at most once successfully), the time-stamp counter's one-time test and
// the clock measurement. One per platform (PlatformC::Processors()), so a
// test that presents a machine folder gets that machine's processors and
// a fresh topology.
//
// The free functions below work on the process's platform; they are the
// ones the hardware sections call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "os/cpu/CpuTopologyC.h"
#include "os/cpu/ProcessorAccessI.h"

class MachineI;

// A source of the performance counter, its frequency and the time-stamp
// counter, so that the measurement can be run against a fake.
class ClockSourceI {
 public:
  virtual ~ClockSourceI() = default;
  virtual int64_t PerformanceCounter() = 0;
  virtual int64_t PerformanceFrequency() = 0;
  virtual uint64_t TimeStampCounter() = 0;
};

// Busy-waits at least 1,000 ticks of the performance counter and returns
// the time-stamp counter's rate over them in MHz, rounded to the nearest
// (unsigned 64-bit arithmetic, as a 32-bit integer). Reads the time-stamp
// counter once before timing starts. 0 when the counter does not move, or
// when the performance counter has no frequency.
int32_t MeasureClockMHzWith(ClockSourceI& clock);

class ProcessorsC {
 public:
  // The live machine's processors or a machine folder's.
  explicit ProcessorsC(const MachineI& machine);
  explicit ProcessorsC(std::unique_ptr<ProcessorAccessI> access);
  ~ProcessorsC();

  ProcessorAccessI& Access() const { return *access_; }
  CpuTopologyC& Topology() { return topology_; }

  // The time-stamp counter when the processor has a usable one, else 0.
  // The first call tests it: the flag bits 18 and 21 toggle, CPUID's
  // highest leaf is at least 1 and leaf 1 reports the counter (EDX bit 4).
  uint64_t ReadTimeStampCounter();
  // The clock of the processor the calling thread runs on, in MHz, over
  // the process's performance counter; 0 without a usable counter.
  int32_t MeasureClockMHz();
  // MeasureClockMHz on a new thread started on that processor (0 to 31);
  // the process mask is widened to it when it lacks it, and stays so. 0
  // when that cannot be done.
  int32_t MeasureClockOnProcessor(uint32_t processor);

 private:
  std::unique_ptr<ProcessorAccessI> access_;
  CpuTopologyC topology_;
  std::once_flag tscTested_;
  bool tscUsable_ = true;
};

// The process's platform's processors.
CpuTopologyC& ProcessTopology();
void EnsureTopology();
uint32_t GetPackageCount();
uint32_t GetLogicalProcessorCount();
uint32_t GetCoreCount(uint32_t package);
uint32_t GetThreadCount(uint32_t package, uint32_t core);
uint32_t FindLogicalProcessor(int package, int core, int thread);
uint32_t FindRunnableProcessor(uint32_t package);
int RestoreThreadAffinity();
// CPUID on the processor the calling thread runs on: EAX, EBX, ECX, EDX.
void ReadCpuid(uint32_t registers[4], uint32_t leaf, uint32_t subleaf);
uint64_t ReadTimeStampCounter();
int32_t MeasureClockMHz();
int32_t MeasureClockOnProcessor(uint32_t processor);
// The clock thread's routine: stores MeasureClockMHz() in *result.
uint32_t ClockThreadMain(int32_t* result);
