// Whole-file MD5 digests, read in 64 KiB pieces.
#include "platform/FileDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/MD5C.h"
#include "common/errors/ErrBufI.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/ProcessStop.h"
#include "platform/FileNameArrayC.h"

namespace {

// Pieces of 64 KiB on the stack: fewer reads than small pieces, and no heap
// block per file (a scan digests thousands of files among many small
// allocations, where finding a fresh 16 KiB block cost more than the read).
constexpr size_t kPieceBytes = 65536;

// Rolls the calling thread's error buffer back when the digest is done.
class ErrBufRollBackC {
 public:
  ErrBufRollBackC() : buffer_(getErrBuf(2)), mark_(buffer_->GetMark()) {}
  ~ErrBufRollBackC() { buffer_->RecoverTo(mark_); }
  ErrBufRollBackC(const ErrBufRollBackC&) = delete;
  ErrBufRollBackC& operator=(const ErrBufRollBackC&) = delete;

 private:
  ErrBufI* buffer_;
  uint32_t mark_;
};

// The digest of what fd reads from offset 0 up to its end or up to limit
// bytes, whichever comes first; *read the bytes digested. With more, the
// last read asks for one byte past limit, so that a file holding more than
// limit bytes is noticed without another call (*more then set): a file of
// a few KiB is read in one call either way. 0, or 1 when fd is negative, a
// read fails or the process is told to stop (SIGINT, SIGTERM), which is
// looked at before each piece: a huge file never holds a run that is
// ending.
int DigestDescriptor(int fd, uint64_t limit, char hex[33], FileHeadT* head, uint64_t* read,
                     bool* more = nullptr) {
  if (head != nullptr) head->length = 0;
  if (more != nullptr) *more = false;
  MD5C md5;
  char piece[kPieceBytes];
  ssize_t count = fd >= 0 ? 1 : -1;
  uint64_t offset = 0;
  while (count > 0 && (offset < limit || more != nullptr)) {
    if (ProcessStopRequested()) {
      count = -1;
      break;
    }
    const uint64_t left = limit - offset;
    const size_t wanted = left >= kPieceBytes ? kPieceBytes
                          : more != nullptr   ? static_cast<size_t>(left) + 1
                                              : static_cast<size_t>(left);
    count = pread(fd, piece, wanted, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) {
      count = 1;
      continue;
    }
    if (count > 0) {
      const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, left));
      if (head != nullptr && offset == 0) {
        head->length = static_cast<uint8_t>(std::min(taken, sizeof head->bytes));
        std::memcpy(head->bytes, piece, head->length);
      }
      md5.Update(piece, static_cast<uint32_t>(taken));
      offset += taken;
      if (static_cast<uint64_t>(count) > left) {
        *more = true;
        break;
      }
      // Short of the byte past the limit: the end of the file was there.
      if (offset == limit && static_cast<size_t>(count) < wanted) break;
    }
  }
  if (read != nullptr) *read = offset;
  if (count < 0) {
    md5.GetHexDigest(hex);
    return 1;
  }
  md5.Finish();
  md5.GetHexDigest(hex);
  return 0;
}

}  // namespace

int GetDescriptorMD5Hex(int fd, char hex[33]) { return GetDescriptorMD5Hex(fd, hex, nullptr); }

int GetDescriptorMD5Hex(int fd, char hex[33], std::string* head) {
  FileHeadT first;
  const int result = DigestDescriptor(fd, UINT64_MAX, hex, &first, nullptr);
  if (head != nullptr) head->assign(first.View());
  return result;
}

