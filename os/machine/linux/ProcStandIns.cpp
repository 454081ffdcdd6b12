// Stand-ins for files of /proc that a /proc of subset=pid leaves out.
#include "os/machine/linux/ProcStandIns.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <cstdlib>
#include <cstring>

#include "os/machine/MachineBaseC.h"

namespace {

// Builds texts in the form of /proc files from other sources of the running system.
// LiveProcStandIn picks the source by path; for cpuinfo, LiveCpuInfo joins the kernel's list of
// online processors, their topology and clocks from sysfs, and one CPUID reading into records that
// ProcCpuInfoText prints. A fact that cannot be had is mostly an empty string or an empty optional
// on the way, so the next source is tried or its line is left out. LiveProcPartsMissing tells
// separately which parts a mounted /proc lacks. The cpuinfo text is the one result kept between
// calls.
std::string ReadSys(const std::string& path) {
  std::string text;
  // A file that cannot be read gives an empty text, which LiveCpuInfo takes as "not told" and
  // falls back from.
  if (ReadWholeFile("/sys/devices/system/cpu/" + path, &text, 4096) != 0) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The processors of a kernel list ("0-3,6").
std::vector<uint32_t> CpuList(std::string_view text) {
  std::vector<uint32_t> cpus;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    // The copy ends in a NUL, which strtoul needs and a string_view does not promise.
    const std::string range(text.substr(at, end - at));
    char* rest = nullptr;
    const unsigned long first = std::strtoul(range.c_str(), &rest, 10);
    unsigned long last = first;
    // strtoul leaves rest at the first character after the number: for "0-3" that is "-3", so last
    // becomes 3; for "6" it is the end, and the range is the one processor 6.
    if (rest != nullptr && *rest == '-') last = std::strtoul(rest + 1, nullptr, 10);
    // The bound of 65536 keeps a huge upper end from filling memory. A range whose end lies below
    // its start adds nothing.
    for (unsigned long cpu = first; cpu <= last && cpu < 65536; ++cpu) {
      cpus.push_back(static_cast<uint32_t>(cpu));
    }
    at = end + 1;
  }
  return cpus;
}

// Vendor, family, model, stepping and name from CPUID on this processor.
void IdentifyProcessor(ProcCpuT* cpu) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Without leaf 0 every field stays empty, and ProcCpuInfoText then leaves their lines out.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return;
  char vendor[13] = {};
  // The twelve letters of the vendor lie in EBX, EDX, ECX, in that order; the thirteenth byte
  // stays zero and ends the string.
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  cpu->vendorId = vendor;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    // The kernel's own reckoning of the extended fields.
    uint32_t family = (eax >> 8) & 0xF;
    uint32_t model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    // For eax 0x50657 the family is 6 and the low model digit 5; the extended digit 5 moves up
    // four bits, so the model is 0x55, that is 85, and the stepping 7.
    if (family >= 0x6) model += ((eax >> 16) & 0xF) << 4;
    cpu->family = family;
    cpu->model = model;
    cpu->stepping = eax & 0xF;
  }
  // The extended leaves have a maximum of their own, apart from that of the basic leaves, and it
  // must be asked before they are read.
  unsigned top = __get_cpuid_max(0x80000000u, nullptr);
  if (top >= 0x80000004u) {
    // Three leaves of four registers give 3 * 16 = 48 bytes; the last byte stays zero, so the name
    // ends even when all 48 are used.
    char name[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      unsigned regs[4] = {};
      __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
      std::memcpy(name + leaf * 16, regs, 16);
    }
    std::string text = name;
    // Processors may pad the name with spaces. A name of spaces alone gives npos and becomes
    // empty.
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    cpu->modelName = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  }
#else
  (void)cpu;
#endif
}

