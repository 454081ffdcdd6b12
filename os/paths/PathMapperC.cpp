// Windows-shaped names to Linux paths, through the drive table and the
// known folders of one machine.
#include "os/paths/PathMapperC.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineIni.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/FileNameSpelling.h"
#include "os/paths/PrivateDirectory.h"
#include "os/paths/WindowsName.h"
#include "os/text/AsciiCase.h"

namespace {

// On the live machine, drive C is the file system's root, so the Windows and ProgramData folders
// set below this path are ordinary folders of C as well.
constexpr const char* kLiveRoot = "/var/lib/tessvale";

// Puts one slash between parts and none after a base that ends in one: "/" with "a" and "b" gives
// "/a/b". An empty base gives the relative "a/b", which MapName relies on for relative names. The
// parts are joined as they are, so "." and ".." stay in the path.
std::string JoinPath(const std::string& base, const std::vector<std::string>& components) {
  std::string path = base;
  for (const std::string& component : components) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
  }
  return path;
}

// A folder of a machine folder named in its machine.ini: relative, and
// without ".." so it stays inside the machine folder. Empty when invalid.
std::string FolderBelow(const std::string& machineFolder, std::string_view relative) {
  relative = TrimBlanks(relative);
  // A leading separator is refused before parsing, and the kind check below refuses what is left
  // that is not relative, such as a name with a drive.
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return {};
  WindowsNameT parsed = ParseWindowsName(relative);
  if (parsed.kind != WindowsNameKindE::kRelative) return {};
  std::vector<std::string> kept;
  for (const std::string& component : parsed.components) {
    // Refused wherever it stands, so "a/../b" is invalid too, although it would end inside the
    // folder.
    if (component == "..") return {};
    if (component != ".") kept.push_back(component);
  }
  // A value of "." leaves no component and names the machine folder itself.
  if (kept.empty()) return machineFolder;
  return JoinPath(machineFolder, kept);
}

