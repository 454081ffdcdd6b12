// The file service's copies, renames and the moves and deletions left for
// the next start.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/text/ArgListC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "platform/FileServiceC.h"
#include "platform/PendingFileOperations.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

// What the progress function of one file copy is called with.
struct ProgressRecordT {
  FileCopyProgressFn progress;
  FileNameC* from;
  FileNameC* to;
  int64_t total;
  int32_t fileCount;
  void* context;
};

bool CopyProgressAdapter(void* context, int64_t fileSize, int64_t copied) {
  const auto* record = static_cast<const ProgressRecordT*>(context);
  return record->progress(record->from, record->to, record->total, record->fileCount, fileSize,
                          copied, record->context);
}

char UpperDrive(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

}  // namespace

// ---- Copies ----

int32_t FlnFileServiceC::CreateDirectoryLikePath(const std::string& templatePath,
                                                 const std::string& path,
                                                 const FileNameC& created) {
  uint32_t error = kErrorSuccess;
  struct stat info {};
  if (stat(templatePath.c_str(), &info) != 0) {
    error = Win32FromErrno(errno);
  } else if (mkdir(path.c_str(), 0700) == 0) {
    // The copy gets the template's permissions, as Windows gives a folder
    // made from a template the template's attributes.
    if (chmod(path.c_str(), info.st_mode & 07777) != 0) error = Win32FromErrno(errno);
  } else if (errno != EEXIST) {
    error = Win32FromErrnoOnCreate(errno);
  }
  if (error == kErrorSuccess) return 0;
  PostWin32Error(error);
  return PostFileError(kStatusCreateDirectory, kTextCreateDirectory,
                       ArgListC(created.GetNormalizedName()));
}

int32_t FlnFileServiceC::CreateDirectoryLike(const FileNameC& templateDirectory,
                                             const FileNameC& created) {
  std::string templatePath;
  std::string path;
  const uint32_t error = MapNames(templateDirectory, created, &templatePath, &path);
  if (error != kErrorSuccess) {
    PostWin32Error(error);
    return PostFileError(kStatusCreateDirectory, kTextCreateDirectory,
                         ArgListC(created.GetNormalizedName()));
  }
  return CreateDirectoryLikePath(templatePath, path, created);
}

int32_t FlnFileServiceC::CopyFileOnce(const std::string& fromPath, const std::string& toPath,
                                      const FileNameC& from, const FileNameC& to,
                                      FileCopyProgressFn progress, void* context, bool* cancelled) {
  *cancelled = false;
  FileNameC fromName(from);
  FileNameC toName(to);
  ProgressRecordT record{progress, &fromName, &toName, copyTotal_, copyFileCount_, context};
  CopyOptionsT options;
  if (progress != nullptr) {
    if (copyTotal_ == 0 && copyFileCount_ == 0) {
      FileAttributeDataT data;
      record.total = ReadFileAttributes(fromPath, &data) == kErrorSuccess ? data.size : -1;
    }
    if (record.fileCount == 0) record.fileCount = 1;
    options.progress = &CopyProgressAdapter;
    options.context = &record;
  }
  uint32_t error = CopyFileData(fromPath, toPath, options);
  if (error == kErrorSuccess) return 0;
  *cancelled = error == kErrorRequestAborted;
  return PostCopyError(error, from, to);
}

int32_t FlnFileServiceC::PostCopyError(uint32_t error, const FileNameC& from, const FileNameC& to) {
  PostWin32Error(error);
  return PostFileError(kStatusCopyFile, kTextCopyFile,
                       ArgListC(from.GetNormalizedName()).Add(to.GetNormalizedName()));
}

int32_t FlnFileServiceC::CopyFile(const FileNameC& from, const FileNameC& to,
                                  FileCopyProgressFn progress, void* context) {
  std::string fromPath;
  std::string toPath;
  const uint32_t error = MapNames(from, to, &fromPath, &toPath);
  if (error != kErrorSuccess) return PostCopyError(error, from, to);
  bool cancelled = false;
  return CopyFileOnce(fromPath, toPath, from, to, progress, context, &cancelled);
}

int32_t FlnFileServiceC::CopyPath(const std::string& fromPath, const std::string& toPath,
                                  const FileNameC& from, const FileNameC& to,
                                  FileCopyProgressFn progress, void* context) {
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  bool cancelled = false;
  int32_t status = CopyFileOnce(fromPath, toPath, from, to, progress, context, &cancelled);
  // A cancelled copy stays cancelled: trying again would copy what the
  // caller refused.
  if (status == 0 || cancelled) return status;
  SetReadOnlyPath(toPath, false);
  if (errors != nullptr) errors->RecoverTo(mark);
  return CopyFileOnce(fromPath, toPath, from, to, progress, context, &cancelled);
}

