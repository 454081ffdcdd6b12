// The digest cache file: a header line, then one line per file.
#include "tracker/filescan/DigestCacheC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/FileSystemCalls.h"

namespace {

// The first line's start; the format's number follows it.
constexpr char kMagic[] = "file digests ";
constexpr char kFormat[] = "2";
// Larger files are not caches this agent wrote.
constexpr off_t kMaxCacheBytes = off_t{1} << 30;

bool IsHexDigits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Reads one field of a cache line and the space or line end after it.
class LineReaderC {
 public:
  explicit LineReaderC(std::string_view line) : line_(line) {}

  bool Hex(uint64_t* value) {
    const size_t start = at_;
    uint64_t result = 0;
    while (at_ < line_.size() && at_ - start < 16) {
      const char c = line_[at_];
      const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (digit < 0) break;
      result = result << 4 | static_cast<uint64_t>(digit);
      ++at_;
    }
    *value = result;
    return at_ > start && Separator();
  }

  bool Decimal(int64_t* value) {
    const bool negative = at_ < line_.size() && line_[at_] == '-';
    if (negative) ++at_;
    const size_t start = at_;
    uint64_t result = 0;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
      if (at_ - start >= 19) return false;  // beyond what 64 bits hold
      result = result * 10 + static_cast<uint64_t>(line_[at_] - '0');
      ++at_;
    }
    if (result > static_cast<uint64_t>(INT64_MAX)) return false;
    *value = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
    return at_ > start && Separator();
  }

  // The next field as it stands.
  bool Word(std::string_view* word) {
    const size_t start = at_;
    while (at_ < line_.size() && line_[at_] != ' ') ++at_;
    *word = line_.substr(start, at_ - start);
    return at_ > start && Separator();
  }

  bool AtEnd() const { return at_ == line_.size(); }

 private:
  // A single space between fields; the line's end after the last.
  bool Separator() {
    if (at_ == line_.size()) return true;
    if (line_[at_] != ' ' || at_ + 1 == line_.size()) return false;
    ++at_;
    return true;
  }

  std::string_view line_;
  size_t at_ = 0;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

DigestCacheC::DigestCacheC(std::string path, std::string owner)
    : path_(std::move(path)), owner_(std::move(owner)) {}

std::string DigestCacheC::Load() {
  loaded_.clear();
  // Never through a link, and only a regular file: the folder may be
  // shared with other programs.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::string("it cannot be read: ") + std::strerror(errno);
  }
  struct stat info {};
  std::string text;
  bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kMaxCacheBytes;
  if (readable) {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (readable && done < text.size()) {
      const ssize_t got =
          pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      readable = got > 0;
      if (readable) done += static_cast<size_t>(got);
    }
  }
  const int error = errno;
  close(fd);
  if (!readable) return std::string("it cannot be read: ") + std::strerror(error);

  const std::string header = Header();
  if (text.compare(0, header.size(), header) != 0) {
    if (text.compare(0, sizeof kMagic - 1, kMagic) != 0) return "it is not a digest cache";
    const size_t format = sizeof kMagic - 1;
    const size_t formatEnd = text.find_first_of("\t\n", format);
    if (formatEnd == std::string::npos || text.compare(format, formatEnd - format, kFormat) != 0) {
      return "it was written in another format";
    }
    return "it belongs to another machine or audience";
  }
  std::vector<EntryT> entries;
  entries.reserve(text.size() / 90);
  const std::string_view all(text);
  size_t at = header.size();
  size_t line = 2;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    EntryT entry;
    std::string_view hex;
    std::string_view start;
    LineReaderC row(all.substr(at, end == std::string_view::npos ? 0 : end - at));
    if (end == std::string_view::npos || !row.Hex(&entry.keys.device) ||
        !row.Hex(&entry.keys.inode) || !row.Decimal(&entry.keys.size) ||
        !row.Decimal(&entry.keys.writeNanoseconds) || !row.Decimal(&entry.keys.changeNanoseconds) ||
        !row.Word(&hex) || !row.Word(&start) || !row.AtEnd() || hex.size() != 32 ||
        !IsHexDigits(hex.data(), 32) || entry.keys.size < 0 || (start != "MZ" && start != "-")) {
      return "it is damaged (line " + std::to_string(line) + ")";
    }
    std::memcpy(entry.known.hex, hex.data(), 32);
    entry.known.startsMZ = start == "MZ";
    entries.push_back(entry);
    at = end + 1;
    ++line;
  }
  SortKeepingLast(&entries);
  loaded_ = std::move(entries);
  noted_.reserve(loaded_.size());
  return std::string();
}

const DigestCacheC::KnownT* DigestCacheC::Find(const KeysT& keys) const {
  if (keys.inode == 0) return nullptr;
  EntryT wanted;
  wanted.keys = keys;
  const auto found = std::lower_bound(loaded_.begin(), loaded_.end(), wanted, Before);
  if (found == loaded_.end() || Before(wanted, *found)) return nullptr;
  const KeysT& known = found->keys;
  if (known.size != keys.size || known.writeNanoseconds != keys.writeNanoseconds ||
      known.changeNanoseconds != keys.changeNanoseconds) {
    return nullptr;
  }
  return &found->known;
}

void DigestCacheC::Put(const KeysT& keys, const char* hex, bool startsMZ) {
  if (keys.inode == 0 || std::strlen(hex) != 32 || !IsHexDigits(hex, 32)) return;
  EntryT entry;
  entry.keys = keys;
  std::memcpy(entry.known.hex, hex, 33);
  entry.known.startsMZ = startsMZ;
  noted_.push_back(entry);
}

void DigestCacheC::SortKeepingLast(std::vector<EntryT>* entries) {
  std::stable_sort(entries->begin(), entries->end(), Before);
  // Of each run of one device and inode, the last moves to the run's start.
  size_t kept = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    if (i + 1 < entries->size() && !Before((*entries)[i], (*entries)[i + 1])) continue;
    (*entries)[kept++] = (*entries)[i];
  }
  entries->resize(kept);
}

std::string DigestCacheC::Header() const {
  return std::string(kMagic) + kFormat + "\t" + owner_ + "\n";
}

int DigestCacheC::Save() {
  SortKeepingLast(&noted_);
  std::string text = Header();
  text.reserve(text.size() + noted_.size() * 100);
  char row[160];
  for (const EntryT& entry : noted_) {
    const KeysT& keys = entry.keys;
    char* at = row;
    char* const end = row + sizeof row;
    at = std::to_chars(at, end, keys.device, 16).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, keys.inode, 16).ptr;
    for (const int64_t number : {keys.size, keys.writeNanoseconds, keys.changeNanoseconds}) {
      *at++ = ' ';
      at = std::to_chars(at, end, number).ptr;
    }
    *at++ = ' ';
    at = std::copy_n(entry.known.hex, 32, at);
    at = entry.known.startsMZ ? std::copy_n(" MZ\n", 4, at) : std::copy_n(" -\n", 3, at);
    text.append(row, static_cast<size_t>(at - row));
  }
  const std::string folder = ParentPath(path_);
  if (MakeDirectories(folder, 0700) != 0) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ENOENT;
  }
  std::string temporary;
  const int fd = CreateTemporaryBeside(path_, &temporary);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, text) || fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) (void)unlink(temporary.c_str());
  return error;
}