// The processor's clock in kHz where cpufreq tells none (a virtual
// machine): CPUID's base frequency (leaf 0x16), else the rate of an
// invariant time-stamp counter measured against the monotonic clock for
// 20 ms, as the kernel calibrates the "cpu MHz" it shows then.
std::optional<uint32_t> ProcessorKhz() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) >= 0x16 && __get_cpuid(0x16, &eax, &ebx, &ecx, &edx) != 0 &&
      (eax & 0xFFFF) != 0) {
    // The low 16 bits of EAX are the base frequency in MHz: 2100 gives 2100000 kHz. Zero means the
    // processor does not tell it, and the measurement below is used.
    return (eax & 0xFFFF) * 1000u;
  }
  // Bit 8 of EDX marks a time-stamp counter of constant rate. Without it a measured rate would say
  // nothing lasting about the clock, so there is no answer.
  if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u ||
      __get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx) == 0 || (edx & (1u << 8)) == 0) {
    return std::nullopt;
  }
  timespec start{};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const uint64_t first = __rdtsc();
  int64_t elapsedNs = 0;
  do {
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative, and the seconds make up for it: from 5.990 s to 6.011 s
    // is 1000000000 - 979000000 = 21000000 ns, which ends the loop.
    elapsedNs = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
  } while (elapsedNs < 20000000LL);
  const uint64_t ticks = __rdtsc() - first;
  // Ticks per nanosecond times a million are kHz: 42000000 ticks in 20000000 ns give 2100000. The
  // loop leaves elapsedNs at 20000000 or more, so the divisor is not zero.
  return static_cast<uint32_t>(ticks * 1000000ULL / static_cast<uint64_t>(elapsedNs));
#else
  return std::nullopt;
#endif
}

std::string LiveCpuInfo() {
  std::vector<uint32_t> online = CpuList(ReadSys("online"));
  // Without the sysfs list the processors are numbered from 0 up to the count. A count of -1,
  // sysconf's failure, adds none, and the empty text then tells LiveProcStandIn that there is
  // nothing to give.
  if (online.empty()) {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < count; ++i) online.push_back(static_cast<uint32_t>(i));
  }
  if (online.empty()) return "";
  // CPUID answers for the processor this thread runs on; its identity is copied to every record
  // below.
  ProcCpuT identity;
  IdentifyProcessor(&identity);
  const std::string maxKhz =
      ReadSys("cpu" + std::to_string(online.front()) + "/cpufreq/cpuinfo_max_freq");
  // The busy measurement of ProcessorKhz is paid for only when cpufreq tells no maximum. The
  // cpufreq files are in kHz already.
  const std::optional<uint32_t> khz =
      maxKhz.empty() ? ProcessorKhz()
                     : std::optional<uint32_t>(std::strtoul(maxKhz.c_str(), nullptr, 10));
  std::vector<ProcCpuT> cpus;
  for (uint32_t index : online) {
    ProcCpuT cpu = identity;
    cpu.index = index;
    const std::string base = "cpu" + std::to_string(index) + "/";
    const std::string package = ReadSys(base + "topology/physical_package_id");
    const std::string core = ReadSys(base + "topology/core_id");
    cpu.packageId = package.empty() ? 0 : std::strtoll(package.c_str(), nullptr, 10);
    // sysfs may give -1 for a package the platform does not tell; it is shown as package 0.
    if (cpu.packageId < 0) cpu.packageId = 0;
    // A processor without a core_id file counts as a core of its own, so that several do not fold
    // into core 0.
    cpu.coreId = core.empty() ? index : std::strtoll(core.c_str(), nullptr, 10);
    const std::string current = ReadSys(base + "cpufreq/scaling_cur_freq");
    // The processor's own current clock comes first, then the common one. If that is empty too,
    // the record has no "cpu MHz" line.
    cpu.khz =
        current.empty() ? khz : std::optional<uint32_t>(std::strtoul(current.c_str(), nullptr, 10));
    cpus.push_back(std::move(cpu));
  }
  return ProcCpuInfoText(cpus);
}

// Any failure of stat counts as "not there", a refusal as well as a missing file.
bool Exists(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0;
}

}  // namespace

