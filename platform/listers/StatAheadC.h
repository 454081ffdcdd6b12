// The attributes of a walk's entries read ahead, on a thread of its own.
//
// A walk reads a folder's entries one after the other and asks for each
// one's attributes (a statx by name in the open folder), which costs more
// than the rest of what a walk over an unchanged tree does for a file.
// The reader's thread walks the same tree ahead of it, through descriptors
// of its own: it lists a folder and reads the attributes of each entry in
// the order the folder gives them, then goes into the folder's subfolders
// (those on the same file system, never through a link) in that order and
// so on down, which is the order a depth-first walk that enters each
// folder where it lists it comes to them. The walk takes the answer for
// its entry when the folder it opened is one the thread read (the same
// device and inode), the entry at that place had the same name and its
// attributes were read; it reads them itself otherwise (an entry the
// thread has not reached yet, one it could not read, a folder that changed
// between the two listings, a folder the thread did not come to). So the
// attributes a walk hands out are always the ones the same call gives,
// read a moment earlier.
//
// Made without below, the thread reads only the folder the walk opened
// last, for a walk that must not have folders read before it decided to
// enter them.
//
// When the walk opens a folder the thread has not read, the walk reads it
// itself; the thread starts again from that folder when it has nothing
// else to do: it is done, or it waits as far ahead as it may go and the
// walk opened two folders in a row that it did not read. It keeps no more
// than a few folders and a few thousand entries ahead of the walk, and
// the room of the folders the walk is done with serves the next ones.
#pragma once

#include <dirent.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileSystemCalls.h"

class PassedOverMountsC;

class StatAheadC {
 public:
  // passedOver: mount points whose attributes are never read nor their
  // folders entered (null: none); the thread then leaves the attributes of
  // links to the walk too, which reads their targets only once it knows
  // where they lead.
  // watchMounts: a mount point met (one made after the walk read the mount
  // table too) is left to the walk, neither its attributes read nor its
  // folder opened (os/paths/PassedOverMounts.h: IsMountRootAt); so is
  // every link, whose target the walk judges as the mounts are when it
  // follows it (os/paths/WatchedMounts.h).
  explicit StatAheadC(bool below, std::shared_ptr<const PassedOverMountsC> passedOver = nullptr,
                      bool watchMounts = false)
      : below_(below), passedOver_(std::move(passedOver)), watchMounts_(watchMounts) {}
  // Stops the thread after the entry it is reading.
  ~StatAheadC();
  StatAheadC(const StatAheadC&) = delete;
  StatAheadC& operator=(const StatAheadC&) = delete;

  // The walk opened the folder folderFd, which it knows as folder (any
  // value naming it while it is open, until End), whose path is path (as
  // the mount table names folders, where passed-over mounts are given).
  // False when its attributes cannot be read ahead (no thread, no
  // descriptor): the walk reads every entry itself.
  bool Begin(const void* folder, int folderFd, const std::string& path = std::string());
  // The attributes of the next entry the walk read from folder, named
  // name, when they were read ahead (as ReadFileAttributesAt gives them
  // with success); false when the walk must read them itself. Every entry
  // read from the folder is asked for, in order, "." and ".." too.
  bool Take(const void* folder, std::string_view name, FileAttributeDataT* data);
  // The walk closed folder.
  void End(const void* folder);

