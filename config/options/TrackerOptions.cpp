// The tracker's option descriptors and their lookup table (see the header).
#include "config/options/TrackerOptions.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "config/env/map_StringCKey.h"

namespace trk_opt {
namespace {
constexpr int kList = kEnvOptList | kEnvOptNoDuplicates;
}  // namespace

const env_EnvOptsC IncludeDirectory(StringC("IncludeDirectory", "system-8"), kList);
const env_EnvOptsC ExcludeDirectory(StringC("ExcludeDirectory", "system-8"), kList);
const env_EnvOptsC IncludeExtension(StringC("IncludeExtension", "system-8"), kList);
const env_EnvOptsC ExcludeExtension(StringC("ExcludeExtension", "system-8"), kList);
const env_EnvOptsC IncludeFile(StringC("IncludeFile", "system-8"), kList);
const env_EnvOptsC ExcludeFile(StringC("ExcludeFile", "system-8"), kList);
const env_EnvOptsC IncludeMD5(StringC("IncludeMD5", "system-8"), kList);
const env_EnvOptsC ExcludeMD5(StringC("ExcludeMD5", "system-8"), kList);
const env_EnvOptsC IncludeRegistryKey(StringC("IncludeRegistryKey", "system-8"), kList);
const env_EnvOptsC MSIOpenProducts(StringC("MSIOpenProducts", "system-8"), kList);
const env_EnvOptsC IncludeFileSystemType(StringC("IncludeFileSystemType", "system-8"), kList);
const env_EnvOptsC ExcludeFileSystemType(StringC("ExcludeFileSystemType", "system-8"), kList);
const env_EnvOptsC EmbedFileContentExtension(StringC("EmbedFileContentExtension", "system-8"),
                                             kList);
const env_EnvOptsC EmbedFileContentDirectory(StringC("EmbedFileContentDirectory", "system-8"),
                                             kList);
const env_EnvOptsC ExcludeEmbedFileContentDirectory(StringC("ExcludeEmbedFileContentDirectory",
                                                            "system-8"),
                                                    kList);
const env_EnvOptsC SwidTagExtension(StringC("SwidTagExtension", "system-8"), kList);

const env_EnvOptsC Recurse(StringC("Recurse", "system-8"), 0);
const env_EnvOptsC VersionInfo(StringC("VersionInfo", "system-8"), 0);
const env_EnvOptsC MSI(StringC("MSI", "system-8"), 0);
const env_EnvOptsC PkgCacheDirectory(StringC("PkgCacheDirectory", "system-8"), 0);
const env_EnvOptsC PkgLiveDirectory(StringC("PkgLiveDirectory", "system-8"), 0);
const env_EnvOptsC UserInteractionLevel(StringC("UserInteractionLevel", "system-8"), 0);
const env_EnvOptsC Upload(StringC("Upload", "system-8"), 0);
const env_EnvOptsC UploadFile(StringC("UploadFile", "system-8"), 0);
const env_EnvOptsC Inventory(StringC("Inventory", "system-8"), 0);
const env_EnvOptsC UploadLocation(StringC("UploadLocation", "system-8"), 0);
const env_EnvOptsC DateTimeFormat(StringC("DateTimeFormat", "system-8"), 0);
const env_EnvOptsC InventoryType(StringC("InventoryType", "system-8"), 0);
const env_EnvOptsC UserInventoryDirectory(StringC("UserInventoryDirectory", "system-8"), 0);
const env_EnvOptsC UserZeroTouchDirectory(StringC("UserZeroTouchDirectory", "system-8"), 0);
const env_EnvOptsC MachineInventoryDirectory(StringC("MachineInventoryDirectory", "system-8"), 0);
const env_EnvOptsC MachineZeroTouchDirectory(StringC("MachineZeroTouchDirectory", "system-8"), 0);
const env_EnvOptsC InventoryDirectory(StringC("InventoryDirectory", "system-8"), 0);
const env_EnvOptsC InventoryFile(StringC("InventoryFile", "system-8"), 0);
const env_EnvOptsC InventoryExtension(StringC("InventoryExtension", "system-8"), 0);
const env_EnvOptsC Compress(StringC("Compress", "system-8"), 0);
const env_EnvOptsC CompressedExtension(StringC("CompressedExtension", "system-8"), 0);
const env_EnvOptsC SysDirectory(StringC("SysDirectory", "system-8"), 0);
const env_EnvOptsC WinDirectory(StringC("WinDirectory", "system-8"), 0);
const env_EnvOptsC ProgramFiles(StringC("ProgramFiles", "system-8"), 0);
const env_EnvOptsC LogMsgCatPath(StringC("LogMsgCatPath", "system-8"), 0);
const env_EnvOptsC Title(StringC("Title", "system-8"), 0);
const env_EnvOptsC Version(StringC("Version", "system-8"), 0);
const env_EnvOptsC ProgressDepth(StringC("ProgressDepth", "system-8"), 0);
const env_EnvOptsC ShowIcon(StringC("ShowIcon", "system-8"), 0);
const env_EnvOptsC MachineName(StringC("MachineName", "system-8"), 0);
const env_EnvOptsC MachineId(StringC("MachineId", "system-8"), 0);
const env_EnvOptsC UserName(StringC("UserName", "system-8"), 0);
const env_EnvOptsC UserId(StringC("UserId", "system-8"), 0);
const env_EnvOptsC FullQualifiedDomainName(StringC("FullQualifiedDomainName", "system-8"), 0);
const env_EnvOptsC DateTime(StringC("DateTime", "system-8"), 0);
const env_EnvOptsC Software(StringC("Software", "system-8"), 0);
const env_EnvOptsC Hardware(StringC("Hardware", "system-8"), 0);
const env_EnvOptsC UserHardware(StringC("UserHardware", "system-8"), 0);
const env_EnvOptsC WMI(StringC("WMI", "system-8"), 0);
const env_EnvOptsC WMIConfigFile(StringC("WMIConfigFile", "system-8"), 0);
const env_EnvOptsC HyperV(StringC("HyperV", "system-8"), 0);
const env_EnvOptsC MSSQL(StringC("MSSQL", "system-8"), 0);
const env_EnvOptsC PNP(StringC("PNP", "system-8"), 0);
const env_EnvOptsC LowProfile(StringC("LowProfile", "system-8"), 0);
const env_EnvOptsC Difference(StringC("Difference", "system-8"), 0);
const env_EnvOptsC Generation(StringC("Generation", "system-8"), 0);
const env_EnvOptsC GenerationMax(StringC("GenerationMax", "system-8"), 0);
const env_EnvOptsC IncrementalDiff(StringC("IncrementalDiff", "system-8"), 0);
const env_EnvOptsC Full(StringC("Full", "system-8"), 0);
const env_EnvOptsC SkipInventory(StringC("SkipInventory", "system-8"), 0);
const env_EnvOptsC MinInventoryInterval(StringC("MinInventoryInterval", "system-8"), 0);
const env_EnvOptsC IncludeMachineInventory(StringC("IncludeMachineInventory", "system-8"), 0);
const env_EnvOptsC IncludeUserInventory(StringC("IncludeUserInventory", "system-8"), 0);
const env_EnvOptsC TessvalePackages(StringC("TessvalePackages", "system-8"), 0);
const env_EnvOptsC Configuration(StringC("Configuration", "system-8"), 0);
const env_EnvOptsC ExpectHardware(StringC("ExpectHardware", "system-8"), 0);
const env_EnvOptsC ExpectSoftware(StringC("ExpectSoftware", "system-8"), 0);
const env_EnvOptsC BenchmarkCPU(StringC("BenchmarkCPU", "system-8"), 0);
const env_EnvOptsC EnableWinOldAppPolicySetting(StringC("EnableWinOldAppPolicySetting", "system-8"),
                                                0);
const env_EnvOptsC Security(StringC("Security", "system-8"), 0);
const env_EnvOptsC SecurityAnalysis(StringC("SecurityAnalysis", "system-8"), 0);
const env_EnvOptsC SecurityAnalysisFile(StringC("SecurityAnalysisFile", "system-8"), 0);
const env_EnvOptsC Remote(StringC("Remote", "system-8"), 0);
const env_EnvOptsC TrackProductKey(StringC("TrackProductKey", "system-8"), 0);
const env_EnvOptsC TrackFilesInUserInventory(StringC("TrackFilesInUserInventory", "system-8"), 0);
const env_EnvOptsC ExpectTrackFilesInUserInventory(StringC("ExpectTrackFilesInUserInventory",
                                                           "system-8"),
                                                   0);
const env_EnvOptsC GenerateMD5(StringC("GenerateMD5", "system-8"), 0);
const env_EnvOptsC DetectMultiCore(StringC("DetectMultiCore", "system-8"), 0);
const env_EnvOptsC DetectSerial(StringC("DetectSerial", "system-8"), 0);
const env_EnvOptsC LibsmbiosCmdLine(StringC("LibsmbiosCmdLine", "system-8"), 0);
const env_EnvOptsC PackageDatabaseTypes(StringC("PackageDatabaseTypes", "system-8"), 0);
const env_EnvOptsC IncludePermissionsMask(StringC("IncludePermissionsMask", "system-8"), 0);
const env_EnvOptsC ExcludePermissionsMask(StringC("ExcludePermissionsMask", "system-8"), 0);
const env_EnvOptsC IncludeExecutables(StringC("IncludeExecutables", "system-8"), 0);
const env_EnvOptsC IncludeNetworkDrives(StringC("IncludeNetworkDrives", "system-8"), 0);
const env_EnvOptsC PlatformSpecificPackages(StringC("PlatformSpecificPackages", "system-8"), 0);
const env_EnvOptsC TLMAgentIniPath(StringC("TLMAgentIniPath", "system-8"), 0);
const env_EnvOptsC TLMStandaloneIniPath(StringC("TLMStandaloneIniPath", "system-8"), 0);
const env_EnvOptsC EmbedFileContentMaxSize(StringC("EmbedFileContentMaxSize", "system-8"), 0);
const env_EnvOptsC DeviceID(StringC("DeviceID", "system-8"), 0);
const env_EnvOptsC job(StringC("job", "system-8"), 0);

const env_EnvOptsC* const kAll[kCount] = {
    &IncludeDirectory,
    &ExcludeDirectory,
    &IncludeExtension,
    &ExcludeExtension,
    &IncludeFile,
    &ExcludeFile,
    &IncludeMD5,
    &ExcludeMD5,
    &IncludeRegistryKey,
    &MSIOpenProducts,
    &IncludeFileSystemType,
    &ExcludeFileSystemType,
    &EmbedFileContentExtension,
    &EmbedFileContentDirectory,
    &ExcludeEmbedFileContentDirectory,
    &SwidTagExtension,
    &Recurse,
    &VersionInfo,
    &MSI,
    &PkgCacheDirectory,
    &PkgLiveDirectory,
    &UserInteractionLevel,
    &Upload,
    &UploadFile,
    &Inventory,
    &UploadLocation,
    &DateTimeFormat,
    &InventoryType,
    &UserInventoryDirectory,
    &UserZeroTouchDirectory,
    &MachineInventoryDirectory,
    &MachineZeroTouchDirectory,
    &InventoryDirectory,
    &InventoryFile,
    &InventoryExtension,
    &Compress,
    &CompressedExtension,
    &SysDirectory,
    &WinDirectory,
    &ProgramFiles,
    &LogMsgCatPath,
    &Title,
    &Version,
    &ProgressDepth,
    &ShowIcon,
    &MachineName,
    &MachineId,
    &UserName,
    &UserId,
    &FullQualifiedDomainName,
    &DateTime,
    &Software,
    &Hardware,
    &UserHardware,
    &WMI,
    &WMIConfigFile,
    &HyperV,
    &MSSQL,
    &PNP,
    &LowProfile,
    &Difference,
    &Generation,
    &GenerationMax,
    &IncrementalDiff,
    &Full,
    &SkipInventory,
    &MinInventoryInterval,
    &IncludeMachineInventory,
    &IncludeUserInventory,
    &TessvalePackages,
    &Configuration,
    &ExpectHardware,
    &ExpectSoftware,
    &BenchmarkCPU,
    &EnableWinOldAppPolicySetting,
    &Security,
    &SecurityAnalysis,
    &SecurityAnalysisFile,
    &Remote,
    &TrackProductKey,
    &TrackFilesInUserInventory,
    &ExpectTrackFilesInUserInventory,
    &GenerateMD5,
    &DetectMultiCore,
    &DetectSerial,
    &LibsmbiosCmdLine,
    &PackageDatabaseTypes,
    &IncludePermissionsMask,
    &ExcludePermissionsMask,
    &IncludeExecutables,
    &IncludeNetworkDrives,
    &PlatformSpecificPackages,
    &TLMAgentIniPath,
    &TLMStandaloneIniPath,
    &EmbedFileContentMaxSize,
    &DeviceID,
    &job,
};

}  // namespace trk_opt

