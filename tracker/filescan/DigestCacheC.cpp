// The digest cache file: a header line, then one line per file.
#include "tracker/filescan/DigestCacheC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/FileSystemCalls.h"

namespace {

constexpr char kMagic[] = "file digests 1";
// Larger files are not caches this agent wrote.
constexpr off_t kMaxCacheBytes = off_t{1} << 30;

bool IsHexDigits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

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

  const std::string header = std::string(kMagic) + "\t" + owner_ + "\n";
  if (text.compare(0, header.size(), header) != 0) {
    return text.compare(0, sizeof kMagic - 1, kMagic) == 0
               ? "it belongs to another machine or audience"
               : "it is not a digest cache";
  }
  MapT entries;
  size_t at = header.size();
  size_t line = 2;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return "it is damaged (line " + std::to_string(line) + ")";
    const std::string row = text.substr(at, end - at);
    EntryT entry;
    unsigned long long device = 0, inode = 0;
    long long size = 0, write = 0, change = 0;
    int used = 0;
    if (std::sscanf(row.c_str(), "%llx %llx %lld %lld %lld %32s%n", &device, &inode, &size, &write,
                    &change, entry.hex, &used) != 6 ||
        static_cast<size_t>(used) != row.size() || std::strlen(entry.hex) != 32 ||
        !IsHexDigits(entry.hex, 32) || size < 0) {
      return "it is damaged (line " + std::to_string(line) + ")";
    }
    entry.keys = {device, inode, size, write, change};
    entries[{device, inode}] = entry;
    at = end + 1;
    ++line;
  }
  loaded_ = std::move(entries);
  return std::string();
}

const char* DigestCacheC::Find(const KeysT& keys) const {
  if (keys.inode == 0) return nullptr;
  const auto found = loaded_.find({keys.device, keys.inode});
  if (found == loaded_.end()) return nullptr;
  const KeysT& known = found->second.keys;
  if (known.size != keys.size || known.writeNanoseconds != keys.writeNanoseconds ||
      known.changeNanoseconds != keys.changeNanoseconds) {
    return nullptr;
  }
  return found->second.hex;
}

void DigestCacheC::Put(const KeysT& keys, const char* hex) {
  if (keys.inode == 0 || std::strlen(hex) != 32 || !IsHexDigits(hex, 32)) return;
  EntryT entry;
  entry.keys = keys;
  std::memcpy(entry.hex, hex, 33);
  noted_[{keys.device, keys.inode}] = entry;
}

int DigestCacheC::Save() const {
  std::string text = std::string(kMagic) + "\t" + owner_ + "\n";
  text.reserve(text.size() + noted_.size() * 96);
  char row[160];
  for (const auto& [inode, entry] : noted_) {
    const KeysT& keys = entry.keys;
    const int length = std::snprintf(
        row, sizeof row, "%llx %llx %lld %lld %lld %s\n",
        static_cast<unsigned long long>(keys.device), static_cast<unsigned long long>(keys.inode),
        static_cast<long long>(keys.size), static_cast<long long>(keys.writeNanoseconds),
        static_cast<long long>(keys.changeNanoseconds), entry.hex);
    text.append(row, static_cast<size_t>(length));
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
