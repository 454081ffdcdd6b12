// The digest cache file: a header line, then one line per file.
#include "tracker/filescan/DigestCacheC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "os/status/IgnoreStatus.h"
#include "platform/FileSystemCalls.h"

namespace {

// The first line's start; the format's number follows it.
constexpr char kMagic[] = "file digests ";
constexpr char kFormat[] = "2";
// Larger files are not caches this agent wrote.
constexpr off_t kMaxCacheBytes = off_t{1} << 30;
// The cache is read and written in blocks of this size.
constexpr size_t kBlockBytes = size_t{1} << 16;

// The value of each byte as a lower-case hexadecimal digit, -1 for the
// bytes that are none: a cache line is mostly digits, read one table look-up
// each.
struct HexValuesT {
  int8_t value[256] = {};
  constexpr HexValuesT() {
    for (int8_t& v : value) v = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<int8_t>(c - 'a' + 10);
  }
};
constexpr HexValuesT kHexValues;

int HexValue(char c) { return kHexValues.value[static_cast<uint8_t>(c)]; }

bool IsHexDigits(const char* text, size_t count) {
  int8_t all = 0;
  for (size_t i = 0; i < count; ++i) all = static_cast<int8_t>(all | HexValue(text[i]));
  return all >= 0;
}

// Reads one field of a cache line and the space or line end after it.
class LineReaderC {
 public:
  explicit LineReaderC(std::string_view line) : line_(line) {}

  bool Hex(uint64_t* value) {
    const size_t start = at_;
    uint64_t result = 0;
    const size_t end = std::min(line_.size(), start + 16);
    NoteLeadingZero(start);
    while (at_ < end) {
      const int digit = HexValue(line_[at_]);
      if (digit < 0) break;
      result = result << 4 | static_cast<uint64_t>(digit);
      ++at_;
    }
    *value = result;
    return at_ > start && Separator();
  }

  bool Decimal(int64_t* value) {
    const char* const begin = line_.data();
    const char* const end = begin + line_.size();
    const char* p = begin + at_;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const start = p;
    // The digits first, their count checked after: up to 19 never wrap
    // 64 bits.
    uint64_t result = 0;
    for (; p != end; ++p) {
      const auto digit = static_cast<uint32_t>(static_cast<uint8_t>(*p)) - '0';
      if (digit > 9) break;
      result = result * 10 + digit;
    }
    const auto digits = static_cast<size_t>(p - start);
    at_ = static_cast<size_t>(p - begin);
    if (digits > 19 || result > static_cast<uint64_t>(INT64_MAX)) return false;
    if ((digits > 1 && *start == '0') || (negative && result == 0)) asWritten_ = false;
    *value = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
    return digits > 0 && Separator();
  }

  // The rest of the line: the digest's 32 digits, a space, and "MZ" or "-"
  // for the file's start.
  bool DigestAndStart(const char** hex, bool* startsMZ) {
    const std::string_view rest = line_.substr(at_);
    if (rest.size() < 34 || rest[32] != ' ' || !IsHexDigits(rest.data(), 32)) return false;
    const std::string_view start = rest.substr(33);
    if (start != "MZ" && start != "-") return false;
    *hex = rest.data();
    *startsMZ = start.size() == 2;
    at_ = line_.size();
    return true;
  }
  // Whether the numbers read so far are as a save writes them: no leading
  // zero, no "-0".
  bool AsWritten() const { return asWritten_; }

 private:
  void NoteLeadingZero(size_t start) {
    if (start + 1 < line_.size() && line_[start] == '0' && HexValue(line_[start + 1]) >= 0) {
      asWritten_ = false;
    }
  }

  // A single space between fields; the line's end after the last.
  bool Separator() {
    if (at_ == line_.size()) return true;
    if (line_[at_] != ' ' || at_ + 1 == line_.size()) return false;
    ++at_;
    return true;
  }

