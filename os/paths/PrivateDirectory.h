// Folders that only the process's own account may use (the temporary
// folder): made with mode 0700, and refused when what is there is a
// symbolic link, not a folder, owned by another account, or open to others.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

class MachineI;
class PassedOverMountsC;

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

// Why the entry st describes can be written by an account other than
// account and root, for a message that names it ("can be written by other
// accounts (mode 0777)", "can be written by other accounts (mode 0775; its
// group 100 has other members)"); empty when it cannot. A folder its
// group may write in is open only where that group has a member other
// than account and root (accounts' group database decides: a user-private
// group is the account alone).
std::string WhyOpenToOthers(const MachineI& accounts, const struct stat& st, uint32_t account);

// Why the file at path (a link followed) can be read by an account other
// than its owner and root, for a message that names it ("every account can
// read it (mode 0644)", "the other members of its group 100 can read it
// (mode 0640)"); empty when none can, or when it cannot be looked at. Only
// where every folder on the way from "/" lets those accounts through:
// a folder closed to them (LocalSystem's 0700 folder) keeps a file of any
// mode in it to its owner and root.
std::string WhyReadableByOthers(const MachineI& accounts, const std::string& path);

// Why path is not a folder of the process's account that no other account
// can write in, for a message that names it ("cannot be read: No such
// file or directory", "belongs to uid 0, not to this account (uid 1000)",
// "can be written by other accounts (mode 0777)"); empty when it is one.
// Unlike the private folders above, a link is followed and the folder it
// leads to judged (a home, /run), others may read it, and its group may
// write in it where that group is the account's alone (WhyOpenToOthers).
std::string WhyNotClosedOwnFolder(const MachineI& accounts, const std::string& path);

// Why some folder on the way from top down to path (both included; path
// below top) is not one that only account and root can change, for a
// message: "'/var/lib/tessvale' belongs to uid 1000, not to root",
// "'/var/lib/tessvale/registry' is a symbolic link of uid 1000",
// "'/var/lib' can be written by other accounts (mode 0777)"; empty when
// every one is. Each must be a folder of account or root closed to other
// accounts' writes (WhyOpenToOthers); a link on the way is followed only
// where account or root made it. The way ends well at a folder below top
// that is missing: only account or root can make it there. With
// passedOver, no folder on the way is looked at that is one of those
// mounts or lies below one ("'/home/bob' is the FUSE mount (fuse.sshfs)
// of uid 1000, ..."), and the folders named are resolved (links read).
std::string WhyNotClosedWay(const MachineI& accounts, uint32_t account, const std::string& top,
                            const std::string& path, const PassedOverMountsC* passedOver = nullptr);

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
