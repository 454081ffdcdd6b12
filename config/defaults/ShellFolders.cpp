// Known shell folders on the agent's own roots (see the header).
#include "config/defaults/ShellFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/names/PreferenceNames.h"
#include "foundation/system/SystemInfoOS.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWow64_64Key = 0x100;
constexpr int32_t kCsidlFlagCreate = 0x8000;

// Where a known folder lives: one of the mapper's roots, or the profile
// (above the user's application data) or the public folder (beside the
// application data of all users), and a path below it.
enum class BaseE { kNone, kMapper, kProfile, kPublic };

struct PlacementT {
  BaseE base;
  KnownFolderE root;
  const char* below;
};

constexpr const char* kStartMenuPath = "Microsoft/Windows/Start Menu";
constexpr const char* kProgramsPath = "Microsoft/Windows/Start Menu/Programs";

PlacementT PlacementOf(ShellFolderIdE id) {
  using enum ShellFolderIdE;
  constexpr KnownFolderE kAny = KnownFolderE::kWindows;
  switch (id) {
    case kProgramData:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData, ""};
    case kDesktop:
      return {BaseE::kProfile, kAny, "Desktop"};
    case kPrograms:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData, kProgramsPath};
    case kDocuments:
      return {BaseE::kProfile, kAny, "Documents"};
    case kFavorites:
      return {BaseE::kProfile, kAny, "Favorites"};
    case kStartup:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData,
              "Microsoft/Windows/Start Menu/Programs/Startup"};
    case kStartMenu:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData, kStartMenuPath};
    case kFonts:
      return {BaseE::kMapper, KnownFolderE::kWindows, "Fonts"};
    case kTemplates:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData, "Microsoft/Windows/Templates"};
    case kCommonStartMenu:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData, kStartMenuPath};
    case kCommonPrograms:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData, kProgramsPath};
    case kCommonStartup:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData,
              "Microsoft/Windows/Start Menu/Programs/Startup"};
    case kPublicDesktop:
      return {BaseE::kPublic, kAny, "Desktop"};
    case kRoamingAppData:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData, ""};
    case kLocalAppData:
      return {BaseE::kMapper, KnownFolderE::kLocalAppData, ""};
    case kInternetCache:
      return {BaseE::kMapper, KnownFolderE::kLocalAppData, "Microsoft/Windows/INetCache"};
    case kHistory:
      return {BaseE::kMapper, KnownFolderE::kLocalAppData, "Microsoft/Windows/History"};
    case kWindows:
      return {BaseE::kMapper, KnownFolderE::kWindows, ""};
    case kSystem:
      return {BaseE::kMapper, KnownFolderE::kSystem, ""};
    case kSystemX86:
      return {BaseE::kMapper, KnownFolderE::kSystemWow64, ""};
    case kProgramFiles:
    case kProgramFilesX64:
    case kProgramFilesX86:
      return {BaseE::kMapper, KnownFolderE::kProgramFiles, ""};
    case kPictures:
      return {BaseE::kProfile, kAny, "Pictures"};
    case kProfile:
      return {BaseE::kProfile, kAny, ""};
    case kProgramFilesCommon:
    case kProgramFilesCommonX64:
    case kProgramFilesCommonX86:
      return {BaseE::kMapper, KnownFolderE::kProgramFiles, "Common Files"};
    case kCommonTemplates:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData, "Microsoft/Windows/Templates"};
    case kPublicDocuments:
      return {BaseE::kPublic, kAny, "Documents"};
    case kCommonAdminTools:
      return {BaseE::kMapper, KnownFolderE::kCommonAppData,
              "Microsoft/Windows/Start Menu/Programs/Administrative Tools"};
    case kAdminTools:
      return {BaseE::kMapper, KnownFolderE::kRoamingAppData,
              "Microsoft/Windows/Start Menu/Programs/Administrative Tools"};
    // No twin on Linux.
    case kRecent:
    case kSendTo:
    case kNetHood:
    case kPrintHood:
    case kCookies:
    case kNone:
      break;
  }
  return {BaseE::kNone, kAny, ""};
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether the folder is the machine's (the Windows folder, the
// application data of all users, the public folders), which only root
// makes: a run of another account names it without trying to make it.
bool IsMachineFolder(const PlacementT& placement) {
  if (placement.base == BaseE::kPublic) return true;
  if (placement.base != BaseE::kMapper) return false;
  switch (placement.root) {
    case KnownFolderE::kWindows:
    case KnownFolderE::kSystem:
    case KnownFolderE::kSystemWow64:
    case KnownFolderE::kCommonAppData:
      return true;
    default:
      return false;
  }
}

