// The clock measurement against a fake counter and time-stamp counter,
// the counter's one-time test, and the performance counter itself.
#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <vector>

#include "os/cpu/ProcessorsC.h"
#include "os/kernel32/PerformanceCounter.h"
#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"

namespace {

// Hands out the values of two tables in turn; the first time-stamp read
// is the warm-up read before timing starts.
class TableClockC : public ClockSourceI {
 public:
  TableClockC(int64_t frequency, std::vector<int64_t> counter, std::vector<uint64_t> tsc)
      : frequency_(frequency), counter_(std::move(counter)), tsc_(std::move(tsc)) {}
  int64_t PerformanceCounter() override { return counter_.at(counterAt_++); }
  int64_t PerformanceFrequency() override { return frequency_; }
  uint64_t TimeStampCounter() override { return tsc_.at(tscAt_++); }
  size_t CounterReads() const { return counterAt_; }

 private:
  int64_t frequency_;
  std::vector<int64_t> counter_;
  std::vector<uint64_t> tsc_;
  size_t counterAt_ = 0, tscAt_ = 0;
};

TEST(ClockMeasureTest, RateOverAThousandTicks) {
  struct CaseT {
    const char* name;
    int64_t frequency;
    std::vector<int64_t> counter;
    std::vector<uint64_t> tsc;
    int32_t mhz;
    size_t counterReads;
  } cases[] = {
      {"2660 MHz, spins until 1000 ticks",
       1000000,
       {5000, 5400, 5999, 6000},
       {1, 100, 200, 300, 100 + 2660000},
       2660,
       4},
      {"rounds down below a half", 1000000, {0, 1000}, {0, 0, 2399499}, 2399, 2},
      {"rounds up from a half", 1000000, {0, 1000}, {0, 0, 2399500}, 2400, 2},
      {"a late reading widens the window", 1000000, {0, 1500}, {0, 0, 3000000}, 2000, 2},
      {"another counter frequency", 3579545, {10, 1010}, {0, 0, 837989}, 3000, 2},
      {"no usable time-stamp counter", 1000000, {0, 1000}, {0, 0, 0}, 0, 2},
      {"counter negative across zero", 1000000, {-500, 500}, {0, 7, 7 + 1800000}, 1800, 2},
  };
  for (CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TableClockC clock(c.frequency, c.counter, c.tsc);
    EXPECT_EQ(MeasureClockMHzWith(clock), c.mhz);
    EXPECT_EQ(clock.CounterReads(), c.counterReads);
  }
}

// A processor seam whose answers the test sets.
class FakeProcessorsC : public ProcessorAccessI {
 public:
  bool toggle18 = true, toggle21 = true;
  uint32_t maxLeaf = 0xD, leaf1Edx = 0x10;
  uint64_t processMask = 0x3;
  bool runs = true;
  mutable int tscReads = 0;
  uint64_t setProcessMask = 0;
  int ranOn = -1;

