// The file stage's own temporaries left in the inventory folder.
#include "tracker/stage/StageLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// The letters mkostemp fills the last six places of a name with.
bool IsRandomPart(std::string_view text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Calls found for each entry of folder that is a plain file of this
// process's account and whose name matches (its name and its details). The
// folder is not entered when it is a link, and no entry is followed.
void ForEachMatching(
    const std::string& folder, const std::function<bool(std::string_view)>& matches,
    const std::function<void(int folderFd, const char* name, const struct stat&)>& found) {
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return;
  DIR* listing = fdopendir(folderFd);
  if (listing == nullptr) {
    close(folderFd);
    return;
  }
  const uid_t account = geteuid();
  while (const dirent* entry = readdir(listing)) {
    if (!matches(std::string_view(entry->d_name))) continue;
    struct stat info {};
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != account) continue;
    found(folderFd, entry->d_name, info);
  }
  closedir(listing);
}

// Removes the entries of folder that are plain files of this process's
// account and whose name matches; with unlessHeld, not one a writer holds
// locked. The folder is not entered when it is a link, and no entry is
// followed.
void RemoveMatching(const std::string& folder, const std::function<bool(std::string_view)>& matches,
                    bool unlessHeld) {
  ForEachMatching(folder, matches, [&](int folderFd, const char* name, const struct stat&) {
    if (unlessHeld) {
      const int fd =
          openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return;
      const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(fd);
      if (held) return;
    }
    // The name goes, never a file it might lead to.
    (void)unlinkat(folderFd, name, 0);
  });
}

}  // namespace

void RemoveOwnFilesMatching(const std::string& folder,
                            const std::function<bool(std::string_view)>& matches) {
  RemoveMatching(folder, matches, false);
}

bool IsTemporaryNameOf(std::string_view name, std::string_view base) {
  // As the temporary beside a file is named (platform/FileSystemCalls.h).
  if (base.size() > 200) base = base.substr(0, 200);
  if (base.empty() || name.size() != base.size() + 8 || name[0] != '.') return false;
  return name.substr(1, base.size()) == base && name[base.size() + 1] == '.' &&
         IsRandomPart(name.substr(base.size() + 2));
}

bool IsKeptCopyName(std::string_view name, std::string_view extension) {
  if (extension.empty()) return false;
  if (name.size() > 8 && name[0] == '.' && IsRandomPart(name.substr(name.size() - 6)) &&
      name[name.size() - 7] == '.') {
    name = name.substr(1, name.size() - 8);
  }
  if (name.size() < 3 || name.substr(0, 3) != "vrd") return false;
  size_t digits = 3;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // A number below 32768, as the unique names of the file service have.
  if (digits == 3 || digits > 8) return false;
  const std::string_view rest = name.substr(digits);
  return rest.size() == extension.size() + 1 && rest[0] == '.' && rest.substr(1) == extension;
}

bool IsKeptBaseName(std::string_view name, std::string_view extension) {
  constexpr std::string_view kBase = ".base.";
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || name.substr(dot, kBase.size()) != kBase) return false;
  std::string copy(name.substr(0, dot));
  copy += name.substr(dot + kBase.size() - 1);
  return copy[0] != '.' && IsKeptCopyName(copy, extension);
}

std::string FindKeptBase(const std::string& folder, std::string_view extension) {
  std::string oldest;
  struct timespec oldestTime {};
  ForEachMatching(
      folder, [&](std::string_view name) { return IsKeptBaseName(name, extension); },
      [&](int, const char* name, const struct stat& info) {
        const struct timespec& time = info.st_mtim;
        if (oldest.empty() || time.tv_sec < oldestTime.tv_sec ||
            (time.tv_sec == oldestTime.tv_sec && time.tv_nsec < oldestTime.tv_nsec)) {
          oldest = name;
          oldestTime = time;
        }
      });
  return oldest;
}

bool IsAnalysisDocumentName(std::string_view name) {
  if (name.size() > 8 && name[0] == '.' && IsRandomPart(name.substr(name.size() - 6)) &&
      name[name.size() - 7] == '.') {
    name = name.substr(1, name.size() - 8);
  }
  constexpr std::string_view kPrefix = "VRD";
  constexpr std::string_view kSuffix = ".mba";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view number =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // The numbers the file service's unique names take: 0 to 32767.
  if (number.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 0x7FFF;
}

bool IsCompressionTargetName(std::string_view name, std::string_view extension,
                             std::string_view compressed) {
  if (compressed.empty()) return false;
  const size_t ending = compressed.size() + 5;  // "." + compressed + ".tmp"
  if (name.size() <= ending || name.substr(name.size() - 4) != ".tmp" ||
      name.substr(name.size() - ending, compressed.size() + 1) !=
          std::string(".") + std::string(compressed)) {
    return false;
  }
  const std::string_view kept = name.substr(0, name.size() - ending);
  // The kept copy's own name, without a temporary's ending.
  return !kept.empty() && kept[0] != '.' && IsKeptCopyName(kept, extension);
}

void RemoveStageLeftovers(const std::string& folder, std::string_view base,
                          std::string_view extension) {
  RemoveMatching(
      folder,
      [&](std::string_view name) {
        return name != base && (IsTemporaryNameOf(name, base) || IsKeptCopyName(name, extension) ||
                                IsKeptBaseName(name, extension));
      },
      false);
}

void RemoveCompressionLeftovers(const std::string& folder, std::string_view extension,
                                std::string_view compressed) {
  RemoveMatching(
      folder,
      [&](std::string_view name) { return IsCompressionTargetName(name, extension, compressed); },
      true);
}

void RemoveAnalysisLeftovers(const std::string& folder) {
  RemoveMatching(folder, IsAnalysisDocumentName, false);
}
