// root\cimv2 classes from /proc, /sys and /etc.
#include "os/wmi/linux/CimV2Provider.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <set>

#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/registry/RegHardware.h"
#include "os/status/StatusCodes.h"
#include "os/version/OsVersion.h"
#include "os/wmi/linux/CimV2Devices.h"
#include "os/wmi/linux/WmiObjectBuilder.h"

namespace {

// Answers namespace and instance requests for root\cimv2 from the machine's files.
// CimV2ProviderC::Instances clears the result, checks the namespace, then either builds the
// operating system, computer, BIOS or processor objects here or passes the class name on to
// DeviceInstances. The builders read raw text through MachineI, run it through small parsers that
// return an empty optional on unusable input, and hand the values to an ObjectBuilderC. A missing
// file therefore costs some properties, or the instances made from it, and not the whole request.
// Packages serves both the processor and computer classes, which keeps their counts in agreement.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A sysfs or proc value, empty when it cannot be read.
std::string ReadText(const MachineI& machine, const std::string& path) {
  std::string raw;
  if (machine.ReadSystemFile(path, &raw, 64 * 1024) != 0) return {};
  return SysfsText(raw);
}

// Firmware texts lie in one sysfs folder, one file per field. An unreadable field comes back empty
// through ReadText, the same as an absent one.
std::string Dmi(const MachineI& machine, const char* name) {
  return ReadText(machine, std::string("sys/class/dmi/id/") + name);
}

// A "Name:   1234 kB" line of /proc/meminfo, in kB.
std::optional<uint64_t> MemInfoKb(std::string_view text, std::string_view name) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // The colon must follow the name directly, so "Active" does not match "Active(anon):". The
    // length test comes first because it makes the index in the last test valid.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != ':') {
      continue;
    }
    uint64_t value = 0;
    bool any = false;
    for (char c : line.substr(name.size() + 1)) {
      // Blanks before the number are passed over and the first other character after it ends it,
      // so "MemTotal:   16000000 kB" gives 16000000. A matching line without digits is skipped and
      // the search goes on.
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        any = true;
      } else if (any) {
        break;
      }
    }
    if (any) return value;
  }
  return std::nullopt;
}

bool IsRoot(std::u16string_view name) { return WmiEqualsIgnoringCase(name, u"root"); }
// Both separators are accepted because callers write the namespace either way.
bool IsCimV2(std::u16string_view name) {
  return WmiEqualsIgnoringCase(name, u"root\\cimv2") || WmiEqualsIgnoringCase(name, u"root/cimv2");
}

// Besides returning the caption, this fills distribution, which OperatingSystem goes on to use for
// the manufacturer and version; it must therefore be called before those are read.
std::string DistributionCaption(const MachineI& machine, OsDistributionT* distribution) {
  OsGetDistribution(machine, distribution);
  if (!distribution->prettyName.empty()) return distribution->prettyName;
  // Without a pretty name the caption is put together, for example "Linux" alone, or name "Foo"
  // and version "3" as "Foo 3".
  std::string caption = distribution->name.empty() ? "Linux" : distribution->name;
  if (!distribution->version.empty()) caption += " " + distribution->version;
  return caption;
}

// When the system was installed: the birth of the root folder, else of
// the machine identifier (written once, at installation). Only the live
// machine's files tell it.
std::optional<std::u16string> InstallDate(const MachineI& machine) {
  // The paths below are absolute and bypass MachineI, so for a fixture they would give the date of
  // the computer running the program.
  if (machine.IsFixture()) return std::nullopt;
  for (const char* path : {"/", "/etc/machine-id"}) {
    struct statx info {};
    if (statx(AT_FDCWD, path, 0, STATX_BTIME, &info) != 0) continue;
    // statx can succeed on a file system that records no birth time; it then leaves the
    // STATX_BTIME bit clear, and the next path is tried.
    if ((info.stx_mask & STATX_BTIME) == 0 || info.stx_btime.tv_sec <= 0) continue;
    return CimDateTimeFromUnixMs(static_cast<int64_t>(info.stx_btime.tv_sec) * 1000);
  }
  return std::nullopt;
}

