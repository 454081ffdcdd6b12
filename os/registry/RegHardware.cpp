// Hardware and installation keys from cpuinfo, cpufreq, DMI and os-release.
#include "os/registry/RegHardware.h"

#include <cstdio>
#include <map>

#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"
#include "os/version/OsVersion.h"

namespace {

std::string_view Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) {
    --e;
  }
  return s.substr(b, e - b);
}

// A number in decimal, or in hex with a 0x prefix (as ARM's fields are).
std::optional<uint32_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// A decimal number with an optional fraction, rounded: "2400.000" -> 2400.
std::optional<uint64_t> ParseRounded(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  uint64_t whole = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (whole > (1ull << 40)) return std::nullopt;
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    if (i + 1 < text.size() && text[i + 1] >= '5' && text[i + 1] <= '9') ++whole;
    for (size_t k = i + 1; k < text.size(); ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
    }
  }
  return whole;
}

void SetField(CpuRecordT* cpu, std::string_view key, std::string_view value) {
  if (key == "vendor_id") {
    cpu->vendorId = std::string(value);
  } else if (key == "model name") {
    cpu->modelName = std::string(value);
  } else if (key == "cpu family") {
    cpu->family = ParseNumber(value);
  } else if (key == "model") {
    cpu->model = ParseNumber(value);
  } else if (key == "stepping") {
    cpu->stepping = ParseNumber(value);
  } else if (key == "cpu MHz") {
    cpu->cpuMhz = std::string(value);
  } else if (key == "CPU implementer") {
    cpu->implementer = ParseNumber(value);
  } else if (key == "CPU architecture") {
    cpu->architecture = ParseNumber(value);
  } else if (key == "CPU variant") {
    cpu->variant = ParseNumber(value);
  } else if (key == "CPU part") {
    cpu->part = ParseNumber(value);
  } else if (key == "CPU revision") {
    cpu->revision = ParseNumber(value);
  } else if (key == "initial apicid") {
    cpu->initialApicId = ParseNumber(value);
  } else if (key == "Hardware" && cpu->modelName.empty()) {
    cpu->modelName = std::string(value);
  }
}

template <typename T>
void FillMissing(std::optional<T>* field, const std::optional<T>& global) {
  if (!field->has_value()) *field = global;
}

void FillMissing(std::string* field, const std::string& global) {
  if (field->empty()) *field = global;
}

void FillRecord(CpuRecordT* cpu, const CpuRecordT& from) {
  FillMissing(&cpu->vendorId, from.vendorId);
  FillMissing(&cpu->modelName, from.modelName);
  FillMissing(&cpu->family, from.family);
  FillMissing(&cpu->model, from.model);
  FillMissing(&cpu->stepping, from.stepping);
  FillMissing(&cpu->cpuMhz, from.cpuMhz);
  FillMissing(&cpu->implementer, from.implementer);
  FillMissing(&cpu->architecture, from.architecture);
  FillMissing(&cpu->variant, from.variant);
  FillMissing(&cpu->part, from.part);
  FillMissing(&cpu->revision, from.revision);
}

std::string Hex(uint32_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%*X", width, value);
  return text;
}

RegValueT TextValue(std::string_view name, std::string_view text) {
  std::string data;
  RegAppendUtf16Bytes(text, &data);
  data.append(2, '\0');
  RegValueT value(RegUtf16(name), REG_SZ, data);
  value.hardware = true;
  return value;
}

RegValueT NumberValue(std::string_view name, uint32_t number) {
  std::string data;
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  RegValueT value(RegUtf16(name), REG_DWORD, data);
  value.hardware = true;
  return value;
}

std::optional<std::string> ReadText(const MachineI& machine, const std::string& path) {
  std::string raw;
  if (machine.ReadSystemFile(path, &raw, 64 * 1024) != 0) return std::nullopt;
  return SysfsText(raw);
}

HardwareKeyT ReadBios(const MachineI& machine) {
  // Windows' value names, from the DMI attributes Linux publishes.
  static const std::pair<const char*, const char*> kFields[] = {
      {"BIOSVendor", "bios_vendor"},
      {"BIOSVersion", "bios_version"},
      {"BIOSReleaseDate", "bios_date"},
      {"SystemManufacturer", "sys_vendor"},
      {"SystemProductName", "product_name"},
      {"SystemFamily", "product_family"},
      {"SystemVersion", "product_version"},
      {"SystemSKU", "product_sku"},
      {"BaseBoardManufacturer", "board_vendor"},
      {"BaseBoardProduct", "board_name"},
      {"BaseBoardVersion", "board_version"},
  };
  HardwareKeyT key;
  key.path = u"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS";
  for (const auto& [name, file] : kFields) {
    std::optional<std::string> text = ReadText(machine, std::string("sys/class/dmi/id/") + file);
    if (text && !text->empty()) key.values.push_back(TextValue(name, *text));
  }
  return key;
}

