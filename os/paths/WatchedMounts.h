// The mounts a run as root passes over (os/paths/PassedOverMounts.h), kept
// as they are now, and the links it follows judged against them.
//
// A walk can last long, and another account can make a FUSE mount at any
// moment of it: a link the account made beforehand (~/ab/l.exe ->
// ~/mnt/a.exe) then leads into a mount the table the walk read does not
// name. So where the run follows a link, it judges where the link leads
// against the mount table as it is then. The table is read again only when
// it changed since it was read: the kernel marks every change of the
// mount table to poll() on an open /proc/self/mountinfo (POLLPRI and
// POLLERR, once for each reader); a machine folder's table changes when
// its file does.
//
// A link is followed one component at a time through descriptors that
// ask no file system anything (O_PATH, attributes as the kernel holds
// them): a component is looked at only once it is known to lie on no
// passed-over mount, and where the way crosses into another mount, that
// mount is judged by the table read after the crossing was made, so a
// mount made at any moment is judged before anything of it is asked. What
// the caller then reads of the target, it reads through the descriptor
// the follow ends with, never by the path again.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "os/paths/PassedOverMounts.h"

class MachineI;

// A descriptor that is closed when it goes.
class OwnedFdC {
 public:
  OwnedFdC() = default;
  explicit OwnedFdC(int fd) : fd_(fd) {}
  ~OwnedFdC() { Reset(); }
  OwnedFdC(OwnedFdC&& other) noexcept : fd_(other.Release()) {}
  OwnedFdC& operator=(OwnedFdC&& other) noexcept;
  OwnedFdC(const OwnedFdC&) = delete;
  OwnedFdC& operator=(const OwnedFdC&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor on; -1 stays.
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The attributes of what fd (O_PATH) names itself (its type, mode, owner,
// inode and device, whether it is the root of a mount), as the kernel
// holds them: no file system is asked, a FUSE daemon included.
bool HeldAttributes(int fd, struct statx* info);
// Whether next (its held attributes), reached from the open folder
// current, is where another mount begins.
bool CrossesMount(int current, const struct statx& next);
// The text of the link open as fd (O_PATH, name "") or named name in the
// folder fd.
bool ReadLinkText(int fd, const char* name, std::string* text);

// Where a link leads, as WatchedMountsC::FollowLink found it.
struct LinkTargetT {
  // An O_PATH descriptor of where the link leads; not valid when it leads
  // nowhere (a part is missing or cannot be looked at, a loop) or is
  // passed over.
  OwnedFdC fd;
  // Where it leads, resolved as the mount table names paths (every link on
  // the way followed, no "." or ".."); empty when it leads nowhere. For a
  // link passed over: its way up to the mount point, and the rest as
  // written.
  std::string path;
  // For a link passed over: the mount point it leads to or through, and
  // why ("is the FUSE mount (fuse.sshfs) of uid 1000, ..."). Empty
  // otherwise.
  std::string at;
  std::string why;
  // Where it leads nowhere: the errno of the part that failed.
  int error = 0;
};

class WatchedMountsC {
 public:
  // Reads the machine's mount table (for a run as root; any other run
  // passes nothing over) and watches it.
  explicit WatchedMountsC(const MachineI& machine);
  ~WatchedMountsC();
  WatchedMountsC(const WatchedMountsC&) = delete;
  WatchedMountsC& operator=(const WatchedMountsC&) = delete;

  // The mounts passed over as the table read last names them; null when it
  // names none.
  const std::shared_ptr<const PassedOverMountsC>& Known() const { return passedOver_; }
  // The same as the table is now: read again where it changed since.
  const std::shared_ptr<const PassedOverMountsC>& Now();

  // Follows the symbolic link name of the folder open as folderFd, whose
  // path (resolved, as the mount table names it) is folderPath, judging
  // each mount on its way as the table is when it is reached (see above).
  // A mount the way crosses into that the table does not name (it went
  // between the crossing and the reading: its file system could be any) is
  // passed over too, on the live machine.
  LinkTargetT FollowLink(int folderFd, const char* name, const std::string& folderPath);
  // The same for an absolute path (of a folder a list or setting names, a
  // walk's root): each link on its way is followed as above.
  LinkTargetT FollowPath(const std::string& path);

  // Why a run of the machine's account does not look at path (absolute):
  // FollowPath of the table as it is now says it is passed over, with *at
  // naming the mount point. Empty when the run may look (a run not as
  // root always may).
  static std::string WhyPassedOverForRun(const MachineI& machine, const std::string& path,
                                         std::string* at);

 private:
  // Goes on from the folder open as start (O_PATH), whose resolved path is
  // startPath ("" for "/"), along the parts of text.
  LinkTargetT Follow(OwnedFdC start, std::string startPath, const std::string& text);
  // Reads the table into passedOver_ and mountPoints_; nothing is passed
  // over when it cannot be read.
  void Read();
  // Whether the table may have changed since Read.
  bool Changed();

  const bool watching_;
  const bool live_;
  std::string path_;
  // The live table, open for as long as it is watched.
  int tableFd_ = -1;
  // A machine folder's table file as it was read.
  struct stat read_ {};
  bool readKnown_ = false;
  std::shared_ptr<const PassedOverMountsC> passedOver_;
  // Every mount point of the table, passed over or not; empty when the
  // table could not be read.
  std::set<std::string> mountPoints_;
};