WmiObjectT OperatingSystem(const MachineI& machine, const std::u16string& server) {
  OsDistributionT distribution;
  std::string caption = DistributionCaption(machine, &distribution);
  OsVersionFactsT facts = ReadOsVersionFacts(machine);
  std::string meminfo;
  // Clearing the text on failure lets the lookups below find nothing, so the memory properties go
  // out without values.
  if (machine.ReadSystemFile("proc/meminfo", &meminfo) != 0) meminfo.clear();
  std::optional<uint64_t> free = MemInfoKb(meminfo, "MemAvailable");
  // Older kernels have no MemAvailable line. MemFree is the nearest figure, though lower, because
  // it leaves out cache that could be reclaimed.
  if (!free) free = MemInfoKb(meminfo, "MemFree");
  std::optional<std::u16string> boot;
  std::string stat;
  if (machine.ReadSystemFile("proc/stat", &stat) == 0) {
    if (std::optional<int64_t> seconds = ParseBootTime(stat)) {
      // The kernel states the boot time in seconds since 1970, and the conversion takes
      // milliseconds.
      boot = CimDateTimeFromUnixMs(*seconds * 1000);
    }
  }
  std::string debianVersion;
  bool haveDebianVersion = machine.ReadSystemFile("etc/debian_version", &debianVersion, 4096) == 0;
  std::string version = DistributionVersion(
      haveDebianVersion ? std::optional<std::string_view>(debianVersion) : std::nullopt,
      distribution);
  // A machine folder that states a build number describes a Windows
  // machine: its version and build stay the version record's.
  std::string release = ReadText(machine, "proc/sys/kernel/osrelease");
  // Version and release are replaced together so that they describe the same system. With major
  // 10, minor 0 and build 19045 they become "10.0.19045" and "19045". The second condition covers
  // a machine where neither text could be read; the build then comes from KernelBuild, or is 0.
  if (facts.build != 0 || (version.empty() && release.empty())) {
    uint32_t build = facts.build != 0 ? facts.build : KernelBuild(machine).value_or(0);
    version = std::to_string(facts.major) + "." + std::to_string(facts.minor) + "." +
              std::to_string(build);
    release = std::to_string(build);
  }
  ObjectBuilderC os(u"Win32_OperatingSystem", server);
  os.Text(u"Caption", caption);
  os.Text(u"Name", caption);
  os.Text(u"Manufacturer", distribution.name);
  os.Text(u"Version", version);
  os.Text(u"BuildNumber", release);
  os.Text(u"OtherTypeDescription", ReadText(machine, "proc/sys/kernel/version"));
  os.Text(u"CSDVersion", facts.csd);
  os.Uint16(u"ServicePackMajorVersion", facts.spMajor);
  os.Uint16(u"ServicePackMinorVersion", facts.spMinor);
  os.Uint32(u"ProductType", facts.productType);
  os.Uint16(u"OSType", 18);  // WINNT
  // The width comes from the same MachineIs64Bit test as the processor's AddressWidth, so the two
  // classes agree.
  os.Text(u"OSArchitecture", MachineIs64Bit(machine) ? "64-bit" : "32-bit");
  os.Text(u"CSName", Upper(machine.HostName()));
  os.Text(u"SystemDirectory", "C:\\Windows\\system32");
  os.Text(u"WindowsDirectory", "C:\\Windows");
  // This class reports memory in kilobytes, the unit of meminfo, so nothing is converted;
  // TotalPhysicalMemory in ComputerSystem is in bytes.
  os.Uint64(u"TotalVisibleMemorySize", MemInfoKb(meminfo, "MemTotal"));
  os.Uint64(u"FreePhysicalMemory", free);
  os.DateTime(u"InstallDate", InstallDate(machine));
  os.DateTime(u"LastBootUpTime", boot);
  return os.Take();
}

// One processor package. Cores is a set so that hardware threads sharing a core count once: four
// logical processors with core ids 0, 0, 1, 1 give two cores.
struct PackageT {
  std::vector<CpuRecordT> logical;
  std::set<std::string> cores;
};

