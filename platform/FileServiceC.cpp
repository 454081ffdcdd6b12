// The file service: queries, attributes and times, deletion, directories,
// unique and temporary names. Copies and moves are in
// FileServiceCopy.cpp.
#include "platform/FileServiceC.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/system/DynLoadC.h"
#include "common/text/ArgListC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/PrivateDirectory.h"
#include "os/platform/PlatformC.h"
#include "platform/PendingFileOperations.h"
#include "platform/listers/FileListerC.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

// The status of a failed call by its last error, a failure even when the
// call left none.
int32_t FailureOfLastError() {
  uint32_t error = GetLastError();
  return HresultFromWin32(error != kErrorSuccess ? error : kErrorGenFailure);
}

// Either the last component or a folder on the way to it is absent. Deletion treats both as done,
// since nothing is left to remove.
bool IsMissing(uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

// The flags of 0 make statx follow a final link, so a link reports its target's times. A failed
// call gives 0.
int64_t StatTime(const std::string& path, bool creation) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0) return 0;
  if (!creation) return info.stx_mtime.tv_sec;
  // statx can succeed without a birth time, because not every file system records one; the mask
  // tells whether stx_btime was filled in.
  return (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : 0;
}

}  // namespace

// ---- Construction ----

FlnFileServiceC::FlnFileServiceC() {
  // CreateUniqueFile draws its numbers from the C run time's generator.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// Keeps the address of mapper, not a copy, so the caller's mapper must outlive the service,
// including the deletions its destructor makes.
FlnFileServiceC::FlnFileServiceC(const PathMapperC& mapper, std::string pendingFile)
    : mapper_(&mapper), pendingFile_(std::move(pendingFile)) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// The process-wide service never keeps the mapper of the platform that was
// in force when it was made: a scoped platform ends and frees its mapper.
const PathMapperC& FlnFileServiceC::Mapper() const {
  return mapper_ != nullptr ? *mapper_ : Platform().PathMapper();
}

// Names left by DeleteOnExit go in the order they were added, folders with their contents, but
// without force. Results are dropped, as nobody is left to receive them.
FlnFileServiceC::~FlnFileServiceC() {
  for (uint32_t i = 0; i < deleteOnExit_.Count(); ++i) {
    Delete(deleteOnExit_.GetAt(i), false, true);
  }
}

FileServiceI* GetFileService() {
  // Made at the first call and destroyed at normal process exit, which is when its DeleteOnExit
  // names are removed. Callers must not delete the returned pointer.
  static FlnFileServiceC service;
  return &service;
}

// Dot components are resolved on the text before the mapper sees it: "a\..\b" is mapped as "b",
// even if "a" is a link or does not exist.
uint32_t FlnFileServiceC::MapName(const FileNameC& name, std::string* path) const {
  return Mapper().MapName(name.GetNormalizedName().ToStdString(), path);
}

uint32_t FlnFileServiceC::MapNames(const FileNameC& first, const FileNameC& second,
                                   std::string* firstPath, std::string* secondPath) const {
  // A failure on the first name returns at once and leaves secondPath untouched, so both paths may
  // be used only after success.
  const uint32_t error = MapName(first, firstPath);
  return error == kErrorSuccess ? MapName(second, secondPath) : error;
}

// A name that cannot be mapped and an entry that cannot be read both give false; data is meant for
// use only after true.
bool FlnFileServiceC::ReadAttributes(const FileNameC& name, FileAttributeDataT* data) const {
  std::string path;
  if (MapName(name, &path) != kErrorSuccess) return false;
  return ReadFileAttributes(path, data) == kErrorSuccess;
}

std::string FlnFileServiceC::PendingFile() {
  // The machine's file is worked out at each call: the machine can change.
  if (pendingFile_.empty()) return DefaultPendingFileOperationsPath(Mapper());
  return pendingFile_;
}

// ---- Names ----

FileNameArrayC* FlnFileServiceC::ListDrives() {
  // An owning array: whoever deletes the returned list frees the names with it.
  auto* drives = new (std::nothrow) FileNameArrayC(true);
  if (drives == nullptr) return nullptr;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!Mapper().DriveFolder(letter)) continue;
    std::string text{letter, ':', '\\'};
    // The text "C:\" parses to drive C, rooted, with an empty rest, so IsRoot holds for each name
    // in the list.
    drives->Add(new FileNameC(StringC::FromUtf8(text)));
  }
  return drives;
}