const env_EnvOptsC* const trk_OptionLookupTable[kTrkOptionLookupCount + 1] = {
    &trk_opt::IncludeDirectory,
    &trk_opt::ExcludeDirectory,
    &trk_opt::IncludeExtension,
    &trk_opt::ExcludeExtension,
    &trk_opt::IncludeFile,
    &trk_opt::ExcludeFile,
    &trk_opt::IncludeMD5,
    &trk_opt::ExcludeMD5,
    &trk_opt::IncludeRegistryKey,
    &trk_opt::Recurse,
    &trk_opt::VersionInfo,
    &trk_opt::MSI,
    &trk_opt::MSIOpenProducts,
    &trk_opt::UserInteractionLevel,
    &trk_opt::Upload,
    &trk_opt::UploadFile,
    &trk_opt::Inventory,
    &trk_opt::UploadLocation,
    &trk_opt::DateTimeFormat,
    &trk_opt::InventoryType,
    &trk_opt::UserInventoryDirectory,
    &trk_opt::MachineInventoryDirectory,
    &trk_opt::InventoryDirectory,
    &trk_opt::InventoryFile,
    &trk_opt::InventoryExtension,
    &trk_opt::Compress,
    &trk_opt::CompressedExtension,
    &trk_opt::SysDirectory,
    &trk_opt::WinDirectory,
    &trk_opt::ProgramFiles,
    &trk_opt::LogMsgCatPath,
    &trk_opt::Title,
    &trk_opt::Version,
    &trk_opt::ProgressDepth,
    &trk_opt::ShowIcon,
    &trk_opt::MachineName,
    &trk_opt::MachineId,
    &trk_opt::UserName,
    &trk_opt::UserId,
    &trk_opt::FullQualifiedDomainName,
    &trk_opt::DateTime,
    &trk_opt::Hardware,
    &trk_opt::UserHardware,
    &trk_opt::WMI,
    &trk_opt::WMIConfigFile,
    &trk_opt::HyperV,
    &trk_opt::MSSQL,
    &trk_opt::LowProfile,
    &trk_opt::Difference,
    &trk_opt::Generation,
    &trk_opt::GenerationMax,
    &trk_opt::IncrementalDiff,
    &trk_opt::IncludeMachineInventory,
    &trk_opt::IncludeUserInventory,
    &trk_opt::TessvalePackages,
    &trk_opt::Configuration,
    &trk_opt::ExpectHardware,
    &trk_opt::ExpectSoftware,
    &trk_opt::BenchmarkCPU,
    &trk_opt::EnableWinOldAppPolicySetting,
    &trk_opt::Security,
    &trk_opt::SecurityAnalysis,
    &trk_opt::SecurityAnalysisFile,
    &trk_opt::TrackProductKey,
    &trk_opt::TrackFilesInUserInventory,
    &trk_opt::ExpectTrackFilesInUserInventory,
    &trk_opt::GenerateMD5,
    &trk_opt::DetectMultiCore,
    &trk_opt::DetectSerial,
    &trk_opt::LibsmbiosCmdLine,
    &trk_opt::PackageDatabaseTypes,
    &trk_opt::IncludePermissionsMask,
    &trk_opt::ExcludePermissionsMask,
    &trk_opt::IncludeExecutables,
    &trk_opt::IncludeNetworkDrives,
    &trk_opt::PlatformSpecificPackages,
    &trk_opt::IncludeFileSystemType,
    &trk_opt::ExcludeFileSystemType,
    &trk_opt::TLMAgentIniPath,
    &trk_opt::TLMStandaloneIniPath,
    &trk_opt::EmbedFileContentExtension,
    &trk_opt::EmbedFileContentMaxSize,
    &trk_opt::DeviceID,
    &trk_opt::EmbedFileContentDirectory,
    &trk_opt::ExcludeEmbedFileContentDirectory,
    &trk_opt::SwidTagExtension,
    nullptr,
};

env_EnvOptsC trk_FindOption(const StringC& name) {
  // Options are looked up by name on every read (the file scan reads its
  // options afresh for each file), so the table is indexed once by the
  // hash of the folded name, keeping each entry's place in the table: the
  // first entry of a name wins.
  static const std::unordered_multimap<uint64_t, size_t> index = [] {
    std::unordered_multimap<uint64_t, size_t> built;
    for (size_t i = 0; trk_OptionLookupTable[i] != nullptr; ++i) {
      built.emplace(map_FoldedNameHash(trk_OptionLookupTable[i]->GetName()), i);
    }
    return built;
  }();
  const auto [first, last] = index.equal_range(map_FoldedNameHash(name));
  constexpr size_t kNone = static_cast<size_t>(kTrkOptionLookupCount);
  size_t found = kNone;
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second < found &&
        EqualsIgnoringCase(trk_OptionLookupTable[entry->second]->GetName(), name)) {
      found = entry->second;
    }
  }
  return found < kNone ? *trk_OptionLookupTable[found] : env_EnvOptsC(name, 0);
}
