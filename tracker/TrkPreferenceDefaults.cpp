// The tracker's defaults before the layers are read and the values derived
// after them.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "common/containers/StringArrayC.h"
#include "common/text/CStrings.h"
#include "config/env/env_EnvironmentI.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/ConfSchema.h"
#include "foundation/system/SystemInfoVersion.h"
#include "os/text/AsciiCase.h"
#include "platform/FileNameC.h"
#include "platform/process/UserSession.h"
#include "tracker/TrkEnvironmentDefaults.h"
#include "tracker/TrkPreferencesC.h"

namespace {

StringC Ascii(const char* text) { return StringC(text, "ascii"); }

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
    set(trk_opt::IncludeExtension, Ascii(extension));
  }
  set(trk_opt::EmbedFileContentExtension, Ascii("swidtag"));
  set(trk_opt::SwidTagExtension, Ascii("swidtag"));
  set(trk_opt::EmbedFileContentMaxSize, Ascii("1000000"));
  set(trk_opt::LogMsgCatPath, Ascii("wytmsg.cat"));
  set(trk_opt::Recurse, Ascii("True"));
  set(trk_opt::VersionInfo, Ascii("True"));
  set(trk_opt::IncludeDirectory, StringC());
  set(trk_opt::DateTimeFormat, Ascii("%Y%m%dT%H%M%S"));
  set(trk_opt::Compress, Ascii("True"));
  set(trk_opt::CompressedExtension, Ascii("gz"));
  set(trk_opt::Title, ModuleVersionString(kVersionProductName));
  set(trk_opt::Version, ModuleVersionString(kVersionProductVersion));
  set(trk_opt::ProgressDepth, Ascii("3"));
  set(trk_opt::MachineName,
      StringC::FromUtf8(LowerText(GetValueByName(Ascii("ComputerName"), true).ToStdString())));
  set(trk_opt::MachineId, Ascii("$(MachineName)"));
  set(trk_opt::UserId, Ascii("$(UserName)"));
  set(trk_opt::LowProfile, Ascii("True"));
  set(trk_opt::Difference, Ascii("False"));
  set(trk_opt::IncrementalDiff, Ascii("False"));
  set(trk_opt::GenerationMax, Ascii("9"));
  set(trk_opt::SkipInventory, Ascii("False"));
  set(trk_opt::MinInventoryInterval, Ascii("0"));
  set(trk_opt::BenchmarkCPU, Ascii("True"));
  set(trk_opt::EnableWinOldAppPolicySetting, Ascii("False"));
  set(trk_opt::SecurityAnalysisFile, Ascii("$(MachineId).vsa"));
  set(trk_opt::PNP, Ascii("False"));
  set(trk_opt::Hardware, Ascii("True"));
  set(trk_opt::UserHardware, Ascii("False"));
  set(trk_opt::TrackProductKey, Ascii("True"));
  set(trk_opt::TrackFilesInUserInventory, Ascii("False"));
  set(trk_opt::GenerateMD5, Ascii("False"));
  set(trk_opt::DetectMultiCore, Ascii("True"));
  set(trk_opt::DetectSerial, Ascii("True"));
  set(trk_opt::IncludeNetworkDrives, Ascii("False"));
  set(trk_opt::IncludeExecutables, Ascii("True"));
  return 0;
}

