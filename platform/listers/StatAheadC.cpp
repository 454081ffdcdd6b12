// The attributes of a walk's entries read ahead on a thread of its own.
#include "platform/listers/StatAheadC.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "os/errors/Win32Error.h"
#include "os/paths/PassedOverMounts.h"

// A folder of the thread's own walk, open while it enters its subfolders.
struct StatAheadC::LevelT {
  DIR* listing = nullptr;
  uint64_t device = 0;
  std::string path;
  std::vector<std::string> subfolders;
  size_t next = 0;  // the next of subfolders to enter
};

StatAheadC::~StatAheadC() {
  for (OpenT& open : open_) open.read->givenUp = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (const std::shared_ptr<FolderT>& folder : ahead_) folder->givenUp = true;
    if (reading_ != nullptr) reading_->givenUp = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (restartFd_ >= 0) close(restartFd_);
}

void StatAheadC::Clear(FolderT& folder) {
  folder.device = 0;
  folder.inode = 0;
  folder.path.clear();
  folder.finished = false;
  folder.entries = 0;
  folder.ahead = false;
  folder.counted = false;
  folder.dropped = false;
  for (size_t i = kBlocksKept; i < kBlocks && folder.blocks[i] != nullptr; ++i) {
    folder.blocks[i].reset();
  }
  folder.ready.store(0, std::memory_order_relaxed);
  folder.givenUp.store(false, std::memory_order_relaxed);
  folder.walkReads.store(0, std::memory_order_relaxed);
}

std::shared_ptr<StatAheadC::FolderT> StatAheadC::NewFolder() {
  if (spare_.empty()) return std::make_shared<FolderT>();
  std::shared_ptr<FolderT> folder = std::move(spare_.back());
  spare_.pop_back();
  Clear(*folder);
  return folder;
}

void StatAheadC::Keep(const std::shared_ptr<FolderT>& folder) {
  if (spare_.size() < kFoldersAhead + 4) spare_.push_back(folder);
}

void StatAheadC::Drop(const std::shared_ptr<FolderT>& folder) {
  folder->givenUp = true;
  folder->dropped = true;
  if (folder->finished) Keep(folder);
}

void StatAheadC::Finish(const std::shared_ptr<FolderT>& folder, size_t entries) {
  folder->finished = true;
  folder->entries = entries;
  if (folder->ahead) {
    folder->counted = true;
    entriesAhead_ += entries;
  }
  if (folder->dropped) Keep(folder);
}

void StatAheadC::Unqueue(FolderT& folder) {
  folder.ahead = false;
  if (folder.counted) entriesAhead_ -= folder.entries;
  folder.counted = false;
}

bool StatAheadC::Begin(const void* folder, int folderFd, const std::string& path) {
  // A value the walk named a folder by before names the new one now.
  End(folder);
  struct stat info {};
  if (folder == nullptr || folderFd < 0 || fstat(folderFd, &info) != 0) return false;
  const auto device = static_cast<uint64_t>(info.st_dev);
  const auto inode = static_cast<uint64_t>(info.st_ino);
  std::shared_ptr<FolderT> read;
  bool wake = false;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto same = [&](const std::shared_ptr<FolderT>& candidate) {
      return candidate->device == device && candidate->inode == inode;
    };
    const auto found = std::find_if(ahead_.begin(), ahead_.end(), same);
    if (found != ahead_.end()) {
      // The folders read before it are ones the walk went past.
      for (auto passed = ahead_.begin(); passed != found; ++passed) {
        Unqueue(**passed);
        Drop(*passed);
      }
      read = *found;
      missed_ = 0;
      Unqueue(*read);
      ahead_.erase(ahead_.begin(), found + 1);
      wake = waitingForRoom_ && ahead_.size() <= kFoldersAhead / 2 &&
             entriesAhead_ <= kEntriesAhead / 2;
    } else if (!below_ ||
               (restart_ == nullptr && !walking_ && (ahead_.empty() || ++missed_ >= kMostMissed))) {
      // The thread reads only the folder opened last, or it is done, or
      // it is ahead of the walk on a way the walk did not take: it starts
      // again from this folder, with a descriptor of its own, so that it
      // lists the folder from its start whatever the walk does with its
      // own. (A thread still walking below an earlier folder comes to the
      // next ones the walk opens, and the folders read ahead may wait for
      // the walk coming back from a folder the thread did not come to:
      // such a folder the walk reads itself.)
      const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return false;
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
          // Without the thread the walk reads every entry itself.
        }
      }
      if (!thread_.joinable()) {
        close(fd);
        return false;
      }
      for (const std::shared_ptr<FolderT>& passed : ahead_) {
        Unqueue(*passed);
        Drop(passed);
      }
      ahead_.clear();
      if (reading_ != nullptr) reading_->givenUp = true;
      if (restartFd_ >= 0) close(restartFd_);
      missed_ = 0;
      read = NewFolder();
      read->device = device;
      read->inode = inode;
      read->path = path;
      restart_ = read;
      restartFd_ = fd;
      wake = true;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (wake) wake_.notify_one();
  if (read == nullptr) return false;
  open_.push_back(OpenT{folder, std::move(read), 0});
  return true;
}

