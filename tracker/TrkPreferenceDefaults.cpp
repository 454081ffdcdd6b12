// The tracker's defaults before the layers are read and the values derived
// after them.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "common/containers/StringArrayC.h"
#include "common/text/CStrings.h"
#include "common/time/Clock.h"
#include "config/FileNameParts.h"
#include "config/defaults/ShellFolders.h"
#include "config/env/env_EnvironmentI.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/ConfSchema.h"
#include "foundation/system/SystemInfoOS.h"
#include "foundation/system/SystemInfoVersion.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/text/AsciiCase.h"
#include "platform/FileNameC.h"
#include "platform/process/UserSession.h"
#include "tracker/RunNameMark.h"
#include "tracker/TrkEnvironmentDefaults.h"
#include "tracker/TrkPreferencesC.h"

namespace {

bool EqualsIgnoringCase(const StringC& text, const char* word) {
  return EqualsIgnoringAsciiCase(text.ToStdString(), word);
}

// The program's version string of index, at most 64 characters.
StringC ModuleVersionString(int32_t index) {
  VersionC version(index);
  char* text = version.ReadModuleString(nullptr);
  std::string value = text != nullptr ? text : "";
  FreeCString(text);
  if (value.size() > 64) value.resize(64);
  return StringC::FromUtf8(value);
}

// The local time of second in format (at most 80 characters); empty for
// an empty format or a text too long.
std::string FormatLocalTime(const std::string& format, int64_t second) {
  const std::time_t when = static_cast<std::time_t>(second);
  std::tm local{};
  char buffer[81] = {};
  if (localtime_r(&when, &local) != nullptr && !format.empty()) {
    // The format is the user's preference DateTimeFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (std::strftime(buffer, sizeof buffer, format.c_str(), &local) == 0) buffer[0] = '\0';
#pragma GCC diagnostic pop
  }
  return buffer;
}

std::string LowerText(std::string text) {
  for (char& c : text) c = AsciiToLower(c);
  return text;
}

// Restores the expansion switch of prefs when it goes out of scope.
class ExpansionScopeC {
 public:
  ExpansionScopeC(EnvPreferencesC& prefs, bool expand)
      : prefs_(prefs), saved_(prefs.GetExpandReferences()) {
    prefs_.SetExpandReferences(expand);
  }
  ~ExpansionScopeC() { prefs_.SetExpandReferences(saved_); }
  ExpansionScopeC(const ExpansionScopeC&) = delete;
  ExpansionScopeC& operator=(const ExpansionScopeC&) = delete;

 private:
  EnvPreferencesC& prefs_;
  bool saved_;
};

// The text after the last "\\", "/" or ":" that stands outside a "$(...)"
// reference; empty when no separator stands outside one and the text holds
// a reference (the folder may then be in its value).
std::string LastComponentOutsideReferences(const std::string& text) {
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '(') {
      ++depth;
      ++i;
    } else if (text[i] == ')' && depth > 0) {
      --depth;
    } else if (depth == 0 && (text[i] == '\\' || text[i] == '/' || text[i] == ':')) {
      start = i + 1;
    }
  }
  const std::string leaf = text.substr(start);
  if (start == 0 && leaf.find("$(") != std::string::npos) return std::string();
  return leaf;
}

}  // namespace