// Makes every missing folder of path (mode 0700); true when it exists.
bool MakeFolders(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (path.empty() || path == "/") return false;
  if (!MakeFolders(Parent(path))) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

ShellFolderIdE IdOfCsidl(int32_t csidl) {
  using enum ShellFolderIdE;
  switch (csidl) {
    case 0:
    case 16:
      return kDesktop;
    case 2:
      return kPrograms;
    case 5:
      return kDocuments;
    case 6:
    case 31:
      return kFavorites;
    case 7:
      return kStartup;
    case 8:
      return kRecent;
    case 9:
      return kSendTo;
    case 11:
      return kStartMenu;
    case 19:
      return kNetHood;
    case 20:
      return kFonts;
    case 21:
      return kTemplates;
    case 22:
      return kCommonStartMenu;
    case 23:
      return kCommonPrograms;
    case 24:
      return kCommonStartup;
    case 25:
      return kPublicDesktop;
    case 26:
      return kRoamingAppData;
    case 27:
      return kPrintHood;
    case 28:
      return kLocalAppData;
    case 32:
      return kInternetCache;
    case 33:
      return kCookies;
    case 34:
      return kHistory;
    case 35:
      return kProgramData;
    case 36:
      return kWindows;
    case 37:
      return kSystem;
    case 38:
      return kProgramFiles;
    case 39:
      return kPictures;
    case 40:
      return kProfile;
    case 41:
      return kSystemX86;
    case 42:
      return kProgramFilesX86;
    case 43:
      return kProgramFilesCommon;
    case 44:
      return kProgramFilesCommonX86;
    case 45:
      return kCommonTemplates;
    case 46:
      return kPublicDocuments;
    case 47:
      return kCommonAdminTools;
    case 48:
      return kAdminTools;
    default:
      return kNone;
  }
}

}  // namespace

int32_t ShellGetKnownFolderPath(ShellFolderIdE id, bool create, std::string* path) {
  if (path == nullptr) return kComFail;
  path->clear();
  const PlacementT placement = PlacementOf(id);
  if (placement.base == BaseE::kNone) return kComFail;
  const PathMapperC& mapper = Platform().PathMapper();
  std::string base;
  switch (placement.base) {
    case BaseE::kMapper:
      if (mapper.KnownFolder(placement.root, &base) != 0) return kComFail;
      break;
    case BaseE::kProfile:
      if (mapper.KnownFolder(KnownFolderE::kRoamingAppData, &base) != 0) return kComFail;
      base = Parent(Parent(base));
      break;
    case BaseE::kPublic:
      if (mapper.KnownFolder(KnownFolderE::kCommonAppData, &base) != 0) return kComFail;
      base = Parent(base) + "/Public";
      break;
    case BaseE::kNone:
      return kComFail;
  }
  std::string full = base;
  if (*placement.below != '\0') {
    if (full.empty() || full.back() != '/') full += '/';
    full += placement.below;
  }
  // The program files folder is the program's own: nothing is made in it.
  // The machine's folders are root's: a run of another account, which
  // could not make them, does not try.
  const bool ours =
      !(placement.base == BaseE::kMapper && placement.root == KnownFolderE::kProgramFiles) &&
      (geteuid() == 0 || !IsMachineFolder(placement));
  if (create && ours && !MakeFolders(full)) return kComFail;
  *path = std::move(full);
  return 0;
}

int32_t ShellGetFolderPath(int32_t csidl, std::string* path) {
  const bool create = (csidl & kCsidlFlagCreate) != 0;
  return ShellGetKnownFolderPath(IdOfCsidl(csidl & ~kCsidlFlagCreate), create, path);
}

