// Digests of listed files taken ahead on a worker thread.
//
// The scan decides file by file, in the lister's order, whether a file is
// recorded and whether it needs a digest; reading and hashing the file is
// most of the scan's time. The scan hands each file that needs a digest to
// this worker as soon as it is decided, and records files in order behind
// it, so that reading and hashing overlap with listing, deciding and
// recording. The worker only opens (as a regular file, never through a
// link, never blocking) and reads the files it is given: it touches no
// other state of the agent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/FileDigest.h"
#include "platform/RegularFileC.h"

class DigestAheadC {
 public:
  // A folder the files queued from it are opened from by their names, so
  // that no file's whole path is looked up again: a descriptor of its own,
  // closed when the last job that needs it has opened its file.
  class FolderC {
   public:
    // Null when the descriptor cannot be duplicated.
    static std::shared_ptr<const FolderC> Share(int folderFd);
    explicit FolderC(int fd) : fd_(fd) {}
    ~FolderC();
    FolderC(const FolderC&) = delete;
    FolderC& operator=(const FolderC&) = delete;
    int Descriptor() const { return fd_; }

   private:
    int fd_;
  };

  struct JobT {
    std::string systemPath;  // the file, in its real bytes
    // The folder holding it, which opens it by its last component; null:
    // opened by systemPath. Dropped once the file is open.
    std::shared_ptr<const FolderC> folder;
    // Set by the worker, read once Wait has returned:
    RegularFileC file;      // the one open of the file
    bool digested = false;  // the digest was taken
    FileDigestT digest;     // its digits, size and first bytes
   private:
    friend class DigestAheadC;
    uint64_t sequence = 0;
  };

  // With holes, the digests of files mostly of holes are bounded by it
  // (see DigestOpenFile); it outlives the worker.
  explicit DigestAheadC(HoleBudgetC* holes = nullptr) : holes_(holes) {}
  // Stops the worker after the job in hand; jobs not started are dropped.
  ~DigestAheadC();
  DigestAheadC(const DigestAheadC&) = delete;
  DigestAheadC& operator=(const DigestAheadC&) = delete;

  // Queues the file for opening and hashing, after the jobs before it;
  // with folder, the file is opened from it by its name. The first job
  // starts the worker; null when no thread can start (the caller digests
  // the file itself).
  std::shared_ptr<JobT> Submit(std::string systemPath,
                               std::shared_ptr<const FolderC> folder = nullptr);
  // Until the job is done. When it has to wait, it waits for a few of the
  // jobs queued after it too, so that the worker wakes the scan once for
  // several files rather than for each.
  void Wait(const JobT& job);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable workCondition_;  // jobs queued, or stop
  std::condition_variable doneCondition_;  // the awaited jobs are done
  std::deque<std::shared_ptr<JobT>> queue_;
  uint64_t submitted_ = 0;  // jobs queued so far
  uint64_t completed_ = 0;  // jobs done so far, in order
  uint64_t awaited_ = 0;    // the scan waits until this many are done; 0: not waiting
  bool idle_ = false;       // the worker waits for jobs
  bool stop_ = false;
  HoleBudgetC* const holes_;
  std::thread worker_;
};
