// The classes of root\cimv2 made from what Linux says about the machine:
// Win32_OperatingSystem, Win32_ComputerSystem, Win32_BIOS and
// Win32_Processor. Every file is read through MachineI::ReadSystemFile, so
// a machine folder's captured sys/, proc/ and etc/ files answer in place
// of the live ones. A value the account may not read (DMI serial numbers
// are root's) or the machine does not give is left empty: never a failure.
//
// The namespaces "root" and "root\cimv2" exist on every machine.
#pragma once

#include "os/wmi/WmiProviderI.h"

class CimV2ProviderC : public WmiProviderI {
 public:
  explicit CimV2ProviderC(const MachineI& machine) : machine_(machine) {}

  bool HasNamespace(std::u16string_view nameSpace) const override;
  void ChildNamespaces(std::u16string_view nameSpace,
                       std::vector<std::u16string>* names) const override;
  int32_t Instances(std::u16string_view nameSpace, std::u16string_view className,
                    std::vector<WmiObjectT>* objects) const override;

 private:
  const MachineI& machine_;
};

// "mm/dd/yyyy" (the DMI BIOS date) as a CIM date-time; nothing for
// another text.
std::optional<std::u16string> CimDateTimeFromDmiDate(std::string_view text);