namespace {

// A text value of the machine's registry as the folder rows are read: the
// key opened for reading, in the 64-bit view under WOW64. False when it
// cannot be read.
bool ReadFolderValue(HKEY root, const StringC& keyPath, const StringC& valueName, StringC* text) {
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return false;
  REGSAM access = kKeyRead;
  if (IsWow64()) access |= kKeyWow64_64Key;
  HKEY key = nullptr;
  if (registry->OpenKeyWithAccess(root, keyPath, access, &key) != 0) return false;
  const bool read = registry->ReadString(key, StringC(), valueName, text) == 0;
  IgnoreStatus(registry->CloseKey(key), "closing a key read from changes no result");
  return read;
}

}  // namespace

int32_t GetShellFolderPath(const ShellFolderSpecT& spec, StringC* path, bool create) {
  int32_t result = kComFail;
  *path = StringC();
  std::string found;
  if (spec.id != ShellFolderIdE::kNone) {
    result = ShellGetKnownFolderPath(spec.id, create, &found);
    if (result >= 0 && !found.empty()) *path = StringC::FromUtf8(found);
  }
  if (path->IsEmpty() && spec.csidl >= 0) {
    result = ShellGetFolderPath(create ? (spec.csidl | kCsidlFlagCreate) : spec.csidl, &found);
    if (result >= 0) *path = StringC::FromUtf8(found);
  }
  if (path->IsEmpty() && spec.keyPath != nullptr && spec.valueName != nullptr) {
    StringC text;
    if (ReadFolderValue(spec.root, *spec.keyPath, *spec.valueName, &text)) {
      *path = text;
      result = 0;
    }
  }
  return result;
}

namespace {

constexpr const char* kWindowsNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The machine's system drive ("C:"): the drive of its system root, C: when
// the registry names none.
std::string SystemDrive() {
  StringC root;
  if (ReadFolderValue(HKEY_LOCAL_MACHINE, StringC::Ascii(kWindowsNtKey),
                      StringC::Ascii("SystemRoot"), &root)) {
    const std::string text = root.ToStdString();
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
      return text.substr(0, 2);
    }
  }
  return "C:";
}

// A folder the machine's registry names: "%SystemDrive%" (any case) becomes
// the drive; empty when nothing is named or another reference is left,
// which only the machine itself could expand.
std::string MachineFolderText(const StringC& named, const std::string& drive) {
  std::string text = named.ToStdString();
  constexpr std::string_view kReference = "%systemdrive%";
  for (size_t at = 0; (at = text.find('%', at)) != std::string::npos;) {
    const std::string_view rest = std::string_view(text).substr(at, kReference.size());
    if (!EqualsIgnoringAsciiCase(rest, kReference)) return {};
    text.replace(at, kReference.size(), drive);
    at += drive.size();
  }
  return text;
}

}  // namespace

int32_t GetMachineShellFolderPath(const ShellFolderSpecT& spec, StringC* path) {
  *path = StringC();
  if (!Platform().Machine().IsFixture()) return GetShellFolderPath(spec, path, false);
  const char* below = nullptr;
  switch (spec.id) {
    case ShellFolderIdE::kProgramData:
      below = "ProgramData";
      break;
    case ShellFolderIdE::kProgramFiles:
    case ShellFolderIdE::kProgramFilesX64:
      below = "Program Files";
      break;
    case ShellFolderIdE::kProgramFilesX86:
      below = IsWow64() ? "Program Files (x86)" : "Program Files";
      break;
    default:
      return kComFail;
  }
  // A row without a registry value has no folder on this machine (the
  // 64-bit program files of a 32-bit machine).
  if (spec.keyPath == nullptr || spec.valueName == nullptr) return kComFail;
  const std::string drive = SystemDrive();
  std::string found;
  StringC named;
  if (spec.id == ShellFolderIdE::kProgramData &&
      ReadFolderValue(HKEY_LOCAL_MACHINE,
                      StringC::Ascii(kWindowsNtKey) + StringC::Ascii("\\ProfileList"),
                      StringC::Ascii("ProgramData"), &named)) {
    found = MachineFolderText(named, drive);
  }
  if (found.empty() && ReadFolderValue(spec.root, *spec.keyPath, *spec.valueName, &named)) {
    found = MachineFolderText(named, drive);
  }
  if (found.empty()) found = drive + "\\" + below;
  *path = StringC::FromUtf8(found);
  return 0;
}

