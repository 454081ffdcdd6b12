// The version record and the distribution record.
#include "os/version/OsVersion.h"

#include <cstring>

#include "os/errors/Win32Error.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"

namespace {

void TakeNumber(const MachineIniC& ini, const char* key, uint32_t* field) {
  if (auto text = ini.Get("os", key)) {
    if (auto value = ParseUnsigned32(TrimBlanks(*text))) *field = *value;
  }
}

}  // namespace

OsVersionFactsT OsVersionFactsFromIni(const MachineIniC& ini) {
  OsVersionFactsT facts;
  TakeNumber(ini, "major", &facts.major);
  TakeNumber(ini, "minor", &facts.minor);
  TakeNumber(ini, "build", &facts.build);
  TakeNumber(ini, "platform", &facts.platform);
  TakeNumber(ini, "product_type", &facts.productType);
  TakeNumber(ini, "sp_major", &facts.spMajor);
  TakeNumber(ini, "sp_minor", &facts.spMinor);
  TakeNumber(ini, "suite_mask", &facts.suiteMask);
  if (auto csd = ini.Get("os", "csd")) facts.csd = *csd;
  uint32_t extended = 1;
  TakeNumber(ini, "extended", &extended);
  facts.extended = extended != 0;
  return facts;
}

OsVersionFactsT ReadOsVersionFacts(const MachineI& machine) {
  return OsVersionFactsFromIni(machine.Ini());
}

bool OsGetVersionEx(const MachineI& machine, OsVersionInfoT* info) {
  if (info == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  uint32_t size = info->size;
  if (size != kOsVersionInfoSize && size != kOsVersionInfoExSize) {
    SetLastError(kErrorInsufficientBuffer);
    return false;
  }
  OsVersionFactsT facts = ReadOsVersionFacts(machine);
  if (size == kOsVersionInfoExSize && !facts.extended) {
    SetLastError(kErrorNotSupported);
    return false;
  }
  std::memset(info, 0, size);
  info->size = size;
  info->majorVersion = facts.major;
  info->minorVersion = facts.minor;
  info->buildNumber = facts.build;
  info->platformId = facts.platform;
  // The service-pack text comes from the machine folder: cut to the field.
  size_t length = facts.csd.find('\0');
  if (length == std::string::npos) length = facts.csd.size();
  if (length > sizeof info->csdVersion - 1) length = sizeof info->csdVersion - 1;
  std::memcpy(info->csdVersion, facts.csd.data(), length);
  info->csdVersion[length] = '\0';
  if (size == kOsVersionInfoExSize) {
    info->servicePackMajor = static_cast<uint16_t>(facts.spMajor);
    info->servicePackMinor = static_cast<uint16_t>(facts.spMinor);
    info->suiteMask = static_cast<uint16_t>(facts.suiteMask);
    info->productType = static_cast<uint8_t>(facts.productType);
  }
  return true;
}

bool GetVersionExA(OsVersionInfoT* info) { return OsGetVersionEx(Platform().Machine(), info); }

OsDistributionT ParseOsRelease(std::string_view text) {
  OsDistributionT result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    std::string key(line.substr(0, equals));
    std::string_view raw = line.substr(equals + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      char quote = raw.front();
      for (size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == quote) break;
        if (quote == '"' && c == '\\' && i + 1 < raw.size() &&
            std::strchr("\"\\$`", raw[i + 1]) != nullptr) {
          c = raw[++i];
        }
        value += c;
      }
    } else {
      value = std::string(raw);
    }
    result.fields[key] = value;
  }
  auto field = [&](const char* key, const char* fallback) {
    auto it = result.fields.find(key);
    return it == result.fields.end() ? std::string(fallback) : it->second;
  };
  result.id = field("ID", "linux");
  result.name = field("NAME", "Linux");
  result.version = field("VERSION", "");
  result.versionId = field("VERSION_ID", "");
  result.prettyName = field("PRETTY_NAME", "Linux");
  return result;
}

bool OsGetDistribution(const MachineI& machine, OsDistributionT* out) {
  std::string text;
  bool read = machine.ReadSystemFile("etc/os-release", &text, 64 * 1024) == 0 ||
              machine.ReadSystemFile("usr/lib/os-release", &text, 64 * 1024) == 0;
  *out = ParseOsRelease(read ? std::string_view(text) : std::string_view());
  return read;
}
