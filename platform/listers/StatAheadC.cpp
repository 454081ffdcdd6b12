// The attributes of a folder's entries read ahead on a thread of its own.
#include "platform/listers/StatAheadC.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "os/errors/Win32Error.h"

namespace {

// Room made at once for a folder's entries.
constexpr size_t kEntriesAtOnce = 256;

}  // namespace

StatAheadC::~StatAheadC() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (pendingFd_ >= 0) close(pendingFd_);
}

bool StatAheadC::Begin(const void* folder, int folderFd) {
  // A descriptor of its own, so that the thread lists the folder from its
  // start whatever the walk does with its own.
  const int fd = folderFd >= 0 ? openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  bool begun = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    results_.clear();
    taken_ = 0;
    folder_ = nullptr;
    if (pendingFd_ >= 0) close(pendingFd_);
    pendingFd_ = -1;
    if (fd >= 0 && !thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        // Without the thread the walk reads every entry itself.
      }
    }
    if (fd >= 0 && thread_.joinable()) {
      folder_ = folder;
      pendingFd_ = fd;
      results_.reserve(kEntriesAtOnce);
      begun = true;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (begun) wake_.notify_one();
  return begun;
}

bool StatAheadC::Take(const void* folder, std::string_view name, FileAttributeDataT* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder == nullptr || folder != folder_) return false;
  const size_t at = taken_++;
  if (at >= results_.size()) return false;
  const ResultT& result = results_[at];
  if (!result.read || result.name != name) return false;
  *data = result.data;
  return true;
}

void StatAheadC::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pendingFd_ >= 0; });
    if (stop_) return;
    const int fd = pendingFd_;
    pendingFd_ = -1;
    const uint64_t generation = generation_;
    lock.unlock();
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) close(fd);
    while (listing != nullptr) {
      const dirent* entry = readdir(listing);
      if (entry == nullptr) break;
      ResultT result;
      result.name = entry->d_name;
      if (result.name != "." && result.name != "..") {
        result.read = ReadFileAttributesAt(dirfd(listing), entry->d_name, result.name,
                                           &result.data) == kErrorSuccess;
      }
      lock.lock();
      // Given up when the walk went on to another folder, or ended.
      const bool wanted = generation == generation_ && !stop_;
      if (wanted) results_.push_back(std::move(result));
      lock.unlock();
      if (!wanted) break;
    }
    if (listing != nullptr) closedir(listing);
    lock.lock();
  }
}