int32_t TrkPreferencesC::PreloadDefaults() {
  trk_BuildEnvironmentDefaults(GetEnvironment());
  auto set = [this](const env_EnvOptsC& opts, const StringC& value) {
    SetValue(opts, value, false);
  };
  for (const char* extension : {"sys", "sys2", "swtag", "cmptag"}) {
    set(trk_opt::IncludeExtension, StringC::Ascii(extension));
  }
  set(trk_opt::EmbedFileContentExtension, StringC::Ascii("swidtag"));
  set(trk_opt::SwidTagExtension, StringC::Ascii("swidtag"));
  set(trk_opt::EmbedFileContentMaxSize, StringC::Ascii("1000000"));
  set(trk_opt::LogMsgCatPath, StringC::Ascii("wytmsg.cat"));
  set(trk_opt::Recurse, StringC::Ascii("True"));
  set(trk_opt::VersionInfo, StringC::Ascii("True"));
  set(trk_opt::IncludeDirectory, StringC());
  set(trk_opt::DateTimeFormat, StringC::Ascii("%Y%m%dT%H%M%S"));
  set(trk_opt::Compress, StringC::Ascii("True"));
  set(trk_opt::CompressedExtension, StringC::Ascii("gz"));
  set(trk_opt::Title, ModuleVersionString(kVersionProductName));
  set(trk_opt::Version, ModuleVersionString(kVersionProductVersion));
  set(trk_opt::ProgressDepth, StringC::Ascii("3"));
  set(trk_opt::MachineName,
      StringC::FromUtf8(
          LowerText(GetValueByName(StringC::Ascii("ComputerName"), true).ToStdString())));
  set(trk_opt::MachineId, StringC::Ascii("$(MachineName)"));
  set(trk_opt::UserId, StringC::Ascii("$(UserName)"));
  set(trk_opt::LowProfile, StringC::Ascii("True"));
  set(trk_opt::Difference, StringC::Ascii("False"));
  set(trk_opt::IncrementalDiff, StringC::Ascii("False"));
  set(trk_opt::GenerationMax, StringC::Ascii("9"));
  set(trk_opt::SkipInventory, StringC::Ascii("False"));
  set(trk_opt::MinInventoryInterval, StringC::Ascii("0"));
  set(trk_opt::BenchmarkCPU, StringC::Ascii("True"));
  set(trk_opt::EnableWinOldAppPolicySetting, StringC::Ascii("False"));
  set(trk_opt::SecurityAnalysisFile, StringC::Ascii("$(MachineId).vsa"));
  set(trk_opt::PNP, StringC::Ascii("False"));
  set(trk_opt::Hardware, StringC::Ascii("True"));
  set(trk_opt::UserHardware, StringC::Ascii("False"));
  set(trk_opt::TrackProductKey, StringC::Ascii("True"));
  set(trk_opt::TrackFilesInUserInventory, StringC::Ascii("False"));
  set(trk_opt::GenerateMD5, StringC::Ascii("False"));
  set(trk_opt::DetectMultiCore, StringC::Ascii("True"));
  set(trk_opt::DetectSerial, StringC::Ascii("True"));
  set(trk_opt::IncludeNetworkDrives, StringC::Ascii("False"));
  set(trk_opt::IncludeExecutables, StringC::Ascii("True"));
  return 0;
}

int32_t TrkPreferencesC::PostloadDefaults() {
  ExpansionScopeC scope(*this, false);
  const bool uploadLocation = !IsEmpty(trk_opt::UploadLocation);
  if (IsEmpty(trk_opt::Inventory) || uploadLocation) {
    SetValue(
        trk_opt::Inventory,
        StringC::Ascii("$(ServerLocation)/Inventories/$(UserId) on $(MachineId) at $(DateTime) for "
                       "$(InventoryType) ($(Generation)).wyi"),
        false);
  }
  if (IsEmpty(trk_opt::SecurityAnalysis) || uploadLocation) {
    SetValue(trk_opt::SecurityAnalysis,
             StringC::Ascii("$(ServerLocation)/SecurityAnalysis/$(MachineId) at $(DateTime).vsa"),
             false);
  }
  if (IsEmpty(trk_opt::UploadFile)) {
    const std::string inventory =
        ExpandFileNameText(*this, GetValue(trk_opt::Inventory, false)).ToStdString();
    // The upload name keeps the references of the inventory's last component
    // ($(DateTime), $(InventoryType), ...): they are set further on, so
    // expanding them here would leave them empty and give every upload of the
    // machine the same name, each replacing the last on the server. The
    // expanded name is used only when the references themselves hold the
    // folder.
    const std::string raw = GetValue(trk_opt::Inventory, false).ToStdString();
    const std::string rawLeaf = LastComponentOutsideReferences(raw);
    const size_t cut = inventory.find_last_of("\\/:");
    const std::string leaf = cut == std::string::npos ? inventory : inventory.substr(cut + 1);
    SetValue(trk_opt::UploadFile, StringC::FromUtf8(rawLeaf.empty() ? leaf : rawLeaf), false);
    const size_t dot = inventory.rfind('.');
    SetValue(
        trk_opt::InventoryExtension,
        StringC::FromUtf8(dot == std::string::npos ? std::string() : inventory.substr(dot + 1)),
        false);
  }
  const std::string upload =
      ExpandFileNameText(*this, GetValue(trk_opt::UploadFile, false)).ToStdString();
  const size_t uploadCut = upload.find_last_of("\\/:");
  const std::string uploadLeaf =
      uploadCut == std::string::npos ? upload : upload.substr(uploadCut + 1);
  if (uploadLeaf.find('.') == std::string::npos) {
    SetValue(trk_opt::UploadFile, StringC::FromUtf8(upload + ".wyi"), false);
    SetValue(trk_opt::InventoryExtension, StringC::Ascii("wyi"), false);
  }
  runStamp_.loaded = true;
  runStamp_.stampedDateTime = IsEmpty(trk_opt::DateTime);
  if (runStamp_.stampedDateTime) StampDateTime(ClockNow().seconds);
  runStamp_.difference = GetValue(trk_opt::Difference, false);
  runStamp_.generation = GetValue(trk_opt::Generation, false);
  AdvanceGeneration();
  if (IsEmpty(trk_opt::InventoryFile)) {
    SetValue(trk_opt::InventoryFile,
             StringC::Ascii(IsEmpty(trk_opt::Configuration) ? "$(MachineId).wyi"
                                                            : "$(Configuration)/$(MachineId).wyi"),
             false);
  }
  SetExpandReferences(true);
  SetValue(trk_opt::FullQualifiedDomainName,
           StringC::Ascii(IsEmptyByName(StringC::Ascii("ComputerDomain"))
                              ? "$(MachineId)"
                              : "$(MachineId).$(ComputerDomain)"),
           false);
  return 0;
}