bool StatAheadC::Take(const void* folder, std::string_view name, FileAttributeDataT* data) {
  if (folder == nullptr) return false;
  // The walk reads from its innermost folders far more than from the
  // others.
  auto open = std::find_if(open_.rbegin(), open_.rend(),
                           [folder](const OpenT& candidate) { return candidate.folder == folder; });
  if (open == open_.rend()) return false;
  FolderT& read = *open->read;
  const size_t at = open->taken++;
  if (at >= read.ready.load(std::memory_order_acquire)) {
    read.walkReads.store(at + kLead, std::memory_order_relaxed);
    return false;
  }
  const ResultT& result = read.blocks[at / kBlockEntries][at % kBlockEntries];
  if (!result.read || result.name != name) return false;
  *data = result.data;
  return true;
}

void StatAheadC::End(const void* folder) {
  const auto open = std::find_if(open_.begin(), open_.end(), [folder](const OpenT& candidate) {
    return candidate.folder == folder;
  });
  if (open == open_.end()) return;
  const std::shared_ptr<FolderT> read = std::move(open->read);
  open_.erase(open);
  std::lock_guard<std::mutex> lock(mutex_);
  Drop(read);
}

void StatAheadC::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || restart_ != nullptr; });
    if (stop_) return;
    const std::shared_ptr<FolderT> root = std::move(restart_);
    restart_.reset();
    const int fd = restartFd_;
    restartFd_ = -1;
    walking_ = true;
    lock.unlock();
    WalkFrom(root, fd);
    lock.lock();
    walking_ = false;
  }
}

bool StatAheadC::WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto leaving = [this] { return stop_ || restart_ != nullptr; };
  if (!leaving() && (ahead_.size() >= kFoldersAhead || entriesAhead_ >= kEntriesAhead)) {
    walking_ = false;
    waitingForRoom_ = true;
    wake_.wait(lock, [&] {
      return leaving() ||
             (ahead_.size() <= kFoldersAhead / 2 && entriesAhead_ <= kEntriesAhead / 2);
    });
    waitingForRoom_ = false;
    walking_ = true;
  }
  return !leaving();
}

