// The file service: all file-system work of the agent goes through the one
// process-wide FileServiceI that GetFileService hands out.
//
// Every operation takes FileNameC values, starts from their normalised
// name and turns that into a Linux path through the path mapper (drive
// letters, "\" separators); no long-path prefix is needed on Linux.
// Attributes follow platform/FileSystemCalls.h (hidden = leading dot,
// read-only = no owner write bit, links are reparse points). Directories
// the service creates get mode 0700, files 0600. A file that a copy
// replaces is written beside it under a temporary name and renamed over
// it.
//
// Status values: 0, a Win32 error as 0x8007xxxx, or a code of set 0xCB
// (platform/streams/FileStatusCodes.h). Operations said to post add the
// Win32 entry first, then the service's code with the normalised name.
// Queries that answer a bool or a size post nothing unless said.
//
// Moves and deletions "at the next restart" are recorded in the pending
// operations file (platform/PendingFileOperations.h), which the agent
// carries out when it next starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileInfoC.h"
#include "platform/FileNameArrayC.h"
#include "platform/FileNameC.h"
#include "platform/FileSystemCalls.h"
#include "platform/streams/FileStreamC.h"

class DynLoadC;
class FileListerI;
class PathMapperC;

// Called during a copy: the file being copied, the bytes of the whole copy
// (the tree, or this file) and its file count, this file's size and the
// bytes of it copied so far. false cancels the copy.
using FileCopyProgressFn = bool (*)(FileNameC* from, FileNameC* to, int64_t total,
                                    int32_t fileCount, int64_t fileSize, int64_t copied,
                                    void* context);

// SetCreationTime returns kStatusCreationTimeNotSettable (the status table):
// Linux keeps a file's creation (birth) time itself and offers no call to set
// it.

class FileServiceI {
 public:
  virtual ~FileServiceI() = default;