  std::string_view line_;
  size_t at_ = 0;
  bool asWritten_ = true;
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

template <typename Entries>
auto* DigestCacheC::MatchIn(Entries& entries, const KeysT& keys) {
  decltype(&entries[0]) none = nullptr;
  if (keys.inode == 0) return none;
  EntryT wanted;
  wanted.keys = keys;
  const auto found = std::lower_bound(entries.begin(), entries.end(), wanted, Before);
  if (found == entries.end() || Before(wanted, *found)) return none;
  const KeysT& known = found->keys;
  if (known.size != keys.size || known.writeNanoseconds != keys.writeNanoseconds ||
      known.changeNanoseconds != keys.changeNanoseconds) {
    return none;
  }
  return &*found;
}

DigestCacheC::DigestCacheC(std::string path, std::string owner)
    : path_(std::move(path)), owner_(std::move(owner)) {}

std::string DigestCacheC::Load() {
  loaded_.clear();
  loadedAsWritten_ = false;
  // Never through a link, and only a regular file: the folder may be
  // shared with other programs.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::string("it cannot be read: ") + std::strerror(errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= kMaxCacheBytes) {
    const int error = errno;
    close(fd);
    return std::string("it cannot be read: ") + std::strerror(error);
  }
  // Whether the file is byte for byte what a save of its entries would
  // write, as this agent's own saves leave it.
  bool asWritten = (info.st_mode & 07777) == 0600 && info.st_uid == geteuid();
  // Read in blocks, a line at a time: the whole file is never held at once.
  std::vector<EntryT> entries;
  entries.reserve(static_cast<size_t>(info.st_size) / 90);
  size_t line = 1;
  std::string reason;
  // Takes one line (without its line end, which complete says it had);
  // false when the cache is to be ignored, with the reason.
  const auto take = [&](std::string_view text, bool complete) {
    if (line++ == 1) {
      reason = HeaderFault(text, complete);
      return reason.empty();
    }
    EntryT entry;
    const char* hex = nullptr;
    LineReaderC row(complete ? text : std::string_view());
    if (!complete || !row.Hex(&entry.keys.device) || !row.Hex(&entry.keys.inode) ||
        !row.Decimal(&entry.keys.size) || !row.Decimal(&entry.keys.writeNanoseconds) ||
        !row.Decimal(&entry.keys.changeNanoseconds) ||
        !row.DigestAndStart(&hex, &entry.known.startsMZ) || entry.keys.size < 0) {
      reason = "it is damaged (line " + std::to_string(line - 1) + ")";
      return false;
    }
    std::memcpy(entry.known.hex, hex, 32);
    asWritten = asWritten && row.AsWritten() && (entries.empty() || Before(entries.back(), entry));
    entries.push_back(entry);
    return true;
  };
  std::vector<char> block(kBlockBytes);
  std::string carried;  // a line begun in an earlier block
  off_t offset = 0;
  while (offset < info.st_size) {
    const size_t want = static_cast<size_t>(std::min<off_t>(info.st_size - offset, kBlockBytes));
    const ssize_t got = pread(fd, block.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      close(fd);
      return std::string("it cannot be read: ") + std::strerror(error);
    }
    offset += got;
    const std::string_view data(block.data(), static_cast<size_t>(got));
    size_t at = 0;
    for (size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n', at)) {
      bool taken;
      if (carried.empty()) {
        taken = take(data.substr(at, end - at), true);
      } else {
        carried.append(data.substr(at, end - at));
        taken = take(carried, true);
        carried.clear();
      }
      if (!taken) {
        close(fd);
        return reason;
      }
      at = end + 1;
    }
    carried.append(data.substr(at));
  }
  close(fd);
  // A last line without its line end, or no line at all.
  if ((!carried.empty() || line == 1) && !take(carried, false)) return reason;
  SortKeepingLast(&entries);
  loaded_ = std::move(entries);
  loadedAsWritten_ = asWritten;
  return std::string();
}

std::string DigestCacheC::HeaderFault(std::string_view first, bool complete) const {
  const std::string header = Header();
  if (complete && first.size() + 1 == header.size() &&
      header.compare(0, first.size(), first) == 0) {
    return std::string();
  }
  if (first.compare(0, sizeof kMagic - 1, kMagic) != 0) return "it is not a digest cache";
  const size_t format = sizeof kMagic - 1;
  size_t formatEnd = first.find('\t', format);
  if (formatEnd == std::string_view::npos && complete) formatEnd = first.size();
  if (formatEnd == std::string_view::npos || first.substr(format, formatEnd - format) != kFormat) {
    return "it was written in another format";
  }
  return "it belongs to another machine or audience";
}

const DigestCacheC::KnownT* DigestCacheC::Find(const KeysT& keys) const {
  const EntryT* entry = MatchIn(loaded_, keys);
  return entry != nullptr ? &entry->known : nullptr;
}

const DigestCacheC::KnownT* DigestCacheC::Take(const KeysT& keys) {
  EntryT* entry = MatchIn(loaded_, keys);
  if (entry == nullptr) return nullptr;
  entry->noted = ++puts_;
  return &entry->known;
}

void DigestCacheC::Put(const KeysT& keys, const char* hex, bool startsMZ) {
  if (keys.inode == 0 || std::strlen(hex) != 32 || !IsHexDigits(hex, 32)) return;
  const uint32_t number = ++puts_;
  EntryT* known = MatchIn(loaded_, keys);
  if (known != nullptr && std::memcmp(known->known.hex, hex, 32) == 0 &&
      known->known.startsMZ == startsMZ) {
    known->noted = number;
    return;
  }
  EntryT entry;
  entry.keys = keys;
  std::memcpy(entry.known.hex, hex, 33);
  entry.known.startsMZ = startsMZ;
  entry.noted = number;
  noted_.push_back(entry);
}

void DigestCacheC::SortKeepingLast(std::vector<EntryT>* entries) {
  // A cache this agent wrote is in order already.
  const auto notAscending = [](const EntryT& a, const EntryT& b) { return !Before(a, b); };
  if (std::adjacent_find(entries->begin(), entries->end(), notAscending) == entries->end()) return;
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
  // A rescan that met every file of the cache unchanged, and no other,
  // would write the file it read: it is left as it is.
  if (loadedAsWritten_ && noted_.empty() &&
      std::all_of(loaded_.begin(), loaded_.end(),
                  [](const EntryT& entry) { return entry.noted != 0; })) {
    return 0;
  }
  // The entries noted anew, in order of device and inode and of each the
  // last noted first, then only that one.
  std::sort(noted_.begin(), noted_.end(), [](const EntryT& a, const EntryT& b) {
    return Before(a, b) || (!Before(b, a) && a.noted > b.noted);
  });
  noted_.erase(std::unique(noted_.begin(), noted_.end(),
                           [](const EntryT& a, const EntryT& b) { return !Before(a, b); }),
               noted_.end());
  const std::string folder = ParentPath(path_);
  if (MakeDirectories(folder, 0700) != 0) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ENOENT;
  }
  std::string temporary;
  const int fd = CreateTemporaryBeside(path_, &temporary);
  if (fd < 0) return errno;
  // Written in blocks as the lines are made.
  std::string text = Header();
  text.reserve(kBlockBytes + 160);
  bool written = true;
  const auto add = [&](const EntryT& entry) {
    const KeysT& keys = entry.keys;
    char row[160];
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
    if (text.size() >= kBlockBytes) {
      written = written && WriteAll(fd, text);
      text.clear();
    }
  };
  // The loaded entries noted again and the new ones, merged in order; of
  // one device and inode in both, the one noted last.
  auto fresh = noted_.begin();
  for (const EntryT& kept : loaded_) {
    if (kept.noted == 0) continue;
    while (fresh != noted_.end() && Before(*fresh, kept)) add(*fresh++);
    if (fresh != noted_.end() && !Before(kept, *fresh)) {
      add(fresh->noted > kept.noted ? *fresh : kept);
      ++fresh;
    } else {
      add(kept);
    }
  }
  while (fresh != noted_.end()) add(*fresh++);
  int error = 0;
  if (!written || !WriteAll(fd, text) || fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0)
    IgnoreStatus(unlink(temporary.c_str()), "clean-up: a file left behind changes no result");
  return error;
}

DigestCacheAheadC::DigestCacheAheadC(std::string path, std::string owner)
    : path_(std::move(path)),
      owner_(std::move(owner)),
      cache_(std::make_unique<DigestCacheC>(path_, owner_)) {
  try {
    loaded_ = std::async(std::launch::async, [this] { reason_ = cache_->Load(); });
  } catch (const std::system_error&) {
    cache_.reset();
  }
}

DigestCacheAheadC::~DigestCacheAheadC() {
  if (loaded_.valid()) loaded_.wait();
}

std::unique_ptr<DigestCacheC> DigestCacheAheadC::Take(const std::string& path,
                                                      const std::string& owner,
                                                      std::string* reason) {
  if (loaded_.valid()) loaded_.wait();
  if (cache_ == nullptr || path != path_ || owner != owner_) return nullptr;
  *reason = reason_;
  return std::move(cache_);
}
