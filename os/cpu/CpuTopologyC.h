// Processor topology: packages, the cores of each package and the threads
// of each core, counted from the APIC identifier that CPUID gives on each
// logical processor while the calling thread is pinned to it. A processor
// the thread cannot be pinned to (one outside the process's processors, as
// a container's or a service's CPU set leaves it, or one that refuses the
// pinning) is counted from the APIC id the system recorded for it, so the
// topology is the same whatever processors the process may use; only when
// the system recorded none do the counts read 0.
//
// The identifier is split with bit masks derived from CPUID by vendor
// (leaf 0xB on Intel, the legacy leaves 1 and 4, AMD's 0x80000008); the
// distinct packages, cores and threads are numbered in the order they are
// met in processor order. Up to 32 logical processors and 32 cores a
// package. Any inconsistency sets an error bit; from then on every count
// reads 0, and error bits are never cleared, so a later attempt stops at
// once. A successful build is final.
//
// All of it runs on the calling thread, which is left pinned to the last
// processor walked until RestoreThreadAffinity. Problems are written to
// standard output in the module's fixed texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/cpu/Cpuid.h"

class ProcessorAccessI;

// Error bits.
constexpr uint32_t kTopoErrorLeafB = 0x80000000;
constexpr uint32_t kTopoErrorNumbering = 0xC0800000;
constexpr uint32_t kTopoErrorProcessMask = 0xC1000000;
constexpr uint32_t kTopoErrorSystemMask = 0xC2000000;
constexpr uint32_t kTopoErrorTooMany = 0xC4000000;

// Bits low..high of value moved down to bit 0 (from low up when high is 31).
uint32_t ExtractBits(uint32_t value, uint32_t low, uint32_t high);
uint32_t CountSetBits(uint64_t value);
// False for 0.
bool FindHighestSetBit(uint32_t* index, uint32_t value);
// width := index of the highest set bit of 2 * count - 1; the mask of width
// bits (all ones for width 31).
uint32_t CreateMask(uint32_t count, uint32_t* width);

// A mask of processors, one bit per processor in count / 8 + 1 bytes.
class GenericAffinityMaskC {
 public:
  // False (with the module's message) when the bytes cannot be had.
  bool Allocate(uint32_t processors);
  // Sets the bit; beyond the capacity: a message and nothing set.
  void Set(uint32_t processor);
  // 1 or 0; 0xFF (with a message) beyond the capacity.
  uint8_t Test(uint32_t processor) const;
  uint32_t CapacityBits() const { return static_cast<uint32_t>(bytes_.size() * 8); }

 private:
  std::vector<uint8_t> bytes_;
};

struct CpuMappingT {
  uint32_t apicId = 0;
  uint32_t processor = 0;
  uint32_t packageId = 0;
  uint32_t coreId = 0;
  uint32_t threadId = 0;
  uint32_t packageNumber = 0;
  uint32_t coreNumber = 0;
  uint32_t threadNumber = 0;
  // The walk ran there (else the APIC id is the one the system recorded).
  bool pinned = false;
};

class CpuTopologyC {
 public:
  explicit CpuTopologyC(ProcessorAccessI& processors) : processors_(processors) {}

  // Builds while no package has been found.
  void EnsureTopology();
  // 0 when any error bit is set.
  uint32_t GetPackageCount();
  // The processors the system reports, not those walked; 0 on error.
  uint32_t GetLogicalProcessorCount();
  uint32_t GetCoreCount(uint32_t package);
  uint32_t GetThreadCount(uint32_t package, uint32_t core);
  // The first walked processor of that package, core and thread (-1
  // matches anything); 0 when nothing matches or package is out of range.
  uint32_t FindLogicalProcessor(int package, int core, int thread);
  // The number of the package's first processor that the process may run
  // on (one the walk was pinned to), for work that must run on the
  // package; its first processor when it has none such. 0 when package is
  // out of range.
  uint32_t FindRunnableProcessor(uint32_t package);
  // Gives the calling thread back the processors of the saved process
  // mask. Returns 0 or -1.
  int RestoreThreadAffinity();

  uint32_t ErrorBits() const { return errorBits_; }
  uint32_t SmtMask() const { return smtMask_; }
  uint32_t CoreMask() const { return coreMask_; }
  uint32_t PackageMask() const { return packageMask_; }
  uint32_t PackageShift() const { return packageShift_; }
  uint32_t SmtWidth() const { return smtWidth_; }
  const std::vector<CpuMappingT>& Mapping() const { return mapping_; }

 private:
  void BuildTopology();
  bool DeriveTopologyMasks();
  void DeriveMasksFromLeafB();
  void DeriveMasksLegacy(const CpuidRegistersT& leaf1, uint32_t maxLeaf);
  int MapLogicalProcessors();
  void ReadAffinityMasks(uint32_t count);
  void RecordApicId(uint32_t processor, uint32_t index, uint32_t apic, bool pinned);
  bool NumberPackagesAndCores(uint32_t m);

  ProcessorAccessI& processors_;
  std::vector<CpuMappingT> mapping_;
  std::vector<uint32_t> perPkgDetectedCoresCount_;
  std::vector<std::vector<uint32_t>> threadCount_;
  uint32_t errorBits_ = 0;
  uint32_t logicalCount_ = 0;
  bool hasLeafB_ = false;
  uint32_t packageCount_ = 0;
  uint32_t smtMask_ = 0;
  uint32_t packageMask_ = 0;
  uint32_t coreMask_ = 0;
  uint32_t packageShift_ = 0;
  uint32_t smtWidth_ = 0;
  GenericAffinityMaskC processMask_;
  GenericAffinityMaskC systemMask_;
  std::string vendor_;
  uint32_t vendorKind_ = 0;
};
