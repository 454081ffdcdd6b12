// Folders that only the process's own account may use (the temporary
// folder): made with mode 0700, and refused when what is there is a
// symbolic link, not a folder, owned by another account, or open to others.
#pragma once

#include <cstdint>
#include <string>

// Makes path (whose parent must exist) or checks the folder that is there.
// Returns 0, ERROR_ACCESS_DENIED (5) for a folder that is not safe to use,
// ERROR_PATH_NOT_FOUND (3) when something other than a folder is there, or
// the Win32 error of the failing call.
uint32_t EnsurePrivateDirectory(const std::string& path);

// True when path is a folder (not a link) owned by the process's effective
// uid and closed to group and others.
bool IsPrivateDirectory(const std::string& path);
