// A file or folder a run takes from a place another account could have
// chosen (a setting of an environment that may be that account's, a
// default in a shared folder), judged by the object the name leads to,
// never by the text of the name.
//
// The text of a name is not what a library opens: a link of /proc to what
// a process holds open (/proc/self/fd/3, /dev/fd/3, /proc/1234/root/...)
// leads to an object of that process, which may sit in a mount namespace
// of another account, whatever the link's text says; and a FUSE mount
// answers every question with what its daemon, a program of the account
// that mounted it, chooses (an owner of root's included), or holds the
// asker in the kernel past every stop by never answering.
//
// So the name is opened once, one component at a time, without following
// any link on the way by the kernel (O_PATH | O_NOFOLLOW): each component
// is judged by the attributes the kernel holds for it (no file system is
// asked), a link of root's or the account's is followed by its text, a
// link of /proc to an object is never followed, no file or folder of /proc
// is taken (what it holds a process put there: its environment, its
// command line; a name missing there may come to be any descriptor), and
// a FUSE mount of an
// account other than root and the one judged for is refused from the mount
// table (its user_id=) before anything at or below its mount point is
// looked at. Where the way crosses into a mount, the mount table read
// after the crossing decides: a mount it does not name is refused too.
//
// What a name leads to is never a device, a FIFO or a socket: opening one
// may hold the run in the kernel past every stop.
//
// A name every component of which is root's (or the judged account's)
// and closed to other accounts' writes (a sticky folder allowed on the
// way) leads to the same object for as long as those stay so: no other
// account can replace an entry, make a link or mount anything on that
// way. Such a name may therefore be handed on as it is.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/paths/WatchedMounts.h"

struct ObjectRuleT {
  // Besides root, the account whose entries may be on the way and whose
  // object it may be (0: root's alone). Its FUSE mounts are its own.
  uid_t owner = 0;
  // What the name leads to may itself be a sticky folder every account
  // may make entries in (a folder for temporary files).
  bool stickyLast = false;
  // Nothing at the name yet (a file a library makes): the folder that
  // would hold it is judged as what the name leads to, so that no other
  // account can put a file or a link there first.
  bool mayBeMissing = false;
  // What the name leads to must be a regular file (a FIFO, a device or a
  // folder refused).
  bool regularFile = false;
};

struct JudgedObjectT {
  // Why the object is not taken, naming the entry at fault ("'/home/jo'
  // belongs to uid 1000, not to root", "'/proc/self/fd/3' is a link of
  // /proc to an object a process holds open, ...", "'/tmp/x' is the FUSE
  // mount (fuse.sshfs) of uid 1000, ..."); empty when it is taken.
  std::string why;
  // An O_PATH descriptor of the object when it is taken and is there; not
  // valid otherwise (also for a name mayBeMissing found missing).
  OwnedFdC fd;
  // Where the name leads, every link followed, as the mount table names
  // paths; as far as the walk came when it is not taken.
  std::string path;
};

// Opens path (absolute) as described above, for a run of the process's
// effective account, and judges it by rule. The mount table is the live
// process's (/proc/self/mountinfo).
JudgedObjectT OpenJudgedObject(const std::string& path, const ObjectRuleT& rule);

// Why the object open as fd (opened in any way, O_PATH included), which
// shownPath names in a message, is not one rule takes: its owner, its
// mode (written by group or others), its kind (regularFile), or the mount
// it sits on (another account's FUSE mount, by the mount table). Judged by
// the attributes the kernel holds, without asking its file system.
// Empty when it is taken.
std::string WhyNotJudgedDescriptor(int fd, const std::string& shownPath, const ObjectRuleT& rule);