void StatAheadC::WalkFrom(const std::shared_ptr<FolderT>& root, int fd) {
  std::vector<LevelT> levels;
  // Lists the folder open as folderFd into folder and goes below it next.
  const auto enter = [&](const std::shared_ptr<FolderT>& folder, int folderFd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = folder.get();
    }
    DIR* listing = fdopendir(folderFd);
    std::vector<std::string> subfolders;
    if (listing == nullptr) {
      close(folderFd);
    } else {
      Read(*folder, listing, &subfolders);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = nullptr;
      // A folder the walk is done with or went past: nothing below it is
      // wanted any more.
      if (folder->givenUp.load(std::memory_order_relaxed)) subfolders.clear();
      Finish(folder, folder->ready.load(std::memory_order_relaxed));
    }
    if (listing == nullptr) return;
    LevelT level;
    level.listing = listing;
    level.device = folder->device;
    level.path = folder->path;
    level.subfolders = std::move(subfolders);
    levels.push_back(std::move(level));
  };
  try {
    enter(root, fd);
    while (!levels.empty()) {
      if (levels.back().next >= levels.back().subfolders.size() || levels.size() >= kMostDepth) {
        closedir(levels.back().listing);
        levels.pop_back();
        continue;
      }
      if (!WaitForRoom()) break;
      LevelT& level = levels.back();
      const std::string name = level.subfolders[level.next++];
      // Mounted on since it was listed: not even opened, when mounts are
      // watched.
      const int child = watchMounts_ ? PassedOverMountsC::OpenFolderOnSameMount(
                                           dirfd(level.listing), name.c_str(), false)
                                     : openat(dirfd(level.listing), name.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      struct stat info {};
      // Mounted over since it was listed: the walk decides about that.
      if (fstat(child, &info) != 0 || static_cast<uint64_t>(info.st_dev) != level.device) {
        close(child);
        continue;
      }
      std::shared_ptr<FolderT> folder;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_ || restart_ != nullptr) {
          close(child);
          break;
        }
        folder = NewFolder();
        folder->device = static_cast<uint64_t>(info.st_dev);
        folder->inode = static_cast<uint64_t>(info.st_ino);
        folder->path = level.path;
        if (folder->path.empty() || folder->path.back() != '/') folder->path += '/';
        folder->path += name;
        folder->ahead = true;
        ahead_.push_back(folder);
      }
      enter(folder, child);
    }
  } catch (const std::bad_alloc&) {
    // What was read ahead stands; the walk reads the rest itself.
  }
  for (LevelT& level : levels) closedir(level.listing);
}

void StatAheadC::Read(FolderT& folder, DIR* listing, std::vector<std::string>* subfolders) {
  const int listingFd = dirfd(listing);
  for (size_t i = 0; i < kBlockEntries * kBlocks; ++i) {
    // Given up when the walk is done with the folder or went past it.
    if (folder.givenUp.load(std::memory_order_relaxed)) break;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    std::unique_ptr<ResultT[]>& block = folder.blocks[i / kBlockEntries];
    if (block == nullptr) block = std::make_unique<ResultT[]>(kBlockEntries);
    ResultT& result = block[i % kBlockEntries];
    result.name = entry->d_name;
    // A block taken again holds a folder read before: each entry's answer
    // is set anew.
    // With mounts watched, a link is the walk's too: where it leads is
    // judged as the mounts are when the walk follows it.
    const bool leftToWalk = (passedOver_ != nullptr && LeftToWalk(folder.path, *entry)) ||
                            (watchMounts_ && entry->d_type == DT_LNK) ||
                            (watchMounts_ && result.name != "." && result.name != ".." &&
                             PassedOverMountsC::IsMountRootAt(listingFd, entry->d_name));
    result.read = !leftToWalk && result.name != "." && result.name != ".." &&
                  i >= folder.walkReads.load(std::memory_order_relaxed) &&
                  ReadFileAttributesAt(listingFd, entry->d_name, result.name, &result.data,
                                       !watchMounts_) == kErrorSuccess &&
                  !(watchMounts_ && S_ISLNK(result.data.mode));
    // The walk enters a folder (never a link) where it lists it: the
    // thread goes into those of the same file system after this one,
    // known by the listing's word or by the attributes (also of an entry
    // whose attributes the walk reads itself).
    if (below_) {
      const bool folderEntry =
          entry->d_type == DT_DIR ||
          (entry->d_type == DT_UNKNOWN && result.read &&
           (result.data.attributes & kFileAttributeDirectory) != 0 && !S_ISLNK(result.data.mode));
      if (folderEntry && !leftToWalk && result.name != "." && result.name != ".." &&
          (!result.read || result.data.device == folder.device)) {
        subfolders->push_back(result.name);
      }
    }
    folder.ready.store(i + 1, std::memory_order_release);
  }
}

bool StatAheadC::LeftToWalk(const std::string& path, const dirent& entry) const {
  // A link's target may lie below a passed-over mount; what the listing
  // does not name may be a link.
  if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) return true;
  // Without the folder's path no entry of it can be told apart.
  if (path.empty()) return true;
  std::string child = path;
  if (child.back() != '/') child += '/';
  child += entry.d_name;
  return !passedOver_->WhyAt(child).empty();
}