// Optional facts that are empty lose their line, while the index, package and core are written for
// each processor. The blank line after a record is what parts it from the next.
std::string ProcCpuInfoText(const std::vector<ProcCpuT>& cpus) {
  std::string text;
  for (const ProcCpuT& cpu : cpus) {
    text += "processor\t: " + std::to_string(cpu.index) + "\n";
    if (!cpu.vendorId.empty()) text += "vendor_id\t: " + cpu.vendorId + "\n";
    if (cpu.family) text += "cpu family\t: " + std::to_string(*cpu.family) + "\n";
    if (cpu.model) text += "model\t\t: " + std::to_string(*cpu.model) + "\n";
    if (!cpu.modelName.empty()) text += "model name\t: " + cpu.modelName + "\n";
    if (cpu.stepping) text += "stepping\t: " + std::to_string(*cpu.stepping) + "\n";
    if (cpu.khz) {
      char mhz[32];
      // The three padded digits keep the fraction right: 2100500 kHz is "2100.500" and 2100005 kHz
      // is "2100.005".
      std::snprintf(mhz, sizeof mhz, "%u.%03u", *cpu.khz / 1000, *cpu.khz % 1000);
      text += std::string("cpu MHz\t\t: ") + mhz + "\n";
    }
    text += "physical id\t: " + std::to_string(cpu.packageId) + "\n";
    text += "core id\t\t: " + std::to_string(cpu.coreId) + "\n";
    text += "\n";
  }
  return text;
}

// Bytes become whole kB, a rest being dropped: 17179869184 bytes are 16777216 kB.
std::string ProcMemInfoText(uint64_t totalBytes, uint64_t freeBytes) {
  return "MemTotal:       " + std::to_string(totalBytes / 1024) + " kB\n" +
         "MemFree:        " + std::to_string(freeBytes / 1024) + " kB\n";
}

std::string ProcStatText(int64_t bootTime) { return "btime " + std::to_string(bootTime) + "\n"; }

std::optional<std::string> LiveProcStandIn(std::string_view path) {
  if (path == "proc/cpuinfo") {
    // Made once: the processors' identity does not change while the
    // process lives, and the clock is measured.
    static const std::string text = LiveCpuInfo();
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (path == "proc/meminfo" || path == "proc/stat") {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    if (path == "proc/meminfo") {
      // The counts are in units of mem_unit bytes, and 0 is taken as plain bytes. Widening before
      // the product keeps it from overflowing where long has 32 bits: 4194304 units of 4096 are
      // 17179869184 bytes.
      const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
      return ProcMemInfoText(static_cast<uint64_t>(info.totalram) * unit,
                             static_cast<uint64_t>(info.freeram) * unit);
    }
    // The kernel's btime is the wall clock less the time since boot.
    timespec now{};
    timespec sinceBoot{};
    // CLOCK_BOOTTIME goes on counting while the machine is suspended; CLOCK_MONOTONIC does not,
    // and would move the boot time forward after each sleep.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 ||
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) {
      return std::nullopt;
    }
    return ProcStatText(static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(sinceBoot.tv_sec));
  }
  if (path.starts_with("proc/net/")) {
    // /proc/net is a link to the process's own self/net, which a /proc of
    // processes still shows: the same files of the same network namespace.
    std::string text;
    // Dropping the five characters "proc/" turns "proc/net/route" into "/proc/self/net/route".
    if (ReadWholeFile("/proc/self/" + std::string(path.substr(5)), &text, 8u << 20) != 0) {
      return std::nullopt;
    }
    return text;
  }
  if (path == "proc/sys/kernel/osrelease" || path == "proc/sys/kernel/version") {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    // uname gives the bare text; the files of /proc end in a newline, so one is added.
    return std::string(path == "proc/sys/kernel/osrelease" ? names.release : names.version) + "\n";
  }
  return std::nullopt;
}

std::vector<std::string> LiveProcPartsMissing() {
  std::vector<std::string> missing;
  // Without /proc/self there is no /proc to compare with, and the list stays empty instead of
  // naming every part.
  if (!Exists("/proc/self")) return missing;
  for (const char* part : {"cpuinfo", "meminfo", "stat", "sys/kernel", "net"}) {
    if (!Exists((std::string("/proc/") + part).c_str())) missing.emplace_back(part);
  }
  return missing;
}
