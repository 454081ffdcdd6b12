// The settings of the agent and its libraries by name (see the header).
#include "tracker/TrkSettingNames.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "config/names/DefaultsTables.h"
#include "config/options/PackageOptions.h"
#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/ConfSchema.h"
#include "os/text/AsciiCase.h"

namespace {

// Names as they are spelt, each once whatever its letter case.
using NameSetT = std::map<std::string, std::string>;

void Add(NameSetT* names, std::string name) { names->emplace(AsciiLowered(name), std::move(name)); }

NameSetT MakeSettingNames() {
  NameSetT names;
  auto addOption = [&names](const env_EnvOptsC& option) {
    Add(&names, option.GetName().ToStdString());
  };
  for (const env_EnvOptsC* option : trk_opt::kAll) addOption(*option);
  for (const env_EnvOptsC* option : env_opt::kUploadOptions) addOption(*option);
  for (const env_EnvOptsC* option : env_opt::kDirectoryServiceOptions) addOption(*option);
  for (const env_EnvOptsC* option : {&env_opt::TrustedLocations,
                                     &env_opt::ExcludedLocations,
                                     &env_opt::NetworkTimeout,
                                     &env_opt::NetworkSpeed,
                                     &env_opt::NetworkMaxRate,
                                     &env_opt::NetworkHighSpeed,
                                     &env_opt::NetworkLowUsage,
                                     &env_opt::NetworkHighUsage,
                                     &env_opt::UploadDirectory,
                                     &env_opt::UserUploadDirectory,
                                     &env_opt::MachineUploadDirectory,
                                     &env_opt::ComputerName,
                                     &env_opt::Version,
                                     &env_opt::DateTime,
                                     &env_opt::DateTimeFormat,
                                     &env_opt::AllowPeerToPeer,
                                     &env_opt::IgnoreConnectionWindows,
                                     &env_opt::Remote,
                                     &env_opt::QXMRInstallDir,
                                     &env_opt::ComputerDNSName,
                                     &env_opt::ComputerNTDomain,
                                     &env_opt::ServerLocation,
                                     &pkg_opt::CacheDirectory,
                                     &pkg_opt::CalloutAppCache,
                                     &pkg_opt::CalloutPkgCache,
                                     &pkg_opt::CanModifyPrivate,
                                     &pkg_opt::CanModifyPublic,
                                     &pkg_opt::Exclusive,
                                     &pkg_opt::Install,
                                     &pkg_opt::LauncherAppCache,
                                     &pkg_opt::MachinePolicyDirectory,
                                     &pkg_opt::MultiUserSupport,
                                     &pkg_opt::PackageObjectId,
                                     &pkg_opt::PolicyGuid,
                                     &pkg_opt::PolicyInstalled,
                                     &pkg_opt::PolicyName,
                                     &pkg_opt::PolicyType,
                                     &pkg_opt::PolicyVersion,
                                     &pkg_opt::PrivateAppAccess,
                                     &pkg_opt::PrivateAppCache,
                                     &pkg_opt::PrivatePkgCache,
                                     &pkg_opt::PublicAppAccess,
                                     &pkg_opt::PublicAppCache,
                                     &pkg_opt::PublicPkgCache,
                                     &pkg_opt::Removable,
                                     &pkg_opt::SecurityPatchName,
                                     &pkg_opt::UserAccountName}) {
    addOption(*option);
  }
  for (const env_DefaultsEntryT* table : {env_MainDefaultsTable, env_CheckDefaultsTable}) {
    for (const env_DefaultsEntryT* entry = table; entry->name != nullptr; ++entry) {
      Add(&names, entry->name->ToStdString());
    }
  }
  for (int32_t i = 0; i < kConfSchemaRowCount; ++i) {
    const ConfSchemaRowT& row = kConfSchemaRows[i];
    if (row.kind != ConfSchemaRowT::kNode && row.name != nullptr) Add(&names, row.name);
  }
  return names;
}

}  // namespace

bool trk_IsSettingName(std::string_view name) {
  static const NameSetT names = MakeSettingNames();
  return names.count(AsciiLowered(name)) != 0;
}

bool trk_IsBooleanSettingName(std::string_view name) {
  static const NameSetT names = [] {
    NameSetT booleans;
    for (int32_t i = 0; i < kConfSchemaRowCount; ++i) {
      const ConfSchemaRowT& row = kConfSchemaRows[i];
      if (row.kind == ConfSchemaRowT::kBoolean) Add(&booleans, row.name);
    }
    for (const env_EnvOptsC* option : {&trk_opt::Recurse,
                                       &trk_opt::VersionInfo,
                                       &trk_opt::MSI,
                                       &trk_opt::Upload,
                                       &trk_opt::Compress,
                                       &trk_opt::ShowIcon,
                                       &trk_opt::LowProfile,
                                       &trk_opt::Software,
                                       &trk_opt::Hardware,
                                       &trk_opt::UserHardware,
                                       &trk_opt::WMI,
                                       &trk_opt::HyperV,
                                       &trk_opt::MSSQL,
                                       &trk_opt::PNP,
                                       &trk_opt::Difference,
                                       &trk_opt::IncrementalDiff,
                                       &trk_opt::Full,
                                       &trk_opt::SkipInventory,
                                       &trk_opt::IncludeMachineInventory,
                                       &trk_opt::IncludeUserInventory,
                                       &trk_opt::TessvalePackages,
                                       &trk_opt::BenchmarkCPU,
                                       &trk_opt::EnableWinOldAppPolicySetting,
                                       &trk_opt::Security,
                                       &trk_opt::TrackProductKey,
                                       &trk_opt::TrackFilesInUserInventory,
                                       &trk_opt::GenerateMD5,
                                       &trk_opt::DetectMultiCore,
                                       &trk_opt::DetectSerial,
                                       &trk_opt::IncludeExecutables,
                                       &trk_opt::IncludeNetworkDrives,
                                       &trk_opt::PlatformSpecificPackages,
                                       &env_opt::UploadCurl,
                                       &env_opt::AllowPeerToPeer,
                                       &env_opt::IgnoreConnectionWindows}) {
      Add(&booleans, option->GetName().ToStdString());
    }
    return booleans;
  }();
  return names.count(AsciiLowered(name)) != 0;
}

const std::vector<std::string>& trk_NumberSettingNames() {
  static const std::vector<std::string> names = [] {
    NameSetT numbers;
    for (int32_t i = 0; i < kConfSchemaRowCount; ++i) {
      const ConfSchemaRowT& row = kConfSchemaRows[i];
      if (row.kind == ConfSchemaRowT::kInt32 || row.kind == ConfSchemaRowT::kUInt32) {
        Add(&numbers, row.name);
      }
    }
    for (const env_EnvOptsC* option :
         {&env_opt::UploadRetries, &env_opt::MaxUploadDelay, &trk_opt::EmbedFileContentMaxSize}) {
      Add(&numbers, option->GetName().ToStdString());
    }
    numbers.erase(AsciiLowered(trk_opt::ProgressDepth.GetName().ToStdString()));
    std::vector<std::string> spelt;
    for (const auto& [lowered, name] : numbers) spelt.push_back(name);
    return spelt;
  }();
  return names;
}

bool trk_IsNumberText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  const size_t last = text.find_last_not_of(" \t");
  const std::string number(text.substr(first, last - first + 1));
  char* end = nullptr;
  errno = 0;
  (void)std::strtoll(number.c_str(), &end, 0);
  return errno == 0 && end != number.c_str() && *end == '\0';
}
