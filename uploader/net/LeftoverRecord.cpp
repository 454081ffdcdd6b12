#include "uploader/net/LeftoverRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"

namespace {

constexpr char kRecordName[] = "upload-leftovers";
// A record larger than this is no record of ours.
constexpr off_t kLongestRecord = 1 << 20;

void Escape(const std::string& text, std::string* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '%') {
      *out += '%';
      *out += kDigits[byte >> 4];
      *out += kDigits[byte & 15];
    } else {
      *out += c;
    }
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) return false;
    *out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
    i += 2;
  }
  return true;
}

// The record's entries; none where it cannot be read (or is no plain file
// of this account).
std::vector<LeftoverT> ReadAll(const std::string& path) {
  std::vector<LeftoverT> entries;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return entries;
  struct stat info {};
  std::string text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      info.st_size <= kLongestRecord) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
  }
  IgnoreStatus(close(fd), "a file only read from");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    LeftoverT entry;
    if (ParseLeftoverLine(text.substr(start, end - start), &entry)) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

// Writes the entries as the whole record, through a temporary beside it.
void WriteAll(const std::string& path, const std::vector<LeftoverT>& entries) {
  std::string text;
  const size_t first = entries.size() > kMostLeftovers ? entries.size() - kMostLeftovers : 0;
  for (size_t i = first; i < entries.size(); ++i) text += LeftoverLine(entries[i]) + "\n";
  if (text.empty()) {
    IgnoreStatus(unlink(path.c_str()), "an empty record that stays reads as empty");
    return;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  IgnoreStatus(fchmod(fd, 0600), "the file keeps the rights it was made with, less the umask");
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  const bool closed = close(fd) == 0;
  if (done != text.size() || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    IgnoreStatus(unlink(temporary.c_str()), "a temporary that stays changes no record");
  }
}

// Holds the record's lock while it lives: the processes of the account
// that upload at once read and write it in turn.
class RecordLockC {
 public:
  explicit RecordLockC(const std::string& record) {
    fd_ = open((record + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      IgnoreStatus(close(fd_), "a lock not taken");
      fd_ = -1;
    }
  }
  ~RecordLockC() {
    if (fd_ >= 0) IgnoreStatus(close(fd_), "closing releases the lock");
  }
  RecordLockC(const RecordLockC&) = delete;
  RecordLockC& operator=(const RecordLockC&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string LeftoverLine(const LeftoverT& entry) {
  std::string line;
  Escape(entry.key, &line);
  line += entry.folder ? "\td\t" : "\tf\t";
  line += std::to_string(entry.pid) + "\t";
  Escape(entry.path, &line);
  return line;
}

bool ParseLeftoverLine(const std::string& line, LeftoverT* entry) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab + 3 > line.size() || line[tab + 2] != '\t') return false;
  const char kind = line[tab + 1];
  if (kind != 'f' && kind != 'd') return false;
  const size_t pidEnd = line.find('\t', tab + 3);
  if (pidEnd == std::string::npos || pidEnd == tab + 3) return false;
  LeftoverT parsed;
  parsed.folder = kind == 'd';
  for (size_t i = tab + 3; i < pidEnd; ++i) {
    if (line[i] < '0' || line[i] > '9' || parsed.pid > 99999999) return false;
    parsed.pid = parsed.pid * 10 + (line[i] - '0');
  }
  if (!Unescape(line.substr(0, tab), &parsed.key) ||
      !Unescape(line.substr(pidEnd + 1), &parsed.path) || parsed.key.empty() ||
      parsed.path.empty()) {
    return false;
  }
  *entry = parsed;
  return true;
}

std::string LeftoverRecordPath() {
  std::string folder;
  if (Platform().PathMapper().AccountTempFolder(&folder) != 0 || folder.empty()) return "";
  return folder + "/" + kRecordName;
}

void RecordLeftover(const LeftoverT& entry) {
  const std::string path = LeftoverRecordPath();
  if (path.empty()) return;
  const RecordLockC lock(path);
  std::vector<LeftoverT> entries = ReadAll(path);
  entries.push_back(entry);
  entries.back().pid = getpid();
  WriteAll(path, entries);
}

void DropLeftover(const std::string& key, const std::string& path) {
  const std::string record = LeftoverRecordPath();
  if (record.empty()) return;
  const RecordLockC lock(record);
  std::vector<LeftoverT> entries = ReadAll(record);
  std::vector<LeftoverT> kept;
  bool dropped = false;
  for (const LeftoverT& entry : entries) {
    if (!dropped && entry.key == key && entry.path == path) {
      dropped = true;
      continue;
    }
    kept.push_back(entry);
  }
  if (dropped) WriteAll(record, kept);
}

std::vector<LeftoverT> LeftoversOf(const std::string& key) {
  std::vector<LeftoverT> found;
  const std::string record = LeftoverRecordPath();
  if (record.empty()) return found;
  for (const LeftoverT& entry : ReadAll(record)) {
    // A process of the account that lives may be writing it now.
    const bool live = entry.pid == getpid() || (entry.pid > 0 && kill(entry.pid, 0) == 0);
    if (entry.key == key && !live) found.push_back(entry);
  }
  return found;
}