  // One name ("C:\") per drive letter of the drive table.
  virtual FileNameArrayC* ListDrives() = 0;
  // Null when the current folder cannot be read.
  virtual FileNameC* GetCurrentDirectory() = 0;
  virtual FileNameC* ReservedQuery4(const FileNameC& name) = 0;  // null
  // The name itself (Linux has no short names); null after posting the
  // Win32 error when it does not exist. A name ending in "\." keeps it.
  virtual FileNameC* GetShortPath(const FileNameC& name) = 0;
  // The normalised name; null after posting the Win32 error when it does
  // not exist.
  virtual FileNameC* GetLongPath(const FileNameC& name) = 0;
  virtual FileNameC* ReservedQuery7(const FileNameC& name) = 0;  // null
  // For a file, whether it opens for reading (writing); for anything else,
  // whether the account has that permission. A read-only file never
  // counts as writable.
  virtual bool CanRead(const FileNameC& name) = 0;
  virtual bool CanWrite(const FileNameC& name) = 0;
  virtual bool IsReadOnly(const FileNameC& name) = 0;
  virtual bool Exists(const FileNameC& name) = 0;
  // False for an empty normalised name.
  virtual bool IsDirectory(const FileNameC& name) = 0;
  virtual bool ReservedTest13(const FileNameC& name) = 0;      // false
  virtual int32_t ReservedValue14(const FileNameC& name) = 0;  // 0
  // Neither a directory nor a device.
  virtual bool IsFile(const FileNameC& name) = 0;
  // Unreadable attributes post the Win32 error and 0xE0CB0012.
  virtual bool IsHidden(const FileNameC& name) = 0;
  virtual bool ReservedTest17(const FileNameC& name) = 0;  // false
  // A file's size with *fileCount -1; a directory's total of the files
  // below it with their count; -1 (count -1) when the name does not exist.
  virtual int64_t GetSize(const FileNameC& name, int32_t* fileCount) = 0;
  // Seconds since 1970-01-01 00:00 UTC; 0 when unreadable.
  virtual int64_t GetModificationTime(const FileNameC& name) = 0;
  // 0xE0CB000C (not posted) for null or negative seconds; the Win32 error
  // (not posted) when the time cannot be set.
  [[nodiscard]] virtual int32_t SetModificationTime(const FileNameC* name, int64_t seconds) = 0;
  // 0 when the file system records none.
  virtual int64_t GetCreationTime(const FileNameC& name) = 0;
  // 0xE0CB000D for null or negative seconds, the Win32 error of a name
  // that cannot be reached, else kStatusCreationTimeNotSettable; nothing
  // posted.
  [[nodiscard]] virtual int32_t SetCreationTime(const FileNameC* name, int64_t seconds) = 0;
  // Sets or clears the read-only state; false when it cannot. A symbolic
  // link is never read-only and cannot be made so.
  virtual bool SetReadOnly(const FileNameC& name, bool readOnly) = 0;
  virtual int32_t ReservedCall24(const FileNameC& first, const FileNameC& second) = 0;  // 120
  // Bytes available to the caller on the volume of name, or of its nearest
  // existing parent directory; 0 for null, -1 when it cannot be read.
  virtual int64_t GetFreeSpace(const FileNameC* name) = 0;
  // A name prefix + random number + suffix in directory that does not
  // exist yet; with create, made as a new empty file of mode 0600 (an
  // existing name is skipped without leaving error entries). Null after
  // 32767 attempts or, with create, on any other failure (posted).
  virtual FileNameC* CreateUniqueFile(const FileNameC* directory, const StringC& prefix,
                                      const StringC& suffix, bool create) = 0;
  // A new empty file of mode 0600 named prefix and six random characters,
  // made atomically in the private temporary folder (TMP when that names a
  // folder private to this account). Callers open the existing file; null
  // when none can be made.
  virtual FileNameC* GetTempFileName(const StringC& prefix) = 0;
  // Removes a file or a directory (recursive: with its contents). What is
  // missing counts as deleted. A read-only file is refused unless force
  // clears its read-only state for one more try. Nothing is posted.
  virtual bool Delete(const FileNameC* name, bool force, bool recursive) = 0;
  // Deletes a copy of name (recursively) when the service ends at exit.
  virtual void DeleteOnExit(const FileNameC* name) = 0;
  // Records the deletion for the next start; failure posts the Win32
  // error and returns it.
  [[nodiscard]] virtual int32_t DeleteAtReboot(const FileNameC& name) = 0;
  // False for a root or a UNC share; true for an empty name and for an
  // existing directory. Nothing is posted.
  virtual bool CreateDirectory(const FileNameC& name, bool withParents) = 0;
  // Moves from to to, replacing a file there (atomically on one file
  // system; across file systems by copying, keeping mode and times, then
  // deleting the source). 0 and nothing done when both name the same file;
  // a read-only target file is not replaced. The Win32 error, not posted.
  [[nodiscard]] virtual int32_t Rename(const FileNameC& from, const FileNameC& to) = 0;
  // Records the replacement of to by from for the next start. A from on
  // another drive is first copied beside to (times kept), and from's
  // deletion is recorded too. Failure posts the Win32 error.
  [[nodiscard]] virtual int32_t MoveAtReboot(const FileNameC& from, const FileNameC& to) = 0;
  // Copies a file, or a directory with its whole tree. A failure posts the
  // Win32 error and 0xE0CB0003 and returns 0xE0CB0003; a cancel by the
  // progress function posts the Win32 cancel error (1235) first.
  [[nodiscard]] virtual int32_t Copy(const FileNameC& from, const FileNameC& to,
                                     FileCopyProgressFn progress, void* context) = 0;
  // A new lister of the directory (a FileListerC, see
  // platform/listers/FileListerC.h); null when none can be made.
  virtual FileListerI* ListDirectory(const FileNameC& name, int32_t flags) = 0;
  // Never set on Linux; unreadable attributes post the Win32 error and
  // 0xE0CB0014.
  virtual bool IsSystem(const FileNameC& name) = 0;
  // The hidden state is the leading dot of the name, which only a rename
  // changes: 0 when the name already has the state asked for, else the
  // Win32 error (not supported) and 0xE0CB0013 are posted.
  [[nodiscard]] virtual int32_t SetHidden(const FileNameC& name, bool hidden) = 0;
  // True for a file that cannot be opened for reading and writing, or that
  // another holder has locked (flock); false for anything not a file.
  virtual bool IsInUse(const FileNameC& name) = 0;
  virtual FileStreamC* OpenStream(const FileNameC& name, int32_t openMode, int32_t access,
                                  int32_t share, bool flag) = 0;
  // Failure posts the Win32 error and 0xE0CB0011 and returns 0xE0CB0011.
  [[nodiscard]] virtual int32_t SetCurrentDirectory(const FileNameC& name) = 0;
  // Null when the attributes cannot be read (nothing posted).
  virtual FileInfoC* GetFileInfo(const FileNameC& name, bool reserved) = 0;
  // Through the "kernel32.dll" stand-in's Wow64 exports; the Win32 error
  // of a failing load or lookup, later 0x80004005.
  [[nodiscard]] virtual int32_t DisableWow64Redirection(void** oldValue) = 0;
  [[nodiscard]] virtual int32_t RevertWow64Redirection(void* oldValue) = 0;
  // Deletes name (forced, recursive), then each parent that is left empty,
  // going up until a parent that still has entries or is a link, whose
  // last component is stopName (ignoring case), or a root; those are kept.
  virtual void DeleteWithEmptyParents(FileNameC name, const StringC& stopName) = 0;
};