FileNameC* FlnFileServiceC::GetCurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try. It doubles from 4096 bytes up to 1 MiB
    // (eight times); any other error, or a longer path, gives null.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return nullptr;
    buffer.resize(buffer.size() * 2);
  }
  // Parsing turns the slashes round: "/home/x" becomes a rooted name that reads "\home\x".
  return new (std::nothrow) FileNameC(StringC::FromUtf8(buffer.data()));
}

// No shorter alias is worked out: the answer is built from the normalized name, and only for an
// entry whose attributes can be read. Otherwise the error is posted and null returned.
FileNameC* FlnFileServiceC::GetShortPath(const FileNameC& name) {
  StringC normalized = name.GetNormalizedName();
  bool currentDirectory = false;
  const StringC dotEnding("\\.", "ascii");
  if (normalized.Length() >= 2 &&
      normalized.Substring(normalized.Length() - 2).Compare(dotEnding) == 0) {
    normalized.Erase(normalized.Length() - 2);
    currentDirectory = true;
  }
  FileAttributeDataT data;
  std::string path;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = ReadFileAttributes(path, &data);
  if (error != kErrorSuccess) {
    PostWin32Error(error);
    return nullptr;
  }
  // Joining the empty name appends a backslash that Parse drops again, so "C:\a" comes back as
  // "C:\a".
  return new (std::nothrow)
      FileNameC(normalized, currentDirectory ? StringC(".", "ascii") : StringC());
}

// The same check as in GetShortPath, with the normalized name returned as it is. The caller owns
// the result.
FileNameC* FlnFileServiceC::GetLongPath(const FileNameC& name) {
  FileAttributeDataT data;
  std::string path;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = ReadFileAttributes(path, &data);
  if (error != kErrorSuccess) {
    PostWin32Error(error);
    return nullptr;
  }
  return new (std::nothrow) FileNameC(name.GetNormalizedName());
}

// ---- Attributes ----

bool FlnFileServiceC::CanRead(const FileNameC& name) {
  std::string path;
  if (MapName(name, &path) != kErrorSuccess) return false;
  // Anything that is not a plain file is asked through access, since opening a device can have
  // effects of its own. Entries whose attributes cannot be read take this way too.
  if (!IsFile(name)) return access(path.c_str(), R_OK) == 0;
  // For a plain file a real open gives the answer. O_NONBLOCK keeps the call from waiting should a
  // FIFO have taken the name since the check, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool FlnFileServiceC::CanWrite(const FileNameC& name) {
  std::string path;
  FileAttributeDataT data;
  if (MapName(name, &path) != kErrorSuccess) return false;
  if (!IsFile(name)) return access(path.c_str(), W_OK) == 0;
  // A process with root's rights can open a file for writing whatever its mode bits say, so the
  // read-only attribute is asked first and settles the matter.
  if (ReadFileAttributes(path, &data) == kErrorSuccess &&
      (data.attributes & kFileAttributeReadOnly) != 0) {
    return false;
  }
  // There is no O_TRUNC or O_CREAT here: the probe leaves the contents alone and makes no file.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool FlnFileServiceC::IsReadOnly(const FileNameC& name) {
  FileAttributeDataT data;
  return ReadAttributes(name, &data) && (data.attributes & kFileAttributeReadOnly) != 0;
}

bool FlnFileServiceC::Exists(const FileNameC& name) {
  FileAttributeDataT data;
  // Any failure to map the name or read its attributes counts as absent, not just a missing entry.
  return ReadAttributes(name, &data);
}