namespace {

// The texts of the table's registry cells.
struct ShellFolderTextsT {
  StringC shellFolders{"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\",
                       "ascii"};
  StringC currentVersion{"Software\\Microsoft\\Windows\\CurrentVersion\\", "ascii"};
  StringC empty;
  StringC commonAppData{"Common AppData", "ascii"};
  StringC desktop{"Desktop", "ascii"};
  StringC programs{"Programs", "ascii"};
  StringC personal{"Personal", "ascii"};
  StringC favorites{"Favorites", "ascii"};
  StringC startup{"Startup", "ascii"};
  StringC recent{"Recent", "ascii"};
  StringC sendTo{"SendTo", "ascii"};
  StringC startMenu{"Start Menu", "ascii"};
  StringC netHood{"NetHood", "ascii"};
  StringC fonts{"Fonts", "ascii"};
  StringC templates{"Templates", "ascii"};
  StringC commonStartMenu{"Common Start Menu", "ascii"};
  StringC commonPrograms{"Common Programs", "ascii"};
  StringC commonStartup{"Common Startup", "ascii"};
  StringC commonDesktop{"Common Desktop", "ascii"};
  StringC appData{"AppData", "ascii"};
  StringC printHood{"PrintHood", "ascii"};
  StringC localAppData{"Local AppData", "ascii"};
  StringC commonFavorites{"Common Favorites", "ascii"};
  StringC cache{"Cache", "ascii"};
  StringC cookies{"Cookies", "ascii"};
  StringC history{"History", "ascii"};
  StringC programFilesDir{"ProgramFilesDir", "ascii"};
  StringC programFilesDirX86{"ProgramFilesDir (x86)", "ascii"};
  StringC myPictures{"My Pictures", "ascii"};
  StringC commonFilesDir{"CommonFilesDir", "ascii"};
  StringC commonFilesDirX86{"CommonFilesDir (x86)", "ascii"};
  StringC commonTemplates{"Common Templates", "ascii"};
  StringC commonDocuments{"Common Documents", "ascii"};
  StringC commonAdminTools{"Common Administrative Tools", "ascii"};
  StringC adminTools{"Administrative Tools", "ascii"};
};

struct KnownFoldersTablesT {
  ShellFolderTextsT texts;
  ShellFolderSpecT plain[44];
  ShellFolderSpecT wow64[44];
};

void FillTable(const ShellFolderTextsT& t, bool w, ShellFolderSpecT* rows) {
  using enum ShellFolderIdE;
  namespace n = env_name;
  const HKEY cu = HKEY_CURRENT_USER;
  const HKEY lm = HKEY_LOCAL_MACHINE;
  const StringC* sf = &t.shellFolders;
  const StringC* cv = &t.currentVersion;
  const ShellFolderSpecT table[] = {
      {kProgramData, 35, &n::CommonAppDataFolder, lm, sf, &t.commonAppData},
      {kDesktop, 0, &n::DesktopFolder, cu, sf, &t.desktop},
      {kPrograms, 2, &n::ProgramMenuFolder, cu, sf, &t.programs},
      {kDocuments, 5, &n::PersonalFolder, cu, sf, &t.personal},
      {kFavorites, 6, &n::FavoritesFolder, cu, sf, &t.favorites},
      {kStartup, 7, &n::StartupFolder, cu, sf, &t.startup},
      {kRecent, 8, &n::RecentFolder, cu, sf, &t.recent},
      {kSendTo, 9, &n::SendToFolder, cu, sf, &t.sendTo},
      {kStartMenu, 11, &n::StartMenuFolder, cu, sf, &t.startMenu},
      {kDesktop, 16, &n::DesktopDirectory, cu, sf, &t.desktop},
      {kNetHood, 19, &n::NethoodFolder, cu, sf, &t.netHood},
      {kFonts, 20, &n::FontsFolder, cu, sf, &t.fonts},
      {kTemplates, 21, &n::TemplateFolder, cu, sf, &t.templates},
      {kCommonStartMenu, 22, &n::CommonStartMenuFolder, lm, sf, &t.commonStartMenu},
      {kCommonPrograms, 23, &n::CommonProgramMenuFolder, lm, sf, &t.commonPrograms},
      {kCommonStartup, 24, &n::CommonStartupFolder, lm, sf, &t.commonStartup},
      {kPublicDesktop, 25, &n::CommonDesktopDirectory, lm, sf, &t.commonDesktop},
      {kRoamingAppData, 26, &n::AppDataFolder, cu, sf, &t.appData},
      {kPrintHood, 27, &n::PrinthoodFolder, cu, sf, &t.printHood},
      {kLocalAppData, 28, &n::LocalAppDataFolder, cu, sf, &t.localAppData},
      {kFavorites, 31, &n::CommonFavoritesFolder, lm, sf, &t.commonFavorites},
      {kInternetCache, 32, &n::InternetCacheFolder, cu, sf, &t.cache},
      {kCookies, 33, &n::CookiesFolder, cu, sf, &t.cookies},
      {kHistory, 34, &n::HistoryFolder, cu, sf, &t.history},
      {kWindows, 36, &n::WindowsFolder, lm, nullptr, &t.empty},
      {kSystem, 37, &n::SystemFolder, lm, nullptr, &t.empty},
      {kSystemX86, 41, &n::SystemX86Folder, lm, nullptr, &t.empty},
      {kProgramFiles, 38, &n::ProgramFilesFolder, lm, cv, &t.programFilesDir},
      {kProgramFilesX64, -1, &n::ProgramFilesX64Folder, lm, cv, w ? &t.programFilesDir : nullptr},
      {kProgramFilesX86, 42, &n::ProgramFilesX86Folder, lm, cv,
       w ? &t.programFilesDirX86 : &t.programFilesDir},
      {w ? kProgramFilesX64 : kProgramFiles, w ? -1 : 38, &n::ProgramFilesNativeFolder, lm, cv,
       &t.programFilesDir},
      {w ? kProgramFilesX86 : kNone, w ? 42 : -1, &n::ProgramFilesWow64Folder, lm, cv,
       w ? &t.programFilesDirX86 : nullptr},
      {kPictures, 39, &n::MyPicturesFolder, cu, sf, &t.myPictures},
      {kProfile, 40, &n::ProfileFolder, lm, nullptr, &t.empty},
      {kProgramFilesCommon, 43, &n::CommonFilesFolder, lm, cv, &t.commonFilesDir},
      {kProgramFilesCommonX64, -1, &n::CommonFilesX64Folder, lm, cv,
       w ? &t.commonFilesDir : nullptr},
      {kProgramFilesCommonX86, 44, &n::CommonFilesX86Folder, lm, cv,
       w ? &t.commonFilesDirX86 : &t.commonFilesDir},
      {w ? kProgramFilesCommonX64 : kProgramFilesCommon, w ? -1 : 43, &n::CommonFilesNativeFolder,
       lm, cv, &t.commonFilesDir},
      {w ? kProgramFilesCommonX86 : kNone, w ? 44 : -1, &n::CommonFilesWow64Folder, lm, cv,
       w ? &t.commonFilesDirX86 : nullptr},
      {kCommonTemplates, 45, &n::CommonTemplatesFolder, lm, sf, &t.commonTemplates},
      {kPublicDocuments, 46, &n::CommonDocumentsFolder, lm, sf, &t.commonDocuments},
      {kCommonAdminTools, 47, &n::CommonAdminToolsFolder, lm, sf, &t.commonAdminTools},
      {kAdminTools, 48, &n::AdminToolsFolder, cu, sf, &t.adminTools},
      {kNone, -1, nullptr, lm, nullptr, nullptr},
  };
  static_assert(sizeof(table) / sizeof(table[0]) == 44);
  for (size_t i = 0; i < 44; ++i) rows[i] = table[i];
}

}  // namespace

const ShellFolderSpecT* KnownFoldersTable(bool wow64) {
  // Made on first use and destroyed with the module that made it.
  static const KnownFoldersTablesT* tables = [] {
    static KnownFoldersTablesT made;
    FillTable(made.texts, false, made.plain);
    FillTable(made.texts, true, made.wow64);
    return &made;
  }();
  return wow64 ? tables->wow64 : tables->plain;
}
