// The domain names of a machine as Windows reports them: the DNS domain as
// the machine seam gives it, and the NetBIOS domain, which is the DNS
// domain's first label in upper case (as the workstation query answers its
// group). A machine without a domain is in a workgroup: both are empty.
#pragma once

#include <string>

#include "os/machine/MachineI.h"

std::string NetBiosDomainName(const MachineI& machine);
// The computer name: the host name in upper case.
std::string ComputerName(const MachineI& machine);
