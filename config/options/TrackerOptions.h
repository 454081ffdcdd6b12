// The tracker's option descriptors and the lookup of a descriptor by name.
//
// One constant descriptor per option that the tracker reads, in the order of
// its catalogue: the sixteen list options (several values, no duplicates,
// empty values dropped, kept in the order added) and then the single-valued
// ones. Only the program builds these. The tracker's preferences find a
// descriptor for an option named by text with trk_FindOption, which is how a
// list option named on the command line or in the registry, in any letter
// case, stays a list.
#pragma once

#include "config/env/env_EnvOptsC.h"

namespace trk_opt {

// List options (kEnvOptList | kEnvOptNoDuplicates).
extern const env_EnvOptsC IncludeDirectory;
extern const env_EnvOptsC ExcludeDirectory;
extern const env_EnvOptsC IncludeExtension;
extern const env_EnvOptsC ExcludeExtension;
extern const env_EnvOptsC IncludeFile;
extern const env_EnvOptsC ExcludeFile;
extern const env_EnvOptsC IncludeMD5;
extern const env_EnvOptsC ExcludeMD5;
extern const env_EnvOptsC IncludeRegistryKey;
extern const env_EnvOptsC MSIOpenProducts;
extern const env_EnvOptsC IncludeFileSystemType;
extern const env_EnvOptsC ExcludeFileSystemType;
extern const env_EnvOptsC EmbedFileContentExtension;
extern const env_EnvOptsC EmbedFileContentDirectory;
extern const env_EnvOptsC ExcludeEmbedFileContentDirectory;
extern const env_EnvOptsC SwidTagExtension;

// Single-valued options (flags 0).
extern const env_EnvOptsC Recurse;
extern const env_EnvOptsC VersionInfo;
extern const env_EnvOptsC MSI;
extern const env_EnvOptsC PkgCacheDirectory;
extern const env_EnvOptsC PkgLiveDirectory;
extern const env_EnvOptsC UserInteractionLevel;
extern const env_EnvOptsC Upload;
extern const env_EnvOptsC UploadFile;
extern const env_EnvOptsC Inventory;
extern const env_EnvOptsC UploadLocation;
extern const env_EnvOptsC DateTimeFormat;
extern const env_EnvOptsC InventoryType;
extern const env_EnvOptsC UserInventoryDirectory;
extern const env_EnvOptsC UserZeroTouchDirectory;
extern const env_EnvOptsC MachineInventoryDirectory;
extern const env_EnvOptsC MachineZeroTouchDirectory;
extern const env_EnvOptsC InventoryDirectory;
extern const env_EnvOptsC InventoryFile;
extern const env_EnvOptsC InventoryExtension;
extern const env_EnvOptsC Compress;
extern const env_EnvOptsC CompressedExtension;
extern const env_EnvOptsC SysDirectory;
extern const env_EnvOptsC WinDirectory;
extern const env_EnvOptsC ProgramFiles;
extern const env_EnvOptsC LogMsgCatPath;
extern const env_EnvOptsC Title;
extern const env_EnvOptsC Version;
extern const env_EnvOptsC ProgressDepth;
extern const env_EnvOptsC ShowIcon;
extern const env_EnvOptsC MachineName;
extern const env_EnvOptsC MachineId;
extern const env_EnvOptsC UserName;
extern const env_EnvOptsC UserId;
extern const env_EnvOptsC FullQualifiedDomainName;
extern const env_EnvOptsC DateTime;
extern const env_EnvOptsC Software;
extern const env_EnvOptsC Hardware;
extern const env_EnvOptsC UserHardware;
extern const env_EnvOptsC WMI;
extern const env_EnvOptsC WMIConfigFile;
extern const env_EnvOptsC HyperV;
extern const env_EnvOptsC MSSQL;
extern const env_EnvOptsC PNP;
extern const env_EnvOptsC LowProfile;
extern const env_EnvOptsC Difference;
extern const env_EnvOptsC Generation;
extern const env_EnvOptsC GenerationMax;
extern const env_EnvOptsC IncrementalDiff;
extern const env_EnvOptsC Full;
extern const env_EnvOptsC SkipInventory;
extern const env_EnvOptsC MinInventoryInterval;
extern const env_EnvOptsC IncludeMachineInventory;
extern const env_EnvOptsC IncludeUserInventory;
extern const env_EnvOptsC TessvalePackages;
extern const env_EnvOptsC Configuration;
extern const env_EnvOptsC ExpectHardware;
extern const env_EnvOptsC ExpectSoftware;
extern const env_EnvOptsC BenchmarkCPU;
extern const env_EnvOptsC EnableWinOldAppPolicySetting;
extern const env_EnvOptsC Security;
extern const env_EnvOptsC SecurityAnalysis;
extern const env_EnvOptsC SecurityAnalysisFile;
extern const env_EnvOptsC Remote;
extern const env_EnvOptsC TrackProductKey;
extern const env_EnvOptsC TrackFilesInUserInventory;
extern const env_EnvOptsC ExpectTrackFilesInUserInventory;
extern const env_EnvOptsC GenerateMD5;
extern const env_EnvOptsC DetectMultiCore;
extern const env_EnvOptsC DetectSerial;
extern const env_EnvOptsC LibsmbiosCmdLine;
extern const env_EnvOptsC PackageDatabaseTypes;
extern const env_EnvOptsC IncludePermissionsMask;
extern const env_EnvOptsC ExcludePermissionsMask;
extern const env_EnvOptsC IncludeExecutables;
extern const env_EnvOptsC IncludeNetworkDrives;
extern const env_EnvOptsC PlatformSpecificPackages;
extern const env_EnvOptsC TLMAgentIniPath;
extern const env_EnvOptsC TLMStandaloneIniPath;
extern const env_EnvOptsC EmbedFileContentMaxSize;
extern const env_EnvOptsC DeviceID;
extern const env_EnvOptsC job;

// Every descriptor above, in order of declaration.
constexpr int kCount = 97;
extern const env_EnvOptsC* const kAll[kCount];

}  // namespace trk_opt

// The descriptors that trk_FindOption answers from, in the order it walks
// them, ended by null: 86 of the 97. PkgCacheDirectory, PkgLiveDirectory,
// UserZeroTouchDirectory, MachineZeroTouchDirectory, Software, PNP, Full,
// SkipInventory, MinInventoryInterval, Remote and job are not in it.
constexpr int kTrkOptionLookupCount = 86;
extern const env_EnvOptsC* const trk_OptionLookupTable[kTrkOptionLookupCount + 1];

// A copy of the first descriptor of the lookup table whose name has as many
// characters as name and equals it ignoring case: the table's spelling and
// flags. A name outside the table gives a new descriptor with that name as
// written and flags 0.
env_EnvOptsC trk_FindOption(const StringC& name);