void TrkPreferencesC::StampDateTime(int64_t second) {
  const std::string format = ExpandText(GetValue(trk_opt::DateTimeFormat, false)).ToStdString();
  SetValue(trk_opt::DateTime, StringC::FromUtf8(FormatLocalTime(format, second)), false);
}

void TrkPreferencesC::AdvanceGeneration() {
  const long generation = std::strtol(
      ExpandText(GetValue(trk_opt::Generation, false)).ToStdString().c_str(), nullptr, 0);
  const long maximum = std::strtol(
      ExpandText(GetValue(trk_opt::GenerationMax, false)).ToStdString().c_str(), nullptr, 0);
  if (GetBool(trk_opt::Difference, false) && generation < maximum) {
    SetValue(trk_opt::Generation, StringC::FromUtf8(std::to_string(generation + 1)), false);
  } else {
    SetValue(trk_opt::Difference, StringC::Ascii("False"), false);
  }
}

bool TrkPreferencesC::GenerationStoredAtTake(std::string*) const { return false; }

void TrkPreferencesC::TakeRunStamp(RunNameMarkT* mark) {
  if (!runStamp_.loaded) return;
  ExpansionScopeC scope(*this, false);
  if (runStamp_.stampedDateTime) {
    const int64_t second = TakeRunSecond(*mark);
    StampDateTime(second);
    mark->stamped = true;
    mark->second = second;
    mark->wall = WallSecond(second);
  }
  SetValue(trk_opt::Difference, runStamp_.difference, false);
  // A generation no layer gave stays missing, as the load left it.
  if (Exists(trk_opt::Generation) || !runStamp_.generation.IsEmpty()) {
    SetValue(trk_opt::Generation, runStamp_.generation, false);
  }
  AdvanceGeneration();
}