namespace {

// Whether fd, of size bytes, is mostly holes: its data extents hold less
// than half of it. The blocks the file occupies answer most files at once;
// only a file with fewer blocks than half its size (sparse or compressed)
// has its extents walked, up to half its size at most. A file system that
// tells no holes shows the file as one extent of data. The descriptor's
// position is kept: 1 mostly holes (*holeBytes then the bytes of its
// holes), 0 not, -1 when the position could not be put back (whoever reads
// the descriptor next would read elsewhere).
int MostlyHoles(int fd, const struct stat& status, int64_t* holeBytes) {
  const int64_t size = status.st_size;
  *holeBytes = 0;
  if (static_cast<int64_t>(status.st_blocks) * 512 >= size / 2) return 0;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  int64_t data = 0;
  off_t at = 0;
  while (at < size && data < size / 2 && !ProcessStopRequested()) {
    const off_t start = lseek(fd, at, SEEK_DATA);
    if (start < 0) {
      // ENXIO: nothing but a hole up to the end. Another failure: the file
      // system cannot tell, and the file is read as it is.
      if (errno != ENXIO) data = size;
      break;
    }
    if (start >= size) break;
    off_t end = lseek(fd, start, SEEK_HOLE);
    if (end <= start) end = static_cast<off_t>(size);
    data += std::min<int64_t>(end, size) - start;
    at = end;
  }
  if (position >= 0 && lseek(fd, position, SEEK_SET) != position) return -1;
  // Told to stop part-way: the digest that follows stops at once.
  if (data >= size / 2 || ProcessStopRequested()) return 0;
  *holeBytes = size - data;
  return 1;
}

// The digest of fd, whose status before the read is before.
int DigestWithStatus(int fd, const struct stat& before, FileDigestT* digest, HoleBudgetC* holes) {
  digest->mostlyHoles = false;
  digest->holesPastBound = false;
  if (before.st_size < 0) {
    (void)DigestDescriptor(-1, 0, digest->hex, &digest->head, nullptr);
    return 1;
  }
  // Holes are looked for where they decide something: in a large file, and
  // in any file while the holes read are bounded.
  if (before.st_size >= kSparseDigestBytes || holes != nullptr) {
    int64_t holeBytes = 0;
    const int mostly = MostlyHoles(fd, before, &holeBytes);
    bool digestIt = mostly == 0;
    if (mostly > 0) {
      if (before.st_size >= kSparseDigestBytes) {
        digest->mostlyHoles = true;
      } else if (holes->Take(holeBytes)) {
        digestIt = true;
      } else {
        digest->holesPastBound = true;
      }
    }
    if (!digestIt) {
      (void)DigestDescriptor(-1, 0, digest->hex, &digest->head, nullptr);
      return 1;
    }
  }
  digest->device = before.st_dev;
  digest->inode = before.st_ino;
  digest->writeNanoseconds = before.st_mtim.tv_sec * 1000000000LL + before.st_mtim.tv_nsec;
  digest->changeNanoseconds = before.st_ctim.tv_sec * 1000000000LL + before.st_ctim.tv_nsec;
  uint64_t read = 0;
  bool more = false;
  const uint64_t size = static_cast<uint64_t>(before.st_size);
  const int result = DigestDescriptor(fd, size, digest->hex, &digest->head, &read, &more);
  digest->size = static_cast<int64_t>(read);
  // Grown or shrunk since fstat: no further call is needed to tell.
  digest->changed = more || read != size;
  return result;
}

}  // namespace

bool HoleBudgetC::Take(int64_t bytes) {
  int64_t left = left_.load(std::memory_order_relaxed);
  do {
    if (bytes > left) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
  return true;
}

int DigestOpenFile(int fd, FileDigestT* digest, HoleBudgetC* holes) {
  digest->size = 0;
  digest->changed = false;
  digest->mostlyHoles = false;
  digest->holesPastBound = false;
  struct stat before {};
  if (fd < 0 || fstat(fd, &before) != 0) {
    (void)DigestDescriptor(-1, 0, digest->hex, &digest->head, nullptr);
    return 1;
  }
  return DigestWithStatus(fd, before, digest, holes);
}

int DigestOpenFile(const RegularFileC& file, FileDigestT* digest, HoleBudgetC* holes) {
  digest->size = 0;
  digest->changed = false;
  digest->mostlyHoles = false;
  digest->holesPastBound = false;
  if (!file.IsOpen()) {
    (void)DigestDescriptor(-1, 0, digest->hex, &digest->head, nullptr);
    return 1;
  }
  return DigestWithStatus(file.Descriptor(), file.Status(), digest, holes);
}

int GetFileMD5Hex(const char* fileName, char hex[33]) {
  ErrBufRollBackC rollBack;
  FileNameC name(StringC(fileName, "system-8"));
  std::string path;
  int fd = -1;
  if (Platform().PathMapper().MapName(name.GetNormalizedName().ToStdString(), &path) ==
      kErrorSuccess) {
    // A link, FIFO or device is never read: a FIFO would answer as an
    // empty file (or wait for a writer), /dev/zero would never end. The
    // kind is checked on the descriptor itself, so nothing can be swapped
    // in between the check and the reading.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  }
  struct stat info {};
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    fd = -1;
  }
  const int result = GetDescriptorMD5Hex(fd, hex);
  if (fd >= 0) close(fd);
  return result;
}