void ReadProcessors(const MachineI& machine, bool machine64, std::vector<HardwareKeyT>* keys) {
  std::string cpuinfo;
  if (machine.ReadSystemFile("proc/cpuinfo", &cpuinfo, 8u << 20) != 0) return;
  for (const CpuRecordT& cpu : ParseCpuInfo(cpuinfo)) {
    HardwareKeyT key;
    key.path = u"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" +
               RegUtf16(std::to_string(cpu.index));
    std::string identifier = CpuIdentifier(cpu, machine64);
    if (!identifier.empty()) key.values.push_back(TextValue("Identifier", identifier));
    if (!cpu.modelName.empty())
      key.values.push_back(TextValue("ProcessorNameString", cpu.modelName));
    std::string vendor = CpuVendorIdentifier(cpu);
    if (!vendor.empty()) key.values.push_back(TextValue("VendorIdentifier", vendor));

    std::string base = "sys/devices/system/cpu/cpu" + std::to_string(cpu.index) + "/cpufreq/";
    std::string baseText;
    std::string maxText;
    bool haveBase = machine.ReadSystemFile(base + "base_frequency", &baseText, 4096) == 0;
    bool haveMax = machine.ReadSystemFile(base + "cpuinfo_max_freq", &maxText, 4096) == 0;
    std::optional<uint32_t> mhz =
        RatedMhz(haveBase ? std::optional<std::string_view>(baseText) : std::nullopt,
                 haveMax ? std::optional<std::string_view>(maxText) : std::nullopt, cpu.cpuMhz);
    if (mhz) key.values.push_back(NumberValue("~MHz", *mhz));
    keys->push_back(std::move(key));
  }
}

}  // namespace