int32_t TrkMSWPreferencesC::PreloadDefaults() {
  const int32_t status = TrkPreferencesC::PreloadDefaults();
  auto set = [this](const env_EnvOptsC& opts, const StringC& value) {
    SetValue(opts, value, false);
  };
  set(trk_opt::SysDirectory, QuerySystemDirectory());
  set(trk_opt::WinDirectory, QueryWindowsDirectory());
  set(trk_opt::ProgramFiles, QueryProgramFilesDirectory());
  set(trk_opt::UserInteractionLevel, StringC::Ascii("quiet"));
  set(trk_opt::IncludeExtension, StringC::Ascii("exe"));
  // The tag folders are the inventoried machine's program data and program
  // files folders: on the live machine its known folders, on a machine
  // folder the machine's own, which its registry names on its drives.
  const bool captured = Platform().Machine().IsFixture();
  for (const char* folder :
       {"CommonAppDataFolder", "ProgramFilesX86Folder", "ProgramFilesX64Folder"}) {
    if (!captured) {
      set(trk_opt::EmbedFileContentDirectory, GetValueByName(StringC::Ascii(folder), true));
      continue;
    }
    for (const ShellFolderSpecT* row = KnownFoldersTable(IsWow64()); row->option != nullptr;
         ++row) {
      StringC path;
      if (*row->option == StringC::Ascii(folder) && GetMachineShellFolderPath(*row, &path) >= 0) {
        set(trk_opt::EmbedFileContentDirectory, path);
        break;
      }
    }
  }
  set(trk_opt::WMIConfigFile, StringC::Ascii(".\\wmitrack.ini"));
  set(trk_opt::WMI, StringC::Ascii("True"));
  set(trk_opt::HyperV, StringC::Ascii("True"));
  set(trk_opt::MSSQL, StringC::Ascii("True"));
  // The inventory scripts come from the registry configuration.
  SetValueByName(StringC::Ascii("ScriptDir"), ConfSchema().ScriptDir().GetValue(), false);
  SetValueByName(StringC::Ascii("InventoryScriptsDir"),
                 ConfSchema().InventoryScriptsDir().GetValue(), false);
  SetValueByName(StringC::Ascii("RunInventoryScripts"),
                 StringC::Ascii(ConfSchema().RunInventoryScripts().GetValue() ? "True" : "False"),
                 false);
  set(trk_opt::LibsmbiosCmdLine, StringC::Ascii("getSystemId.exe"));
  SetValueByName(StringC::Ascii("LogFile"),
                 StringC::Ascii("$(TempDirectory)\\Tessvale\\tracker.log"), false);
  SetValueByName(StringC::Ascii("LogFileOld"),
                 StringC::Ascii("$(TempDirectory)\\Tessvale\\tracker.old.log"), false);
  set(trk_opt::PlatformSpecificPackages, StringC::Ascii("True"));
  set(trk_opt::TLMAgentIniPath, StringC::Ascii("$(WindowsFolder)/itlm/tlmagent.ini"));
  set(trk_opt::TLMStandaloneIniPath, StringC::Ascii("$(WindowsFolder)/itlm/tlmstandalone.ini"));
  return status;
}