int32_t FlnFileServiceC::Copy(const FileNameC& from, const FileNameC& to,
                              FileCopyProgressFn progress, void* context) {
  std::string fromPath;
  std::string toPath;
  const uint32_t error = MapNames(from, to, &fromPath, &toPath);
  if (error != kErrorSuccess) return PostCopyError(error, from, to);
  if (!IsDirectory(from)) return CopyPath(fromPath, toPath, from, to, progress, context);

  // The tree is listed before anything is made, so a copy into a folder
  // below the source cannot copy itself.
  std::vector<TreeEntryT> entries;
  ListTree(fromPath, true, &entries);
  int32_t status = CreateDirectoryLikePath(fromPath, toPath, to);
  if (status != 0) return status;
  int32_t fileCount = 0;
  copyTotal_ = GetSize(from, &fileCount);
  copyFileCount_ = fileCount;
  for (const TreeEntryT& entry : entries) {
    const std::string fromChild = fromPath + "/" + entry.relative;
    const std::string toChild = toPath + "/" + entry.relative;
    const StringC relative = StringC::FromUtf8(entry.relative);
    if (entry.isDirectory) {
      status = CreateDirectoryLikePath(fromChild, toChild, FileNameC(to.GetName(), relative));
    } else {
      status = CopyPath(fromChild, toChild, FileNameC(from.GetName(), relative),
                        FileNameC(to.GetName(), relative), progress, context);
    }
    if (status != 0) break;
  }
  copyTotal_ = 0;
  copyFileCount_ = 0;
  return status;
}

// ---- Renames ----

int32_t FlnFileServiceC::Rename(const FileNameC& from, const FileNameC& to) {
  std::string fromPath;
  std::string toPath;
  uint32_t error = MapNames(from, to, &fromPath, &toPath);
  if (error != kErrorSuccess) return HresultFromWin32(error);
  struct stat source {};
  struct stat target {};
  if (IsFile(from) && IsFile(to) && lstat(fromPath.c_str(), &source) == 0 &&
      lstat(toPath.c_str(), &target) == 0) {
    // Two names of one file: nothing to do.
    if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) return 0;
    // The rename replaces the target in one step, so a failing move never
    // loses it; a read-only target is kept, as Windows keeps it.
    if (S_ISREG(target.st_mode) && (target.st_mode & S_IWUSR) == 0) {
      return HresultFromWin32(kErrorAccessDenied);
    }
  }
  error = MovePath(fromPath, toPath, renameCall_);
  return HresultFromWin32(error);
}

// ---- At the next start ----

int32_t FlnFileServiceC::DeleteAtReboot(const FileNameC& name) {
  std::string path;
  uint32_t error = MapName(name, &path);
  if (error == kErrorSuccess) error = AppendPendingFileOperation(PendingFile(), path, nullptr);
  return error == kErrorSuccess ? 0 : PostWin32Error(error);
}

int32_t FlnFileServiceC::MoveAtReboot(const FileNameC& from, const FileNameC& to) {
  FileNameC source(from);
  if (to.GetDriveLetter() != 0 &&
      UpperDrive(from.GetDriveLetter()) != UpperDrive(to.GetDriveLetter())) {
    // A move left for the start cannot cross drives, so the data goes
    // across now, into a free name beside the target.
    FileNameC parent = to.GetParent();
    StringC prefix = to.GetBaseName(StringC()) + StringC(".", "ascii");
    FileNameC* copy = CreateUniqueFile(&parent, prefix, StringC(), false);
    if (copy == nullptr) return kComFail;
    int32_t status = Copy(from, *copy, nullptr, nullptr);
    int64_t seconds = 0;
    if (status == 0 && (seconds = GetModificationTime(from)) != 0) {
      status = SetModificationTime(copy, seconds);
    }
    if (status == 0 && (seconds = GetCreationTime(from)) != 0) {
      status = SetCreationTime(copy, seconds);
      // Linux gives the copy a creation time of its own.
      if (status == kStatusCreationTimeNotSettable) status = 0;
    }
    if (status == 0) status = DeleteAtReboot(from);
    if (status != 0) {
      Delete(copy, true, true);
      delete copy;
      return status;
    }
    source = *copy;
    delete copy;
  }
  std::string sourcePath;
  std::string targetPath;
  uint32_t error = MapNames(source, to, &sourcePath, &targetPath);
  if (error == kErrorSuccess) {
    error = AppendPendingFileOperation(PendingFile(), sourcePath, &targetPath);
  }
  return error == kErrorSuccess ? 0 : PostWin32Error(error);
}
