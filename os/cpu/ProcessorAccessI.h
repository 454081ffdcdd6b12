// The processor seam: what the processor topology and the clock
// measurement ask of the system. The live machine answers with the
// scheduler (sched_getaffinity, sched_setaffinity of the calling thread),
// /sys/devices/system/cpu, /proc/cpuinfo and the CPUID and RDTSC
// instructions; a machine folder answers from its captured sys/ files and
// CPUID dump, so tests run the topology of any machine on this one.
//
// Masks hold bit i for processor i, as the Windows affinity masks do.
#pragma once

#include <cstdint>
#include <optional>

#include "os/cpu/Cpuid.h"

class ProcessorAccessI {
 public:
  virtual ~ProcessorAccessI() = default;

  // The logical processors the system reports (the online processors).
  virtual uint32_t ProcessorCount() const = 0;
  // The process's and the system's affinity masks. False when they cannot
  // be read.
  virtual bool GetAffinityMasks(uint64_t* process, uint64_t* system) const = 0;
  // Replaces the process's mask. False when the system refuses it (a mask
  // naming no processor of the system).
  virtual bool SetProcessAffinity(uint64_t mask) = 0;
  // Restricts the calling thread to the processors of mask. False when the
  // system refuses (no online processor in mask).
  virtual bool SetThreadAffinity(uint64_t mask) = 0;
  // CPUID (leaf, subleaf) on the processor the calling thread runs on.
  virtual CpuidRegistersT ReadCpuid(uint32_t leaf, uint32_t subleaf) const = 0;
  // The APIC id of a processor the calling thread cannot be pinned to (one
  // the process may not use, or one that refused), as the system recorded
  // it when it brought the processor up: leaf 0xB's x2APIC id when leafB,
  // else leaf 1's initial APIC id. Nothing when the system does not tell.
  virtual std::optional<uint32_t> RecordedApicId(uint32_t processor, bool leafB) const = 0;
  // Whether the bit of the processor flags (EFLAGS) can be toggled; false
  // where there are no such flags.
  virtual bool CanToggleFlag(uint32_t bit) const = 0;
  // The time-stamp counter; 0 where there is none.
  virtual uint64_t ReadTsc() const = 0;
  // Runs routine(context) on a new thread that starts already restricted to
  // the processor (at raised priority when the account may raise it) and
  // waits for its end. False when the thread could not be started there;
  // routine has not run then.
  virtual bool RunOnProcessor(uint32_t processor, void (*routine)(void*), void* context) = 0;
};
