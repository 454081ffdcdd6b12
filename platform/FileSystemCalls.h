// The Linux calls under the file service and the file streams, on Linux
// paths (the path mapper has already turned the agent's names into them).
//
// Windows attributes are read from lstat: hidden is a name starting with a
// dot, read-only a file without the owner's write bit, a device a
// character or block device, FIFO or socket, and a reparse point a
// symbolic link. A link's kind, size and times are those of its target
// (a link to a directory is a directory, as a directory link is on
// Windows), or its own when the target is missing. Deleting a link never
// touches the target.
//
// Errors are Win32 error numbers (0 for success) from the errno table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"

// Windows file attribute bits.
constexpr uint32_t kFileAttributeReadOnly = 0x1;
constexpr uint32_t kFileAttributeHidden = 0x2;
constexpr uint32_t kFileAttributeSystem = 0x4;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;
constexpr uint32_t kFileAttributeDevice = 0x40;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileAttributeReparsePoint = 0x400;

// kErrorRequestAborted (the status table): a copy its progress function cancelled.

struct FileAttributeDataT {
  uint32_t attributes = 0;
  int64_t size = 0;
  // Seconds since 1970; 0 for a creation time the file system lacks.
  int64_t creationTime = 0;
  int64_t lastWriteTime = 0;
  int64_t lastAccessTime = 0;
  mode_t mode = 0;  // of the entry itself (lstat)
  // What tells one state of a file from another: its device and inode,
  // and its modification and change times in nanoseconds since 1970.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t writeNanoseconds = 0;
  int64_t changeNanoseconds = 0;
};

// open(2) of path with flags, also for a path longer than the system's
// limit (PATH_MAX): its folders are then opened a piece at a time, each
// relative to the last, as a walk by descriptors reaches them. Returns the
// descriptor, or -1 with errno set.
int OpenSystemPath(const std::string& path, int flags);

// Without followLink, a link's attributes are its own alone: its target
// is not looked at.
uint32_t ReadFileAttributes(const std::string& path, FileAttributeDataT* data,
                            bool followLink = true);
// The same for the entry name of the folder open as directoryFd, whose path
// is path: looked up from the open folder, without walking the path again.
uint32_t ReadFileAttributesAt(int directoryFd, const char* name, const std::string& path,
                              FileAttributeDataT* data, bool followLink = true);
// The same for the symbolic link name whose target the caller found and
// holds open as targetFd (an O_PATH descriptor, -1 for none): the target's
// attributes are read through it, never by the link's path again.
uint32_t ReadLinkAttributesAt(int directoryFd, const char* name, const std::string& path,
                              int targetFd, FileAttributeDataT* data);

// The FileInfoC kind of an entry by what it is itself (a link is a link,
// whatever it leads to; a FIFO, socket or device never counts as a file).
int32_t FileInfoKindOf(const FileAttributeDataT& data);

// The text before the last "/" ("/" for "/x", "." without one).
std::string ParentPath(const std::string& path);

// Creates an empty file of mode 0600 with a new name beside path (same
// folder, so a rename can replace path with it). Returns the open
// descriptor, or -1 with errno set.
int CreateTemporaryBeside(const std::string& path, std::string* temporaryPath);

// Removes a file as Windows would: a regular file without the owner's write
// bit (read-only) is refused with ERROR_ACCESS_DENIED, whoever asks.
uint32_t RemoveFileEntry(const std::string& path);
// Removes an empty directory, or a symbolic link where a directory is
// expected (the link goes, not its target).
uint32_t RemoveDirectoryEntry(const std::string& path);

// The names in a directory, without "." and "..".
uint32_t ListDirectoryNames(const std::string& path, std::vector<std::string>* names);

// Makes path and its missing parents with mode (0 when path is already a
// directory).
uint32_t MakeDirectories(const std::string& path, mode_t mode);

// One entry of a tree walk, relative to the walked directory ("a/b").
struct TreeEntryT {
  std::string relative;
  bool isDirectory = false;
};
// Collects the entries below root, each directory before its contents.
// With descend, sub-directories are entered, links to directories too but
// each target only once, so links cannot make the walk go round in
// circles. Unreadable directories are skipped. Returns the error of
// opening root itself.
uint32_t ListTree(const std::string& root, bool descend, std::vector<TreeEntryT>* entries);

// Progress of a file copy: this file's size and the bytes copied so far;
// false cancels.
using CopyProgressFn = bool (*)(void* context, int64_t fileSize, int64_t copied);

struct CopyOptionsT {
  CopyProgressFn progress = nullptr;
  void* context = nullptr;
  // Also give the copy the source's owner and group where allowed (moves).
  bool keepOwner = false;
  // Write the copy through to the disk before it takes its name even when
  // it replaces nothing (moves: the source is deleted next).
  bool sync = false;
};

// Copies the regular file (or link target) from to the file to, through a
// temporary file beside to that then replaces it, keeping the source's
// permission bits and access and modification times. ERROR_REQUEST_ABORTED
// when the progress function cancels; the target is then untouched.
uint32_t CopyFileData(const std::string& from, const std::string& to, const CopyOptionsT& options);

// The rename call a move uses; tests hand in one that fails with EXDEV.
using RenameCallFn = int (*)(const char* from, const char* to);

// Renames from to to (replacing a file there). Across file systems the
// entry is copied (a file with its mode, times and, where allowed, owner;
// a directory with its whole tree; a link as a link) and then the source
// removed; when the copy fails, what was copied is removed again.
uint32_t MovePath(const std::string& from, const std::string& to, RenameCallFn renameCall);

// Removes path and everything below it, never following links.
uint32_t RemoveTree(const std::string& path);
