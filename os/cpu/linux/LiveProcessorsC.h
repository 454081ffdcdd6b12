// The live processor seam: the scheduler, /sys/devices/system/cpu/online
// and, on x86-64, the CPUID and RDTSC instructions, with the APIC ids the
// kernel recorded in /proc/cpuinfo ("initial apicid") for the processors a
// thread cannot be pinned to. Elsewhere, and on an x86-64 guest of a
// hypervisor (whose topology leaves may contradict the processors the
// guest has), CPUID leaves 0, 1 and 0xB, and so the APIC ids, are made
// from /sys/devices/system/cpu/cpu*/topology; the guest keeps its
// time-stamp counter, other architectures have none.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "os/cpu/ProcessorAccessI.h"

class MachineI;

class LiveProcessorsC : public ProcessorAccessI {
 public:
  // Takes the process's mask from the calling thread's affinity now, before
  // anything pins it.
  explicit LiveProcessorsC(const MachineI& machine);

  uint32_t ProcessorCount() const override;
  bool GetAffinityMasks(uint64_t* process, uint64_t* system) const override;
  bool SetProcessAffinity(uint64_t mask) override;
  bool SetThreadAffinity(uint64_t mask) override;
  CpuidRegistersT ReadCpuid(uint32_t leaf, uint32_t subleaf) const override;
  std::optional<uint32_t> RecordedApicId(uint32_t processor, bool leafB) const override;
  bool CanToggleFlag(uint32_t bit) const override;
  uint64_t ReadTsc() const override;
  bool RunOnProcessor(uint32_t processor, void (*routine)(void*), void* context) override;

 private:
  std::vector<uint32_t> Online() const;
  // CPUID from the kernel's topology on the calling thread's processor.
  CpuidRegistersT KernelCpuid(uint32_t leaf, uint32_t subleaf) const;
  // The tables made from the kernel's topology (made on first use; the
  // caller holds lock_).
  const CpuidTablesT& KernelTables() const;

  const MachineI& machine_;
  mutable std::mutex lock_;
  // Linux keeps affinity per thread: the process's mask is the one the
  // process started with, or the one set since.
  std::optional<uint64_t> processMask_;
  // Tables from the kernel's topology, made on first use.
  mutable std::optional<CpuidTablesT> kernelTables_;
  bool underHypervisor_ = false;
};
