// The attributes of a folder's entries read ahead on a thread of its own.
#include "platform/listers/StatAheadC.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

#include "os/errors/Win32Error.h"

StatAheadC::~StatAheadC() {
  if (current_ != nullptr) current_->givenUp = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (next_ != nullptr && next_->fd >= 0) close(next_->fd);
}

void StatAheadC::Clear(FolderT& folder) {
  folder.folder = nullptr;
  folder.fd = -1;
  folder.finished = false;
  for (size_t i = kBlocksKept; i < kBlocks && folder.blocks[i] != nullptr; ++i) {
    folder.blocks[i].reset();
  }
  folder.ready.store(0, std::memory_order_relaxed);
  folder.givenUp.store(false, std::memory_order_relaxed);
  folder.walkReads.store(0, std::memory_order_relaxed);
}

bool StatAheadC::Begin(const void* folder, int folderFd) {
  std::shared_ptr<FolderT> last = std::move(current_);
  if (last != nullptr) last->givenUp = true;
  // A descriptor of its own, so that the thread lists the folder from its
  // start whatever the walk does with its own.
  const int fd = folderFd >= 0 ? openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  std::shared_ptr<FolderT> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One not started yet is given up unread.
    if (next_ != nullptr) {
      if (next_->fd >= 0) close(next_->fd);
      next_->fd = -1;
      next_->finished = true;
      next_.reset();
    }
    if (last != nullptr && last->finished) job = std::move(last);
  }
  if (job != nullptr) {
    Clear(*job);
  } else {
    try {
      job = std::make_shared<FolderT>();
    } catch (const std::bad_alloc&) {
      close(fd);
      return false;
    }
  }
  job->folder = folder;
  job->fd = fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
    next_ = job;
  }
  wake_.notify_one();
  current_ = std::move(job);
  taken_ = 0;
  return true;
}

bool StatAheadC::Take(const void* folder, std::string_view name, FileAttributeDataT* data) {
  if (current_ == nullptr || folder == nullptr || folder != current_->folder) return false;
  const size_t at = taken_++;
  if (at >= current_->ready.load(std::memory_order_acquire)) {
    current_->walkReads.store(at + kLead, std::memory_order_relaxed);
    return false;
  }
  const ResultT& result = current_->blocks[at / kBlockEntries][at % kBlockEntries];
  if (!result.read || result.name != name) return false;
  *data = result.data;
  return true;
}

void StatAheadC::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || next_ != nullptr; });
    if (stop_) return;
    const std::shared_ptr<FolderT> job = std::move(next_);
    next_.reset();
    lock.unlock();
    Read(*job);
    lock.lock();
    job->finished = true;
  }
}

void StatAheadC::Read(FolderT& folder) {
  DIR* listing = fdopendir(folder.fd);
  if (listing == nullptr) close(folder.fd);
  folder.fd = -1;
  if (listing == nullptr) return;
  try {
    for (size_t i = 0; i < kBlockEntries * kBlocks; ++i) {
      // Given up when the walk went on to another folder, or ended.
      if (folder.givenUp.load(std::memory_order_relaxed)) break;
      const dirent* entry = readdir(listing);
      if (entry == nullptr) break;
      std::unique_ptr<ResultT[]>& block = folder.blocks[i / kBlockEntries];
      if (block == nullptr) block = std::make_unique<ResultT[]>(kBlockEntries);
      ResultT& result = block[i % kBlockEntries];
      result.name = entry->d_name;
      // A block taken again holds a folder read before: each entry's answer
      // is set anew.
      result.read = result.name != "." && result.name != ".." &&
                    i >= folder.walkReads.load(std::memory_order_relaxed) &&
                    ReadFileAttributesAt(dirfd(listing), entry->d_name, result.name,
                                         &result.data) == kErrorSuccess;
      folder.ready.store(i + 1, std::memory_order_release);
    }
  } catch (const std::bad_alloc&) {
    // The entries read so far stand; the walk reads the others itself.
  }
  closedir(listing);
}
