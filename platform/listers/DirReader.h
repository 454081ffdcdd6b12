// An opendir-style reader of one directory, by the agent's file names.
//
// DirOpenW and DirOpen take a Windows-shaped name (drive letters, "\" or
// "/"), map it through the process-wide path mapper and open the folder.
// Failures leave errno set to their cause (never 0): EINVAL for a null
// name, ENOENT for an empty or unmappable one, and otherwise what opening
// the folder reported (ENOENT, ENOTDIR, EACCES, ...).
#pragma once

#include <cstdint>

constexpr uint32_t kDirEntryNameMax = 1040;

struct DirEntry {
  uint16_t entryNumber;   // always 0
  uint16_t recordLength;  // always sizeof(DirEntry), 1048
  uint16_t nameLength;    // bytes, without the NUL
  char name[kDirEntryNameMax + 1];
};

// The reader's state lives in DirReader.cpp.
struct DirReader;

// Opens a folder; null on failure (see above). The name is UTF-16.
DirReader* DirOpenW(const char16_t* path);
// The same for a name in the ANSI ("system-8") code page.
DirReader* DirOpen(const char* path);
// Opens a folder by its path on this system, already mapped: the bytes are
// used as they are, so a folder whose name is not UTF-8 opens too. Null on
// failure, errno set as above.
DirReader* DirOpenSystem(const char* systemPath);
// Opens the folder name (an entry's own bytes) of the folder open as
// parentFd, whose path on this system is systemPath: the walk goes by
// descriptors, so a folder below any depth opens whatever the length of
// its path. A symbolic link is refused (ELOOP) unless followLink. With
// sameMount, a folder that is a mount point is not opened (EXDEV), nor
// is the file system mounted there asked anything
// (os/paths/PassedOverMounts.h). Null on failure, errno set.
DirReader* DirOpenAt(int parentFd, const char* name, const char* systemPath, bool followLink,
                     bool sameMount = false);
// The next entry ("." and ".." included) as UTF-8 into entry, with
// *result = entry; at the end *result becomes null. Returns 0, or -1 for
// a null argument or a failed read. Reading a finished folder keeps
// answering 0 with no entry.
int DirReadW(DirReader* reader, DirEntry* entry, DirEntry** result);
// DirReadW with the name in the ANSI code page (cut to 1040 bytes).
int DirRead(DirReader* reader, DirEntry* entry, DirEntry** result);
// DirRead with the name's ASCII letters in lower case.
int DirReadLower(DirReader* reader, DirEntry* entry, DirEntry** result);
// Closes the folder and frees the reader; -1 for null, else 0.
int DirClose(DirReader* reader);
// The Linux path of the open folder ("" for null).
const char* DirGetPath(const DirReader* reader);
// The descriptor of the open folder, for lookups relative to it; -1 for
// null. Owned by the reader.
int DirGetFd(const DirReader* reader);
