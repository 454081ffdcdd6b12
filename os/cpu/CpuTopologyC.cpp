// Processor topology from CPUID.
#include "os/cpu/CpuTopologyC.h"

#include <cstdio>
#include <new>
#include <optional>

#include "os/cpu/ProcessorAccessI.h"

namespace {

// The source name the module's messages end with.
constexpr const char* kSourceName = "..\\cpu_topo.c";

// A larger processor count sets kTopoErrorTooMany, and the walk pins only to processors below this
// number.
constexpr uint32_t kMaxLogical = 32;
// Also the length of each row of threadCount_, so a core number has to stay below it.
constexpr uint32_t kMaxCoresPerPackage = 32;
// Bounds the walk over leaf 0xB if no level ever reports ebx as 0.
constexpr uint32_t kMaxLeafBLevels = 32;

constexpr uint32_t kVendorOther = 1;
constexpr uint32_t kVendorIntel = 2;
constexpr uint32_t kVendorAmd = 3;

// CPUID spreads the 12 vendor characters over ebx, edx and ecx, in that order and low byte first:
// an ebx of 0x756E6547 gives "Genu".
std::string VendorText(const CpuidRegistersT& leaf0) {
  std::string vendor;
  for (uint32_t word : {leaf0.ebx, leaf0.edx, leaf0.ecx}) {
    for (int i = 0; i < 4; ++i) vendor.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  return vendor;
}

}  // namespace

// For example, bits 16 to 23 of 0x00100800 are 0x10: the value moved down by 16, then masked to 8
// bits. The early returns also keep the shift counts below 32, since a larger shift of a 32-bit
// value is undefined.
uint32_t ExtractBits(uint32_t value, uint32_t low, uint32_t high) {
  if (low > 31) return 0;
  uint32_t shifted = value >> low;
  if (high >= 31) return shifted;
  uint32_t width = high - low + 1;
  return width >= 32 ? shifted : shifted & ((1u << width) - 1);
}

uint32_t CountSetBits(uint64_t value) { return static_cast<uint32_t>(__builtin_popcountll(value)); }

// Zero is turned away first because __builtin_clz is undefined for it; *index then keeps its old
// value.
bool FindHighestSetBit(uint32_t* index, uint32_t value) {
  if (value == 0) return false;
  *index = 31 - static_cast<uint32_t>(__builtin_clz(value));
  return true;
}

// Gives the bits needed to number count items, rounded up to a power of two. For 6 items 2 * 6 - 1
// is 11, whose highest bit is 3, so the width is 3 and the mask 7; for 1 item both are 0. A count
// of 0 wraps to 0xFFFFFFFF and gives width 31 with all bits set.
uint32_t CreateMask(uint32_t count, uint32_t* width) {
  uint32_t index = 0;
  (void)FindHighestSetBit(&index, 2 * count - 1);
  *width = index;
  return index == 31 ? 0xFFFFFFFFu : (1u << index) - 1;
}

bool GenericAffinityMaskC::Allocate(uint32_t processors) {
  bytes_.clear();
  try {
    // The extra byte means the capacity always exceeds the count: 8 processors get 2 bytes, or 16
    // bits. If this fails the mask stays empty, with capacity 0.
    bytes_.assign(processors / 8 + 1, 0);
  } catch (const std::bad_alloc&) {
    std::printf("Error: AllocateGenericAffinityMask 2nd malloc failed at %s %d. Bye\n", kSourceName,
                __LINE__);
    return false;
  }
  return true;
}

void GenericAffinityMaskC::Set(uint32_t processor) {
  if (processor >= CapacityBits()) {
    std::printf("Error: Wanted cpu %u but mask only supports up to %u cpus at %s %d. Bye\n",
                processor, CapacityBits(), kSourceName, __LINE__);
    return;
  }
  // Processor 10, for instance, is bit 2 of byte 1.
  bytes_[processor / 8] = static_cast<uint8_t>(bytes_[processor / 8] | (1u << (processor % 8)));
}

uint8_t GenericAffinityMaskC::Test(uint32_t processor) const {
  if (processor >= CapacityBits()) {
    std::printf("Error: Wanted cpu %d but mask only supports up to %d cpus at %s %d. Bye\n",
                static_cast<int>(processor), static_cast<int>(CapacityBits()), kSourceName,
                __LINE__);
    // Not 0, so callers have to compare the result with 1 and not treat it as a truth value.
    return 0xFF;
  }
  return (bytes_[processor / 8] >> (processor % 8)) & 1;
}

void CpuTopologyC::EnsureTopology() {
  // packageCount_ is set only at the end of a successful numbering. After a failure the build is
  // entered again, but the error bits stop it before the processors are walked.
  if (packageCount_ == 0) BuildTopology();
}

uint32_t CpuTopologyC::GetPackageCount() {
  if (packageCount_ == 0) EnsureTopology();
  // Tested after the build, which may just have set an error bit.
  return errorBits_ != 0 ? 0 : packageCount_;
}

uint32_t CpuTopologyC::GetLogicalProcessorCount() {
  if (logicalCount_ == 0) EnsureTopology();
  return errorBits_ != 0 ? 0 : logicalCount_;
}

uint32_t CpuTopologyC::GetCoreCount(uint32_t package) {
  if (packageCount_ == 0) EnsureTopology();
  if (errorBits_ != 0 || package >= packageCount_) return 0;
  return perPkgDetectedCoresCount_[package];
}

uint32_t CpuTopologyC::GetThreadCount(uint32_t package, uint32_t core) {
  if (packageCount_ == 0) EnsureTopology();
  // The package is checked before it is used as an index for the core check.
  if (errorBits_ != 0 || package >= packageCount_ || core >= perPkgDetectedCoresCount_[package]) {
    return 0;
  }
  return threadCount_[package][core];
}

uint32_t CpuTopologyC::FindLogicalProcessor(int package, int core, int thread) {
  // After an error GetPackageCount gives 0, so any package other than -1 is out of range here.
  if (package != -1 && static_cast<uint32_t>(package) >= GetPackageCount()) return 0;
  for (uint32_t i = 0; i < logicalCount_ && i < mapping_.size(); ++i) {
    const CpuMappingT& record = mapping_[i];
    if ((package == -1 || record.packageNumber == static_cast<uint32_t>(package)) &&
        (core == -1 || record.coreNumber == static_cast<uint32_t>(core)) &&
        (thread == -1 || record.threadNumber == static_cast<uint32_t>(thread))) {
      // This is an index into mapping_; the processor's number is in the record's processor field.
      return i;
    }
  }
  return 0;
}

uint32_t CpuTopologyC::FindRunnableProcessor(uint32_t package) {
  if (package >= GetPackageCount()) return 0;
  for (uint32_t i = 0; i < logicalCount_ && i < mapping_.size(); ++i) {
    if (mapping_[i].packageNumber == package && mapping_[i].pinned) return mapping_[i].processor;
  }
  // No processor of this package was pinned, so its first record is taken. One exists, because a
  // package number is given out only when a record is met.
  return mapping_[FindLogicalProcessor(static_cast<int>(package), -1, -1)].processor;
}

int CpuTopologyC::RestoreThreadAffinity() {
  uint64_t mask = 0;
  for (uint32_t i = 0; i < logicalCount_ && i < 64; ++i) {
    // Comparing with 1 leaves out the 0xFF that Test returns beyond the capacity.
    if (processMask_.Test(i) == 1) mask |= uint64_t{1} << i;
  }
  return processors_.SetThreadAffinity(mask) ? 0 : -1;
}

// The steps depend on each other: the state is sized from the processor count, the masks must
// exist before APIC ids are split, and numbering needs the split ids. A failing step leaves an
// error bit and packageCount_ at 0.
void CpuTopologyC::BuildTopology() {
  logicalCount_ = processors_.ProcessorCount();
  // A failed allocation of the state marks the numbering failed, so the
  // counts read 0.
  try {
    mapping_.assign(logicalCount_ + 1, CpuMappingT{});
    perPkgDetectedCoresCount_.assign(logicalCount_ + 1, 0);
    threadCount_.assign(logicalCount_ + 1, std::vector<uint32_t>(kMaxCoresPerPackage, 0));
  } catch (const std::bad_alloc&) {
    errorBits_ |= kTopoErrorNumbering;
    return;
  }
  if (!DeriveTopologyMasks()) return;
  int m = MapLogicalProcessors();
  if (m < 0) return;
  if (!NumberPackagesAndCores(static_cast<uint32_t>(m))) errorBits_ |= kTopoErrorNumbering;
}

bool CpuTopologyC::DeriveTopologyMasks() {
  hasLeafB_ = false;
  // A repeated build must not inherit masks from the previous attempt, since some branches below
  // set only part of them.
  smtMask_ = coreMask_ = packageMask_ = packageShift_ = smtWidth_ = 0;
  CpuidRegistersT leaf0 = processors_.ReadCpuid(0, 0);
  uint32_t maxLeaf = leaf0.eax;
  vendor_ = VendorText(leaf0);
  uint32_t maxExtLeaf = processors_.ReadCpuid(0x80000000, 0).eax;
  vendorKind_ = vendor_ == "GenuineIntel"   ? kVendorIntel
                : vendor_ == "AuthenticAMD" ? kVendorAmd
                                            : kVendorOther;
  // Takes the whole APIC id as the package id: id 5 becomes package 5, core 0, thread 0.
  auto everyProcessorAPackage = [this] {
    coreMask_ = 0;
    smtWidth_ = 0;
    packageMask_ = 0xFFFFFFFFu;
    packageShift_ = 0;
    smtMask_ = 0;
  };
  if (vendorKind_ == kVendorIntel) {
    // Leaf 0xB may be read only if the processor reports leaves up to 11, and an ebx of 0 means
    // that it holds no levels.
    if (maxLeaf >= 11) hasLeafB_ = processors_.ReadCpuid(0xB, 0).ebx != 0;
    CpuidRegistersT leaf1 = processors_.ReadCpuid(1, 0);
    // Bit 28 of edx tells that a package may hold more than one logical processor. Without it
    // there is nothing to split.
    if ((leaf1.edx & (1u << 28)) != 0) {
      if (hasLeafB_) {
        DeriveMasksFromLeafB();
      } else {
        DeriveMasksLegacy(leaf1, maxLeaf);
      }
    } else {
      everyProcessorAPackage();
    }
  } else if (vendorKind_ == kVendorAmd) {
    // No thread level is derived on this branch: all the id bits below the package count as core
    // bits.
    smtWidth_ = 0;
    smtMask_ = 0;
    if (maxExtLeaf >= 0x80000008) {
      uint32_t e = processors_.ReadCpuid(0x80000008, 0).ecx;
      // Bits 12 to 15 give the width of the core id directly: 3 makes the core mask 7. If they are
      // 0, the width comes from the core count less one in bits 0 to 7: a 5 there means 6 cores,
      // so again width 3 and mask 7.
      packageShift_ = ExtractBits(e, 12, 15);
      if (packageShift_ != 0) {
        coreMask_ = (1u << packageShift_) - 1;
      } else {
        coreMask_ = CreateMask(ExtractBits(e, 0, 7) + 1, &packageShift_);
      }
    } else {
      CpuidRegistersT leaf1 = processors_.ReadCpuid(1, 0);
      if ((leaf1.edx & (1u << 28)) != 0) {
        coreMask_ = CreateMask(ExtractBits(leaf1.ebx, 16, 23), &packageShift_);
      } else {
        coreMask_ = 0;
        packageShift_ = 0;
      }
    }
    packageShift_ += smtWidth_;
    coreMask_ <<= smtWidth_;
    packageMask_ = ~(coreMask_ | smtMask_);
  } else {
    everyProcessorAPackage();
  }
  // Error bits left by an earlier attempt make this false as well, which is how a repeated build
  // ends.
  return errorBits_ == 0;
}

// Each level reports how far to shift an APIC id to reach the next level. With shift 1 for threads
// and 4 for cores, the thread mask is 1, the core mask 0xE and the package mask 0xFFFFFFF0, so id
// 0x13 is package 1, core 1, thread 1.
void CpuTopologyC::DeriveMasksFromLeafB() {
  bool threadLevel = false, coreLevel = false;
  uint32_t coreAndThread = 0;
  for (uint32_t i = 0; i < kMaxLeafBLevels; ++i) {
    CpuidRegistersT level = processors_.ReadCpuid(0xB, i);
    if (level.ebx == 0) break;
    uint32_t type = ExtractBits(level.ecx, 8, 15);
    // Five bits, so at most 31, which keeps the shift below defined.
    uint32_t shift = ExtractBits(level.eax, 0, 4);
    uint32_t below = ~(0xFFFFFFFFu << shift);
    if (type == 1) {
      smtMask_ = below;
      smtWidth_ = shift;
      threadLevel = true;
    } else if (type == 2) {
      packageShift_ = shift;
      packageMask_ = ~below;
      coreAndThread = below;
      coreLevel = true;
    }
  }
  if (threadLevel && coreLevel) {
    // The core level's mask covers the thread bits too; the exclusive or takes them out.
    coreMask_ = coreAndThread ^ smtMask_;
  } else if (threadLevel) {
    // Threads but no core level: each package has a single core, and the package id starts right
    // above the thread bits.
    coreMask_ = 0;
    packageShift_ = smtWidth_;
    packageMask_ = ~smtMask_;
  } else {
    errorBits_ |= kTopoErrorLeafB;
  }
}

// Works from counts instead of shifts. With 16 logical processors and 8 cores a package there are
// 2 threads a core: thread width 1, core width 3, so the package shift is 4 and the core mask 7 <<
// 1, or 0xE.
void CpuTopologyC::DeriveMasksLegacy(const CpuidRegistersT& leaf1, uint32_t maxLeaf) {
  uint32_t logicalPerPackage = ExtractBits(leaf1.ebx, 16, 23);
  uint32_t coresPerPackage = 1;
  // Without leaf 4 the core count is unknown, and all logical processors of a package count as
  // threads of one core.
  uint32_t threadsPerCore = logicalPerPackage;
  if (maxLeaf >= 4) {
    coresPerPackage = ExtractBits(processors_.ReadCpuid(4, 0).eax, 26, 31) + 1;
    threadsPerCore = logicalPerPackage / coresPerPackage;
  }
  smtMask_ = CreateMask(threadsPerCore, &smtWidth_);
  coreMask_ = CreateMask(coresPerPackage, &packageShift_);
  // CreateMask gave only the width of the core field; the package id starts above the core and
  // thread fields together.
  packageShift_ += smtWidth_;
  coreMask_ <<= smtWidth_;
  packageMask_ = ~(coreMask_ | smtMask_);
}

void CpuTopologyC::ReadAffinityMasks(uint32_t count) {
  uint64_t process = 0, system = 0;
  if (!processors_.GetAffinityMasks(&process, &system)) {
    errorBits_ |= kTopoErrorProcessMask;
    return;
  }
  if (count > kMaxLogical) errorBits_ |= kTopoErrorTooMany;
  // The system mask must have exactly one bit for each processor counted, or the walk would not
  // match the count.
  if (CountSetBits(system) != count) errorBits_ |= kTopoErrorSystemMask;
  // The process may use fewer processors than the system has (a CPU set):
  // the others are counted all the same, from what the system recorded.
  for (uint32_t i = 0; i < count; ++i) {
    // The limit of 64 keeps the shift defined, as the loop runs on even when the count was found
    // too large.
    bool inSystem = i < 64 && (system & (uint64_t{1} << i)) != 0;
    bool inProcess = i < 64 && (process & (uint64_t{1} << i)) != 0;
    if (inSystem) {
      systemMask_.Set(i);
    } else {
      errorBits_ |= kTopoErrorProcessMask;
    }
    if (inProcess) processMask_.Set(i);
  }
}

// Returns the number of records written, or -1 with an error bit set. Records are filled without
// gaps from index 0, in processor order.
int CpuTopologyC::MapLogicalProcessors() {
  if (!processMask_.Allocate(logicalCount_) || !systemMask_.Allocate(logicalCount_)) {
    errorBits_ |= kTopoErrorNumbering;
    return -1;
  }
  ReadAffinityMasks(logicalCount_);
  if (errorBits_ != 0) return -1;
  uint32_t i = 0;
  for (uint32_t j = 0; j < logicalCount_; ++j) {
    const bool mine = processMask_.Test(j) == 1;
    // Processors from 32 on cannot be named in a thread mask.
    if (mine && j < kMaxLogical && processors_.SetThreadAffinity(uint64_t{1} << j)) {
      // CPUID answers for the processor it runs on, so the id is read only after the pinning
      // succeeded. Leaf 0xB gives the full 32-bit id, leaf 1 only 8 bits.
      RecordApicId(j, i,
                   hasLeafB_ ? processors_.ReadCpuid(0xB, 0).edx
                             : ExtractBits(processors_.ReadCpuid(1, 0).ebx, 24, 31),
                   true);
    } else if (std::optional<uint32_t> recorded = processors_.RecordedApicId(j, hasLeafB_)) {
      RecordApicId(j, i, *recorded, false);
    } else {
      // The bit tells the two cases apart: a processor of this process that could not be pinned,
      // or one outside it, in both cases with no recorded id.
      errorBits_ |= mine ? kTopoErrorSystemMask : kTopoErrorProcessMask;
      break;
    }
    ++i;
  }
  return errorBits_ != 0 ? -1 : static_cast<int>(i);
}

void CpuTopologyC::RecordApicId(uint32_t processor, uint32_t index, uint32_t apic, bool pinned) {
  CpuMappingT& record = mapping_[index];
  record.apicId = apic;
  record.processor = processor;
  record.pinned = pinned;
  // A shift by 32 or more is undefined in C++, so such a width gives id 0.
  record.packageId = packageShift_ >= 32 ? 0 : (apic & packageMask_) >> packageShift_;
  record.coreId = smtWidth_ >= 32 ? 0 : (apic & coreMask_) >> smtWidth_;
  record.threadId = apic & smtMask_;
}

// Turns ids, which may have gaps, into numbers counted from 0 in the order they are met. For
// records with package and core ids (0,0), (0,2), (4,0), (4,2) it finds packages 0 and 1, each
// with cores 0 and 1 of one thread.
bool CpuTopologyC::NumberPackagesAndCores(uint32_t m) {
  const uint64_t ckDim = uint64_t{m} * m;
  const uint32_t dim0 = static_cast<uint32_t>(perPkgDetectedCoresCount_.size());
  std::vector<int64_t> packageIds, coreIds;
  try {
    // The tables are 64-bit so that -1 can mark a free slot without equalling any 32-bit id.
    packageIds.assign(m, -1);
    // One row of m cores for each possible package, stored flat: core k of package p is at p * m +
    // k.
    coreIds.assign(static_cast<size_t>(ckDim), -1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (m >= logicalCount_ + 1) {
    std::printf("got too large 1st dimension %d which is bigger than %d at %s %d. Bye\n",
                static_cast<int>(m), static_cast<int>(dim0), kSourceName, __LINE__);
    return false;
  }
  uint32_t detected = 0;
  for (uint32_t i = 0; i < m; ++i) {
    CpuMappingT& record = mapping_[i];
    uint32_t p = 0;
    while (p < detected && packageIds[p] != record.packageId) ++p;
    if (p < detected) {
      record.packageNumber = p;
      uint32_t cores = perPkgDetectedCoresCount_[p];
      // The row in threadCount_ is full at this point, and a further core would be written past
      // its end.
      if (cores >= kMaxCoresPerPackage) {
        std::printf("got too large 2nd dimension %d which is bigger than %d at %s %d. Bye\n",
                    static_cast<int>(cores), static_cast<int>(kMaxCoresPerPackage), kSourceName,
                    __LINE__);
        return false;
      }
      uint32_t k = 0;
      while (k < cores && coreIds[uint64_t{p} * m + k] != record.coreId) ++k;
      if (k < cores) {
        record.coreNumber = k;
        // The count before the increment is the thread's number, so the second thread met on a
        // core gets number 1.
        record.threadNumber = threadCount_[p][k];
        threadCount_[p][k] += 1;
      } else {
        if (uint64_t{p} * m + k >= ckDim) {
          std::printf("got error. h* numMappings + core = %d and ckDim= %d at %s %d\n",
                      static_cast<int>(p * m + k), static_cast<int>(ckDim), kSourceName, __LINE__);
          return false;
        }
        // A core id is compared only within its package's row, so equal core ids in two packages
        // stay separate cores.
        coreIds[uint64_t{p} * m + k] = record.coreId;
        threadCount_[p][k] = 1;
        perPkgDetectedCoresCount_[p] += 1;
        record.coreNumber = k;
        record.threadNumber = 0;
      }
    } else {
      // The first processor met of a new package also opens its core 0 and is thread 0 there.
      packageIds[detected] = record.packageId;
      if (uint64_t{m} * detected >= ckDim) {
        std::printf(
            "got error. maxPackageDetetcted= %d numMappings= %d maxPackageDetetcted* numMappings "
            "+ 0 = %d and ckDim= %d at %s %d\n",
            static_cast<int>(detected), static_cast<int>(m), static_cast<int>(m * detected),
            static_cast<int>(ckDim), kSourceName, __LINE__);
        return false;
      }
      coreIds[uint64_t{m} * detected] = record.coreId;
      if (detected >= dim0) {
        std::printf(
            "got error. maxPackageDetetcted(%d) >= "
            "glbl_ptr->perPkg_detectedCoresCount.dim[0](%d) at %s %d. Bye\n",
            static_cast<int>(detected), static_cast<int>(dim0), kSourceName, __LINE__);
        return false;
      }
      perPkgDetectedCoresCount_[detected] = 1;
      threadCount_[detected][0] = 1;
      record.packageNumber = detected;
      record.coreNumber = 0;
      record.threadNumber = 0;
      detected += 1;
    }
  }
  // Set last, because a non-zero package count is what marks the build as done.
  packageCount_ = detected;
  return true;
}
