// The live processor seam.
#include "os/cpu/linux/LiveProcessorsC.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "os/cpu/fixture/FixtureProcessorsC.h"
#include "os/machine/MachineI.h"
#include "os/registry/RegHardware.h"
#include "os/status/IgnoreStatus.h"

namespace {

// Answers the processor questions for the running Linux system, from the scheduler, the CPU
// instructions and the kernel's files. Affinity masks cover processors 0 to 63, and the process
// mask is a value kept here, read from the constructing thread's affinity at the start. On bare
// x86 hardware CPUID comes straight from the instruction; under a hypervisor or on other
// processors it comes from tables built once from the kernel's topology. The mutex lock_ guards
// the process mask and those tables. A pinned run creates a thread with its affinity already set
// and joins it before returning.
uint64_t CallingThreadMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
  }
  return mask;
}

// The reverse of CallingThreadMask: bit i of mask becomes processor i, so 0x5 gives processors 0
// and 2.
cpu_set_t SetOf(uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask & (uint64_t{1} << cpu)) != 0) CPU_SET(cpu, &set);
  }
  return set;
}

struct PinnedStartT {
  void (*routine)(void*);
  void* context;
};

void* PinnedThreadMain(void* argument) {
  auto* start = static_cast<PinnedStartT*>(argument);
  // Two steps up, as the highest thread priority is above normal; an
  // account that may not raise it runs at the normal one.
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  // A nice value of -1 is legal, so the return value alone cannot show failure; errno is cleared
  // first and tested after.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  // A lower nice value means a higher priority. The thread's own id is passed, so on Linux the
  // rest of the process keeps its priority.
  if (errno == 0)
    IgnoreStatus(setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice - 2),
                 "a thread that may not raise its priority runs at the normal one");
  start->routine(start->context);
  return nullptr;
}

}  // namespace

LiveProcessorsC::LiveProcessorsC(const MachineI& machine) : machine_(machine) {
  uint64_t mask = CallingThreadMask();
  // When the affinity cannot be read the mask stays unset, and GetAffinityMasks reports failure
  // until SetProcessAffinity stores one.
  if (mask != 0) processMask_ = mask;
#if defined(__x86_64__) || defined(__i386__)
  // CPUID leaf 1, ECX bit 31: running under a hypervisor.
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(1, 0, eax, ebx, ecx, edx);
  underHypervisor_ = (ecx & 0x80000000u) != 0;
#endif
}

// The kernel's list keeps the real numbers when some processors are offline, for example "0,2-3".
// The fallback knows only a count and numbers from 0; a failed sysconf gives -1 and so an empty
// list.
std::vector<uint32_t> LiveProcessorsC::Online() const {
  std::string text;
  if (machine_.ReadSystemFile("sys/devices/system/cpu/online", &text, 4096) == 0) {
    std::vector<uint32_t> cpus = ParseCpuList(text);
    if (!cpus.empty()) return cpus;
  }
  std::vector<uint32_t> cpus;
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < count; ++i) cpus.push_back(static_cast<uint32_t>(i));
  return cpus;
}

uint32_t LiveProcessorsC::ProcessorCount() const { return static_cast<uint32_t>(Online().size()); }

// Neither output is written on failure. The system mask is worked out anew from the online list on
// each call, while the process mask is the stored one.
bool LiveProcessorsC::GetAffinityMasks(uint64_t* process, uint64_t* system) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!processMask_) return false;
  *process = *processMask_;
  *system = CpuMaskOf(Online());
  return true;
}

// One online processor in mask is enough, and the mask is stored as given. The change is only
// recorded here; threads are moved by SetThreadAffinity.
bool LiveProcessorsC::SetProcessAffinity(uint64_t mask) {
  std::lock_guard<std::mutex> guard(lock_);
  if ((mask & CpuMaskOf(Online())) == 0) return false;
  processMask_ = mask;
  return true;
}

bool LiveProcessorsC::SetThreadAffinity(uint64_t mask) {
  cpu_set_t set = SetOf(mask);
  return mask != 0 && sched_setaffinity(0, sizeof(set), &set) == 0;
}

// The caller must hold lock_, as KernelCpuid and RecordedApicId do; locking again here would
// deadlock. The tables are built on first use and kept, so processors that come online later are
// not in them.
const CpuidTablesT& LiveProcessorsC::KernelTables() const {
  if (!kernelTables_)
    kernelTables_ = CpuidTablesFromKernelTopology(ReadKernelTopology(machine_, Online()));
  return *kernelTables_;
}

