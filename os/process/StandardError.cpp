// Lines of the standard error, with the journal's priorities where the
// journal reads them.
#include "os/process/StandardError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace {

// Whether the standard error is the stream JOURNAL_STREAM names.
bool StandardErrorIsJournal() {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat info {};
  return fstat(STDERR_FILENO, &info) == 0 &&
         static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

}  // namespace

std::string JournalPriorityPrefix(StderrLevelE level) {
  if (!StandardErrorIsJournal()) return "";
  switch (level) {
    case StderrLevelE::kError:
      return "<3>";
    case StderrLevelE::kWarning:
      return "<4>";
    case StderrLevelE::kInfo:
      break;
  }
  return "<6>";
}

void SayOnStandardError(StderrLevelE level, std::string_view text) {
  const std::string prefix = JournalPriorityPrefix(level);
  std::string lines;
  size_t start = 0;
  do {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    lines += prefix;
    lines += line;
    lines += '\n';
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  } while (start <= text.size());
  // What the C library holds for the stream goes first.
  std::fflush(stderr);
  const char* at = lines.data();
  size_t left = lines.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    at += written;
    left -= static_cast<size_t>(written);
  }
}

bool SayOnceOnStandardError(StderrLevelE level, std::string_view text) {
  // Kept by the os library, which stays loaded while the process lives.
  static std::mutex guard;
  static std::set<std::string, std::less<>> said;
  {
    std::lock_guard<std::mutex> lock(guard);
    if (!said.emplace(text).second) return false;
  }
  SayOnStandardError(level, text);
  return true;
}