std::optional<uint32_t> KernelBuild(const MachineI& machine) {
  std::string release;
  if (machine.ReadSystemFile("proc/sys/kernel/osrelease", &release, 4096) != 0) {
    return std::nullopt;
  }
  uint32_t parts[3] = {0, 0, 0};
  size_t part = 0;
  bool any = false;
  for (char c : release) {
    if (c >= '0' && c <= '9') {
      if (parts[part] < 10000) parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
      any = true;
    } else if (c == '.' && part < 2) {
      ++part;
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  uint32_t minor = parts[1] > 99 ? 99 : parts[1];
  uint32_t patch = parts[2] > 99 ? 99 : parts[2];
  return parts[0] * 10000 + minor * 100 + patch;
}

namespace {

std::vector<RegValueT> ReadCurrentVersion(const MachineI& machine) {
  std::vector<RegValueT> values;
  OsDistributionT distribution;
  OsGetDistribution(machine, &distribution);
  OsVersionFactsT facts = ReadOsVersionFacts(machine);
  values.push_back(TextValue("ProductName", distribution.prettyName));
  // Windows 10 and later keep "6.3" here for old programs and give the
  // real numbers in the two values that came with it.
  if (facts.major >= 10) {
    values.push_back(TextValue("CurrentVersion", "6.3"));
    values.push_back(NumberValue("CurrentMajorVersionNumber", facts.major));
    values.push_back(NumberValue("CurrentMinorVersionNumber", facts.minor));
  } else {
    values.push_back(TextValue("CurrentVersion",
                               std::to_string(facts.major) + "." + std::to_string(facts.minor)));
  }
  std::optional<uint32_t> build =
      facts.build != 0 ? std::optional<uint32_t>(facts.build) : KernelBuild(machine);
  if (build) {
    values.push_back(TextValue("CurrentBuild", std::to_string(*build)));
    values.push_back(TextValue("CurrentBuildNumber", std::to_string(*build)));
  }
  bool workstation = facts.productType == 1;
  values.push_back(TextValue("EditionID", workstation ? "Professional" : "ServerStandard"));
  values.push_back(TextValue("InstallationType", workstation ? "Client" : "Server"));
  if (auto owner = machine.Ini().Get("machine", "registered_owner")) {
    values.push_back(TextValue("RegisteredOwner", *owner));
  }
  if (auto organization = machine.Ini().Get("machine", "registered_organization")) {
    values.push_back(TextValue("RegisteredOrganization", *organization));
  }
  return values;
}

}  // namespace

std::vector<CpuRecordT> ParseCpuInfo(std::string_view text) {
  std::vector<CpuRecordT> cpus;
  CpuRecordT global;
  bool inBlock = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (Trim(line).empty()) {
      inBlock = false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (key == "processor") {
      // Older ARM kernels also have "Processor : <model text>".
      if (std::optional<uint32_t> index = ParseNumber(value)) {
        cpus.emplace_back();
        cpus.back().index = *index;
        inBlock = true;
        continue;
      }
    }
    if (key == "Processor") {
      if (global.modelName.empty()) global.modelName = std::string(value);
      continue;
    }
    SetField(inBlock ? &cpus.back() : &global, key, value);
  }
  // Older ARM kernels list "processor : N" lines one after the other and
  // the shared fields once, after the last one: those fill every processor.
  for (const CpuRecordT& cpu : cpus) FillRecord(&global, cpu);
  for (CpuRecordT& cpu : cpus) FillRecord(&cpu, global);
  return cpus;
}

std::string CpuIdentifier(const CpuRecordT& cpu, bool machine64) {
  if (!cpu.vendorId.empty() || cpu.family) {
    std::string arch = "x86";
    if (machine64) {
      arch = cpu.vendorId == "AuthenticAMD" || cpu.vendorId == "HygonGenuine" ? "AMD64" : "Intel64";
    }
    return arch + " Family " + std::to_string(cpu.family.value_or(0)) + " Model " +
           std::to_string(cpu.model.value_or(0)) + " Stepping " +
           std::to_string(cpu.stepping.value_or(0));
  }
  if (cpu.implementer || cpu.part) {
    uint32_t architecture = cpu.architecture.value_or(8);
    std::string bits = machine64 ? " (64-bit)" : "";
    uint32_t revision = (cpu.variant.value_or(0) << 8) | cpu.revision.value_or(0);
    return "ARMv" + std::to_string(architecture) + bits + " Family " +
           std::to_string(architecture) + " Model " + Hex(cpu.part.value_or(0), 0) + " Revision " +
           Hex(revision, 3);
  }
  return std::string();
}

std::string CpuVendorIdentifier(const CpuRecordT& cpu) {
  if (!cpu.vendorId.empty()) return cpu.vendorId;
  if (!cpu.implementer) return std::string();
  static const std::map<uint32_t, const char*> kImplementers = {
      {0x41, "ARM Limited"}, {0x42, "Broadcom"},
      {0x43, "Cavium"},      {0x46, "Fujitsu"},
      {0x48, "HiSilicon"},   {0x4E, "NVIDIA"},
      {0x50, "APM"},         {0x51, "Qualcomm Technologies Inc"},
      {0x53, "Samsung"},     {0x61, "Apple"},
      {0x6D, "Microsoft"},   {0xC0, "Ampere Computing"},
  };
  auto it = kImplementers.find(*cpu.implementer);
  if (it != kImplementers.end()) return it->second;
  return "ARM implementer 0x" + Hex(*cpu.implementer, 0);
}

std::optional<uint32_t> RatedMhz(std::optional<std::string_view> baseFrequencyKHz,
                                 std::optional<std::string_view> maxFrequencyKHz,
                                 std::string_view cpuinfoMhz) {
  for (const auto& khz : {baseFrequencyKHz, maxFrequencyKHz}) {
    if (!khz) continue;
    std::optional<uint64_t> value = ParseRounded(*khz);
    if (value && *value > 0 && *value / 1000 <= 0xFFFFFFFFu) {
      return static_cast<uint32_t>((*value + 500) / 1000);
    }
  }
  if (baseFrequencyKHz || maxFrequencyKHz) return std::nullopt;
  std::optional<uint64_t> mhz = ParseRounded(cpuinfoMhz);
  if (mhz && *mhz > 0 && *mhz <= 0xFFFFFFFFu) return static_cast<uint32_t>(*mhz);
  return std::nullopt;
}

std::string SysfsText(std::string_view raw) { return std::string(Trim(raw)); }

std::vector<HardwareKeyT> ReadHardwareKeys(const MachineI& machine, bool machine64) {
  std::vector<HardwareKeyT> keys;
  keys.push_back(ReadBios(machine));
  ReadProcessors(machine, machine64, &keys);
  HardwareKeyT version;
  version.path = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  version.values = ReadCurrentVersion(machine);
  if (machine64) {
    HardwareKeyT version32;
    version32.path =
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
    version32.values = version.values;
    keys.push_back(std::move(version32));
  }
  keys.push_back(std::move(version));
  return keys;
}
