// The directory lister that the file service hands out, and the stack of
// folders it is reading.
//
// In a run as root the walk reads nothing at or below another account's
// FUSE mount (os/paths/PassedOverMounts.h), made before the walk or while
// it goes on: a mount point it meets, and a link that leads at or below
// one, judged as the mounts are when the link is followed
// (os/paths/WatchedMounts.h), are named as passed over (PassedOverWhy) and
// not looked at any further.
//
// The walk is depth first in the order the folders give their names (no
// sorting): a directory is reported before its contents, and its contents
// before its later siblings. Every entry's information is read without
// opening it. A symbolic link to a directory is followed, but each link
// target at most once per lister, so links cannot make the walk go round
// in circles; a later link to a target already entered is neither
// reported nor entered. Directories reached by their own path are not
// remembered: a link to a directory inside the tree lists that subtree a
// second time, through the link.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "common/containers/BlobArrayC.h"
#include "os/paths/WatchedMounts.h"
#include "platform/FileNameC.h"
#include "platform/listers/DirReader.h"
#include "platform/listers/FileListerI.h"
#include "platform/listers/StatAheadC.h"

struct DirStackEntryT {
  FileNameC* name;    // owned
  DirReader* reader;  // owned
};

// The folders being read, innermost last.
class DIRStackC : public BlobArrayC {
 public:
  DIRStackC() : BlobArrayC(sizeof(DirStackEntryT)) {}
  // Deletes every pair, from the last.
  ~DIRStackC() override;
  // Deletes the name and closes the reader.
  void DeleteElement(void* item) override;

  // Takes over both; raises std::bad_alloc when the stack cannot grow (the
  // caller still owns them then).
  void Push(FileNameC* name, DirReader* reader);
  DirStackEntryT* Last() const;
  void DeleteLast();
  void DeleteAll();
};

class FileListerC : public FileListerI {
 public:
  // flags: kFileListDescend, kFileListInformation, kFileListRelative,
  // kFileListReportParent; other bits are ignored. Nothing is opened yet.
  FileListerC(const FileNameC& directory, int32_t flags);
  ~FileListerC() override;
  FileListerC(const FileListerC&) = delete;
  FileListerC& operator=(const FileListerC&) = delete;

  int32_t Next(FileNameC** name, FileInfoC** info) override;
  int32_t NextName(FileNameC** name, bool* isDirectory) override;
  int32_t Step(FileListSinkI* sink) override;
  int32_t ListAll(FileListSinkI* sink) override;
  int32_t Stop() override;
  int32_t SkipDirectory() override;
  void ClearStatus() override { status_ = 0; }
  const FileNameC* FailedDirectory(int32_t* errorNumber) const override;
  const std::string& PassedOverWhy() const override { return passedOverWhy_; }
  bool PassedOverIsLink() const override { return passedOverLink_; }

  // One step of the walk (see FileListerI::Next), with sink receiving the
  // accepted entries; the lister is never deleted here. *name and *info
  // are set whenever an entry was found, also when it went to sink.
  virtual int32_t NextEntry(FileNameC** name, FileInfoC** info, FileListSinkI* sink);
  // Whether an entry goes to a receiver (and, for non-directories, to a
  // caller that pulls); true here.
  virtual bool Accept(const FileNameC& fullName, bool isDirectory);

 protected:
  // Hands a copy of name to sink and acts on its answer.
  void DeliverEntry(FileListSinkI* sink, const FileNameC& name, bool hasInformation,
                    bool isDirectory, int32_t kind, bool isParent);
  // The canonical path of the directory that the symbolic link at
  // linuxPath leads to; empty when it is no link or leads nowhere.
  static std::string GetReparseTarget(const std::string& linuxPath);
  // False when the link at linuxPath leads to a target entered before;
  // otherwise the target is remembered and the answer is true. In a run as
  // root, where the entry being read leads as its link was followed.
  bool IsNewReparseTarget(const std::string& linuxPath);

 private:
  // The mount table as it is now (read again where it changed):
  // passedOver_ then holds the mounts of now.
  void ReadMountsAgain();
  // Opens the pending directory. True when it is open; otherwise *result
  // is what NextEntry returns.
  bool OpenPending(FileListSinkI* sink, int32_t* result);
  // Names the entry as passed over, with why (see PassedOverWhy): 0, or
  // the status that stops the walk where sink says so.
  int32_t PassOver(std::unique_ptr<FileNameC> name, std::string why, bool isLink,
                   FileListSinkI* sink);
  // Closes the innermost folder.
  void CloseLast();
  // Makes the entry just read from the innermost folder the pending
  // directory.
  void SetPending(const FileNameC& name, const std::string& linuxPath);
  int32_t StepOnce(FileListSinkI* sink);

  std::set<std::string> seenTargets_;
  bool descend_;
  bool information_;
  bool relative_;
  bool reportParent_;
  bool noLinks_;
  // In a run as root: the mounts whose mount points the walk neither
  // looks at nor enters (null when there are none), as last read.
  std::shared_ptr<const PassedOverMountsC> passedOver_;
  // A run as root: the mount table is looked at again wherever the walk
  // meets a mount point or follows a link, as a mount may have been made
  // since it was read.
  bool watchMounts_ = false;
  std::unique_ptr<WatchedMountsC> mounts_;
  // A run as root: where the link being read leads, as it was followed
  // (its descriptor kept for entering it).
  LinkTargetT linkTarget_;
  // With kFileListStatAhead: the attributes of the entries, read ahead.
  std::unique_ptr<StatAheadC> statAhead_;
  FileNameC* baseName_ = nullptr;
  FileNameC* pendingDirectory_ = nullptr;
  // The pending directory's path on this system when it was met as an
  // entry: opened by its real bytes, so that a folder whose name is not
  // UTF-8 (or holds a backslash) is walked as it is.
  std::string pendingPath_;
  // The folder it was met in, still open, and its name there: it is opened
  // relative to that folder, never by its whole path, so no depth is out
  // of reach. A link is followed only when it was met as one.
  DirReader* pendingParent_ = nullptr;
  std::string pendingEntry_;
  bool pendingIsLink_ = false;
  // For a link in a run as root: where it leads, held open (O_PATH) since
  // it was followed; the folder is opened through it, never by the
  // link's path again.
  OwnedFdC pendingTarget_;
  // The directory that failed to open at the last step, and why; for one
  // passed over, the words why.
  std::unique_ptr<FileNameC> failedDirectory_;
  int32_t failedError_ = 0;
  std::string passedOverWhy_;
  bool passedOverLink_ = false;
  // The path on this system of the entry being delivered.
  std::string entryPath_;
  int32_t status_ = 0;
  DIRStackC stack_;
  DirEntry entry_{};
  // Whether the entry NextEntry returned last is one the walk treats as a
  // directory, and its kind.
  bool lastIsDirectory_ = false;
  int32_t lastKind_ = 0;
};
