// The MD5 digest of a whole file as 32 lower-case hexadecimal digits, the
// form the inventory records for the files the scan reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/RegularFileC.h"

// Reads the file named by fileName ("system-8" text, Windows- or
// Linux-shaped, mapped as the file service maps names). Only a regular file
// is read: returns 0, or 1 when the file cannot be opened or read, the
// process is told to stop (SIGINT, SIGTERM), or it is not a regular file (a symbolic link, FIFO,
// socket or device); the digits are written in every case (after a failure they mean nothing). The
// calling thread's error buffer is left as it was: a missing or unreadable file is an expected
// answer here.
int GetFileMD5Hex(const char* fileName, char hex[33]);

// The digest of what the open descriptor fd reads from offset 0 to its end,
// read with pread, so the descriptor's own position neither matters nor
// moves (one open file can feed the digest and other readers). Returns 0,
// or 1 when fd is negative, a read fails or the process is told to stop;
// the digits are written in every
// case, as above. The caller checks what kind of file fd is.
int GetDescriptorMD5Hex(int fd, char hex[33]);
// The same; head receives the file's first bytes as read (up to 64), so a
// caller can tell the kind of file without reading it again.
int GetDescriptorMD5Hex(int fd, char hex[33], std::string* head);

// A file's first bytes as read (up to 64), held in place: a scan takes
// thousands of digests, each of which would otherwise allocate them.
struct FileHeadT {
  char bytes[64];
  uint8_t length = 0;
  std::string_view View() const { return std::string_view(bytes, length); }
};

// The digest of an open regular file and the size it is of, taken at one
// moment: exactly the bytes fstat counts before the read starts (fewer only
// when the file shrank meanwhile), so that a file another program appends
// to has a digest that belongs to its recorded size.
struct FileDigestT {
  char hex[33] = {};  // 32 digits and a NUL
  int64_t size = 0;   // the bytes digested
  // The file held more or fewer bytes when read than fstat counted. A
  // file rewritten in place at its size is not told apart: its change
  // time, taken before the read, no longer matches once it is rewritten.
  bool changed = false;
  FileHeadT head;  // the first bytes read
  // Not digested: a file of kSparseDigestBytes or more whose data extents
  // hold less than half of its size (holes would be read as zeros for as
  // long as the size takes, on a file anyone may make in a few
  // microseconds, as many times as they like).
  bool mostlyHoles = false;
  // Not digested: a smaller file mostly of holes whose holes would take
  // the digests past the bound on holes they were given (HoleBudgetC).
  bool holesPastBound = false;
  // The file as fstat saw it before the read: device, inode and the
  // modification and change times in nanoseconds since 1970.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t writeNanoseconds = 0;
  int64_t changeNanoseconds = 0;
};
// The size from which a file mostly of holes is not digested: far above
// what reading a file of holes costs the scan (a fraction of a second),
// far below the gigabytes of a disk image that is mostly data.
constexpr int64_t kSparseDigestBytes = int64_t{64} << 20;

// The holes the digests of a piece of work (a scan) may still read in
// files mostly of holes below kSparseDigestBytes, which cost their size in
// reads of zeros but no disk. Shared by the threads that take the digests.
class HoleBudgetC {
 public:
  explicit HoleBudgetC(int64_t bytes) : bound_(bytes > 0 ? bytes : 0), left_(bound_) {}
  HoleBudgetC(const HoleBudgetC&) = delete;
  HoleBudgetC& operator=(const HoleBudgetC&) = delete;
  // Takes bytes from what is left; false, taking nothing, when fewer are
  // left.
  bool Take(int64_t bytes);
  int64_t Bound() const { return bound_; }

 private:
  const int64_t bound_;
  std::atomic<int64_t> left_;
};

// Returns 0, or 1 when fd is negative or cannot be examined, a read fails,
// the file is mostly holes and of kSparseDigestBytes or more (mostlyHoles),
// with holes a smaller file mostly of holes has more bytes of holes than
// holes has left (holesPastBound; one that is read takes them from holes),
// the process is told to stop (SIGINT, SIGTERM; looked at between pieces),
// or the descriptor's position, moved to find the holes, cannot be put back
// (the digits then mean nothing).
int DigestOpenFile(int fd, FileDigestT* digest, HoleBudgetC* holes = nullptr);
// The same for a file opened as a regular file: what fstat said when it was
// opened stands for the status before the read (one system call fewer).
int DigestOpenFile(const RegularFileC& file, FileDigestT* digest, HoleBudgetC* holes = nullptr);