class FlnFileServiceC : public FileServiceI {
 public:
  // The process-wide form: the path mapper of the platform in force at each
  // call (a scoped platform swaps it) and that machine's pending-operations
  // file.
  FlnFileServiceC();
  // mapper must outlive the service; an empty pendingFile means the
  // machine's.
  FlnFileServiceC(const PathMapperC& mapper, std::string pendingFile);
  // Deletes the names of DeleteOnExit, in order.
  ~FlnFileServiceC() override;
  FlnFileServiceC(const FlnFileServiceC&) = delete;
  FlnFileServiceC& operator=(const FlnFileServiceC&) = delete;

  FileNameArrayC* ListDrives() override;
  FileNameC* GetCurrentDirectory() override;
  FileNameC* ReservedQuery4(const FileNameC&) override { return nullptr; }
  FileNameC* GetShortPath(const FileNameC& name) override;
  FileNameC* GetLongPath(const FileNameC& name) override;
  FileNameC* ReservedQuery7(const FileNameC&) override { return nullptr; }
  bool CanRead(const FileNameC& name) override;
  bool CanWrite(const FileNameC& name) override;
  bool IsReadOnly(const FileNameC& name) override;
  bool Exists(const FileNameC& name) override;
  bool IsDirectory(const FileNameC& name) override;
  bool ReservedTest13(const FileNameC&) override { return false; }
  int32_t ReservedValue14(const FileNameC&) override { return 0; }
  bool IsFile(const FileNameC& name) override;
  bool IsHidden(const FileNameC& name) override;
  bool ReservedTest17(const FileNameC&) override { return false; }
  int64_t GetSize(const FileNameC& name, int32_t* fileCount) override;
  int64_t GetModificationTime(const FileNameC& name) override;
  [[nodiscard]] int32_t SetModificationTime(const FileNameC* name, int64_t seconds) override;
  int64_t GetCreationTime(const FileNameC& name) override;
  [[nodiscard]] int32_t SetCreationTime(const FileNameC* name, int64_t seconds) override;
  bool SetReadOnly(const FileNameC& name, bool readOnly) override;
  int32_t ReservedCall24(const FileNameC&, const FileNameC&) override { return 120; }
  int64_t GetFreeSpace(const FileNameC* name) override;
  FileNameC* CreateUniqueFile(const FileNameC* directory, const StringC& prefix,
                              const StringC& suffix, bool create) override;
  FileNameC* GetTempFileName(const StringC& prefix) override;
  bool Delete(const FileNameC* name, bool force, bool recursive) override;
  void DeleteOnExit(const FileNameC* name) override;
  [[nodiscard]] int32_t DeleteAtReboot(const FileNameC& name) override;
  bool CreateDirectory(const FileNameC& name, bool withParents) override;
  [[nodiscard]] int32_t Rename(const FileNameC& from, const FileNameC& to) override;
  [[nodiscard]] int32_t MoveAtReboot(const FileNameC& from, const FileNameC& to) override;
  [[nodiscard]] int32_t Copy(const FileNameC& from, const FileNameC& to,
                             FileCopyProgressFn progress, void* context) override;
  FileListerI* ListDirectory(const FileNameC& name, int32_t flags) override;
  bool IsSystem(const FileNameC& name) override;
  [[nodiscard]] int32_t SetHidden(const FileNameC& name, bool hidden) override;
  bool IsInUse(const FileNameC& name) override;
  FileStreamC* OpenStream(const FileNameC& name, int32_t openMode, int32_t access, int32_t share,
                          bool flag) override;
  [[nodiscard]] int32_t SetCurrentDirectory(const FileNameC& name) override;
  FileInfoC* GetFileInfo(const FileNameC& name, bool reserved) override;
  [[nodiscard]] int32_t DisableWow64Redirection(void** oldValue) override;
  [[nodiscard]] int32_t RevertWow64Redirection(void* oldValue) override;
  void DeleteWithEmptyParents(FileNameC name, const StringC& stopName) override;

