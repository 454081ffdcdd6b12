// The stand-in tables of the process, session and security functions:
// "psapi.dll", "wtsapi32.dll", "advapi32.dll", "secur32.dll", and what
// they add to "kernel32.dll". The library table (os/libraries) builds them
// in with its own.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

using StandInSymbolsT = std::vector<std::pair<std::string, void*>>;

void AddProcessStandIns(std::map<std::string, StandInSymbolsT>* tables);