bool FlnFileServiceC::IsDirectory(const FileNameC& name) {
  // An empty name is refused before the mapper is asked. GetFreeSpace relies on this: its walk
  // gets to the empty text and replaces it with ".".
  if (name.GetNormalizedName().IsEmpty()) return false;
  FileAttributeDataT data;
  return ReadAttributes(name, &data) && (data.attributes & kFileAttributeDirectory) != 0;
}

bool FlnFileServiceC::IsFile(const FileNameC& name) {
  FileAttributeDataT data;
  return ReadAttributes(name, &data) &&
         (data.attributes & (kFileAttributeDirectory | kFileAttributeDevice)) == 0;
}

bool FlnFileServiceC::IsHidden(const FileNameC& name) {
  std::string path;
  FileAttributeDataT data;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = ReadFileAttributes(path, &data);
  // False stands for both "not hidden" and "could not tell"; the two posted errors, the cause
  // first and then the file message, are what distinguishes them.
  if (error != kErrorSuccess) {
    PostWin32Error(error);
    PostFileError(kStatusGetHidden, kTextGetHidden, ArgListC(name.GetNormalizedName()));
    return false;
  }
  return (data.attributes & kFileAttributeHidden) != 0;
}

bool FlnFileServiceC::IsSystem(const FileNameC& name) {
  std::string path;
  FileAttributeDataT data;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = ReadFileAttributes(path, &data);
  // As in IsHidden, a failure also returns false and can be told apart by the posted errors.
  if (error != kErrorSuccess) {
    PostWin32Error(error);
    PostFileError(kStatusGetSystem, kTextGetSystem, ArgListC(name.GetNormalizedName()));
    return false;
  }
  return (data.attributes & kFileAttributeSystem) != 0;
}

int32_t FlnFileServiceC::SetHidden(const FileNameC& name, bool hidden) {
  std::string path;
  FileAttributeDataT data;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = ReadFileAttributes(path, &data);
  // Asking for the state the entry already has succeeds. A real change is not carried out and ends
  // below as kErrorNotSupported.
  if (error == kErrorSuccess && ((data.attributes & kFileAttributeHidden) != 0) == hidden) {
    return 0;
  }
  PostWin32Error(error != kErrorSuccess ? error : kErrorNotSupported);
  return PostFileError(kStatusSetHidden, kTextSetHidden, ArgListC(name.GetNormalizedName()));
}

bool FlnFileServiceC::SetReadOnlyPath(const std::string& path, bool readOnly) {
  FileAttributeDataT data;
  if (ReadFileAttributes(path, &data) != kErrorSuccess) return false;
  // chmod would reach through a link to its target.
  if (S_ISLNK(data.mode)) return !readOnly;
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  // Read-only clears every write bit, but the way back restores the owner's alone: 0664 becomes
  // 0444 and then 0644.
  mode_t mode = data.mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0;
}

bool FlnFileServiceC::SetReadOnly(const FileNameC& name, bool readOnly) {
  std::string path;
  return MapName(name, &path) == kErrorSuccess && SetReadOnlyPath(path, readOnly);
}