  // Makes created like template (its permission bits); an existing folder
  // is fine. Failure posts the Win32 error and 0xE0CB0002 and returns
  // 0xE0CB0002.
  [[nodiscard]] int32_t CreateDirectoryLike(const FileNameC& templateDirectory,
                                            const FileNameC& created);
  // Deletes everything in directory, then directory; true when all went.
  bool DeleteContents(const FileNameC& directory, bool force);
  // -1 when the attributes cannot be read.
  int64_t GetFileSize(const FileNameC& name);
  // One file copy with progress (see Copy).
  [[nodiscard]] int32_t CopyFile(const FileNameC& from, const FileNameC& to,
                                 FileCopyProgressFn progress, void* context);

  // The file that DeleteAtReboot and MoveAtReboot write to.
  std::string PendingFile();
  // The rename call that moves use (tests make it fail with EXDEV).
  void SetRenameCallForTest(RenameCallFn renameCall) { renameCall_ = renameCall; }

 private:
  [[nodiscard]] uint32_t MapName(const FileNameC& name, std::string* path) const;
  // Maps both names of a call that takes two, the first one first; the
  // first error (0 when both map).
  [[nodiscard]] uint32_t MapNames(const FileNameC& first, const FileNameC& second,
                                  std::string* firstPath, std::string* secondPath) const;
  // Posts error and the copy of from to to that it failed; the copy's status.
  static int32_t PostCopyError(uint32_t error, const FileNameC& from, const FileNameC& to);
  bool ReadAttributes(const FileNameC& name, FileAttributeDataT* data) const;
  bool DeletePath(const std::string& path, bool force, bool recursive);
  bool DeleteContentsOfPath(const std::string& path, bool force);
  bool SetReadOnlyPath(const std::string& path, bool readOnly);
  [[nodiscard]] int32_t CopyPath(const std::string& fromPath, const std::string& toPath,
                                 const FileNameC& from, const FileNameC& to,
                                 FileCopyProgressFn progress, void* context);
  [[nodiscard]] int32_t CopyFileOnce(const std::string& fromPath, const std::string& toPath,
                                     const FileNameC& from, const FileNameC& to,
                                     FileCopyProgressFn progress, void* context, bool* cancelled);
  [[nodiscard]] int32_t CreateDirectoryLikePath(const std::string& templatePath,
                                                const std::string& path, const FileNameC& created);

  int64_t copyTotal_ = 0;
  int32_t copyFileCount_ = 0;
  FileNameArrayC deleteOnExit_{true};
  // The mapper in force: the given one, else the current platform's.
  const PathMapperC& Mapper() const;

  const PathMapperC* mapper_ = nullptr;
  std::string pendingFile_;
  RenameCallFn renameCall_ = nullptr;
  std::unique_ptr<DynLoadC> kernel32_;
  bool kernel32Failed_ = false;
};

// The process-wide service, made on first use and destroyed at exit.
FileServiceI* GetFileService();
