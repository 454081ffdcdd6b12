// Register tables of the CPUID instruction, per logical processor.
//
// The processor topology reads CPUID on each processor in turn. Where the
// instruction is not at hand (a machine folder, a processor that is not
// x86) the registers come from a table: a captured dump in the form the
// common "raw" CPUID listing prints,
//
//   CPU 0:
//      0x00000000 0x00: eax=0x0000000d ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
//      0x0000000b 0x01: eax=0x00000004 ebx=0x00000008 ecx=0x00000201 edx=0x00000000
//   CPU 1:
//      ...
//
// or leaves 0, 1 and 0xB made from the kernel's topology files, so that
// the topology computed from them equals what the kernel reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct CpuidRegistersT {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  bool operator==(const CpuidRegistersT&) const = default;
};

// The leaves of one processor by (leaf, subleaf).
using CpuidTableT = std::map<std::pair<uint32_t, uint32_t>, CpuidRegistersT>;
// The tables of the processors by processor number.
using CpuidTablesT = std::map<uint32_t, CpuidTableT>;

// The tables of a raw dump. Lines before the first "CPU n:" belong to
// processor 0; lines that do not read as a register line are skipped.
CpuidTablesT ParseCpuidDump(std::string_view text);

// The registers of (leaf, subleaf) in a table; all zero when the table
// lacks them, as a processor answers a leaf it does not know.
CpuidRegistersT CpuidLookup(const CpuidTableT& table, uint32_t leaf, uint32_t subleaf);

// The APIC id a processor's table gives: leaf 0xB's x2APIC id when leafB,
// else leaf 1's initial APIC id; nothing when the tables lack the
// processor.
std::optional<uint32_t> ApicIdInTables(const CpuidTablesT& tables, uint32_t processor, bool leafB);

// One online processor as the kernel's topology files describe it.
struct KernelCpuT {
  uint32_t processor = 0;
  int64_t packageId = 0;  // physical_package_id (-1 reads as 0)
  int64_t coreId = 0;     // core_id
};

// Leaves 0, 1, 0xB (and 0x80000000) for each processor, with x2APIC ids
// built from the package, core and thread ordinals so that the topology
// reads exactly the kernel's packages, cores and threads. The vendor is
// the one whose masks come from leaf 0xB; leaf 1 reports no time-stamp
// counter.
CpuidTablesT CpuidTablesFromKernelTopology(const std::vector<KernelCpuT>& cpus);

// A kernel CPU list ("0-3,5,7-8") as processor numbers in order; nothing
// for malformed text.
std::vector<uint32_t> ParseCpuList(std::string_view text);