CpuidRegistersT LiveProcessorsC::KernelCpuid(uint32_t leaf, uint32_t subleaf) const {
  CpuidRegistersT registers;
  std::lock_guard<std::mutex> guard(lock_);
  const CpuidTablesT& tables = KernelTables();
  // The answer is for the processor the thread is on at this moment, so a caller that wants a
  // certain processor has to pin the thread first. If the number cannot be read, processor 0's
  // table is used; a processor without a table reads as zeros.
  int cpu = sched_getcpu();
  auto table = tables.find(cpu < 0 ? 0u : static_cast<uint32_t>(cpu));
  if (table != tables.end()) registers = CpuidLookup(table->second, leaf, subleaf);
  return registers;
}

std::optional<uint32_t> LiveProcessorsC::RecordedApicId(uint32_t processor, bool leafB) const {
#if defined(__x86_64__) || defined(__i386__)
  if (!underHypervisor_) {
    // The kernel read each processor's CPUID as it brought it up.
    std::string text;
    if (machine_.ReadSystemFile("proc/cpuinfo", &text, 8u << 20) != 0) return std::nullopt;
    for (const CpuRecordT& cpu : ParseCpuInfo(text)) {
      if (cpu.index != processor || !cpu.initialApicId) continue;
      // Leaf 1 has only 8 bits for the id, so the recorded one is cut to match: 0x102 becomes
      // 0x02.
      return leafB ? *cpu.initialApicId : (*cpu.initialApicId & 0xFF);
    }
    return std::nullopt;
  }
#endif
  // These ids come from the same tables as KernelCpuid's registers, so ids of pinned and unpinned
  // processors fit one layout.
  std::lock_guard<std::mutex> guard(lock_);
  return ApicIdInTables(KernelTables(), processor, leafB);
}

// Under a hypervisor, leaves the kernel tables lack read as zeros. KernelCpuid takes lock_, so
// this must not be called with it held.
CpuidRegistersT LiveProcessorsC::ReadCpuid(uint32_t leaf, uint32_t subleaf) const {
#if defined(__x86_64__) || defined(__i386__)
  CpuidRegistersT registers;
  __cpuid_count(leaf, subleaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
  if (!underHypervisor_) return registers;
  // A hypervisor's topology leaves need not describe the processors the
  // guest has (APIC ids scattered, hundreds of processors a package): the
  // guest kernel's topology is the one that holds. Only the time-stamp
  // counter flag is the processor's own.
  const uint32_t tsc = leaf == 1 && subleaf == 0 ? (registers.edx & 0x10) : 0;
  CpuidRegistersT kernel = KernelCpuid(leaf, subleaf);
  // The tables' leaf 1 leaves this flag clear, so it is added here: EDX 0x10000000 becomes
  // 0x10000010 when the processor has the counter. Without it ReadTimeStampCounter would give 0 on
  // such a guest.
  kernel.edx |= tsc;
  return kernel;
#else
  return KernelCpuid(leaf, subleaf);
#endif
}

bool LiveProcessorsC::CanToggleFlag(uint32_t bit) const {
#if defined(__x86_64__)
  const uint64_t flag = uint64_t{1} << bit;
  // Flip the bit, read the flags back, and restore what was there (the
  // builtins keep clear of the stack's red zone).
  const uint64_t before = __builtin_ia32_readeflags_u64();
  __builtin_ia32_writeeflags_u64(before ^ flag);
  const uint64_t after = __builtin_ia32_readeflags_u64();
  __builtin_ia32_writeeflags_u64(before);
  // The XOR leaves the bits that changed, and the mask picks the one asked about; a bit the
  // processor holds fixed reads back the same and gives false.
  return ((before ^ after) & flag) != 0;
#else
  (void)bit;
  return false;
#endif
}

// Reads the counter without any test of its own; ProcessorsC::ReadTimeStampCounter decides first
// whether it is usable.
uint64_t LiveProcessorsC::ReadTsc() const {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return 0;
#endif
}

bool LiveProcessorsC::RunOnProcessor(uint32_t processor, void (*routine)(void*), void* context) {
  // Masks have 64 bits, and a shift by 64 or more would be undefined.
  if (processor >= 64) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  cpu_set_t set = SetOf(uint64_t{1} << processor);
  PinnedStartT start{routine, context};
  pthread_t thread;
  // The affinity is part of the creation attributes, so the routine never runs on another
  // processor first, and a refused processor shows up as a failure before the routine has begun.
  bool started = pthread_attr_setaffinity_np(&attributes, sizeof(set), &set) == 0 &&
                 pthread_create(&thread, &attributes, &PinnedThreadMain, &start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  // The join keeps start, which lives on this stack, valid for as long as the thread uses it, and
  // makes the routine's results visible to the caller.
  pthread_join(thread, nullptr);
  return true;
}
