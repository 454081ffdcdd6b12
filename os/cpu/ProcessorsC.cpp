// The processors of a platform and the clock measurement.
#include "os/cpu/ProcessorsC.h"

#include "os/cpu/fixture/FixtureProcessorsC.h"
#include "os/cpu/linux/LiveProcessorsC.h"
#include "os/kernel32/PerformanceCounter.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"

namespace {

// Picks the processor access for a machine, tests once whether its time-stamp counter can be used,
// and measures the clock rate by comparing that counter with the performance counter. The
// measurement runs against a ClockSourceI; ProcessClockC is the one that reads the process's
// counters, with the time-stamp counter going back through ProcessorsC and its test. Measuring a
// given processor adds a thread pinned there, which hands its result back through a ClockRunT. The
// free functions at the end fetch the platform's processors on each call and forward to them.
constexpr int64_t kMeasureTicks = 1000;

class ProcessClockC : public ClockSourceI {
 public:
  explicit ProcessClockC(ProcessorsC& processors) : processors_(processors) {}
  int64_t PerformanceCounter() override {
    int64_t count = 0;
    IgnoreStatus(QueryPerformanceCounter(&count), "fails only for a missing out-pointer");
    return count;
  }
  int64_t PerformanceFrequency() override {
    int64_t frequency = 0;
    IgnoreStatus(QueryPerformanceFrequency(&frequency), "fails only for a missing out-pointer");
    return frequency;
  }
  // Goes through the tested reader, so a processor without a usable counter gives 0 at both ends
  // of the timing and the measured clock becomes 0.
  uint64_t TimeStampCounter() override { return processors_.ReadTimeStampCounter(); }

 private:
  ProcessorsC& processors_;
};

std::unique_ptr<ProcessorAccessI> AccessFor(const MachineI& machine) {
  if (machine.IsFixture()) return std::make_unique<FixtureProcessorsC>(machine);
  return std::make_unique<LiveProcessorsC>(machine);
}

// Carries the object into the pinned thread and the result out, since the routine is a plain
// function pointer with one context argument.
struct ClockRunT {
  ProcessorsC* processors;
  int32_t result;
};

}  // namespace

// With ProcessorsC behind the source, the discarded first read also runs the one-time counter
// test, whose CPUID calls would otherwise fall inside the timed span.
int32_t MeasureClockMHzWith(ClockSourceI& clock) {
  (void)clock.TimeStampCounter();
  const uint64_t frequency = static_cast<uint64_t>(clock.PerformanceFrequency());
  const int64_t t0 = clock.PerformanceCounter();
  const uint64_t c0 = clock.TimeStampCounter();
  int64_t t1 = t0;
  uint64_t c1 = c0;
  // Both ends read the performance counter first and the time-stamp counter second, so the delay
  // between the two reads largely cancels out. Leaving the loop means at least kMeasureTicks have
  // passed, so the division below cannot be by zero.
  do {
    t1 = clock.PerformanceCounter();
    c1 = clock.TimeStampCounter();
  } while (static_cast<int64_t>(static_cast<uint64_t>(t1) - static_cast<uint64_t>(t0)) <
           kMeasureTicks);
  const uint64_t ticks = static_cast<uint64_t>(t1) - static_cast<uint64_t>(t0);
  // Multiplying before dividing keeps the precision. With a frequency of 10,000,000, 1,000 ticks
  // and 299,960 cycles, hz is 2,999,600,000, which rounds to 3000 MHz.
  const uint64_t hz = (c1 - c0) * frequency / ticks;
  return static_cast<int32_t>((hz + 500000) / 1000000);
}

ProcessorsC::ProcessorsC(const MachineI& machine) : ProcessorsC(AccessFor(machine)) {}

// The topology is given a reference to the access object, so access_ has to be declared, and thus
// built, before topology_. A null access is not allowed here.
ProcessorsC::ProcessorsC(std::unique_ptr<ProcessorAccessI> access)
    : access_(std::move(access)), topology_(*access_) {}

