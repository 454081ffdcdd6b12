// A regular file opened for reading: the one open that the file scan and
// the readers it feeds (version resources, tag files, package registries),
// the XML libraries and the package descriptions share.
//
// The name is mapped as the file service maps names. The open never follows
// a symbolic link in the last component and never blocks (O_NONBLOCK), and
// anything but a regular file (FIFO, socket, device, directory) is refused
// on the open descriptor, so a file swapped after it was listed cannot make
// a reader wait or read without end.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/StringC.h"

class RegularFileC {
 public:
  RegularFileC() = default;
  ~RegularFileC();
  RegularFileC(const RegularFileC&) = delete;
  RegularFileC& operator=(const RegularFileC&) = delete;

  // Opens the file (Windows- or Linux-shaped name). False when it cannot be
  // opened or is not a regular file.
  bool Open(const StringC& name);
  // The same for a path on this system, already mapped, in its real bytes
  // (which need not be UTF-8).
  bool OpenSystemPath(const std::string& path);
  // The same for the entry name of the open folder folderFd: only the one
  // name is looked up, not the folder's whole path again.
  bool OpenAt(int folderFd, const char* name);
  // Opens the file as Open does, its folders walked without following a
  // link that an account other than root and this one made
  // (platform/FolderWalk.h): for files a run reads in folders another
  // account may change, such as that account's home.
  bool OpenWithoutForeignLinks(const StringC& name);
  bool IsOpen() const { return fd_ >= 0; }
  // The size found when the file was opened.
  int64_t Size() const { return size_; }
  // What fstat said of the open file when it was opened.
  const struct stat& Status() const { return status_; }
  // Reads up to count bytes at offset into out (resized to what was read).
  // False on a read error or an offset outside the file.
  bool ReadAt(uint64_t offset, size_t count, std::string* out) const;
  // Reads from the current position; the count read, 0 at the end, -1 on
  // an error.
  int64_t Read(char* buffer, size_t count);
  // The open descriptor; -1 when closed. Owned by this object.
  int Descriptor() const { return fd_; }
  // After an open refused for what stands in the file's place, its kind
  // (S_IFIFO, S_IFLNK, S_IFCHR, S_IFDIR, ...); 0 after an open that
  // succeeded or failed otherwise (a missing file, a denied one).
  mode_t RefusedKind() const { return refusedKind_; }

 private:
  // Takes the new descriptor fd (or its failure, -1) for a regular file.
  bool Take(int fd);
  // The same after an open without following a link.
  bool TakeUnfollowed(int fd);

  int fd_ = -1;
  mode_t refusedKind_ = 0;
  int64_t size_ = 0;
  struct stat status_ {};
};

// The kind of a file named in words for a message: "a FIFO", "a symbolic
// link", "a device", "a folder", "a socket"; "not a regular file" for any
// other kind.
const char* FileKindText(mode_t kind);
