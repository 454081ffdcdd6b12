// The classes of root\cimv2 made from what Linux says about the machine:
// Win32_OperatingSystem, Win32_ComputerSystem, Win32_BIOS and
// Win32_Processor. The operating system is described in the distribution's
// own words: Caption its PRETTY_NAME, Version its full version, BuildNumber
// the kernel release and OtherTypeDescription the kernel's version text;
// the version record the agent's code branches on stays NT 10.0
// (os/version/OsVersion.h). Every file is read through MachineI::ReadSystemFile, so
// a machine folder's captured sys/, proc/ and etc/ files answer in place
// of the live ones. A value the account may not read (DMI serial numbers
// are root's) or the machine does not give is left empty: never a failure.
//
// The namespaces "root" and "root\cimv2" exist on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/version/OsVersion.h"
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

// The distribution's full version: debian_version's text when it is a
// version number ("12.11"; testing's "trixie/sid" is not), else the
// os-release VERSION_ID, else its VERSION.
std::string DistributionVersion(std::optional<std::string_view> debianVersion,
                                const OsDistributionT& distribution);
// The boot time of /proc/stat text ("btime" in seconds since 1970).
std::optional<int64_t> ParseBootTime(std::string_view procStat);

// "mm/dd/yyyy" (the DMI BIOS date) as a CIM date-time; nothing for
// another text.
std::optional<std::u16string> CimDateTimeFromDmiDate(std::string_view text);