bool FlnFileServiceC::IsInUse(const FileNameC& name) {
  std::string path;
  FileAttributeDataT data;
  // Missing entries, directories and devices are reported as not in use.
  if (MapName(name, &path) != kErrorSuccess || ReadFileAttributes(path, &data) != kErrorSuccess ||
      (data.attributes & (kFileAttributeDirectory | kFileAttributeDevice)) != 0) {
    return false;
  }
  // Opening for reading and writing is what a read-only file refuses.
  if ((data.attributes & kFileAttributeReadOnly) != 0) return true;
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file that cannot be opened for reading and writing, for whatever reason, counts as in use.
  if (fd < 0) return true;
  // The lock is tried without waiting and is released by the close below. flock conflicts only
  // with other flock locks, so a file that is merely open elsewhere is not reported.
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

FileInfoC* FlnFileServiceC::GetFileInfo(const FileNameC& name, bool /*reserved*/) {
  FileAttributeDataT data;
  if (!ReadAttributes(name, &data)) return nullptr;
  // The caller owns the record. Device, inode, the nanosecond times, systemPath and name keep
  // their defaults, because this query does not fill them.
  auto* info = new (std::nothrow) FileInfoC();
  if (info == nullptr) return nullptr;
  const bool directory = (data.attributes & kFileAttributeDirectory) != 0;
  // A FIFO, socket or device keeps its own kind, so nobody opens it taking
  // it for a file; a link is answered by what it leads to, as before.
  const int32_t own = FileInfoKindOf(data);
  info->kind =
      directory ? kFileInfoDirectory : (own == kFileInfoSymbolicLink ? kFileInfoFile : own);
  info->size = directory ? 0 : data.size;
  info->creationTime = data.creationTime;
  info->lastWriteTime = data.lastWriteTime;
  info->lastAccessTime = data.lastAccessTime;
  return info;
}

// ---- Sizes and times ----

int64_t FlnFileServiceC::GetFileSize(const FileNameC& name) {
  FileAttributeDataT data;
  // -1 marks a failure, so it cannot be confused with the 0 of an empty file.
  return ReadAttributes(name, &data) ? data.size : -1;
}

int64_t FlnFileServiceC::GetSize(const FileNameC& name, int32_t* fileCount) {
  if (!IsDirectory(name)) {
    // A count of -1 tells the caller that name was not a directory and that the result is
    // GetFileSize's, which may itself be -1.
    if (fileCount != nullptr) *fileCount = -1;
    return GetFileSize(name);
  }
  std::string root;
  std::vector<TreeEntryT> entries;
  int64_t total = 0;
  int32_t count = 0;
  // If the tree cannot be mapped or listed, the loop is skipped and a directory yields size 0 and
  // count 0, not -1.
  if (MapName(name, &root) == kErrorSuccess && ListTree(root, true, &entries) == kErrorSuccess) {
    for (const TreeEntryT& entry : entries) {
      if (entry.isDirectory) continue;
      FileAttributeDataT data;
      // An entry whose attributes cannot be read is left out of both sums: files of 10 and 20
      // bytes beside an unreadable one give 30 and a count of 2.
      if (ReadFileAttributes(root + "/" + entry.relative, &data) != kErrorSuccess) continue;
      total += data.size;
      ++count;
    }
  }
  if (fileCount != nullptr) *fileCount = count;
  return total;
}

int64_t FlnFileServiceC::GetModificationTime(const FileNameC& name) {
  std::string path;
  // 0 also stands for a failure, so it cannot be told from a file dated 1970-01-01 00:00 UTC.
  return MapName(name, &path) == kErrorSuccess ? StatTime(path, false) : 0;
}

int64_t FlnFileServiceC::GetCreationTime(const FileNameC& name) {
  std::string path;
  return MapName(name, &path) == kErrorSuccess ? StatTime(path, true) : 0;
}

int32_t FlnFileServiceC::SetModificationTime(const FileNameC* name, int64_t seconds) {
  if (name == nullptr || seconds < 0) return kStatusSetModificationTime;
  std::string path;
  uint32_t error = MapName(*name, &path);
  if (error != kErrorSuccess) return HresultFromWin32(error);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // utimensat takes the access time first and the modification time second; UTIME_OMIT leaves the
  // access time as it was.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return HresultFromErrno(errno);
  return 0;
}

int32_t FlnFileServiceC::SetCreationTime(const FileNameC* name, int64_t seconds) {
  if (name == nullptr || seconds < 0) return kStatusSetCreationTime;
  std::string path;
  uint32_t error = MapName(*name, &path);
  if (error != kErrorSuccess) return HresultFromWin32(error);
  struct stat info {};
  // The creation time is not changed. This call exists so that a missing or unreachable file gets
  // its own error, while an existing one gets kStatusCreationTimeNotSettable.
  if (stat(path.c_str(), &info) != 0) return HresultFromErrno(errno);
  return kStatusCreationTimeNotSettable;
}

int64_t FlnFileServiceC::GetFreeSpace(const FileNameC* name) {
  if (name == nullptr) return 0;
  FileNameC current(*name);
  StringC text = current.GetNormalizedName();
  // Climbs to the nearest existing folder, so the space can be asked for a path still to be made:
  // with only "C:\a" present, "C:\a\new\x" is answered for "C:\a". A relative "new\x" climbs to
  // the empty text, which becomes ".".
  while (!IsDirectory(current) && !current.IsRoot()) {
    if (text.IsEmpty()) {
      text = StringC(".", "ascii");
      break;
    }
    current = current.GetParent();
    text = current.GetNormalizedName();
  }
  std::string path;
  if (Mapper().MapName(text.ToStdString(), &path) != kErrorSuccess) return -1;
  struct statvfs volume {};
  if (statvfs(path.c_str(), &volume) != 0) return -1;
  // f_bavail counts the blocks an unprivileged user may still take, in units of f_frsize, so both
  // are needed for bytes. Failures give -1, a null name 0.
  return static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize);
}

