// The mounts a run as root reads nothing below: the FUSE file systems of
// other accounts. Their daemon is a program of that account; stopped
// (SIGSTOP) or just slow, it holds every access below its mount point in
// the kernel, past every stop of the run (state D, deaf to SIGTERM), and
// root's later runs wait for the lock the held one keeps. A FUSE mount of
// root's own (user_id=0) is root's business and stays in reach; an
// account's run is left alone (another account's mount without
// allow_other is closed to it, and one with it holds only that run).
//
// What is passed over is known from the mount table alone, before the
// path is looked at: a stat of the mount point itself is already an
// access the daemon answers. Paths are compared as the mount table names
// them, resolved (no link, no "." or ".."); Resolve gives a path that
// form, following its links without touching a passed-over mount.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class MachineI;

class PassedOverMountsC {
 public:
  struct MountT {
    std::string mountPoint;
    std::string fsType;  // "fuse.sshfs"
    // The account that mounted it (user_id); unknown when the table names
    // none.
    bool ownerKnown = false;
    uint32_t owner = 0;
  };

  // None: nothing is passed over.
  PassedOverMountsC() = default;
  // The FUSE mounts (types "fuse", "fuseblk", "fuse.<name>") of the
  // mountinfo text (/proc/self/mountinfo) that are not account's own nor
  // root's (a mount whose owner the text does not name counts as
  // another's). Outside input: any text gives a list.
  static PassedOverMountsC FromMountInfo(std::string_view text, uint32_t account);
  // Those of the machine's mount table (its proc/self/mountinfo) for a run
  // of its effective account: none unless that is root, or when the
  // table cannot be read.
  static PassedOverMountsC ForRun(const MachineI& machine);

  // Whether the entry name of the open folder folderFd is where another
  // file system is mounted (the kernel marks it the root of a mount, or,
  // where it does not say, its device is not the folder's), learned
  // without asking that file system: the attributes the kernel holds are
  // taken as they are. A walk looks again at the mount table there: the
  // mount may have been made after the walk read it. False when the entry
  // cannot be looked at.
  static bool IsMountRootAt(int folderFd, const char* name);
  // Opens the folder name of the open folder folderFd for reading (a link
  // refused unless followLink) only where it is no mount point: a mount
  // made there after the folder's entry was read is not asked to open it
  // (-1, errno EXDEV). The descriptor, or -1 with errno set.
  static int OpenFolderOnSameMount(int folderFd, const char* name, bool followLink);

  // A link's target is followed at most this many times in one path, as
  // the kernel does.
  static constexpr int kMostLinks = 40;
  // The names of an absolute or relative path, in order ("." and ".."
  // kept, empty names left out).
  static std::deque<std::string> Components(std::string_view path);

  bool Empty() const { return mounts_.empty(); }
  const std::vector<MountT>& Mounts() const { return mounts_; }

  // Why path (resolved) is passed over: it is the mount point of such a
  // mount ("is the FUSE mount (fuse.sshfs) of uid 1000, which a run as
  // root does not enter: ..."). Empty otherwise, also for a path below
  // one (a walk comes to the mount point first).
  std::string WhyAt(std::string_view path) const;
  // The same for path or any folder above it: why the first of them that
  // is passed over is, with *at naming it. Empty when none is.
  std::string WhyOnWay(std::string_view path, std::string* at) const;
  // The same for a mount point below folder (resolved): one in a folder
  // that is read whole (its files looked at one by one). Empty when none
  // is, else why, with *at naming it.
  std::string WhyBelow(std::string_view folder, std::string* at) const;

  // Resolves the absolute path: each link on the way is read and
  // followed, each component looked at only after it was found to be no
  // passed-over mount point. Returns why the way is passed over, with *at
  // naming the mount point, and *resolved empty; else empty, with
  // *resolved the path resolved (a part that is missing, or that cannot
  // be looked at, is kept as written, as nothing below it is reached
  // either).
  std::string Resolve(const std::string& path, std::string* resolved, std::string* at) const;

 private:
  std::vector<MountT> mounts_;
};