 private:
  struct ResultT {
    std::string name;
    FileAttributeDataT data;
    bool read = false;
  };
  // One folder read ahead. The thread reads its entries in order, each
  // entry's attributes after its name, and counts in ready the entries
  // done; the walk reads an entry only once it is counted there, so the
  // two share no lock for each entry. Entries are kept in blocks that
  // never move once made; a folder longer than the blocks hold is read
  // ahead up to there.
  static constexpr size_t kBlockEntries = 256;
  static constexpr size_t kBlocks = 1024;
  // How far past the entry where the walk caught up the thread goes on.
  static constexpr size_t kLead = 32;
  // The blocks a folder taken again keeps (a very long folder's others go).
  static constexpr size_t kBlocksKept = 4;
  // How far the thread goes ahead of the walk: the folders it read that
  // the walk has not opened yet, and their entries. Once there, it waits
  // until the walk has opened half of those folders.
  static constexpr size_t kFoldersAhead = 16;
  static constexpr size_t kEntriesAhead = 8192;
  // How deep below the folder it started from the thread goes.
  static constexpr size_t kMostDepth = 64;
  // How many folders in a row the walk opens that the thread did not read
  // while folders it read wait for the walk, before it starts again.
  static constexpr size_t kMostMissed = 2;
  struct FolderT {
    // The folder's device and inode, and its path.
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path;
    // Under mutex_: whether the thread is done with it and its entries
    // then, whether it waits for the walk among the folders ahead and its
    // entries count there, and whether the walk is done with it (the last
    // of the thread and the walk to let go of it keeps its room for
    // another).
    bool finished = false;
    size_t entries = 0;
    bool ahead = false;  // in ahead_
    bool counted = false;
    bool dropped = false;
    std::array<std::unique_ptr<ResultT[]>, kBlocks> blocks;
    // Each on a cache line of its own: the thread writes ready for every
    // entry, the walk reads it.
    alignas(64) std::atomic<size_t> ready{0};
    // Set when the walk is done with the folder or went past it: the
    // thread reads no more of it.
    alignas(64) std::atomic<bool> givenUp{false};
    // The entries below it the walk reads itself: when the walk catches up
    // with the thread, the thread passes over the entries just ahead of
    // it, so that the two do not go on reading each entry twice side by
    // side, and reads ahead again from there.
    alignas(64) std::atomic<size_t> walkReads{0};
  };
  // A folder the walk has open, with what was read ahead of it.
  struct OpenT {
    const void* folder = nullptr;
    std::shared_ptr<FolderT> read;
    size_t taken = 0;  // entries the walk asked for
  };
  // A folder of the thread's walk: its listing and the subfolders to enter.
  struct LevelT;

  void Work();
  // Reads ahead below the folder root, open as fd, which the walk has open
  // too: the thread's own walk, until it ends, stops or starts again.
  void WalkFrom(const std::shared_ptr<FolderT>& root, int fd);
  // Lists the folder listing into folder; with below_, the names of the
  // subfolders to enter go to subfolders.
  void Read(FolderT& folder, DIR* listing, std::vector<std::string>* subfolders);
  // Waits until the thread may read another folder ahead: false when it
  // is to stop or start again instead.
  bool WaitForRoom();
  // Under mutex_: a folder with room, made or kept from before.
  std::shared_ptr<FolderT> NewFolder();
  // Keeps the room of a folder both are done with.
  void Keep(const std::shared_ptr<FolderT>& folder);
  // The walk is done with folder.
  void Drop(const std::shared_ptr<FolderT>& folder);
  // The thread is done with folder, which holds entries.
  void Finish(const std::shared_ptr<FolderT>& folder, size_t entries);
  // Takes folder out of the count of those ahead.
  void Unqueue(FolderT& folder);
  // Makes a folder whose room serves again ready to be read ahead.
  static void Clear(FolderT& folder);

  // Whether the entry name of the folder path is to be left to the walk
  // (a passed-over mount point, a link).
  bool LeftToWalk(const std::string& path, const dirent& entry) const;

  const bool below_;
  const std::shared_ptr<const PassedOverMountsC> passedOver_;
  const bool watchMounts_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  // Under mutex_:
  bool stop_ = false;
  // A folder to start again from, with the thread's own descriptor for it.
  std::shared_ptr<FolderT> restart_;
  int restartFd_ = -1;
  // Whether the thread is walking (not done, not waiting for room), and
  // the folder it reads.
  bool walking_ = false;
  FolderT* reading_ = nullptr;
  bool waitingForRoom_ = false;
  // The folders opened in a row that were not read ahead while others
  // were.
  size_t missed_ = 0;
  // The folders the thread read or reads that the walk has not opened,
  // in the thread's order, and the entries of those it is done with.
  std::deque<std::shared_ptr<FolderT>> ahead_;
  size_t entriesAhead_ = 0;
  // Folders both are done with, whose room serves the next ones.
  std::vector<std::shared_ptr<FolderT>> spare_;
  // The walk's alone: its open folders with what was read ahead of them,
  // innermost last.
  std::vector<OpenT> open_;
};
