// The attributes of a folder's entries read ahead of a walk, on a thread
// of its own.
//
// A walk reads a folder's entries one after the other and asks for each
// one's attributes (a statx by name in the open folder), which costs more
// than the rest of what a walk over an unchanged tree does for a file.
// While a folder is walked, the reader's thread lists the same folder
// through a descriptor of its own and reads the attributes of each entry,
// in the order the folder gives them; the walk takes the answer for its
// entry when the entry at that place had the same name and its attributes
// were read, and reads them itself otherwise (an entry the thread has not
// reached yet, one it could not read, a folder that changed between the
// two listings). So the attributes a walk hands out are always the ones
// the same call gives, read a moment earlier.
//
// One folder is read ahead at a time: the one the walk opened last. The
// room of a folder the thread is done with serves the next one, so a walk
// over many folders does not make and clear it again for each.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/FileSystemCalls.h"

class StatAheadC {
 public:
  StatAheadC() = default;
  // Stops the thread after the entry it is reading.
  ~StatAheadC();
  StatAheadC(const StatAheadC&) = delete;
  StatAheadC& operator=(const StatAheadC&) = delete;

  // Starts reading ahead the folder open as folderFd, which the walk knows
  // as folder (any value naming it while it is open). The folder read
  // ahead before is given up. False when it cannot (no thread, no
  // descriptor): the walk reads every entry itself.
  bool Begin(const void* folder, int folderFd);
  // The attributes of the next entry the walk read from folder, named
  // name, when they were read ahead (as ReadFileAttributesAt gives them
  // with success); false when the walk must read them itself. Every entry
  // read from the folder is asked for, in order, "." and ".." too.
  bool Take(const void* folder, std::string_view name, FileAttributeDataT* data);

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
  struct FolderT {
    const void* folder = nullptr;
    int fd = -1;  // the thread's own, until it lists the folder
    // Set under mutex_ once the thread is done with it (read, or given up
    // unread): then only the walk uses it.
    bool finished = false;
    std::array<std::unique_ptr<ResultT[]>, kBlocks> blocks;
    // Each on a cache line of its own: the thread writes ready for every
    // entry, the walk reads it.
    alignas(64) std::atomic<size_t> ready{0};
    alignas(64) std::atomic<bool> givenUp{false};
    // The entries below it the walk reads itself: when the walk catches up
    // with the thread, the thread passes over the entries just ahead of
    // it, so that the two do not go on reading each entry twice side by
    // side, and reads ahead again from there.
    alignas(64) std::atomic<size_t> walkReads{0};
  };
  void Work();
  void Read(FolderT& folder);
  // Makes a finished folder ready to be read ahead again.
  static void Clear(FolderT& folder);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  // The folder the thread is to read next (under mutex_), and the one the
  // walk takes from (the walk's alone).
  std::shared_ptr<FolderT> next_;
  std::shared_ptr<FolderT> current_;
  size_t taken_ = 0;  // entries of current_ the walk asked for
};