// The processor packages of cpuinfo ("physical id"), in order; one package
// holding every processor when the file names none.
std::map<uint32_t, PackageT> Packages(std::string_view cpuinfo) {
  std::vector<CpuRecordT> cpus = ParseCpuInfo(cpuinfo);
  // ParseCpuInfo keeps no topology: read "physical id" and "core id" per
  // processor block here.
  std::vector<std::pair<uint32_t, std::string>> topology;
  // Holds package and core of the block being read. It is stored when the next "processor" line
  // arrives, and once more after the loop for the last block.
  std::pair<uint32_t, std::string> current{0, ""};
  bool inBlock = false;
  size_t pos = 0;
  while (pos <= cpuinfo.size()) {
    size_t end = cpuinfo.find('\n', pos);
    std::string_view line = cpuinfo.substr(pos, end == std::string_view::npos ? end : end - pos);
    // A final line without a newline is still handled; moving one past the end then stops the
    // loop, whose condition also admits pos equal to the size.
    pos = end == std::string_view::npos ? cpuinfo.size() + 1 : end + 1;
    size_t colon = line.find(':');
    std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    std::string value = colon == std::string_view::npos ? "" : SysfsText(line.substr(colon + 1));
    if (key == "processor") {
      if (inBlock) topology.push_back(current);
      // Starts each block in package 0 with the processor number as its core. Where the file gives
      // no core id, as in many virtual machines, each logical processor thus counts as a core of
      // its own.
      current = {0, value};
      inBlock = true;
    } else if (key == "physical id") {
      current.first = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "core id") {
      current.second = value;
    }
  }
  if (inBlock) topology.push_back(current);
  std::map<uint32_t, PackageT> packages;
  for (size_t i = 0; i < cpus.size(); ++i) {
    // The two lists are joined by position, which relies on ParseCpuInfo returning its records in
    // file order, one per "processor" line. A record beyond the end of topology goes to package 0
    // as a separate core.
    auto [package, core] =
        i < topology.size() ? topology[i] : std::make_pair(0u, std::to_string(i));
    packages[package].logical.push_back(cpus[i]);
    // Core ids repeat from one package to the next, so they are collected per package; a single
    // set for the machine would merge them.
    packages[package].cores.insert(core);
  }
  return packages;
}

void Processors(const MachineI& machine, const std::u16string& server,
                std::vector<WmiObjectT>* objects) {
  std::string cpuinfo;
  if (machine.ReadSystemFile("proc/cpuinfo", &cpuinfo) != 0) return;
  bool machine64 = MachineIs64Bit(machine);
  uint32_t index = 0;
  for (const auto& [id, package] : Packages(cpuinfo)) {
    // The first logical processor speaks for the package. There is one in each entry, because
    // Packages creates an entry only when it adds a record to it.
    const CpuRecordT& cpu = package.logical.front();
    std::string base = "sys/devices/system/cpu/cpu" + std::to_string(cpu.index) + "/cpufreq/";
    std::string baseText, maxText;
    // Not every cpufreq driver offers base_frequency, and virtual machines often have no cpufreq
    // folder. Each missing file is passed to RatedMhz as no value, along with the speed from
    // cpuinfo.
    bool haveBase = machine.ReadSystemFile(base + "base_frequency", &baseText, 4096) == 0;
    bool haveMax = machine.ReadSystemFile(base + "cpuinfo_max_freq", &maxText, 4096) == 0;
    std::optional<uint32_t> rated =
        RatedMhz(haveBase ? std::optional<std::string_view>(baseText) : std::nullopt,
                 haveMax ? std::optional<std::string_view>(maxText) : std::nullopt, cpu.cpuMhz);
    std::optional<uint32_t> current;
    // Adding 0.5 before the cast rounds to the nearest whole number: "2399.998" becomes 2400,
    // where plain truncation would give 2399.
    if (!cpu.cpuMhz.empty())
      current = static_cast<uint32_t>(std::strtod(cpu.cpuMhz.c_str(), nullptr) + 0.5);
    // ARM kernels state an implementer for each processor and x86 kernels do not, so its presence
    // picks the family for the Architecture number.
    bool arm = cpu.implementer.has_value();
    ObjectBuilderC processor(u"Win32_Processor", server);
    // Numbers follow the order of the packages, not their ids: packages 0 and 3 become CPU0 and
    // CPU1.
    processor.Text(u"DeviceID", "CPU" + std::to_string(index++));
    processor.Text(u"Name", cpu.modelName);
    processor.Text(u"Caption", CpuIdentifier(cpu, machine64));
    processor.Text(u"Description", CpuIdentifier(cpu, machine64));
    processor.Text(u"Manufacturer", CpuVendorIdentifier(cpu));
    processor.Uint16(u"Architecture", arm ? (machine64 ? 12 : 5) : (machine64 ? 9 : 0));
    processor.Uint16(u"AddressWidth", machine64 ? 64 : 32);
    processor.Uint32(u"MaxClockSpeed", rated);
    // When cpuinfo states no speed, the rated speed stands in for the current one; with neither
    // known, no value is given.
    processor.Uint32(u"CurrentClockSpeed", current ? current : rated);
    processor.Uint32(u"NumberOfCores", static_cast<uint32_t>(package.cores.size()));
    processor.Uint32(u"NumberOfLogicalProcessors", static_cast<uint32_t>(package.logical.size()));
    processor.Text(u"SocketDesignation", "");
    processor.Text(u"ProcessorId", "");
    objects->push_back(processor.Take());
  }
}

