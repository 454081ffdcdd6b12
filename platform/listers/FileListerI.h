// The directory lister interface: a depth-first walk of a directory tree,
// pulled entry by entry or pushed into a receiver.
//
// A lister deletes itself when its listing ends: Next, NextName and Step
// when they return a non-zero status, ListAll when it returns, Stop
// always. After that the caller must not touch it. A caller that gives up
// earlier deletes it. Listers are therefore always made with new.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileInfoC.h"
#include "platform/FileNameC.h"
#include "platform/listers/FileListSinkI.h"

// Flags of a lister.
constexpr int32_t kFileListDescend = 0x1;       // enter subdirectories
constexpr int32_t kFileListInformation = 0x2;   // accepted for the callers' sake
constexpr int32_t kFileListRelative = 0x4;      // names relative to the listed directory
constexpr int32_t kFileListReportParent = 0x8;  // report ".." (never entered)
// Symbolic links to directories are reported to AddOther as links and never
// entered (walks that must stay below the directories they name).
constexpr int32_t kFileListNoLinks = 0x10;
// The attributes of a folder's entries are read ahead on a thread of the
// lister's own while the caller works on the entries before them (walks
// over many files that do little with each).
constexpr int32_t kFileListStatAhead = 0x20;
// With kFileListStatAhead and kFileListDescend, they are read ahead in the
// folders below the one the walk is in too, before the walk comes to them
// (platform/listers/StatAheadC.h): for a caller that does not skip a
// folder it must not have read, since it may have been read already.
constexpr int32_t kFileListStatAheadBelow = 0x40;

// The FileInfoC records a lister hands out use the kinds of
// platform/FileInfoC.h: a symbolic link is always reported as a link;
// size and times are its target's (its own when the target is missing).

// Status of the end of a listing: kStatusEndOfListing (0xE0CB0001) of
// platform/streams/FileStatusCodes.h, never posted. A directory that
// cannot be opened gives its errno as the status (a positive number).

class FileListerI {
 public:
  virtual ~FileListerI() = default;
  // The next entry: 0 with a new name and a new information record (null
  // when the entry's information cannot be read), both the caller's; 0
  // without a name after a directory failed to open (the next call
  // returns its errno); otherwise the end or a failure, and the lister is
  // gone. Directories are always returned, whatever the lister accepts.
  [[nodiscard]] virtual int32_t Next(FileNameC** name, FileInfoC** info) = 0;
  // Next, giving only whether the entry is a directory the walk treats as
  // one (a directory, ".." or a link to a directory entered at most once).
  [[nodiscard]] virtual int32_t NextName(FileNameC** name, bool* isDirectory) = 0;
  // One entry pushed into sink (or pulled and dropped when sink is null);
  // only accepted entries reach the sink.
  [[nodiscard]] virtual int32_t Step(FileListSinkI* sink) = 0;
  // The whole rest of the walk into sink: 0 when it ran to its end, else
  // the status that stopped it. The lister is gone afterwards.
  [[nodiscard]] virtual int32_t ListAll(FileListSinkI* sink) = 0;
  // Ends the listing and deletes the lister; kStatusEndOfListing.
  [[nodiscard]] virtual int32_t Stop() = 0;
  // Drops the directory the last entry made pending (it will not be
  // entered), or else leaves the directory being read. 0.
  [[nodiscard]] virtual int32_t SkipDirectory() = 0;
  // Forgets a stored failure, so that a walk a failure stopped can go on.
  virtual void ClearStatus() = 0;
  // After Next or NextName answered 0 without a name: the directory that
  // could not be opened, as the walk names it, with the errno of the
  // failure in *errorNumber. Null otherwise. The name stays the lister's
  // until its next step.
  virtual const FileNameC* FailedDirectory(int32_t* errorNumber) const = 0;
  // After Next or NextName answered 0 without a name for an entry the walk
  // passed over without looking at it (in a run as root, the mount point
  // of another account's FUSE mount: os/paths/PassedOverMounts.h): why, in
  // words for a message that names it ("is the FUSE mount (fuse.sshfs) of
  // uid 1000, ..."), with FailedDirectory naming it and its errno EACCES;
  // such an entry leaves no failure behind, and the walk goes on with the
  // next. Empty otherwise.
  virtual const std::string& PassedOverWhy() const = 0;
  // With PassedOverWhy: true when the entry passed over is a symbolic link
  // that leads at or below such a mount (PassedOverWhy then says "leads to
  // '<where>', and '<mount point>' is the FUSE mount ..."), false for the
  // mount point itself.
  virtual bool PassedOverIsLink() const = 0;
};
