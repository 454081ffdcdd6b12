#include "uploader/net/DirectFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"

namespace {

constexpr char kRecordName[] = "upload-direct-folders";
// A record larger than this is no record of ours; none is added past it.
constexpr off_t kLongestRecord = 256 * 1024;

std::string RecordPath() {
  std::string folder;
  if (Platform().PathMapper().AccountTempFolder(&folder) != 0 || folder.empty()) return "";
  return folder + "/" + kRecordName;
}

// key and folder as one line: each byte below 0x20 and "%" written "%XX",
// a tab between them.
std::string Line(const std::string& key, const std::string& folder) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line;
  for (const std::string* part : {&key, &folder}) {
    if (part == &folder) line += '\t';
    for (const char c : *part) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || c == '%') {
        line += '%';
        line += kDigits[byte >> 4];
        line += kDigits[byte & 15];
      } else {
        line += c;
      }
    }
  }
  return line + "\n";
}

// The record's text, where it is a plain file of this account.
std::string ReadRecord(const std::string& path, off_t* size) {
  std::string text;
  *size = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      info.st_size <= kLongestRecord) {
    *size = info.st_size;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
  } else {
    *size = kLongestRecord + 1;
  }
  IgnoreStatus(close(fd), "a file only read from");
  return text;
}

}  // namespace

bool IsDirectFolder(const std::string& key, const std::string& folder) {
  const std::string path = RecordPath();
  if (path.empty()) return false;
  off_t size = 0;
  const std::string text = ReadRecord(path, &size);
  const std::string line = Line(key, folder);
  return text.rfind(line, 0) == 0 || text.find("\n" + line) != std::string::npos;
}

void NoteDirectFolder(const std::string& key, const std::string& folder) {
  const std::string path = RecordPath();
  if (path.empty() || IsDirectFolder(key, folder)) return;
  off_t size = 0;
  (void)ReadRecord(path, &size);
  if (size > kLongestRecord) return;
  // One write of a whole line: runs that add at once do not mix theirs.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = Line(key, folder);
  IgnoreStatus(write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : -1,
               "a folder not noted costs a later run one temporary there");
  IgnoreStatus(close(fd), "the line was written or not");
}

// In the same record, under the server's key marked as one of claims.
void NoteClaimsStay(const std::string& key, const std::string& folder) {
  NoteDirectFolder("claims " + key, folder);
}

bool ClaimsStay(const std::string& key, const std::string& folder) {
  return IsDirectFolder("claims " + key, folder);
}
