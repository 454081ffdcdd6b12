// The keys Windows fills from the hardware and the installation, answered
// from what Linux says about the machine:
//
//   HKLM\HARDWARE\DESCRIPTION\System\BIOS      from sys/class/dmi/id
//   HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\N
//                                              from proc/cpuinfo and cpufreq
//   HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion
//                                              from etc/os-release, the kernel
//                                              release and the version record
//
// (the last one also below WOW6432Node on a 64-bit machine, as Windows has
// it in both views). All files are read through the machine, so a machine
// folder's captured copies stand in for the live ones. The parsers work on
// text alone so that tests feed them captured files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry/RegTree.h"

class MachineI;

// One logical processor of /proc/cpuinfo.
struct CpuRecordT {
  uint32_t index = 0;                    // "processor"
  std::string vendorId;                  // "vendor_id" (x86)
  std::string modelName;                 // "model name"
  std::optional<uint32_t> family;        // "cpu family"
  std::optional<uint32_t> model;         // "model"
  std::optional<uint32_t> stepping;      // "stepping"
  std::string cpuMhz;                    // "cpu MHz": the current clock
  std::optional<uint32_t> implementer;   // "CPU implementer" (ARM)
  std::optional<uint32_t> architecture;  // "CPU architecture"
  std::optional<uint32_t> variant;       // "CPU variant"
  std::optional<uint32_t> part;          // "CPU part"
  std::optional<uint32_t> revision;      // "CPU revision"
  // "initial apicid" (x86): the APIC id CPUID gave the kernel on the
  // processor; the processor's own, never filled from shared fields.
  std::optional<uint32_t> initialApicId;
};

// The processors of cpuinfo text in file order. Fields given outside a
// processor's block (older ARM kernels put "Hardware" and the model there)
// fill the processors that lack them.
std::vector<CpuRecordT> ParseCpuInfo(std::string_view text);

// "Intel64 Family 6 Model 85 Stepping 7", "AMD64 Family 23 Model 49
// Stepping 0" (AuthenticAMD and HygonGenuine), "x86 Family ..." on a 32-bit
// machine, and for ARM "ARMv8 (64-bit) Family 8 Model D0C Revision 301"
// (part, then variant and revision, in hex).
std::string CpuIdentifier(const CpuRecordT& cpu, bool machine64);
// vendor_id on x86 ("GenuineIntel"); the implementer's name on ARM.
std::string CpuVendorIdentifier(const CpuRecordT& cpu);
// The rated clock in MHz: cpufreq's base_frequency, else its
// cpuinfo_max_freq (both in kHz); only when the processor has no cpufreq
// at all (neither file given) the "cpu MHz" of cpuinfo. Nothing when no
// source gives a number.
std::optional<uint32_t> RatedMhz(std::optional<std::string_view> baseFrequencyKHz,
                                 std::optional<std::string_view> maxFrequencyKHz,
                                 std::string_view cpuinfoMhz);

// The kernel release (proc/sys/kernel/osrelease) as a build number: 6.1.55
// gives 60155; nothing when the file cannot be read or holds no number.
std::optional<uint32_t> KernelBuild(const MachineI& machine);

// A sysfs attribute's text without its line end and surrounding blanks.
std::string SysfsText(std::string_view raw);

// A key answered from the machine: its full path from the tree's root and
// its values in the order Windows lists them.
struct HardwareKeyT {
  std::u16string path;  // "HKEY_LOCAL_MACHINE\HARDWARE\..."
  std::vector<RegValueT> values;
};

std::vector<HardwareKeyT> ReadHardwareKeys(const MachineI& machine, bool machine64);
