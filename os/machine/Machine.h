// Making machine objects.
//
// The setting WY_MACHINE chooses the machine of the process's default
// platform (os/platform/PlatformC.h): unset or empty
// gives the live machine, any other value names a machine folder. A machine
// folder that is missing stays a machine folder (with nothing in it) rather
// than falling back to the live machine, so a mistyped folder can never
// make a test read or write the real system.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/machine/MachineI.h"

std::unique_ptr<MachineI> CreateLiveMachine();
// A relative folder is taken from the current directory at the time of
// the call and kept absolute, because the agent changes its current
// directory at start-up.
std::unique_ptr<MachineI> CreateFixtureMachine(std::string_view folder);
// As WY_MACHINE says.
std::unique_ptr<MachineI> CreateMachineFromEnvironment();

// Whether the machine is a 64-bit one (the agent, a 32-bit program on
// Windows, then runs under WOW64): the live machine by its kernel's machine
// name, a machine folder by machine.ini [machine] architecture (64-bit when
// absent).
bool MachineIs64Bit(const MachineI& machine);

// The folder remote/<name>/ of a machine folder that stands for the remote
// computer name (found ignoring case); empty for the live machine, a name
// without such a folder, or a name that could leave remote/.
std::string RemoteMachineFolder(const MachineI& machine, std::string_view name);