// ---- Unique and temporary names ----

FileNameC* FlnFileServiceC::CreateUniqueFile(const FileNameC* directory, const StringC& prefix,
                                             const StringC& suffix, bool create) {
  ErrBufI* errors = getErrBuf(2);
  // The mark separates errors posted by the attempts below from those already in the buffer, which
  // must survive.
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  const int32_t fileExists = HresultFromWin32(kErrorFileExists);
  for (int attempt = 0; attempt < 32767; ++attempt) {
    // The mask gives numbers from 0 to 32767. They are drawn at random and may repeat, so running
    // out of attempts does not prove that each name is taken.
    StringC text = prefix + StringC::FromUtf8(std::to_string(std::rand() & 0x7FFF)) + suffix;
    FileNameC name(directory, text);
    if (!create) {
      // Without create nothing is reserved: the name was free when checked, and no file is made
      // for it.
      if (!Exists(name)) return new (std::nothrow) FileNameC(name);
      continue;
    }
    FileStreamC* stream = OpenStream(name, kOpenCreateNew, kAccessWrite, 0, false);
    if (stream != nullptr) {
      // Deleting the stream ends its use here; the new empty file stays and holds the name for the
      // caller.
      delete stream;
      return new (std::nothrow) FileNameC(name);
    }
    // Only a name that is taken is worth another try.
    bool taken = false;
    // Reads the entries from the newest back and stops at the first one older than the mark, so a
    // "file exists" error from earlier work cannot cause a retry.
    for (int32_t i = errors != nullptr ? errors->Count() : 0; i-- > 0;) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      if (entry == nullptr || entry->GetOccurrence() < mark) break;
      if (entry->GetCode() == static_cast<uint32_t>(fileExists)) taken = true;
    }
    if (!taken) return nullptr;
    // Drops the errors of this collision, so a later success leaves no trace of it. errors is not
    // null here, since taken can become true only through its entries.
    errors->RecoverTo(mark);
  }
  return nullptr;
}

FileNameC* FlnFileServiceC::GetTempFileName(const StringC& prefix) {
  std::string folder;
  const char* tmp = std::getenv("TMP");
  // TMP is used only when it is an absolute Linux path that passes IsPrivateDirectory; otherwise
  // the mapper's temporary folder serves.
  if (tmp != nullptr && tmp[0] == '/' && IsPrivateDirectory(tmp)) {
    folder = tmp;
  } else if (Mapper().KnownFolder(KnownFolderE::kTemp, &folder) != kErrorSuccess) {
    return nullptr;
  }
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix.ToStdString();
  pattern += "XXXXXX";
  // mkostemp writes the chosen characters over the six X's, so it needs a writable copy ending in
  // a null byte, with the X's last.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkostemp makes the file with O_EXCL and mode 0600, so the name cannot
  // be taken over between its choice and its use.
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The empty file stays on disk and belongs to the caller, who has to remove it.
  close(fd);
  return new (std::nothrow) FileNameC(StringC::FromUtf8(buffer.data()));
}

// ---- Deletion ----

