// NetBIOS forms of the machine's names.
#include "os/machine/MachineDomain.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string NetBiosDomainName(const MachineI& machine) {
  std::string domain = machine.DomainName();
  return Upper(domain.substr(0, domain.find('.')));
}

std::string ComputerName(const MachineI& machine) { return Upper(machine.HostName()); }
