// The one place where a Windows-shaped file name becomes a Linux path.
//
// Rules (see also os/paths/WindowsName.h for how a name is split):
// - A drive letter maps through the drive table. The live machine has
//   "C:" = "/"; a machine folder maps letters to folders of its own
//   (machine.ini [drives], "C=root" by default). A letter without an entry
//   is ERROR_PATH_NOT_FOUND (3).
// - "C:x" (drive-relative) is relative to the current folder when that lies
//   on drive C, else relative to the drive's root, as on Windows where each
//   drive remembers a current folder and the current drive's is the
//   process's.
// - A rooted name without a drive ("\a\b" or "/a/b") is a Linux absolute
//   path on both backends, so Linux paths (the program's folder, the known
//   folders below) pass through the agent's Windows-shaped code unchanged.
// - A relative name stays relative.
// - UNC names ("\\server\share\x") have no local mapping:
//   ERROR_BAD_NETPATH (53), unless the machine folder provides
//   unc/<server>/<share>/ (server and share found ignoring case).
// - Device names ("\\.\x") and names holding a NUL are ERROR_INVALID_NAME
//   (123); the empty name is ERROR_PATH_NOT_FOUND (3).
// - A byte a name spells (U+FFFD and two hexadecimal digits, see
//   os/paths/FileNameSpelling.h) is that byte of the Linux name, so the text
//   a directory listing gave a name that is not UTF-8 reaches its file.
// Components are not judged: "." and ".." are passed on as they are.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/machine/MachineI.h"

enum class KnownFolderE {
  kWindows,         // the Windows folder
  kSystem,          // Windows\System32
  kSystemWow64,     // Windows\SysWOW64 (the 32-bit view)
  kCommonAppData,   // application data of all users
  kRoamingAppData,  // the user's application data
  kLocalAppData,    // the user's local application data
  kTemp,            // the user's temporary folder (private, mode 0700)
  kProgramFiles,    // the program's folder
};

// Drive kinds (GetDriveType's answers).
constexpr uint32_t kDriveUnknown = 0;
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kDriveRemote = 4;
constexpr uint32_t kDriveCdrom = 5;
constexpr uint32_t kDriveRamdisk = 6;

class PathMapperC {
 public:
  // Reads the drive table and the known folders of the machine; the
  // machine must outlive the mapper.
  explicit PathMapperC(const MachineI& machine);

  // Maps name to the Linux path. Returns 0, or the Win32 error (see above).
  [[nodiscard]] uint32_t MapName(std::string_view name, std::string* linuxPath) const;

  // The Linux path of a known folder (which is also a valid name for
  // MapName). The temporary folder is the account's own (see
  // AccountTempFolder); when that is refused, a fresh private folder
  // beside it ("<folder>-XXXXXX", mode 0700) made once for the mapper,
  // never a folder at the file system's root. An account with no place
  // for one at all gets no temporary folder.
  [[nodiscard]] uint32_t KnownFolder(KnownFolderE which, std::string* linuxPath) const;

  // The account's own temporary folder, the same in every run: a machine
  // folder's [folders] temp; live, the one os/paths/AccountFolders.h
  // describes (root's below /var/lib/tessvale, another account's in its
  // private runtime folder or its home, never at a fixed name in a folder
  // others can write in). Made (0700) when missing. Returns 0, or
  // ERROR_ACCESS_DENIED (5) when what is there is a link, another
  // account's or open to others, ERROR_PATH_NOT_FOUND (3) when it is not a
  // folder, or the Win32 error of making it; *problem, when given, then
  // says why. *linuxPath is the folder also when it is refused, for a
  // message that names it, and empty when the account has no place for
  // one (*problem is then a whole sentence saying what to set).
  [[nodiscard]] uint32_t AccountTempFolder(std::string* linuxPath,
                                           std::string* problem = nullptr) const;

  // Why the temporary folder is a fresh one: the refused folder, why, and
  // the folder used instead; or, with refused and used empty, why the
  // account has no temporary folder at all.
  struct TempFallbackT {
    std::string refused;
    std::string problem;
    std::string used;
  };
  // The reason, once: the first call after the fresh folder was made (or
  // none could be) returns it, later calls nothing, so the program says it
  // once.
  std::optional<TempFallbackT> TakeTempFallbackNote() const;

  // The folder a drive letter maps to; nothing for an unmapped letter.
  std::optional<std::string> DriveFolder(char letter) const;

  // The kind of a drive letter, as GetDriveType answers it: kDriveFixed for
  // the live "C:" and for a machine folder's letters unless its [drives]
  // section states "<letter>_type = removable|fixed|network|cdrom|ramdisk";
  // kDriveNoRootDir for an unmapped letter.
  [[nodiscard]] uint32_t DriveType(char letter) const;

  // The current folder for drive-relative names; the process's when unset.
  void SetCurrentFolderForTest(std::string folder) { currentFolder_ = std::move(folder); }

 private:
  std::string CurrentFolder() const;
  // Records a "<letter>_type" line of [drives]; unknown kinds are ignored.
  void StateDriveType(char letter, std::string_view kind);
  [[nodiscard]] uint32_t MapUnc(const std::string& server, const std::string& share,
                                std::string* base) const;

  const MachineI& machine_;
  std::map<char, std::string> drives_;
  std::map<char, uint32_t> driveTypes_;
  std::map<KnownFolderE, std::string> folders_;
  std::string currentFolder_;
  // The fresh temporary folder, once made; guarded by tempMutex_.
  mutable std::mutex tempMutex_;
  mutable std::string freshTemp_;
  mutable std::optional<TempFallbackT> tempNote_;
  // The note that the account has no temporary folder at all was made
  // (it is made once, however often the folder is asked for).
  mutable bool tempNoted_ = false;
};

// The program's own folder (the folder of /proc/self/exe); "/" when it
// cannot be read.
std::string ProgramFolder();