bool FlnFileServiceC::DeletePath(const std::string& path, bool force, bool recursive) {
  FileAttributeDataT data;
  uint32_t error = ReadFileAttributes(path, &data);
  if (error == kErrorSuccess && (data.attributes & kFileAttributeDirectory) != 0) {
    // An empty folder goes at once, whatever recursive says. One with entries needs recursive, and
    // DeleteContentsOfPath then removes the folder itself as well.
    if (RemoveDirectoryEntry(path) == kErrorSuccess) return true;
    if (recursive && DeleteContentsOfPath(path, force)) return true;
  } else {
    if (error == kErrorSuccess) error = RemoveFileEntry(path);
    // An entry that is already gone counts as deleted, whether it was missing at first or vanished
    // before the removal.
    if (error == kErrorSuccess || IsMissing(error)) return true;
  }
  // The second try passes force as false, so it cannot come back here and the recursion ends. For
  // a folder, the change gives its owner the write permission needed to remove entries from it.
  if (force && SetReadOnlyPath(path, false)) return DeletePath(path, false, recursive);
  return false;
}

bool FlnFileServiceC::DeleteContentsOfPath(const std::string& path, bool force) {
  std::vector<std::string> names;
  if (ListDirectoryNames(path, &names) != kErrorSuccess) return false;
  bool all = true;
  for (const std::string& name : names) {
    // A failure does not stop the loop: as much as possible is removed and the result remembers
    // that something stayed.
    if (!DeletePath(path + "/" + name, force, true)) all = false;
  }
  // The folder itself is removed too, also when called through DeleteContents. The removal stands
  // first in the condition so that it is tried even after a failed entry.
  return RemoveDirectoryEntry(path) == kErrorSuccess && all;
}

bool FlnFileServiceC::Delete(const FileNameC* name, bool force, bool recursive) {
  if (name == nullptr) return false;
  std::string path;
  uint32_t error = MapName(*name, &path);
  // A name that cannot be mapped because it is missing counts as deleted, matching DeletePath.
  if (error != kErrorSuccess) return IsMissing(error);
  return DeletePath(path, force, recursive);
}

bool FlnFileServiceC::DeleteContents(const FileNameC& directory, bool force) {
  std::string path;
  return MapName(directory, &path) == kErrorSuccess && DeleteContentsOfPath(path, force);
}

void FlnFileServiceC::DeleteOnExit(const FileNameC* name) {
  if (name == nullptr) return;
  // A copy is stored, so the caller's name may be destroyed at once. If memory runs out, the
  // request is dropped without notice.
  if (auto* copy = new (std::nothrow) FileNameC(*name)) deleteOnExit_.Add(copy);
}

void FlnFileServiceC::DeleteWithEmptyParents(FileNameC name, const StringC& stopName) {
  // The result is not needed: if the entry survives, its folder is not empty and rmdir ends the
  // walk.
  if (Exists(name) && !name.IsRoot()) Delete(&name, true, true);
  for (;;) {
    name = name.GetParent();
    if (name.IsRoot()) return;
    StringC last = name.GetComponent(name.GetComponentCount() - 1);
    // The folder called stopName is kept, ignoring case. With "logs", deleting
    // "C:\app\logs\2\x.log" may also remove "2", but ends at "logs".
    if (last.Length() == stopName.Length() && last.CompareIgnoreCase(stopName) == 0) return;
    // Only a folder that is empty goes: one that still has entries, of any
    // size, stops the walk, and so does a link (its target is not ours to
    // judge). rmdir itself refuses a folder that filled up meanwhile.
    std::string path;
    if (MapName(name, &path) != kErrorSuccess) return;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      // A folder that is already gone is passed over and its parent is tried next.
      if (errno == ENOENT) continue;
      return;
    }
    if (!S_ISDIR(info.st_mode) || rmdir(path.c_str()) != 0) return;
  }
}

// ---- Directories ----

