// The walk of a directory tree: opening folders, reading entries, links,
// receivers, and the lister's end.
#include "platform/listers/FileListerC.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/paths/FileNameSpelling.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileServiceC.h"
#include "platform/FileSystemCalls.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

int32_t OutOfMemory() { return HresultFromWin32(kErrorNotEnoughMemory); }

std::string ChildPath(const char* folder, std::string_view name) {
  const std::string_view base(folder);
  std::string path;
  path.reserve(base.size() + 1 + name.size());
  path.append(base);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace

// ---- The folder stack ----

DIRStackC::~DIRStackC() { DeleteAll(); }

void DIRStackC::DeleteElement(void* item) {
  auto* pair = static_cast<DirStackEntryT*>(item);
  delete pair->name;
  pair->name = nullptr;
  IgnoreStatus(DirClose(pair->reader), "closing a handle only read from changes no result");
  pair->reader = nullptr;
}

void DIRStackC::Push(FileNameC* name, DirReader* reader) {
  auto* slot = static_cast<DirStackEntryT*>(InsertAt(Count()));
  slot->name = name;
  slot->reader = reader;
}

DirStackEntryT* DIRStackC::Last() const {
  return Count() > 0 ? static_cast<DirStackEntryT*>(At(Count() - 1)) : nullptr;
}

void DIRStackC::DeleteLast() {
  if (Count() > 0) DeleteAt(Count() - 1);
}

void DIRStackC::DeleteAll() {
  while (Count() > 0) DeleteLast();
}

// ---- The lister ----

FileListerC::FileListerC(const FileNameC& directory, int32_t flags)
    : descend_((flags & kFileListDescend) != 0),
      information_((flags & kFileListInformation) != 0),
      relative_((flags & kFileListRelative) != 0),
      reportParent_((flags & kFileListReportParent) != 0),
      noLinks_((flags & kFileListNoLinks) != 0) {
  // Read when the walk starts, and again wherever it meets a mount point
  // or follows a link, where it changed: a mount made meanwhile (another
  // account's, on a folder the walk has not reached yet, or where a link
  // it comes to leads) is known before anything of it is looked at.
  const MachineI& machine = Platform().Machine();
  watchMounts_ = machine.EffectiveUid() == 0;
  if (watchMounts_) {
    mounts_ = std::make_unique<WatchedMountsC>(machine);
    passedOver_ = mounts_->Known();
  }
  if ((flags & kFileListStatAhead) != 0) {
    statAhead_ = std::make_unique<StatAheadC>(
        (flags & kFileListStatAheadBelow) != 0 && (flags & kFileListDescend) != 0, passedOver_,
        watchMounts_);
  }
  if (relative_) {
    baseName_ = new (std::nothrow) FileNameC(directory);
    pendingDirectory_ = new (std::nothrow) FileNameC(StringC(".", "ascii"));
    if (baseName_ == nullptr) status_ = OutOfMemory();
  } else {
    pendingDirectory_ = new (std::nothrow) FileNameC(directory);
  }
  if (pendingDirectory_ == nullptr) status_ = OutOfMemory();
}

FileListerC::~FileListerC() {
  delete pendingDirectory_;
  delete baseName_;
}

bool FileListerC::Accept(const FileNameC& /*fullName*/, bool /*isDirectory*/) { return true; }

std::string FileListerC::GetReparseTarget(const std::string& linuxPath) {
  struct stat own {};
  if (lstat(linuxPath.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return std::string();
  char* resolved = realpath(linuxPath.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string target(resolved);
  std::free(resolved);
  return target;
}

bool FileListerC::IsNewReparseTarget(const std::string& linuxPath) {
  // A run as root walks no link's way a second time: where it leads was
  // found as it was followed.
  const std::string target = watchMounts_ ? linkTarget_.path : GetReparseTarget(linuxPath);
  if (target.empty()) return true;
  return seenTargets_.insert(target).second;
}

void FileListerC::SetPending(const FileNameC& name, const std::string& linuxPath) {
  delete pendingDirectory_;
  pendingDirectory_ = nullptr;
  pendingDirectory_ = new FileNameC(name);
  pendingPath_ = linuxPath;
  DirStackEntryT* top = stack_.Last();
  pendingParent_ = top != nullptr ? top->reader : nullptr;
  pendingEntry_.assign(entry_.name, entry_.nameLength);
  pendingIsLink_ = lastKind_ == kFileInfoSymbolicLink;
  pendingTarget_.Reset();
  // A run as root enters a link's folder through where it was found to
  // lead, and names the folders below by that path, as the mount table
  // names them.
  if (watchMounts_ && pendingIsLink_) {
    pendingTarget_ = std::move(linkTarget_.fd);
    pendingPath_ = linkTarget_.path;
  }
}

void FileListerC::ReadMountsAgain() {
  if (mounts_ != nullptr) passedOver_ = mounts_->Now();
}

int32_t FileListerC::PassOver(std::unique_ptr<FileNameC> name, std::string why, bool isLink,
                              FileListSinkI* sink) {
  failedDirectory_ = std::move(name);
  failedError_ = EACCES;
  passedOverWhy_ = std::move(why);
  passedOverLink_ = isLink;
  if (sink != nullptr && sink->OnError(failedDirectory_.get(), failedError_) == kFileListStop) {
    status_ = failedError_;
    return status_;
  }
  return 0;
}

const FileNameC* FileListerC::FailedDirectory(int32_t* errorNumber) const {
  if (failedDirectory_ != nullptr && errorNumber != nullptr) *errorNumber = failedError_;
  return failedDirectory_.get();
}

bool FileListerC::OpenPending(FileListSinkI* sink, int32_t* result) {
  std::unique_ptr<FileNameC> pending(pendingDirectory_);
  pendingDirectory_ = nullptr;
  const FileNameC full = relative_ ? FileNameC(baseName_, pending->GetNormalizedName()) : *pending;
  // Linux needs no long-path prefix.
  DirReader* reader = nullptr;
  int error = 0;
  DirStackEntryT* top = stack_.Last();
  // A folder passed over: named, with why, and not opened.
  const auto passOver = [&](std::string why) {
    pendingParent_ = nullptr;
    *result = PassOver(std::make_unique<FileNameC>(*pending), std::move(why), false, sink);
    return false;
  };
  if (watchMounts_ && pendingIsLink_ && pendingParent_ != nullptr) {
    // A link's folder, through where it was found to lead: a mount made
    // on that folder since is not entered ("." crosses into none).
    const OwnedFdC target = std::move(pendingTarget_);
    if (target.Valid()) {
      reader = DirOpenAt(target.Get(), ".", pendingPath_.c_str(), false);
      error = errno;
    } else {
      error = ENOENT;
    }
    pendingPath_.clear();
  } else if (pendingParent_ != nullptr && top != nullptr && top->reader == pendingParent_ &&
             !pendingPath_.empty()) {
    // A folder (not a link) that became a mount point since its entry was
    // read is opened only once the mount table has been read again.
    const bool sameMount = watchMounts_ && !pendingIsLink_;
    reader = DirOpenAt(DirGetFd(pendingParent_), pendingEntry_.c_str(), pendingPath_.c_str(),
                       pendingIsLink_, sameMount);
    error = errno;
    if (reader == nullptr && sameMount && error == EXDEV) {
      ReadMountsAgain();
      std::string why = passedOver_ != nullptr ? passedOver_->WhyAt(pendingPath_) : std::string();
      if (!why.empty()) {
        pendingPath_.clear();
        return passOver(std::move(why));
      }
      reader = DirOpenAt(DirGetFd(pendingParent_), pendingEntry_.c_str(), pendingPath_.c_str(),
                         pendingIsLink_);
      error = errno;
    }
    pendingPath_.clear();
  } else if (watchMounts_) {
    // The walk's own folder: followed to where it is as the mounts are
    // now, so that the paths of its entries are those the mount table
    // names, and passed over when it lies at or below a passed-over mount.
    std::string path = pendingPath_;
    pendingPath_.clear();
    const uint32_t mapped = path.empty() ? Platform().PathMapper().MapName(
                                               full.GetNormalizedName().ToStdString(), &path)
                                         : kErrorSuccess;
    if (mapped == kErrorSuccess && !path.empty() && path.front() != '/') {
      // Relative to the current folder (a drive-relative name).
      std::vector<char> here(4096);
      if (getcwd(here.data(), here.size()) != nullptr) path = std::string(here.data()) + "/" + path;
    }
    if (mapped != kErrorSuccess || path.empty() || path.front() != '/') {
      reader = DirOpenSystem("");
      error = errno;
    } else {
      LinkTargetT folder = mounts_->FollowPath(path);
      passedOver_ = mounts_->Known();
      if (!folder.why.empty()) return passOver(std::move(folder.why));
      if (folder.fd.Valid()) {
        reader = DirOpenAt(folder.fd.Get(), ".", folder.path.c_str(), false);
        error = errno;
      } else {
        error = folder.error != 0 ? folder.error : ENOENT;
      }
    }
  } else if (!pendingPath_.empty()) {
    reader = DirOpenSystem(pendingPath_.c_str());
    error = errno;
    pendingPath_.clear();
  } else {
    const StringC path = full.GetNormalizedName();
    char16_t* wide = path.ToWide();
    reader = DirOpenW(wide);
    error = errno;
    path.FreeWide(wide);
  }
  pendingParent_ = nullptr;
  if (reader == nullptr) {
    // The opening always leaves its cause in errno; should it ever not,
    // the walk must still not take the folder for an empty one.
    if (error == 0) error = EIO;
    status_ = error;
    *result = 0;
    failedDirectory_ = std::make_unique<FileNameC>(*pending);
    failedError_ = error;
    if (sink != nullptr) {
      const int32_t answer = sink->OnError(pending.get(), error);
      if (answer >= kFileListGoOn && answer <= kFileListLeaveDirectory) {
        status_ = 0;
      } else if (answer == kFileListStop) {
        *result = status_;
      }
    }
    return false;
  }
  try {
    stack_.Push(pending.get(), reader);
  } catch (...) {
    IgnoreStatus(DirClose(reader), "closing a handle only read from changes no result");
    throw;
  }
  (void)pending.release();
  // Every folder opened is read ahead in its turn, so the one read ahead
  // is always a folder still open.
  if (statAhead_ != nullptr) (void)statAhead_->Begin(reader, DirGetFd(reader), DirGetPath(reader));
  return true;
}

int32_t FileListerC::NextEntry(FileNameC** name, FileInfoC** info, FileListSinkI* sink) {
  *name = nullptr;
  *info = nullptr;
  lastIsDirectory_ = false;
  failedDirectory_.reset();
  passedOverWhy_.clear();
  passedOverLink_ = false;
  linkTarget_ = LinkTargetT();
  if (status_ != 0) return status_;
  try {
    if (pendingDirectory_ != nullptr) {
      int32_t result = 0;
      if (!OpenPending(sink, &result)) return result;
    }
    while (stack_.Count() > 0) {
      DirStackEntryT* top = stack_.Last();
      DirEntry* found = nullptr;
      if (DirReadW(top->reader, &entry_, &found) != 0 || found == nullptr) {
        // The end of the folder, or a failed read, which ends it as well.
        CloseLast();
        continue;
      }
      const std::string_view text(entry_.name, entry_.nameLength);
      // Each entry of the folder is asked for in turn, "." and ".." too.
      FileAttributeDataT data;
      const bool readAhead = statAhead_ != nullptr && statAhead_->Take(top->reader, text, &data);
      if (text == ".") continue;
      const bool isParent = text == "..";
      if (isParent && !reportParent_) continue;

      // A name that is not UTF-8 gets a text that keeps its bytes apart
      // and that the path mapper reads back to them.
      const StringC entryText = FileNameIsItsOwnText(text)
                                    ? StringC::FromUtf8(text)
                                    : StringC::FromUtf8(FileNameTextOfBytes(text));
      auto entryName = std::make_unique<FileNameC>(top->name, entryText);
      std::optional<FileNameC> joined;
      if (relative_) joined.emplace(baseName_, entryName->GetNormalizedName());
      const FileNameC& full = relative_ ? *joined : *entryName;
      std::string linuxPath = ChildPath(DirGetPath(top->reader), text);
      // At a mount point the table is read again: the mount may be newer
      // than the walk's reading. One read ahead was none when it was read
      // (the folder is opened only where it still is none).
      if (watchMounts_ && !readAhead && !isParent &&
          PassedOverMountsC::IsMountRootAt(DirGetFd(top->reader), entry_.name)) {
        ReadMountsAgain();
      }
      // A mount point the walk may not look at is named and passed over,
      // before anything of it is read: even its attributes are the
      // daemon's to give.
      if (passedOver_ != nullptr) {
        std::string why = passedOver_->WhyAt(linuxPath);
        if (!why.empty()) return PassOver(std::move(entryName), std::move(why), false, sink);
      }

      // lstat-based: FIFOs, sockets and devices are never opened.
      // By the name within the open folder: the folder's path is not
      // walked again for each of its entries. In a run as root a link is
      // read as itself first, and its target looked at only through where
      // it was followed to, as the mounts are then (a link read ahead
      // never is one); one that leads at or below a passed-over mount is
      // named and passed over.
      const int folder = DirGetFd(top->reader);
      const auto read = [&](bool followLink) {
        return (folder >= 0
                    ? ReadFileAttributesAt(folder, entry_.name, linuxPath, &data, followLink)
                    : ReadFileAttributes(linuxPath, &data, followLink)) == kErrorSuccess;
      };
      bool hasInformation = readAhead;
      if (!hasInformation) {
        hasInformation = read(!watchMounts_);
        if (hasInformation && watchMounts_ && S_ISLNK(data.mode) && folder >= 0) {
          linkTarget_ = mounts_->FollowLink(folder, entry_.name, DirGetPath(top->reader));
          passedOver_ = mounts_->Known();
          if (!linkTarget_.why.empty()) {
            std::string why = "leads to '" + linkTarget_.path + "', and '" + linkTarget_.at + "' " +
                              linkTarget_.why;
            linkTarget_ = LinkTargetT();
            return PassOver(std::move(entryName), std::move(why), true, sink);
          }
          if (linkTarget_.fd.Valid()) {
            hasInformation = ReadLinkAttributesAt(folder, entry_.name, linuxPath,
                                                  linkTarget_.fd.Get(), &data) == kErrorSuccess;
          }
        }
      }
      std::unique_ptr<FileInfoC> entryInfo;
      int32_t kind = kFileInfoUnknown;
      bool isDirectory = false;
      if (hasInformation) {
        entryInfo = std::make_unique<FileInfoC>();
        kind = FileInfoKindOf(data);
        isDirectory = (data.attributes & kFileAttributeDirectory) != 0;
        entryInfo->kind = kind;
        entryInfo->size = data.size;
        entryInfo->creationTime = data.creationTime;
        entryInfo->lastWriteTime = data.lastWriteTime;
        entryInfo->lastAccessTime = data.lastAccessTime;
        entryInfo->device = data.device;
        entryInfo->inode = data.inode;
        entryInfo->writeNanoseconds = data.writeNanoseconds;
        entryInfo->changeNanoseconds = data.changeNanoseconds;
        entryInfo->folderDescriptor = folder;
        entryInfo->name = entryText;
      }
      // Without links the entry is only a link, reported to AddOther.
      if (noLinks_ && isDirectory && kind == kFileInfoSymbolicLink) isDirectory = false;
      bool accepted = Accept(full, isDirectory);
      // Every link to a directory is checked, accepted or not: a lister
      // that accepts no directories still enters them, and would follow a
      // link loop without end.
      if (isDirectory && kind == kFileInfoSymbolicLink && !IsNewReparseTarget(linuxPath)) {
        accepted = false;
        isDirectory = false;
      }
      if (!accepted && !isDirectory) continue;

      lastKind_ = kind;
      if (sink != nullptr && accepted) {
        entryPath_ = linuxPath;
        DeliverEntry(sink, *entryName, hasInformation, isDirectory, kind, isParent);
      } else if (descend_ && isDirectory && !isParent) {
        SetPending(*entryName, linuxPath);
      }
      lastIsDirectory_ = isDirectory;
      if (entryInfo) entryInfo->systemPath = std::move(linuxPath);
      *name = entryName.release();
      *info = entryInfo.release();
      return 0;
    }
    status_ = kStatusEndOfListing;
    return status_;
  } catch (...) {
    delete *name;
    *name = nullptr;
    delete *info;
    *info = nullptr;
    status_ = OutOfMemory();
    return status_;
  }
}

void FileListerC::DeliverEntry(FileListSinkI* sink, const FileNameC& name, bool hasInformation,
                               bool isDirectory, int32_t kind, bool isParent) {
  auto* copy = new FileNameC(name);
  int32_t answer;
  if (hasInformation && isDirectory) {
    answer = sink->AddDirectory(copy);
  } else if (hasInformation && kind != kFileInfoFile) {
    answer = sink->AddOther(copy, kind);
  } else {
    answer = sink->AddFile(copy);
  }
  switch (answer) {
    case kFileListGoOn:
      if (descend_ && hasInformation && isDirectory && !isParent) SetPending(name, entryPath_);
      break;
    case kFileListLeaveDirectory:
      CloseLast();
      break;
    case kFileListStop:
      while (stack_.Count() > 0) CloseLast();
      delete pendingDirectory_;
      pendingDirectory_ = nullptr;
      pendingPath_.clear();
      pendingParent_ = nullptr;
      pendingTarget_.Reset();
      break;
    default:
      break;
  }
}

int32_t FileListerC::Next(FileNameC** name, FileInfoC** info) {
  FileNameC* entryName = nullptr;
  FileInfoC* entryInfo = nullptr;
  const int32_t status = NextEntry(&entryName, &entryInfo, nullptr);
  if (name != nullptr) {
    *name = entryName;
  } else {
    delete entryName;
  }
  if (info != nullptr) {
    *info = entryInfo;
  } else {
    delete entryInfo;
  }
  if (status != 0) delete this;
  return status;
}

int32_t FileListerC::NextName(FileNameC** name, bool* isDirectory) {
  FileNameC* entryName = nullptr;
  FileInfoC* entryInfo = nullptr;
  const int32_t status = NextEntry(&entryName, &entryInfo, nullptr);
  delete entryInfo;
  if (isDirectory != nullptr) *isDirectory = lastIsDirectory_;
  if (name != nullptr) {
    *name = entryName;
  } else {
    delete entryName;
  }
  if (status != 0) delete this;
  return status;
}

int32_t FileListerC::StepOnce(FileListSinkI* sink) {
  FileNameC* entryName = nullptr;
  FileInfoC* entryInfo = nullptr;
  const int32_t status = NextEntry(&entryName, &entryInfo, sink);
  delete entryName;
  delete entryInfo;
  return status;
}

int32_t FileListerC::Step(FileListSinkI* sink) {
  const int32_t status = StepOnce(sink);
  if (status != 0) delete this;
  return status;
}

int32_t FileListerC::ListAll(FileListSinkI* sink) {
  int32_t status = 0;
  while (pendingDirectory_ != nullptr || stack_.Count() > 0) {
    status = StepOnce(sink);
    if (status != 0) break;
  }
  if (status == kStatusEndOfListing) status = 0;
  // A failure left standing with nothing more to walk (a start directory
  // that did not open, memory) is not a complete listing.
  if (status == 0 && status_ != 0 && status_ != kStatusEndOfListing) status = status_;
  delete this;
  return status;
}

int32_t FileListerC::Stop() {
  delete this;
  return kStatusEndOfListing;
}

int32_t FileListerC::SkipDirectory() {
  if (pendingDirectory_ != nullptr) {
    delete pendingDirectory_;
    pendingDirectory_ = nullptr;
    pendingPath_.clear();
    pendingParent_ = nullptr;
    pendingTarget_.Reset();
  } else {
    CloseLast();
  }
  return 0;
}

void FileListerC::CloseLast() {
  DirStackEntryT* top = stack_.Last();
  if (top == nullptr) return;
  if (statAhead_ != nullptr) statAhead_->End(top->reader);
  stack_.DeleteLast();
}