  uint32_t ProcessorCount() const override { return 4; }
  bool GetAffinityMasks(uint64_t* process, uint64_t* system) const override {
    *process = processMask;
    *system = 0xF;
    return true;
  }
  bool SetProcessAffinity(uint64_t mask) override {
    setProcessMask = mask;
    processMask = mask;
    return true;
  }
  bool SetThreadAffinity(uint64_t) override { return true; }
  CpuidRegistersT ReadCpuid(uint32_t leaf, uint32_t) const override {
    if (leaf == 0) return {maxLeaf, 0, 0, 0};
    if (leaf == 1) return {0, 0, 0, leaf1Edx};
    return {};
  }
  std::optional<uint32_t> RecordedApicId(uint32_t, bool) const override { return std::nullopt; }
  bool CanToggleFlag(uint32_t bit) const override { return bit == 18 ? toggle18 : toggle21; }
  uint64_t ReadTsc() const override {
    ++tscReads;
    return 123;
  }
  bool RunOnProcessor(uint32_t processor, void (*routine)(void*), void* context) override {
    if (!runs) return false;
    ranOn = static_cast<int>(processor);
    routine(context);
    return true;
  }
};

TEST(ClockMeasureTest, TimeStampCounterTestedOnce) {
  struct CaseT {
    const char* name;
    void (*set)(FakeProcessorsC*);
    uint64_t value;
  } cases[] = {
      {"usable", [](FakeProcessorsC*) {}, 123},
      {"flag bit 18 fixed", [](FakeProcessorsC* p) { p->toggle18 = false; }, 0},
      {"CPUID flag fixed", [](FakeProcessorsC* p) { p->toggle21 = false; }, 0},
      {"no leaf 1", [](FakeProcessorsC* p) { p->maxLeaf = 0; }, 0},
      {"no counter in leaf 1", [](FakeProcessorsC* p) { p->leaf1Edx = 0; }, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_unique<FakeProcessorsC>();
    FakeProcessorsC& processors = *fake;
    c.set(&processors);
    ProcessorsC owner(std::move(fake));
    EXPECT_EQ(owner.ReadTimeStampCounter(), c.value);
    // The result of the first test stays.
    processors.toggle18 = processors.toggle21 = true;
    processors.maxLeaf = 0xD;
    processors.leaf1Edx = 0x10;
    EXPECT_EQ(owner.ReadTimeStampCounter(), c.value);
    EXPECT_EQ(processors.tscReads, c.value != 0 ? 2 : 0);
  }
}

TEST(ClockMeasureTest, MeasuresOnAPinnedThread) {
  auto fake = std::make_unique<FakeProcessorsC>();
  FakeProcessorsC& processors = *fake;
  ProcessorsC owner(std::move(fake));
  // Processor 2 is outside the process mask 0x3: the mask is widened.
  EXPECT_EQ(owner.MeasureClockOnProcessor(2), 0);  // the fake counter does not move
  EXPECT_EQ(processors.setProcessMask, 0x7u);
  EXPECT_EQ(processors.ranOn, 2);
  processors.runs = false;
  processors.ranOn = -1;
  EXPECT_EQ(owner.MeasureClockOnProcessor(1), 0);
  EXPECT_EQ(processors.ranOn, -1);
  EXPECT_EQ(owner.MeasureClockOnProcessor(32), 0);
}

TEST(ClockMeasureTest, PerformanceCounterTicksAtOneMegahertz) {
  int64_t frequency = 0, a = 0, b = 0;
  EXPECT_EQ(QueryPerformanceFrequency(&frequency), 1);
  EXPECT_EQ(frequency, 1000000);
  EXPECT_EQ(QueryPerformanceCounter(&a), 1);
  EXPECT_EQ(QueryPerformanceCounter(&b), 1);
  EXPECT_GE(b, a);
  EXPECT_EQ(QueryPerformanceCounter(nullptr), 0);
  // Also through "kernel32.dll".
  OsLibraryT* kernel32 = OsLoadLibrary("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  auto query =
      reinterpret_cast<int (*)(int64_t*)>(OsGetProcAddress(kernel32, "QueryPerformanceFrequency"));
  ASSERT_NE(query, nullptr);
  frequency = 0;
  EXPECT_EQ(query(&frequency), 1);
  EXPECT_EQ(frequency, 1000000);
  EXPECT_NE(OsGetProcAddress(kernel32, "QueryPerformanceCounter"), nullptr);
  OsFreeLibrary(kernel32);
}

#if defined(__x86_64__)
// This machine's processors have a constant-rate counter: the measured
// clock is a plausible number of MHz.
TEST(ClockMeasureTest, LiveClockOnTheFirstAllowedProcessor) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  uint32_t first = 0;
  while (first < 32 && !CPU_ISSET(first, &set)) ++first;
  if (first == 32) GTEST_SKIP() << "no processor below 32 allowed";
  auto live = CreateLiveMachine();
  ProcessorsC processors(*live);
  int32_t mhz = processors.MeasureClockOnProcessor(first);
  EXPECT_GT(mhz, 100);
  EXPECT_LT(mhz, 20000);
}
#endif

}  // namespace
