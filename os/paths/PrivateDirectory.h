// Folders that only the process's own account may use (the temporary
// folder): made with mode 0700, and refused when what is there is a
// symbolic link, not a folder, owned by another account, or open to others.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

// Makes path (whose parent must exist) or checks the folder that is there.
// Returns 0, ERROR_ACCESS_DENIED (5) for a folder that is not safe to use,
// ERROR_PATH_NOT_FOUND (3) when something other than a folder is there, or
// the Win32 error of the failing call.
uint32_t EnsurePrivateDirectory(const std::string& path);
// The same; when the folder is refused, *problem says why, for a message
// that names it (WhyNotPrivateDirectory, else the error's text).
uint32_t EnsurePrivateDirectory(const std::string& path, std::string* problem);

// True when path is a folder (not a link) owned by the process's effective
// uid and closed to group and others.
bool IsPrivateDirectory(const std::string& path);

// Why path is not such a folder, for a message that names it ("belongs to
// uid 1000, not to this account (uid 0)", "is open to other accounts (mode
// 0777)"); empty when it is one.
std::string WhyNotPrivateDirectory(const std::string& path);

// Why path is not a folder of the process's account that no other account
// can write in, for a message that names it ("cannot be read: No such
// file or directory", "belongs to uid 0, not to this account (uid 1000)",
// "can be written by other accounts (mode 0777)"); empty when it is one.
// Unlike the private folders above, a link is followed and the folder it
// leads to judged (a home, /run), and others may read it.
std::string WhyNotClosedOwnFolder(const std::string& path);

// The kind of entry mode describes, in words for a message: "a symbolic
// link", "a folder", "a plain file", "a FIFO", "a socket", "a character
// device", "a block device".
const char* KindOfEntry(mode_t mode);

// What keeps the entry st describes from being one of the process's own
// folders (folder set) or plain files, for a message that names its path:
// "is a symbolic link", "is a FIFO, not a folder", "belongs to uid 1000,
// not to this account (uid 0)". Empty when it is one; its mode is not
// judged.
std::string WhyNotOwnEntry(const struct stat& st, bool folder);