bool FlnFileServiceC::CreateDirectory(const FileNameC& name, bool withParents) {
  if (name.IsRoot()) return false;
  // A UNC server and its shares cannot be made here: "\\srv\share" has the parent "\\srv", which
  // IsRoot accepts as a root.
  if (name.IsUnc() && name.GetParent().IsRoot()) return false;
  // The empty name asks for nothing to be made and counts as success. This also ends the climb for
  // a relative path.
  if (name.GetNormalizedName().IsEmpty()) return true;
  std::string path;
  if (MapName(name, &path) != kErrorSuccess) return false;
  if (mkdir(path.c_str(), 0700) == 0) return true;
  // A name that is taken is a success only if a directory holds it; a plain file there gives
  // false.
  if (errno == EEXIST) return IsDirectory(name);
  if (errno == ENOENT && withParents) {
    FileNameC parent = name.GetParent();
    // A parent that does not get shorter would never end.
    if (parent.GetName().Compare(name.GetName()) == 0) return false;
    // Parents are made from the top down as the recursion returns. With only "C:\a" present,
    // "C:\a\b\c" fails first, "C:\a\b" is made, and then the mkdir below succeeds.
    if (!CreateDirectory(parent, true)) return false;
    return mkdir(path.c_str(), 0700) == 0;
  }
  return false;
}

int32_t FlnFileServiceC::SetCurrentDirectory(const FileNameC& name) {
  std::string path;
  uint32_t error = MapName(name, &path);
  // chdir changes the folder of the whole process, so relative paths in every thread are affected.
  if (error == kErrorSuccess && chdir(path.c_str()) != 0) error = Win32FromErrno(errno);
  if (error == kErrorSuccess) return 0;
  PostWin32Error(error);
  return PostFileError(kStatusChangeDirectory, kTextChangeDirectory,
                       ArgListC(name.GetNormalizedName()));
}

// ---- Streams and listers ----

FileStreamC* FlnFileServiceC::OpenStream(const FileNameC& name, int32_t openMode, int32_t access,
                                         int32_t share, bool flag) {
  return OpenFileStreamWith(Mapper(), name, openMode, access, share, flag);
}

FileListerI* FlnFileServiceC::ListDirectory(const FileNameC& name, int32_t flags) {
  try {
    // The caller owns the lister. An exception from its allocation or constructor becomes null, so
    // callers need to test the pointer and not catch.
    return new FileListerC(name, flags);
  } catch (...) {
    return nullptr;
  }
}

// ---- Wow64 redirection ----

int32_t FlnFileServiceC::DisableWow64Redirection(void** oldValue) {
  if (kernel32_ == nullptr) {
    // A failed load is remembered: the first call reports the loader's error, and later ones
    // return kComFail without trying again.
    if (kernel32Failed_) return kComFail;
    auto library = std::make_unique<DynLoadC>(StringC("kernel32.dll", "ascii"), false);
    if (!library->IsLoaded()) {
      kernel32Failed_ = true;
      return HresultFromWin32(library->ErrorCode() != 0 ? library->ErrorCode() : kErrorModNotFound);
    }
    // The library is kept in the service because RevertWow64Redirection looks up its function in
    // this same one.
    kernel32_ = std::move(library);
  }
  using DisableFn = int (*)(void**);
  auto disable =
      reinterpret_cast<DisableFn>(kernel32_->GetSymbol("Wow64DisableWow64FsRedirection"));
  if (disable == nullptr) return HresultFromWin32(kErrorProcNotFound);
  // These functions return 0 for failure, the reverse of the status codes returned here, so the
  // result is translated.
  if (disable(oldValue) == 0) return FailureOfLastError();
  return 0;
}

int32_t FlnFileServiceC::RevertWow64Redirection(void* oldValue) {
  // Nothing is loaded here: without an earlier DisableWow64Redirection that loaded the library
  // there is nothing to revert. oldValue is the value that call stored.
  if (kernel32_ == nullptr) return kComFail;
  using RevertFn = int (*)(void*);
  auto revert = reinterpret_cast<RevertFn>(kernel32_->GetSymbol("Wow64RevertWow64FsRedirection"));
  if (revert == nullptr) return HresultFromWin32(kErrorProcNotFound);
  if (revert(oldValue) == 0) return FailureOfLastError();
  return 0;
}
