// The worker that opens and hashes listed files ahead of the scan.
#include "tracker/filescan/DigestAheadC.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/FileDigest.h"

namespace {

// How many jobs after the awaited one the scan waits for when it waits:
// most of the files the scan keeps ahead, so that it sleeps and wakes about
// once for that many files (each wake costs the two threads a switch).
constexpr uint64_t kWaitBatch = 24;

}  // namespace

std::shared_ptr<const DigestAheadC::FolderC> DigestAheadC::FolderC::Share(int folderFd) {
  if (folderFd < 0) return nullptr;
  const int fd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  try {
    return std::make_shared<const FolderC>(fd);
  } catch (...) {
    close(fd);
    throw;
  }
}

DigestAheadC::FolderC::~FolderC() {
  if (fd_ >= 0) close(fd_);
}

DigestAheadC::~DigestAheadC() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  workCondition_.notify_one();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<DigestAheadC::JobT> DigestAheadC::Submit(std::string systemPath,
                                                         std::shared_ptr<const FolderC> folder) {
  auto job = std::make_shared<JobT>();
  job->systemPath = std::move(systemPath);
  job->folder = std::move(folder);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker starts with the first job: a scan that digests nothing
    // starts no thread.
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        return nullptr;
      }
    }
    job->sequence = submitted_++;
    queue_.push_back(job);
    wake = idle_;
  }
  if (wake) workCondition_.notify_one();
  return job;
}

void DigestAheadC::Wait(const JobT& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (completed_ > job.sequence) return;
  awaited_ = std::min(job.sequence + kWaitBatch, submitted_);
  doneCondition_.wait(lock, [this] { return completed_ >= awaited_; });
  awaited_ = 0;
}

void DigestAheadC::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stop_) {
      idle_ = true;
      workCondition_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      idle_ = false;
    }
    if (stop_) return;
    std::shared_ptr<JobT> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      const size_t slash = job->systemPath.rfind('/');
      const bool opened =
          job->folder != nullptr && slash != std::string::npos
              ? job->file.OpenAt(job->folder->Descriptor(), job->systemPath.c_str() + slash + 1)
              : job->file.OpenSystemPath(job->systemPath);
      job->folder.reset();
      if (opened) job->digested = DigestOpenFile(job->file, &job->digest, holes_) == 0;
    } catch (...) {
      // Out of memory: the file counts as unreadable.
      job->digested = false;
    }
    lock.lock();
    ++completed_;
    if (awaited_ != 0 && completed_ >= awaited_) doneCondition_.notify_one();
  }
}