int32_t TrkPreferencesC::PostloadDefaults() {
  ExpansionScopeC scope(*this, false);
  const bool uploadLocation = !IsEmpty(trk_opt::UploadLocation);
  if (IsEmpty(trk_opt::Inventory) || uploadLocation) {
    SetValue(trk_opt::Inventory,
             Ascii("$(ServerLocation)/Inventories/$(UserId) on $(MachineId) at $(DateTime) for "
                   "$(InventoryType) ($(Generation)).wyi"),
             false);
  }
  if (IsEmpty(trk_opt::SecurityAnalysis) || uploadLocation) {
    SetValue(trk_opt::SecurityAnalysis,
             Ascii("$(ServerLocation)/SecurityAnalysis/$(MachineId) at $(DateTime).vsa"), false);
  }
  if (IsEmpty(trk_opt::UploadFile)) {
    const std::string inventory = ExpandText(GetValue(trk_opt::Inventory, false)).ToStdString();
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
  const std::string upload = ExpandText(GetValue(trk_opt::UploadFile, false)).ToStdString();
  const size_t uploadCut = upload.find_last_of("\\/:");
  const std::string uploadLeaf =
      uploadCut == std::string::npos ? upload : upload.substr(uploadCut + 1);
  if (uploadLeaf.find('.') == std::string::npos) {
    SetValue(trk_opt::UploadFile, StringC::FromUtf8(upload + ".wyi"), false);
    SetValue(trk_opt::InventoryExtension, Ascii("wyi"), false);
  }
  if (IsEmpty(trk_opt::DateTime)) {
    const std::string format = ExpandText(GetValue(trk_opt::DateTimeFormat, false)).ToStdString();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[81] = {};
    if (localtime_r(&now, &local) != nullptr && !format.empty()) {
      // The format is the user's preference DateTimeFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      if (std::strftime(buffer, sizeof buffer, format.c_str(), &local) == 0) buffer[0] = '\0';
#pragma GCC diagnostic pop
    }
    SetValue(trk_opt::DateTime, StringC::FromUtf8(buffer), false);
  }
  const long generation = std::strtol(
      ExpandText(GetValue(trk_opt::Generation, false)).ToStdString().c_str(), nullptr, 0);
  const long maximum = std::strtol(
      ExpandText(GetValue(trk_opt::GenerationMax, false)).ToStdString().c_str(), nullptr, 0);
  if (GetBool(trk_opt::Difference, false) && generation < maximum) {
    SetValue(trk_opt::Generation, StringC::FromUtf8(std::to_string(generation + 1)), false);
  } else {
    SetValue(trk_opt::Difference, Ascii("False"), false);
  }
  if (IsEmpty(trk_opt::InventoryFile)) {
    SetValue(trk_opt::InventoryFile,
             Ascii(IsEmpty(trk_opt::Configuration) ? "$(MachineId).wyi"
                                                   : "$(Configuration)/$(MachineId).wyi"),
             false);
  }
  SetExpandReferences(true);
  SetValue(trk_opt::FullQualifiedDomainName,
           Ascii(IsEmptyByName(Ascii("ComputerDomain")) ? "$(MachineId)"
                                                        : "$(MachineId).$(ComputerDomain)"),
           false);
  return 0;
}

int32_t TrkMSWPreferencesC::PreloadDefaults() {
  const int32_t status = TrkPreferencesC::PreloadDefaults();
  auto set = [this](const env_EnvOptsC& opts, const StringC& value) {
    SetValue(opts, value, false);
  };
  set(trk_opt::SysDirectory, QuerySystemDirectory());
  set(trk_opt::WinDirectory, QueryWindowsDirectory());
  set(trk_opt::ProgramFiles, QueryProgramFilesDirectory());
  set(trk_opt::UserInteractionLevel, Ascii("quiet"));
  set(trk_opt::IncludeExtension, Ascii("exe"));
  for (const char* folder :
       {"CommonAppDataFolder", "ProgramFilesX86Folder", "ProgramFilesX64Folder"}) {
    set(trk_opt::EmbedFileContentDirectory, GetValueByName(Ascii(folder), true));
  }
  set(trk_opt::WMIConfigFile, Ascii(".\\wmitrack.ini"));
  set(trk_opt::WMI, Ascii("True"));
  set(trk_opt::HyperV, Ascii("True"));
  set(trk_opt::MSSQL, Ascii("True"));
  // The inventory scripts come from the registry configuration.
  SetValueByName(Ascii("ScriptDir"), ConfSchema().ScriptDir().GetValue(), false);
  SetValueByName(Ascii("InventoryScriptsDir"), ConfSchema().InventoryScriptsDir().GetValue(),
                 false);
  SetValueByName(Ascii("RunInventoryScripts"),
                 Ascii(ConfSchema().RunInventoryScripts().GetValue() ? "True" : "False"), false);
  set(trk_opt::LibsmbiosCmdLine, Ascii("getSystemId.exe"));
  SetValueByName(Ascii("LogFile"), Ascii("$(TempDirectory)\\Tessvale\\tracker.log"), false);
  SetValueByName(Ascii("LogFileOld"), Ascii("$(TempDirectory)\\Tessvale\\tracker.old.log"), false);
  set(trk_opt::PlatformSpecificPackages, Ascii("True"));
  set(trk_opt::TLMAgentIniPath, Ascii("$(WindowsFolder)/itlm/tlmagent.ini"));
  set(trk_opt::TLMStandaloneIniPath, Ascii("$(WindowsFolder)/itlm/tlmstandalone.ini"));
  return status;
}

int32_t TrkMSWPreferencesC::PostloadDefaults() {
  const int32_t status = TrkPreferencesC::PostloadDefaults();
  ExpansionScopeC scope(*this, false);
  bool localSystem = false;
  if (IsLocalSystem(&localSystem) < 0) localSystem = false;
  if (IsEmpty(trk_opt::Inventory)) {
    SetValue(trk_opt::Upload, Ascii("False"), false);
  } else if (IsEmpty(trk_opt::Upload)) {
    SetValue(trk_opt::Upload, Ascii("True"), false);
  }
  if (IsEmpty(trk_opt::ShowIcon)) {
    const bool full =
        EqualsIgnoringCase(ExpandText(GetValue(trk_opt::UserInteractionLevel, false)), "full");
    SetValue(trk_opt::ShowIcon, Ascii(full ? "False" : "True"), false);
  }
  if (IsEmpty(trk_opt::InventoryType)) {
    SetValue(trk_opt::InventoryType, Ascii(localSystem ? "Machine" : "User"), false);
  }
  const StringC type = ExpandText(GetValue(trk_opt::InventoryType, false));
  const bool machine = EqualsIgnoringCase(type, "Machine");
  const bool user = EqualsIgnoringCase(type, "User");
  if (IsEmpty(trk_opt::IncludeMachineInventory)) {
    SetValue(trk_opt::IncludeMachineInventory, Ascii(machine ? "True" : "False"), false);
  }
  if (IsEmpty(trk_opt::IncludeUserInventory)) {
    SetValue(trk_opt::IncludeUserInventory, Ascii(user ? "True" : "False"), false);
  }
  const bool includeMachine = GetBool(trk_opt::IncludeMachineInventory, false);
  const bool includeUser = GetBool(trk_opt::IncludeUserInventory, false);
  if (!Exists(trk_opt::IncludeRegistryKey)) {
    if (includeMachine) {
      SetValue(trk_opt::IncludeRegistryKey,
               Ascii("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*"), false);
    }
    if (includeUser) {
      SetValue(trk_opt::IncludeRegistryKey,
               Ascii("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*"), false);
    }
  }
  if (IsEmpty(trk_opt::MSI) && (includeMachine || includeUser)) {
    SetValue(trk_opt::MSI, Ascii("True"), false);
  }
  if (IsEmpty(trk_opt::TessvalePackages)) {
    if (IsEmpty(trk_opt::PkgCacheDirectory)) {
      SetValue(trk_opt::TessvalePackages, Ascii("False"), false);
    } else if (includeMachine || includeUser) {
      SetValue(trk_opt::TessvalePackages, Ascii("True"), false);
    }
  }
  if (IsEmpty(trk_opt::PackageDatabaseTypes)) {
    SetValue(trk_opt::PackageDatabaseTypes, Ascii("IA,BEA"), false);
  }
  if (IsEmpty(trk_opt::Security)) SetValue(trk_opt::Security, Ascii("False"), false);
  SetValueByName(Ascii("CanModifyPublic"), Ascii("True"), false);
  SetValueByName(Ascii("CanModifyPrivate"), Ascii("True"), false);
  SetValueByName(Ascii("MultiUserSupport"), Ascii("True"), false);
  SetValueByName(Ascii("UserAccountName"), ExpandText(GetValue(trk_opt::UserName, false)), false);

  bool administrator = true;
  if (IsLocalSystemOrAdministrator(&administrator) < 0) administrator = false;
  if (IsEmptyByName(Ascii("TempDirectory"))) {
    SetValueByName(Ascii("TempDirectory"), Ascii("$(WinDirectory)\\Temp"), false);
  }
  if (IsEmptyByName(Ascii("AppDataFolder"))) {
    SetValueByName(Ascii("AppDataFolder"), Ascii("$(TempDirectory)\\$(UserName)"), false);
  }
  if (!administrator || IsEmptyByName(Ascii("CommonAppDataFolder"))) {
    SetValueByName(Ascii("CommonAppDataFolder"), Ascii("$(TempDirectory)\\All Users"), false);
  }
  const bool expectHardware = (machine && GetBool(trk_opt::Hardware, false)) ||
                              (user && GetBool(trk_opt::UserHardware, false));
  SetValue(trk_opt::ExpectHardware, Ascii(expectHardware ? "True" : "False"), false);
  const bool expectFiles = machine || (user && GetBool(trk_opt::TrackFilesInUserInventory, false));
  SetValue(trk_opt::ExpectTrackFilesInUserInventory, Ascii(expectFiles ? "True" : "False"), false);
  std::unique_ptr<StringArrayC> keys(GetList(trk_opt::IncludeRegistryKey, true));
  const bool expectSoftware =
      GetBool(trk_opt::MSI, false) || GetBool(trk_opt::PlatformSpecificPackages, false) ||
      GetBool(trk_opt::TessvalePackages, false) || (keys != nullptr && keys->Count() > 0);
  SetValue(trk_opt::ExpectSoftware, Ascii(expectSoftware ? "True" : "False"), false);
  if (IsEmpty(trk_opt::InventoryDirectory)) {
    const env_EnvOptsC& source =
        IsRemote()
            ? (machine ? trk_opt::MachineZeroTouchDirectory : trk_opt::UserZeroTouchDirectory)
            : (machine ? trk_opt::MachineInventoryDirectory : trk_opt::UserInventoryDirectory);
    SetValue(trk_opt::InventoryDirectory, ExpandText(GetValue(source, false)), false);
  }
  return status;
}
