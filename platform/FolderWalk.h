// Walking to a folder one component at a time, by descriptors, without
// following a symbolic link that an account other than root and the
// process's own made: another account that may write somewhere on the way
// (an upload folder's parent, its own home that a root run reads) could
// otherwise send the walk wherever it likes, into folders only root may
// read among them. Links of root and of the account (an administrator's
// /srv pointing elsewhere) are followed, their targets walked the same
// way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A link that the walk refused: its path and its owner.
struct RefusedLinkT {
  std::string path;
  uid_t owner = 0;
};

// A symbolic link that neither root nor this account made.
bool IsForeignLink(const struct stat& info);

// Opens the folder path so. Returns the folder's descriptor (O_PATH), or
// -1 with errno set; a refused link is ELOOP with *refused naming it.
int OpenFolderSafely(const std::string& path, RefusedLinkT* refused);
