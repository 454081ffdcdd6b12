// Directory-service stand-ins (see the header).
#include "os/directory/DirectoryService.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/CodePoint.h"
#include "os/directory/DirectoryText.h"
#include "os/errors/Win32Error.h"
#include "os/machine/MachineDomain.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/text/AsciiCase.h"

namespace {

std::string Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

// default_realm of the [libdefaults] section of a krb5.conf text.
std::string DefaultRealm(std::string_view text) {
  bool inDefaults = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      inDefaults = line == "[libdefaults]";
      continue;
    }
    size_t equals = line.find('=');
    if (inDefaults && equals != std::string::npos &&
        Trim(line.substr(0, equals)) == "default_realm") {
      return Trim(line.substr(equals + 1));
    }
  }
  return std::string();
}

// The controller of the machine's domain; empty when it knows none.
std::string ControllerOf(const MachineI& machine) {
  if (machine.DomainName().empty()) return std::string();
  if (machine.IsFixture()) return machine.Ini().Get("directory", "controller").value_or("");
  std::string krb5;
  if (machine.ReadSystemFile("etc/krb5.conf", &krb5) != 0 || DefaultRealm(krb5).empty()) {
    return std::string();
  }
  return machine.DomainName();
}

std::string ComputerLabel(const MachineI& machine) {
  std::string name = ComputerName(machine);
  return name.substr(0, name.find('.'));
}

}  // namespace

uint32_t DsGetDcNameA(const char* computerName, const char* domainName, const GuidT* /*domainGuid*/,
                      const char* /*siteName*/, uint32_t /*flags*/, DomainControllerInfoAT** info) {
  if (info == nullptr) return kErrorInvalidParameter;
  *info = nullptr;
  if (computerName != nullptr && *computerName != '\0') return kErrorBadNetPath;
  const MachineI& machine = Platform().Machine();
  const std::string dns = machine.DomainName();
  const std::string flat = NetBiosDomainName(machine);
  if (domainName != nullptr && *domainName != '\0' && !EqualsIgnoringAsciiCase(domainName, dns) &&
      !EqualsIgnoringAsciiCase(domainName, flat)) {
    return kErrorNoSuchDomain;
  }
  const std::string controller = ControllerOf(machine);
  if (controller.empty()) return kErrorNoSuchDomain;
  const std::string unc = "\\\\" + controller;
  const std::string texts[] = {unc, unc, dns, dns};
  size_t bytes = sizeof(DomainControllerInfoAT);
  for (const std::string& text : texts) bytes += text.size() + 1;
  auto* block = static_cast<char*>(std::calloc(1, bytes));
  if (block == nullptr) return kErrorNotEnoughMemory;
  auto* record = reinterpret_cast<DomainControllerInfoAT*>(block);
  char* cursor = block + sizeof(DomainControllerInfoAT);
  char** fields[] = {&record->domainControllerName, &record->domainControllerAddress,
                     &record->domainName, &record->dnsForestName};
  for (size_t i = 0; i < 4; ++i) {
    std::memcpy(cursor, texts[i].c_str(), texts[i].size() + 1);
    *fields[i] = cursor;
    cursor += texts[i].size() + 1;
  }
  record->domainControllerAddressType = 2;  // a name, not a numeric address
  record->flags = 0x20000010;               // directory service; name is a DNS name
  *info = record;
  return 0;
}

int32_t GetComputerObjectNameW(int32_t format, char16_t* buffer, uint32_t* size) {
  if (size == nullptr || format != kNameFormatSamCompatible) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const MachineI& machine = Platform().Machine();
  if (ControllerOf(machine).empty()) {
    SetLastError(kErrorNoSuchDomain);
    return 0;
  }
  const std::u16string name =
      DirectoryUtf16(NetBiosDomainName(machine) + "\\" + ComputerLabel(machine) + "$");
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<uint32_t>(name.size() + 1);
    SetLastError(kErrorMoreData);
    return 0;
  }
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  *size = static_cast<uint32_t>(name.size());
  return 1;
}

std::optional<DirectoryEntryT> FindDirectoryEntry(const MachineI& machine,
                                                  const std::string& nt4Name) {
  if (!machine.IsFixture() || ControllerOf(machine).empty()) return std::nullopt;
  std::optional<std::string> line = machine.Ini().Get("directory", nt4Name);
  if (!line) return std::nullopt;
  DirectoryEntryT entry;
  std::string* fields[] = {&entry.distinguishedName, &entry.guid, &entry.displayName,
                           &entry.userPrincipalName};
  size_t start = 0;
  for (std::string* field : fields) {
    if (start > line->size()) break;
    size_t end = line->find(';', start);
    if (end == std::string::npos) end = line->size();
    *field = Trim(std::string_view(*line).substr(start, end - start));
    start = end + 1;
  }
  return entry;
}
