// The file stage's own temporaries left in the inventory folder.
#include "tracker/stage/StageLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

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

void RemoveStageLeftovers(const std::string& folder, std::string_view base,
                          std::string_view extension) {
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return;
  DIR* listing = fdopendir(folderFd);
  if (listing == nullptr) {
    close(folderFd);
    return;
  }
  const uid_t account = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == base) continue;
    if (!IsTemporaryNameOf(name, base) && !IsKeptCopyName(name, extension)) continue;
    struct stat info {};
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != account) continue;
    // The name goes, never a file it might lead to.
    (void)unlinkat(folderFd, entry->d_name, 0);
  }
  closedir(listing);
}