WmiObjectT ComputerSystem(const MachineI& machine, const std::u16string& server) {
  std::string cpuinfo;
  // Zero remains when cpuinfo cannot be read, and is later passed on as no value, since a machine
  // without processors would be a false statement.
  uint32_t packages = 0, logical = 0;
  if (machine.ReadSystemFile("proc/cpuinfo", &cpuinfo) == 0) {
    for (const auto& [id, package] : Packages(cpuinfo)) {
      ++packages;
      logical += static_cast<uint32_t>(package.logical.size());
    }
  }
  std::string meminfo;
  std::optional<uint64_t> total;
  if (machine.ReadSystemFile("proc/meminfo", &meminfo) == 0) {
    // Meminfo counts in units of 1024 bytes and this property is in bytes: 16000000 kB becomes
    // 16384000000.
    if (std::optional<uint64_t> kb = MemInfoKb(meminfo, "MemTotal")) total = *kb * 1024;
  }
  std::string domain = machine.DomainName();
  std::string workgroup = "WORKGROUP";
  ObjectBuilderC system(u"Win32_ComputerSystem", server);
  std::string name = Upper(machine.HostName());
  system.Text(u"Name", name);
  system.Text(u"Caption", name);
  system.Text(u"DNSHostName", machine.HostName());
  // Outside a domain Windows shows the workgroup name in Domain as well, so a reader must look at
  // PartOfDomain to tell which it is. Domain, PartOfDomain and Workgroup all hang on the same test
  // and have to change together.
  system.Text(u"Domain", domain.empty() ? workgroup : domain);
  system.Bool(u"PartOfDomain", !domain.empty());
  system.Text(u"Workgroup", domain.empty() ? workgroup : "");
  system.Text(u"Manufacturer", Dmi(machine, "sys_vendor"));
  system.Text(u"Model", Dmi(machine, "product_name"));
  system.Text(u"SystemFamily", Dmi(machine, "product_family"));
  system.Text(u"SystemSKUNumber", Dmi(machine, "product_sku"));
  system.Text(u"SystemType", MachineIs64Bit(machine) ? "x64-based PC" : "X86-based PC");
  system.Uint32(u"NumberOfProcessors",
                packages != 0 ? std::optional<uint32_t>(packages) : std::nullopt);
  system.Uint32(u"NumberOfLogicalProcessors",
                logical != 0 ? std::optional<uint32_t>(logical) : std::nullopt);
  system.Uint64(u"TotalPhysicalMemory", total);
  return system.Take();
}

WmiObjectT Bios(const MachineI& machine, const std::u16string& server) {
  std::string version = Dmi(machine, "bios_version");
  std::string vendor = Dmi(machine, "bios_vendor");
  ObjectBuilderC bios(u"Win32_BIOS", server);
  bios.Text(u"Name", version);
  bios.Text(u"Caption", version);
  bios.Text(u"Manufacturer", vendor);
  bios.Text(u"SMBIOSBIOSVersion", version);
  // The joined text is left empty when both parts are missing; otherwise it would consist of the
  // bare separator.
  bios.Text(u"Version", vendor.empty() && version.empty() ? "" : vendor + " - " + version);
  bios.DateTime(u"ReleaseDate", CimDateTimeFromDmiDate(Dmi(machine, "bios_date")));
  // Readable by root only on Linux: empty for anyone else.
  bios.Text(u"SerialNumber", Dmi(machine, "product_serial"));
  bios.Text(u"SoftwareElementID", version);
  bios.Uint16(u"SoftwareElementState", 3);  // running
  bios.Uint16(u"TargetOperatingSystem", 0);
  bios.Bool(u"PrimaryBIOS", true);
  return bios.Take();
}

}  // namespace

