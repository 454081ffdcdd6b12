#include "uploader/net/LeftoverRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "os/machine/Machine.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/ProcessTable.h"
#include "os/status/IgnoreStatus.h"

namespace {

constexpr char kRecordName[] = "upload-leftovers";
// A record larger than this is no record of ours.
constexpr off_t kLongestRecord = 1 << 20;
// The longest start mark a line may carry (a boot id and a count).
constexpr size_t kLongestMark = 64;

// The start mark of a live process of this machine: whether a process
// lives is the kernel's answer (kill), whatever machine the run describes.
std::string StartMarkOf(int pid) {
  const std::unique_ptr<MachineI> live = CreateLiveMachine();
  return live != nullptr ? ProcessStartMark(*live, static_cast<uint32_t>(pid)) : std::string();
}

// Whether the process that made entry may still be writing what it names:
// this process, or a live one of that id that is not known to have
// started after the entry's.
bool MakerLives(const LeftoverT& entry) {
  if (entry.pid <= 0) return false;
  if (entry.pid != getpid() && kill(entry.pid, 0) != 0) return false;
  if (entry.started.empty()) return true;
  const std::string now = StartMarkOf(entry.pid);
  // A process that cannot be told apart is taken for the maker.
  return now.empty() || now == entry.started;
}

// Removes the temporaries of record that runs killed while rewriting it
// left (the caller holds the record's lock, which every writer holds while
// its temporary stands).
void RemoveStaleTemporaries(const std::string& record) {
  const size_t slash = record.rfind('/');
  if (slash == std::string::npos) return;
  const std::string folder = record.substr(0, slash);
  const std::string prefix = record.substr(slash + 1) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // mkostemp's six letters or digits.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool temporary = true;
    for (size_t i = prefix.size(); i < name.size(); ++i)
      temporary = temporary && isalnum(static_cast<unsigned char>(name[i])) != 0;
    if (temporary) stale.push_back(folder + "/" + name);
  }
  IgnoreStatus(closedir(dir), "a folder only read");
  for (const std::string& path : stale) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
      IgnoreStatus(unlink(path.c_str()), "a temporary that stays changes no record");
  }
}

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
    // No writer of the account is between its temporary and the rename
    // now: a temporary there is a killed writer's.
    if (fd_ >= 0) RemoveStaleTemporaries(record);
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
  line += std::to_string(entry.pid);
  if (!entry.started.empty()) line += "@" + entry.started;
  line += "\t";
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
  // The id, then (in records since start marks) "@" and the mark.
  const size_t at = line.find('@', tab + 3);
  const size_t idEnd = at < pidEnd ? at : pidEnd;
  if (idEnd == tab + 3) return false;
  for (size_t i = tab + 3; i < idEnd; ++i) {
    if (line[i] < '0' || line[i] > '9' || parsed.pid > 99999999) return false;
    parsed.pid = parsed.pid * 10 + (line[i] - '0');
  }
  if (idEnd < pidEnd) {
    parsed.started = line.substr(idEnd + 1, pidEnd - idEnd - 1);
    if (parsed.started.empty() || parsed.started.size() > kLongestMark) return false;
    for (const char c : parsed.started) {
      if (isxdigit(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '/') return false;
    }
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
  entries.back().started = StartMarkOf(getpid());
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
  const RecordLockC lock(record);
  for (const LeftoverT& entry : ReadAll(record)) {
    // A process of the account that lives may be writing it now.
    if (entry.key == key && !MakerLives(entry)) found.push_back(entry);
  }
  return found;
}