ProcessorsC::~ProcessorsC() = default;

uint64_t ProcessorsC::ReadTimeStampCounter() {
  std::call_once(tscTested_, [this] {
    // The order matters: bit 21 shows that CPUID exists before it is run, and leaf 0 shows that
    // leaf 1 exists before it is read. The answer found on the first calling thread's processor
    // then holds for this object.
    tscUsable_ = access_->CanToggleFlag(18) && access_->CanToggleFlag(21) &&
                 access_->ReadCpuid(0, 0).eax >= 1 &&
                 (access_->ReadCpuid(1, 0).edx & (1u << 4)) != 0;
  });
  return tscUsable_ ? access_->ReadTsc() : 0;
}

int32_t ProcessorsC::MeasureClockMHz() {
  ProcessClockC clock(*this);
  return MeasureClockMHzWith(clock);
}

// The limit of 32 matches the narrowed mask below. For a process mask of 0x3 and processor 2, mask
// is 0x4 and the process mask becomes 0x7 before the thread starts.
int32_t ProcessorsC::MeasureClockOnProcessor(uint32_t processor) {
  if (processor >= 32) return 0;
  const uint64_t mask = uint64_t{1} << processor;
  uint64_t process = 0, system = 0;
  if (!access_->GetAffinityMasks(&process, &system)) return 0;
  // 32-bit masks, as the agent's.
  process &= 0xFFFFFFFFu;
  if ((process & mask) == 0 && !access_->SetProcessAffinity(process | mask)) return 0;
  // The run can live on this stack because RunOnProcessor returns only after the routine has
  // ended.
  ClockRunT run{this, 0};
  auto routine = [](void* context) {
    auto* clockRun = static_cast<ClockRunT*>(context);
    clockRun->result = clockRun->processors->MeasureClockMHz();
  };
  if (!access_->RunOnProcessor(processor, routine, &run)) return 0;
  return run.result;
}

CpuTopologyC& ProcessTopology() { return Platform().Processors().Topology(); }
void EnsureTopology() { ProcessTopology().EnsureTopology(); }
uint32_t GetPackageCount() { return ProcessTopology().GetPackageCount(); }
uint32_t GetLogicalProcessorCount() { return ProcessTopology().GetLogicalProcessorCount(); }
uint32_t GetCoreCount(uint32_t package) { return ProcessTopology().GetCoreCount(package); }
uint32_t GetThreadCount(uint32_t package, uint32_t core) {
  return ProcessTopology().GetThreadCount(package, core);
}
uint32_t FindLogicalProcessor(int package, int core, int thread) {
  return ProcessTopology().FindLogicalProcessor(package, core, thread);
}
uint32_t FindRunnableProcessor(uint32_t package) {
  return ProcessTopology().FindRunnableProcessor(package);
}
int RestoreThreadAffinity() { return ProcessTopology().RestoreThreadAffinity(); }

// The caller's array must have room for four values; the order is EAX, EBX, ECX, EDX.
void ReadCpuid(uint32_t registers[4], uint32_t leaf, uint32_t subleaf) {
  CpuidRegistersT read = Platform().Processors().Access().ReadCpuid(leaf, subleaf);
  registers[0] = read.eax;
  registers[1] = read.ebx;
  registers[2] = read.ecx;
  registers[3] = read.edx;
}

uint64_t ReadTimeStampCounter() { return Platform().Processors().ReadTimeStampCounter(); }
int32_t MeasureClockMHz() { return Platform().Processors().MeasureClockMHz(); }
int32_t MeasureClockOnProcessor(uint32_t processor) {
  return Platform().Processors().MeasureClockOnProcessor(processor);
}

uint32_t ClockThreadMain(int32_t* result) {
  *result = MeasureClockMHz();
  return 0;
}