// Prefers debian_version because it carries the point release, such as 12.5, where os-release on
// Debian says just 12. Testing and derived systems put a name like "trixie/sid" there, which fails
// the digits-and-dots test, so the distribution's own version id is used, then its version text.
std::string DistributionVersion(std::optional<std::string_view> debianVersion,
                                const OsDistributionT& distribution) {
  if (debianVersion) {
    std::string text = SysfsText(*debianVersion);
    bool number = !text.empty() && text.front() >= '0' && text.front() <= '9' &&
                  text.find_first_not_of("0123456789.") == std::string::npos;
    if (number) return text;
  }
  if (!distribution.versionId.empty()) return distribution.versionId;
  return distribution.version;
}

// Finds the "btime" line of /proc/stat: "btime 1706741940" gives 1706741940. The first such line
// decides, and one without a positive number yields nothing.
std::optional<int64_t> ParseBootTime(std::string_view procStat) {
  size_t pos = 0;
  while (pos < procStat.size()) {
    size_t end = procStat.find('\n', pos);
    if (end == std::string_view::npos) end = procStat.size();
    std::string_view line = procStat.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 6) != "btime ") continue;
    int64_t seconds = 0;
    size_t digits = 0;
    for (char c : line.substr(6)) {
      if (c == ' ' && digits == 0) continue;
      // Eighteen digits stay below the int64_t limit of about 9.2e18, so the sum cannot overflow
      // while it is built up.
      if (c < '0' || c > '9' || digits >= 18) break;
      seconds = seconds * 10 + (c - '0');
      ++digits;
    }
    if (digits == 0 || seconds <= 0) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}

std::optional<std::u16string> CimDateTimeFromDmiDate(std::string_view text) {
  // Firmware writes month/day/year, so "01/31/2024" becomes "2024-01-31T00:00:00Z". Just the
  // length and the slashes are checked here; whether the rest forms a date is left to
  // CimDateTimeFromIso8601. The old form with a two-digit year is eight characters long and yields
  // nothing.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
  std::string iso = std::string(text.substr(6, 4)) + "-" + std::string(text.substr(0, 2)) + "-" +
                    std::string(text.substr(3, 2)) + "T00:00:00Z";
  return CimDateTimeFromIso8601(iso);
}

bool CimV2ProviderC::HasNamespace(std::u16string_view nameSpace) const {
  return IsRoot(nameSpace) || IsCimV2(nameSpace);
}

// Names are given relative to the parent, "cimv2" and not the full path. A namespace other than
// root yields an empty list, not an error.
void CimV2ProviderC::ChildNamespaces(std::u16string_view nameSpace,
                                     std::vector<std::u16string>* names) const {
  names->clear();
  if (IsRoot(nameSpace)) names->push_back(u"cimv2");
}

int32_t CimV2ProviderC::Instances(std::u16string_view nameSpace, std::u16string_view className,
                                  std::vector<WmiObjectT>* objects) const {
  // Cleared before any check, so a refused request does not leave objects from an earlier one
  // behind.
  objects->clear();
  // The root namespace exists for HasNamespace but holds no classes here, so a class asked for
  // there is reported as invalid.
  if (!IsCimV2(nameSpace)) return kWbemEInvalidClass;
  std::u16string server = WmiUtf16(Upper(machine_.HostName()));
  if (WmiEqualsIgnoringCase(className, u"Win32_OperatingSystem")) {
    objects->push_back(OperatingSystem(machine_, server));
  } else if (WmiEqualsIgnoringCase(className, u"Win32_ComputerSystem")) {
    objects->push_back(ComputerSystem(machine_, server));
  } else if (WmiEqualsIgnoringCase(className, u"Win32_BIOS")) {
    objects->push_back(Bios(machine_, server));
  } else if (WmiEqualsIgnoringCase(className, u"Win32_Processor")) {
    Processors(machine_, server, objects);
  } else if (DeviceInstances(machine_, className, server, objects)) {
  } else {
    // Reached when DeviceInstances, tried last, does not know the class either. A known class
    // without instances returns 0 with an empty list, so callers can tell the two apart.
    return kWbemEInvalidClass;
  }
  return 0;
}
