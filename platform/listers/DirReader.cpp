// Reading one folder entry by entry, by the agent's file names.
#include "platform/listers/DirReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/text/StringC.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileSystemCalls.h"

// Wraps a POSIX directory stream so that a folder can be opened by a mapped name, a system path or
// a parent descriptor, then read one entry at a time into a record the caller supplies. The
// openers all end in ReadFolder, which turns a descriptor into a reader or returns null with errno
// set. Reads are layered: DirReadW fetches the raw name, DirRead re-encodes it in place, and
// DirReadLower then folds its case. The reader owns the stream and the path until DirClose.
struct DirReader {
  int started = 0;   // a read has been made
  std::string path;  // the Linux path of the folder
  DIR* handle = nullptr;
};

// Three 16-bit fields take 6 bytes and the name 1041, which makes 1047; two-byte alignment rounds
// that up to 1048.
static_assert(sizeof(DirEntry) == 1048, "DirEntry keeps its record length");

namespace {

int ErrnoOfMapping(uint32_t win32Error) {
  return win32Error == kErrorInvalidName ? EINVAL : ENOENT;
}

// A reader of the open folder descriptor fd (taken over, also on failure)
// named path.
DirReader* ReadFolder(int fd, std::string path) {
  // Must run straight after the open, while errno still holds its cause; a zero there becomes EIO
  // so that a null reader always has a reason.
  if (fd < 0) {
    if (errno == 0) errno = EIO;
    return nullptr;
  }
  DIR* handle = fdopendir(fd);
  if (handle == nullptr) {
    // Saved first, because close may overwrite errno.
    const int error = errno != 0 ? errno : EIO;
    close(fd);
    errno = error;
    return nullptr;
  }
  auto* reader = new (std::nothrow) DirReader();
  if (reader == nullptr) {
    // The stream owns fd by now, so closedir closes both; errno is set afterwards because closedir
    // may change it.
    closedir(handle);
    errno = ENOMEM;
    return nullptr;
  }
  reader->path = std::move(path);
  reader->handle = handle;
  return reader;
}

DirReader* OpenFolder(std::string path) {
  // O_DIRECTORY refuses anything but a folder (or a link to one) without
  // opening it, so a FIFO is never waited on; a path longer than the
  // system's limit is opened a piece at a time.
  const int fd = OpenSystemPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return ReadFolder(fd, std::move(path));
}

DirReader* OpenMapped(const StringC& name) {
  const std::string text = name.ToStdString();
  if (text.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::string path;
  const uint32_t error = Platform().PathMapper().MapName(text, &path);
  if (error != kErrorSuccess) {
    errno = ErrnoOfMapping(error);
    return nullptr;
  }
  return OpenFolder(std::move(path));
}

void StoreName(DirEntry* entry, const char* name, size_t length) {
  // A longer name is cut to 1040 bytes, so the NUL lands at index 1040, the last byte of the
  // array.
  if (length > kDirEntryNameMax) length = kDirEntryNameMax;
  std::memcpy(entry->name, name, length);
  entry->name[length] = '\0';
  entry->entryNumber = 0;
  entry->recordLength = static_cast<uint16_t>(sizeof(DirEntry));
  entry->nameLength = static_cast<uint16_t>(length);
}

}  // namespace

DirReader* DirOpenW(const char16_t* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return OpenMapped(StringC(path));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

DirReader* DirOpen(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return OpenMapped(StringC(path, "system-8"));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

DirReader* DirOpenSystem(const char* systemPath) {
  if (systemPath == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (*systemPath == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  try {
    return OpenFolder(systemPath);
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

DirReader* DirOpenAt(int parentFd, const char* name, const char* systemPath, bool followLink,
                     bool sameMount) {
  if (name == nullptr || systemPath == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    // Copied before the folder is opened, so running out of memory here leaves no descriptor
    // behind. The path is only recorded for DirGetPath; the lookup itself uses parentFd and name.
    std::string path(systemPath);
    const int fd = sameMount
                       ? PassedOverMountsC::OpenFolderOnSameMount(parentFd, name, followLink)
                       : openat(parentFd, name,
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    return ReadFolder(fd, std::move(path));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

int DirReadW(DirReader* reader, DirEntry* entry, DirEntry** result) {
  if (reader == nullptr || entry == nullptr || result == nullptr) return -1;
  *result = nullptr;
  if (reader->handle == nullptr) return -1;
  reader->started = 1;
  // readdir returns null both at the end and on failure, and only a changed errno tells them
  // apart, so it has to start at zero.
  errno = 0;
  const struct dirent* found = readdir(reader->handle);
  if (found == nullptr) return errno == 0 ? 0 : -1;
  StoreName(entry, found->d_name, std::strlen(found->d_name));
  *result = entry;
  return 0;
}

int DirRead(DirReader* reader, DirEntry* entry, DirEntry** result) {
  const int answer = DirReadW(reader, entry, result);
  if (answer != 0 || *result == nullptr) return answer;
  try {
    const StringC name(entry->name, entry->nameLength, "utf8");
    char* bytes = name.ToSystem8();
    if (bytes == nullptr) return -1;
    // Measured afresh, since the name's byte length can differ between UTF-8 and the code page.
    StoreName(entry, bytes, std::strlen(bytes));
    name.FreeSystem8(bytes);
  } catch (...) {
    *result = nullptr;
    return -1;
  }
  return 0;
}

int DirReadLower(DirReader* reader, DirEntry* entry, DirEntry** result) {
  const int answer = DirRead(reader, entry, result);
  if (answer != 0 || *result == nullptr) return answer;
  // Only the bytes A to Z change, 'Q' (81) becoming 81 - 65 + 97 = 113, 'q'; the length stays as
  // it was.
  for (uint16_t i = 0; i < entry->nameLength; ++i) {
    char& c = entry->name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return 0;
}

int DirClose(DirReader* reader) {
  if (reader == nullptr) return -1;
  if (reader->handle != nullptr) closedir(reader->handle);
  delete reader;
  return 0;
}

const char* DirGetPath(const DirReader* reader) {
  // The pointer leads into the reader's own string, so it must not be used after DirClose.
  return reader != nullptr ? reader->path.c_str() : "";
}

int DirGetFd(const DirReader* reader) {
  return reader != nullptr && reader->handle != nullptr ? dirfd(reader->handle) : -1;
}