// Compares text only, so both paths must be spelled the same way. The character after the prefix
// must be a slash: "/a/bc" is not within "/a/b". The root is handled apart because its own slash
// is already part of the prefix.
bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// A directory entry of folder equal to name ignoring case (exact first).
std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name) {
  // With "." or ".." let through, a server or share of that name would step out of the folder
  // searched.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> match;
  while (dirent* entry = readdir(dir)) {
    std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (entryName == name) {
      match = std::string(entryName);
      break;
    }
    // Only the first match by case is kept while the scan goes on for an exact one. Where "Data"
    // and "DATA" both exist and "data" is asked for, the one readdir gives first is taken. The
    // result is the entry's spelling on disk, as Linux paths need it.
    if (!match && EqualsIgnoringAsciiCase(entryName, name)) match = std::string(entryName);
  }
  closedir(dir);
  return match;
}

}  // namespace

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "/";
    // readlink neither ends the text with a NUL nor reports that it cut it, so a result that fills
    // the buffer counts as cut and is read again into one twice the size.
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return "/";
      // A program directly in the root, "/x", has its only slash at 0, where the substring would
      // be empty.
      return slash == 0 ? "/" : path.substr(0, slash);
    }
    if (buffer.size() >= (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// Fills the drive and folder tables that the lookups below read. A live machine gets fixed places,
// and no entry for kTemp, which KnownFolder works out at each call; a fixture gets places inside
// its machine folder, changed by its machine.ini.
PathMapperC::PathMapperC(const MachineI& machine) : machine_(machine) {
  if (!machine.IsFixture()) {
    drives_['C'] = "/";
    std::string windows = std::string(kLiveRoot) + "/Windows";
    folders_[KnownFolderE::kWindows] = windows;
    folders_[KnownFolderE::kSystem] = windows + "/System32";
    folders_[KnownFolderE::kSystemWow64] = windows + "/SysWOW64";
    folders_[KnownFolderE::kCommonAppData] = std::string(kLiveRoot) + "/ProgramData";
    // The account's own home, never one another account handed on in
    // $HOME; an account without one has no application data folders (none
    // at the file system's root).
    const std::string home = OwnHomeFolder();
    if (!home.empty()) {
      const std::string appData = home + "/.local/share/tessvale/AppData";
      folders_[KnownFolderE::kRoamingAppData] = appData + "/Roaming";
      folders_[KnownFolderE::kLocalAppData] = appData + "/Local";
    }
    folders_[KnownFolderE::kProgramFiles] = ProgramFolder();
    return;
  }

  const std::string& root = machine.Folder();
  const MachineIniC& ini = machine.Ini();
  // Set before the drives section is read, so that an entry for C can replace it, or remove it
  // with an invalid folder.
  drives_['C'] = FolderBelow(root, "root");
  if (const MachineIniC::SectionT* drives = ini.Section("drives")) {
    for (const auto& [key, value] : drives->entries) {
      std::string_view letter = TrimBlanks(key);
      // Six characters are one letter and "_type", as in "d_type = cdrom". Such a key states only
      // the type and does not make the drive exist.
      if (letter.size() == 6 && letter.substr(1) == "_type") {
        StateDriveType(letter[0], TrimBlanks(value));
        continue;
      }
      if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
      if (letter.size() != 1 ||
          !((letter[0] >= 'A' && letter[0] <= 'Z') || (letter[0] >= 'a' && letter[0] <= 'z'))) {
        continue;
      }
      // Clearing bit 0x20 makes an ASCII letter upper case ('d', 0x64, becomes 'D', 0x44). That
      // holds for letters only, hence the check before it. The table's keys are upper case, and
      // the lookups fold their letter the same way.
      char drive = static_cast<char>(letter[0] & ~0x20);
      std::string folder = FolderBelow(root, value);
      if (folder.empty()) {
        drives_.erase(drive);
      } else {
        drives_[drive] = folder;
      }
    }
  }

  // An invalid value counts like a missing one: "windows = ../x" gives the fallback folder
  // "Windows", not an empty path.
  auto stated = [&](const char* key, const char* fallback) {
    std::string folder = FolderBelow(root, ini.Get("folders", key).value_or(fallback));
    return folder.empty() ? FolderBelow(root, fallback) : folder;
  };
  std::string windows = stated("windows", "Windows");
  folders_[KnownFolderE::kWindows] = windows;
  folders_[KnownFolderE::kSystem] = windows + "/System32";
  folders_[KnownFolderE::kSystemWow64] = windows + "/SysWOW64";
  folders_[KnownFolderE::kCommonAppData] = stated("common_app_data", "ProgramData");
  folders_[KnownFolderE::kRoamingAppData] = stated("roaming_app_data", "AppData/Roaming");
  folders_[KnownFolderE::kLocalAppData] = stated("local_app_data", "AppData/Local");
  folders_[KnownFolderE::kTemp] = stated("temp", "temp");
  // The agent's own files stay where the program is, unless the machine
  // folder names a folder of its own.
  std::optional<std::string> programFiles = ini.Get("folders", "program_files");
  std::string programFolder = programFiles ? FolderBelow(root, *programFiles) : std::string();
  // An empty programFolder stands for both a missing and an invalid setting.
  folders_[KnownFolderE::kProgramFiles] = programFolder.empty() ? ProgramFolder() : programFolder;
}

// The word must match in lower case. An unknown one stores nothing, so DriveType goes on answering
// kDriveFixed for a drive that exists.
void PathMapperC::StateDriveType(char letter, std::string_view kind) {
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return;
  static const std::pair<const char*, uint32_t> kKinds[] = {{"removable", kDriveRemovable},
                                                            {"fixed", kDriveFixed},
                                                            {"network", kDriveRemote},
                                                            {"cdrom", kDriveCdrom},
                                                            {"ramdisk", kDriveRamdisk}};
  for (const auto& [name, type] : kKinds) {
    if (kind == name) driveTypes_[static_cast<char>(letter & ~0x20)] = type;
  }
}

uint32_t PathMapperC::DriveType(char letter) const {
  if ((letter >= 'a' && letter <= 'z')) letter = static_cast<char>(letter & ~0x20);
  // Whether the drive has a folder is decided first: a type stated for a letter without one still
  // gives kDriveNoRootDir.
  if (drives_.find(letter) == drives_.end()) return kDriveNoRootDir;
  auto it = driveTypes_.find(letter);
  return it == driveTypes_.end() ? kDriveFixed : it->second;
}

std::optional<std::string> PathMapperC::DriveFolder(char letter) const {
  if ((letter >= 'a' && letter <= 'z')) letter = static_cast<char>(letter & ~0x20);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return std::nullopt;
  return it->second;
}

// A folder set in currentFolder_ goes before the process's own. Empty on failure, which makes
// MapName start a drive-relative name at the drive's folder.
std::string PathMapperC::CurrentFolder() const {
  if (!currentFolder_.empty()) return currentFolder_;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE alone means the buffer was too small; another error would come back at each size.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Only a fixture has network names: \\srv\data is looked up as unc/srv/data in its machine folder,
// ignoring case at both levels. base is written only on success.
uint32_t PathMapperC::MapUnc(const std::string& server, const std::string& share,
                             std::string* base) const {
  if (!machine_.IsFixture() || server.empty() || share.empty()) return kErrorBadNetPath;
  std::string uncRoot = machine_.Folder() + "/unc";
  std::optional<std::string> serverEntry = FindEntryNoCase(uncRoot, server);
  if (!serverEntry) return kErrorBadNetPath;
  std::string serverFolder = uncRoot + "/" + *serverEntry;
  std::optional<std::string> shareEntry = FindEntryNoCase(serverFolder, share);
  if (!shareEntry) return kErrorBadNetPath;
  *base = serverFolder + "/" + *shareEntry;
  return kErrorSuccess;
}

// Turns the name into a base folder by its kind and appends its components. Nothing checks that
// the result exists, and linuxPath stays empty on every error.
uint32_t PathMapperC::MapName(std::string_view name, std::string* linuxPath) const {
  linuxPath->clear();
  // A NUL would end the path early in a system call, which would then reach another file than the
  // one named.
  if (name.find('\0') != std::string_view::npos) return kErrorInvalidName;
  // The bytes a name's text spells (never a separator) are the file's own.
  std::string unspelled;
  if (FileNameTextHasSpelledBytes(name)) {
    unspelled = FileNameBytesOfText(name);
    // name is only a view, so unspelled is declared outside this block to outlive the parsing.
    name = unspelled;
  }
  WindowsNameT parsed = ParseWindowsName(name);
  std::string base;
  switch (parsed.kind) {
    case WindowsNameKindE::kEmpty:
      return kErrorPathNotFound;
    case WindowsNameKindE::kDevice:
      return kErrorInvalidName;
    case WindowsNameKindE::kRelative:
      if (parsed.components.empty()) return kErrorPathNotFound;
      break;
    case WindowsNameKindE::kRooted:
      base = "/";
      break;
    case WindowsNameKindE::kUnc: {
      uint32_t error = MapUnc(parsed.server, parsed.share, &base);
      if (error != kErrorSuccess) return error;
      break;
    }
    case WindowsNameKindE::kDriveAbsolute:
    case WindowsNameKindE::kDriveRelative: {
      std::optional<std::string> drive = DriveFolder(parsed.drive);
      if (!drive) return kErrorPathNotFound;
      base = *drive;
      // Inside the drive's folder, "C:a\b" becomes the relative "a/b"; elsewhere it starts at the
      // drive's folder. With C at "/" each absolute current folder is inside.
      if (parsed.kind == WindowsNameKindE::kDriveRelative && IsWithin(CurrentFolder(), base)) {
        base.clear();
        // "C:" alone means the current folder; without this the result would be an empty path.
        if (parsed.components.empty()) base = ".";
      }
      break;
    }
  }
  *linuxPath = JoinPath(base, parsed.components);
  return kErrorSuccess;
}

// Reads the table for every folder but the temporary one, which is checked, and if need be
// replaced, at each call.
uint32_t PathMapperC::KnownFolder(KnownFolderE which, std::string* linuxPath) const {
  linuxPath->clear();
  if (which != KnownFolderE::kTemp) {
    auto it = folders_.find(which);
    if (it == folders_.end()) return kErrorPathNotFound;
    *linuxPath = it->second;
    return kErrorSuccess;
  }
  // Held to the end, so that two threads meeting a refused folder do not each make a fresh one.
  std::lock_guard<std::mutex> guard(tempMutex_);
  // Once a run has moved to a fresh folder it stays there.
  if (!freshTemp_.empty()) {
    // Checked again at each call, as the folder may have changed since; it is then refused, with
    // no second fresh folder made.
    if (!IsPrivateDirectory(freshTemp_)) return kErrorAccessDenied;
    *linuxPath = freshTemp_;
    return kErrorSuccess;
  }
  std::string folder;
  std::string problem;
  uint32_t error = AccountTempFolder(&folder, &problem);
  if (error == kErrorSuccess) {
    *linuxPath = folder;
    return kErrorSuccess;
  }
  if (folder.empty()) {
    // No place at all (an account without a home of its own): said once.
    if (!tempNoted_) tempNote_ = TempFallbackT{std::string(), problem, std::string()};
    // Stays set after the note is taken, so that later calls failing the same way do not leave it
    // again.
    tempNoted_ = true;
    return error;
  }
  // Another account's folder (or a link, or one open to others) under the
  // account's name: the run's files go to a new folder beside it that
  // only the account can have made, never to a default at the root.
  std::string fresh = folder + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in fresh itself, and makes the folder with
  // access for its owner only.
  if (mkdtemp(fresh.data()) == nullptr) {
    // Nor beside it: no place at all, said once.
    if (!tempNoted_) {
      tempNote_ =
          TempFallbackT{std::string(),
                        "The temporary folder '" + folder + "' is refused: it " + problem +
                            "; nor can a fresh folder be made beside it: " + std::strerror(errno),
                        std::string()};
    }
    tempNoted_ = true;
    return error;
  }
  freshTemp_ = fresh;
  // Reached once at most, as the test of freshTemp_ above returns early from then on. It replaces
  // a failure note not yet taken.
  tempNote_ = TempFallbackT{folder, problem, fresh};
  *linuxPath = fresh;
  return kErrorSuccess;
}

// On an error folder may still be filled: KnownFolder needs the refused path to make a fresh
// folder beside it, and takes an empty one to mean there is no place at all.
uint32_t PathMapperC::AccountTempFolder(std::string* folder, std::string* problem) const {
  folder->clear();
  std::string why;
  uint32_t error = kErrorSuccess;
  if (machine_.IsFixture()) {
    auto it = folders_.find(KnownFolderE::kTemp);
    if (it == folders_.end()) return kErrorPathNotFound;
    *folder = it->second;
    error = EnsurePrivateDirectory(*folder, &why);
  } else {
    error = LiveAccountFolder(machine_, AccountFolderE::kTemp, folder, &why);
  }
  if (error != kErrorSuccess && problem != nullptr) *problem = why;
  return error;
}

std::optional<PathMapperC::TempFallbackT> PathMapperC::TakeTempFallbackNote() const {
  std::lock_guard<std::mutex> guard(tempMutex_);
  std::optional<TempFallbackT> note;
  // The swap leaves tempNote_ empty, so one note is handed out to one caller only.
  note.swap(tempNote_);
  return note;
}
