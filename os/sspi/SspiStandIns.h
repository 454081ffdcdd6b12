// Registration of the security-package stand-ins: the dispatch calls of
// os/sspi/Sspi.h join the rows "secur32.dll" already has, and the whole
// table also answers as "security.dll" (the name older systems load).
// "crypt32.dll" is the certificate library beside the TLS package
// (libwyschannel.so), registered on its first load like "msi.dll".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

using StandInSymbolsT = std::vector<std::pair<std::string, void*>>;

void AddSspiStandIns(std::map<std::string, StandInSymbolsT>* tables);

// The export of libwyschannel.so giving the "crypt32.dll" table:
// const LibrarySymbolT* (size_t* count).
inline constexpr char kCrypt32TableExport[] = "WyCrypt32Table";

// True when a stand-in for "crypt32.dll" is registered (ours, or one a
// host or test registered first).
bool EnsureCrypt32StandIn();