int32_t TrkMSWPreferencesC::PostloadDefaults() {
  const int32_t status = TrkPreferencesC::PostloadDefaults();
  ExpansionScopeC scope(*this, false);
  bool localSystem = false;
  if (IsLocalSystem(&localSystem) < 0) localSystem = false;
  if (IsEmpty(trk_opt::Inventory)) {
    SetValue(trk_opt::Upload, StringC::Ascii("False"), false);
  } else if (IsEmpty(trk_opt::Upload)) {
    SetValue(trk_opt::Upload, StringC::Ascii("True"), false);
  }
  if (IsEmpty(trk_opt::ShowIcon)) {
    const bool full =
        EqualsIgnoringCase(ExpandText(GetValue(trk_opt::UserInteractionLevel, false)), "full");
    SetValue(trk_opt::ShowIcon, StringC::Ascii(full ? "False" : "True"), false);
  }
  if (IsEmpty(trk_opt::InventoryType)) {
    SetValue(trk_opt::InventoryType, StringC::Ascii(localSystem ? "Machine" : "User"), false);
  }
  const StringC type = ExpandText(GetValue(trk_opt::InventoryType, false));
  const bool machine = EqualsIgnoringCase(type, "Machine");
  const bool user = EqualsIgnoringCase(type, "User");
  if (IsEmpty(trk_opt::IncludeMachineInventory)) {
    SetValue(trk_opt::IncludeMachineInventory, StringC::Ascii(machine ? "True" : "False"), false);
  }
  if (IsEmpty(trk_opt::IncludeUserInventory)) {
    SetValue(trk_opt::IncludeUserInventory, StringC::Ascii(user ? "True" : "False"), false);
  }
  const bool includeMachine = GetBool(trk_opt::IncludeMachineInventory, false);
  const bool includeUser = GetBool(trk_opt::IncludeUserInventory, false);
  if (!Exists(trk_opt::IncludeRegistryKey)) {
    if (includeMachine) {
      SetValue(trk_opt::IncludeRegistryKey,
               StringC::Ascii("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*"),
               false);
    }
    if (includeUser) {
      SetValue(trk_opt::IncludeRegistryKey,
               StringC::Ascii("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*"),
               false);
    }
  }
  if (IsEmpty(trk_opt::MSI) && (includeMachine || includeUser)) {
    SetValue(trk_opt::MSI, StringC::Ascii("True"), false);
  }
  if (IsEmpty(trk_opt::TessvalePackages)) {
    if (IsEmpty(trk_opt::PkgCacheDirectory)) {
      SetValue(trk_opt::TessvalePackages, StringC::Ascii("False"), false);
    } else if (includeMachine || includeUser) {
      SetValue(trk_opt::TessvalePackages, StringC::Ascii("True"), false);
    }
  }
  if (IsEmpty(trk_opt::PackageDatabaseTypes)) {
    SetValue(trk_opt::PackageDatabaseTypes, StringC::Ascii("IA,BEA"), false);
  }
  if (IsEmpty(trk_opt::Security)) SetValue(trk_opt::Security, StringC::Ascii("False"), false);
  SetValueByName(StringC::Ascii("CanModifyPublic"), StringC::Ascii("True"), false);
  SetValueByName(StringC::Ascii("CanModifyPrivate"), StringC::Ascii("True"), false);
  SetValueByName(StringC::Ascii("MultiUserSupport"), StringC::Ascii("True"), false);
  SetValueByName(StringC::Ascii("UserAccountName"), ExpandText(GetValue(trk_opt::UserName, false)),
                 false);

  bool administrator = true;
  if (IsLocalSystemOrAdministrator(&administrator) < 0) administrator = false;
  if (IsEmptyByName(StringC::Ascii("TempDirectory"))) {
    SetValueByName(StringC::Ascii("TempDirectory"), StringC::Ascii("$(WinDirectory)\\Temp"), false);
  }
  if (IsEmptyByName(StringC::Ascii("AppDataFolder"))) {
    SetValueByName(StringC::Ascii("AppDataFolder"), StringC::Ascii("$(TempDirectory)\\$(UserName)"),
                   false);
  }
  if (!administrator || IsEmptyByName(StringC::Ascii("CommonAppDataFolder"))) {
    SetValueByName(StringC::Ascii("CommonAppDataFolder"),
                   StringC::Ascii("$(TempDirectory)\\All Users"), false);
  }
  const bool expectHardware = (machine && GetBool(trk_opt::Hardware, false)) ||
                              (user && GetBool(trk_opt::UserHardware, false));
  SetValue(trk_opt::ExpectHardware, StringC::Ascii(expectHardware ? "True" : "False"), false);
  const bool expectFiles = machine || (user && GetBool(trk_opt::TrackFilesInUserInventory, false));
  SetValue(trk_opt::ExpectTrackFilesInUserInventory, StringC::Ascii(expectFiles ? "True" : "False"),
           false);
  std::unique_ptr<StringArrayC> keys(GetList(trk_opt::IncludeRegistryKey, true));
  const bool expectSoftware =
      GetBool(trk_opt::MSI, false) || GetBool(trk_opt::PlatformSpecificPackages, false) ||
      GetBool(trk_opt::TessvalePackages, false) || (keys != nullptr && keys->Count() > 0);
  SetValue(trk_opt::ExpectSoftware, StringC::Ascii(expectSoftware ? "True" : "False"), false);
  if (IsEmpty(trk_opt::InventoryDirectory)) {
    const env_EnvOptsC& source =
        IsRemote()
            ? (machine ? trk_opt::MachineZeroTouchDirectory : trk_opt::UserZeroTouchDirectory)
            : (machine ? trk_opt::MachineInventoryDirectory : trk_opt::UserInventoryDirectory);
    SetValue(trk_opt::InventoryDirectory, ExpandText(GetValue(source, false)), false);
  }
  // Beside another installation the run queues its files below its own
  // inventories: the installation's upload folder is that installation's
  // queue, for its runs to send and to clear (a full inventory there
  // removes the files waiting before it).
  if (otherInstallation_ && IsEmptyByName(StringC::Ascii("UploadDirectory"))) {
    SetValueByName(StringC::Ascii("UploadDirectory"),
                   StringC::Ascii(machine ? "$(MachineZeroTouchDirectory)\\Uploads"
                                          : "$(UserZeroTouchDirectory)\\Uploads"),
                   false);
  }
  return status;
}
