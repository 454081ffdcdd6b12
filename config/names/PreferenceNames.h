// Names of the product's preferences, the values code compares them with,
// and the names of the registry values that hold folder paths.
//
// Code names a preference through these constants instead of writing its
// text again. They are built before the entry point of each deliverable that
// links the configuration code (the program and the upload library build the
// same texts) and released at exit or unload; a copy of one shares its text
// and stays valid after the constant itself is gone. Option names compare
// without regard to case wherever they are looked up.
#pragma once

#include "common/text/StringC.h"

namespace env_name {

// Proxy settings.
extern const StringC http_proxy;
extern const StringC https_proxy;
extern const StringC PROXY;
extern const StringC no_proxy;

// Cache directories.
extern const StringC CacheDirectory;
extern const StringC PkgCacheDirectory;

// System directories.
extern const StringC TempDirectory;
extern const StringC WinDirectory;
extern const StringC SysDirectory;

// Program directories.
extern const StringC PluginDirectory;
extern const StringC ProgramPath;
extern const StringC InstallDir;

// Logging and messages.
extern const StringC LogFile;
extern const StringC LogFileOld;
extern const StringC LogFileSize;
extern const StringC LogLevel;
extern const StringC LogModules;
extern const StringC LogMsgCatPath;
extern const StringC LogFlags;
extern const StringC UIMsgCatPath;

// User interface.
extern const StringC UserInteractionLevel;
extern const StringC SplashScreenFile;

// Network and transfer.
extern const StringC NetworkTimeout;
extern const StringC NetworkSense;
extern const StringC NetworkSpeed;
extern const StringC NetworkMinSpeed;
extern const StringC NetworkHighSpeed;
extern const StringC NetworkLowUsage;
extern const StringC NetworkHighUsage;
extern const StringC NetworkMaxRate;
extern const StringC AllowPeerToPeer;
extern const StringC IgnoreConnectionWindows;
extern const StringC Priority;
extern const StringC CheckCertificateRevocation;
extern const StringC CheckServerCertificate;

// Saved credentials.
extern const StringC ServerAuthentication;

// Operating system.
extern const StringC OS;
extern const StringC OSVERSION;

// Operating system and locale, as set by the default builder.
extern const StringC Language;
extern const StringC Locale;
extern const StringC Architecture;
extern const StringC MSLocaleID;
extern const StringC OsType;
extern const StringC MswServerLevel;
extern const StringC MswDomainController;
extern const StringC MswTerminalServer;
extern const StringC MswBackOfficeServer;
extern const StringC MswSmallBusinessServer;
extern const StringC OsServicePackString;
extern const StringC OsServicePackVersion;

// Identity of process, computer and user.
extern const StringC PID;
extern const StringC UserName;
extern const StringC UserDomain;
extern const StringC USERDNSDOMAIN;
extern const StringC ComputerName;
extern const StringC ComputerDNSName;
extern const StringC ComputerNTDomain;
extern const StringC OSComputerDomain;
extern const StringC LogonServer;
extern const StringC OSUserLogonDomain;
extern const StringC UserNTDomain;
extern const StringC AdminUser;
extern const StringC SystemUser;
extern const StringC HaveProfiles;

// Identity used by the run.
extern const StringC MachineId;
extern const StringC ComputerDomain;
extern const StringC UserLogonDomain;

// Known folders, as environment names.
extern const StringC AdminToolsFolder;
extern const StringC AppDataFolder;
extern const StringC CommonAppDataFolder;
extern const StringC CommonFilesFolder;
extern const StringC CommonFilesX64Folder;
extern const StringC CommonFilesX86Folder;
extern const StringC CommonFilesNativeFolder;
extern const StringC CommonFilesWow64Folder;
extern const StringC DesktopFolder;
extern const StringC FavoritesFolder;
extern const StringC FontsFolder;
extern const StringC LocalAppDataFolder;
extern const StringC MyPicturesFolder;
extern const StringC PersonalFolder;
extern const StringC SendToFolder;
extern const StringC StartMenuFolder;
extern const StringC StartupFolder;
extern const StringC SystemFolder;
extern const StringC SystemX86Folder;
extern const StringC TemplateFolder;
extern const StringC WindowsFolder;
extern const StringC CommonAdminToolsFolder;
extern const StringC CommonDesktopDirectory;
extern const StringC CommonDocumentsFolder;
extern const StringC CommonFavoritesFolder;
extern const StringC CommonProgramMenuFolder;
extern const StringC CommonStartMenuFolder;
extern const StringC CommonStartupFolder;
extern const StringC CommonTemplatesFolder;
extern const StringC CookiesFolder;
extern const StringC DesktopDirectory;
extern const StringC HistoryFolder;
extern const StringC InternetCacheFolder;
extern const StringC NethoodFolder;
extern const StringC PrinthoodFolder;
extern const StringC ProfileFolder;
extern const StringC ProgramFilesFolder;
extern const StringC ProgramFilesX64Folder;
extern const StringC ProgramFilesX86Folder;
extern const StringC ProgramFilesNativeFolder;
extern const StringC ProgramFilesWow64Folder;
extern const StringC ProgramMenuFolder;
extern const StringC RecentFolder;
extern const StringC TempFolder;
extern const StringC MinimizeSHFolder;

// Agent data folders.
extern const StringC UserUploadDirectory;
extern const StringC MachineUploadDirectory;
extern const StringC UserZeroTouchDirectory;
extern const StringC MachineZeroTouchDirectory;
extern const StringC UserInventoryDirectory;
extern const StringC MachineInventoryDirectory;
extern const StringC TaskDirectory;
extern const StringC UserTaskDirectory;
extern const StringC UserScheduleDirectory;
extern const StringC MachineScheduleDirectory;
extern const StringC UserPolicyDirectory;
extern const StringC MachinePolicyDirectory;
extern const StringC UserPolicyPackageDirectory;
extern const StringC MachinePolicyPackageDirectory;
extern const StringC UserComplianceDirectory;
extern const StringC MachineComplianceDirectory;

// Upload folder and scope.
extern const StringC UploadDirectory;

// Package cache and policies.
extern const StringC PublicPkgCache;
extern const StringC PrivatePkgCache;
extern const StringC CalloutPkgCache;
extern const StringC PackageObjectId;
extern const StringC PolicyGuid;
extern const StringC PolicyName;
extern const StringC PolicyType;
extern const StringC PolicyTargetType;
extern const StringC Exclusive;
extern const StringC Removable;
extern const StringC PolicyInstalled;
extern const StringC PolicyVersion;
extern const StringC SecurityPatchName;

// The launcher's application caches and access rights.
extern const StringC PublicAppAccess;
extern const StringC PrivateAppAccess;
extern const StringC LauncherAppCache;
extern const StringC PublicAppCache;
extern const StringC PrivateAppCache;
extern const StringC CalloutAppCache;
extern const StringC UserAccountName;
extern const StringC MultiUserSupport;
extern const StringC CanModifyPublic;
extern const StringC CanModifyPrivate;

// Security analysis.
extern const StringC SecurityPlugins;
extern const StringC SecurityAnalysis;
extern const StringC SecurityAnalysisFile;
extern const StringC MachineSecurityAnalysisDirectory;
extern const StringC CompressVSA;
extern const StringC QXMRInstallDir;
extern const StringC IncludeSecurityPatches;

// Configuration.
extern const StringC MachineAlternateRegistryHive;
extern const StringC UserAlternateRegistryHive;
extern const StringC TrustDatabase;

// Further names of the default builder's tables, in the order of the main table.
extern const StringC AlertExecute;
extern const StringC DownloadOnly;
extern const StringC VirusScan;
extern const StringC VerifyFilesSigned;
extern const StringC VerifyCatalogSigned;
extern const StringC VerifyTrustOrSign;
extern const StringC Logging;
extern const StringC BROWSER;
extern const StringC BROWSEREXE;
extern const StringC BaseURLAlgo;
extern const StringC ServiceConnectTimeout;
extern const StringC ServiceCreateTimeout;
extern const StringC NoStage;
extern const StringC NetworkRetries;
extern const StringC NetworkRetryPeriodIncrement;
extern const StringC MaximumNetworkRetryPeriod;
extern const StringC ConnectionAttempts;
extern const StringC RotateConnectionsOnFailedConnectionAttempt;
extern const StringC NetworkLowUsageLowerLimit;
extern const StringC NetworkLowUsageUpperLimit;
extern const StringC NetworkHighUsageLowerLimit;
extern const StringC NetworkHighUsageUpperLimit;
extern const StringC NetworkMaxByteLevelSpeed;
extern const StringC LogType;
extern const StringC LogFileBak;
extern const StringC CheckRegistry;
extern const StringC ForceCOMRegistration;
extern const StringC ForceValidSignature;
extern const StringC DisplayAllAuthcode;
extern const StringC VerifyDownload;
extern const StringC AskAboutDependencies;
extern const StringC AskBeforeInstalling;
extern const StringC PromptOnInstallCompletion;
extern const StringC PromptOnUninstallCompletion;
extern const StringC PromptOnCOMRegFailures;
extern const StringC OSNAMES;
extern const StringC FontDirectory;
extern const StringC ProgramFiles;
extern const StringC UninstallIShieldSilently;
extern const StringC CmdLineOverrides;
extern const StringC AddRemove;
extern const StringC StagedPrefix;
extern const StringC SupplyWorstCaseReturnValue;
extern const StringC SaveAllUserSymbols;
extern const StringC TEMP;
extern const StringC WIN;
extern const StringC SYS;
extern const StringC PROGFILES;
extern const StringC SelfHeal;
extern const StringC AutoRedundancy;
extern const StringC AllowMultipleInstances;
extern const StringC QuietUntilUpdate;
extern const StringC ConfirmSharedFileRemoval;
extern const StringC PostponeUserInteractionLevel;
extern const StringC PostponeByDefault;
extern const StringC RebootIfRequired;
extern const StringC ForceReboot;
extern const StringC ForceRebootIfLocked;
extern const StringC UITimeoutWait;
extern const StringC RenotifyTimeout;
extern const StringC AllowRebootIfLocked;
extern const StringC AllowRebootIfServer;
extern const StringC SecurityPatchRebootIfRequired;
extern const StringC AllowTimeoutIfLocked;
extern const StringC RebootPromptCycles;
extern const StringC RebootPromptUnlimited;
extern const StringC RebootPromptWait;
extern const StringC RebootPreCommand;
extern const StringC RebootPostCommand;
extern const StringC RebootContinueAfterCmdFailure;
extern const StringC RebootForceWindowToTop;
extern const StringC RebootShowShutdown;
extern const StringC AllowByteLevel;
extern const StringC MsiRepair;
extern const StringC MsiSourceLocation;
extern const StringC MsiSourceListUpdate;
extern const StringC InstallerARPModify;
extern const StringC InstallerARPRemove;
extern const StringC InstallerARPRepair;
extern const StringC InstallerARPShowSystemComponent;
extern const StringC MsiReInstallModeLevel;
extern const StringC MsiReInstallFeatures;
extern const StringC ForceSharedFileRemove;
extern const StringC RunAllUsersInstallAsUser;
extern const StringC BrandARP;
extern const StringC PropagatePkgChanged;
extern const StringC URLComputerDomain;
extern const StringC URLUserLogonDomain;
extern const StringC UseLastUpdateLocation;
extern const StringC PolicyServerPriority;
extern const StringC DetectApplicationVersionConflicts;
extern const StringC ExternalInstallerOutput;
extern const StringC ExternalInstallerOutputLimit;
extern const StringC SecurityProductsPath;
extern const StringC MBSAPATH;
extern const StringC MBSACmdLine;
extern const StringC MBSAVulnerabilityCmdLine;
extern const StringC MBSA2PATH;
extern const StringC MBSA2CmdLine;
extern const StringC MBSAToolCmdLine;
extern const StringC MSSECUREPath;
extern const StringC MSSECUREFolder;
extern const StringC WSUSSCANPath;
extern const StringC SecurityUpdatePath;
extern const StringC UseLocalizedMssecure;
extern const StringC AnalyseMSSECURE;
extern const StringC RerunMBSAScanAfterPolicy;
extern const StringC QChainPath;
extern const StringC StageInactivePackages;
extern const StringC RebootPath;
extern const StringC RebootCmdLine;
extern const StringC StrictInstall;
extern const StringC OfficeInventoryPath;
extern const StringC OfficeConvertPath;
extern const StringC OfficeInventoryCmdLine;
extern const StringC OfficeConvertCmdLine;
extern const StringC OfficeCIFFolderPath;
extern const StringC OfficePatchInventoryPath;
extern const StringC OfficePatchOutputFolder;
extern const StringC OfficePatchDataPath;
extern const StringC ApplyExceptions;
extern const StringC ApplicationsToIgnore;
extern const StringC ScanType;
extern const StringC ScanFileSystem;
extern const StringC ScanNetworkDrive;
extern const StringC ScanRemovableDrive;
extern const StringC ScanFixedDrive;
extern const StringC ScanRAMDiskDrive;
extern const StringC ScanCDROMDrive;
extern const StringC DatFilePath;
extern const StringC ScanRegistry;
extern const StringC ScanCookies;
extern const StringC ScanMemory;
extern const StringC QuarantinePeriod;
extern const StringC RemoveInfectionAfterPeriod;
extern const StringC Action;
extern const StringC Quarantine;
extern const StringC Remove;
extern const StringC Report;
extern const StringC AllMalware;
extern const StringC UseSeverityRating;
extern const StringC SeverityRatingMinimum;
extern const StringC UseCategories;
extern const StringC ScanSpecificCategories;
extern const StringC ScanSpecificFolders;
extern const StringC ApplySecurityPolicy;
extern const StringC ApplySecurityPatchPolicy;
extern const StringC ApplyDeviceBlockingPolicy;
extern const StringC ApplyMalwarePolicy;
extern const StringC SecurityPatchScan;
extern const StringC MalwareScan;
extern const StringC VulnerabilityScan;
extern const StringC AutorebootWithNoWait;
extern const StringC AutorebootNotLoggedIn;
extern const StringC AutoRebootPeriod;
extern const StringC AutoRebootMessage;
extern const StringC GenerateVSA;
extern const StringC LocalDeviceUSB;
extern const StringC LocalDeviceSerialPorts;
extern const StringC LocalDeviceParallelPorts;
extern const StringC LocalDeviceFloppyDisk;
extern const StringC LocalDeviceCDDrive;
extern const StringC LocalDeviceWiFi;
extern const StringC LocalDeviceBluetooth;
extern const StringC LocalDeviceInfrared;
extern const StringC LocalDeviceModem;
extern const StringC LocalDevicePCMCIA;
extern const StringC LocalDeviceFirewire;
extern const StringC LocalDeviceForceReboot;
extern const StringC LocalDeviceAutorebootWithNoWait;
extern const StringC LocalDeviceAutorebootNotLoggedIn;
extern const StringC LocalDeviceAutoRebootPeriod;
extern const StringC LocalDeviceAutoRebootMessage;
extern const StringC LocalDeviceTimeout;
extern const StringC PackageDatabasePath;
extern const StringC ApplyLocalPolicy;
extern const StringC ApplyPolicy;
extern const StringC DownloadPolicy;
extern const StringC PolicyRefreshPeriod;
extern const StringC PolicyPackageRefreshPeriod;
extern const StringC InstallationStatusRefreshPeriod;
extern const StringC NeverMoveOnReboot;
extern const StringC ReInstallRequiresVersionChange;
extern const StringC DisableUninstallBehaviour;
extern const StringC PostponementQueryBefore;
extern const StringC PostponePath;
extern const StringC PostponeCmdLine;
extern const StringC SupportMSIRebootReturnCode;
extern const StringC PolicyStep;
extern const StringC UseTrustDatabase;
extern const StringC CheckCatalogDigest;
extern const StringC CheckFileDigest;

}  // namespace env_name

// Values that code writes into preferences or compares them with.
namespace env_value {

// The user-interface level that shows progress only.
extern const StringC Status;

// Operating-system kinds and editions.
extern const StringC Workstation;
extern const StringC Server;
extern const StringC Home;
extern const StringC Professional;
extern const StringC Web;
extern const StringC Standard;
extern const StringC Enterprise;
extern const StringC Datacenter;

// Scopes of the upload folder and of an inventory.
extern const StringC User;
extern const StringC Machine;

// The installation step of a policy.
extern const StringC Install;

// Kinds of application cache and access rights of the launcher.
extern const StringC Public;
extern const StringC Private;
extern const StringC Launcher;
extern const StringC Common;
extern const StringC Callout;
extern const StringC NoAccess;

}  // namespace env_value

// Names of the registry values below the shell-folder and program-files keys
// that hold folder paths.
namespace env_regvalue {

extern const StringC AdministrativeTools;        // "Administrative Tools"
extern const StringC CommonAdministrativeTools;  // "Common Administrative Tools"
extern const StringC Personal;
extern const StringC CommonDocuments;  // "Common Documents"
extern const StringC Templates;
extern const StringC CommonTemplates;  // "Common Templates"
extern const StringC CommonFilesDir;
extern const StringC CommonFilesDirX86;  // "CommonFilesDir (x86)"
extern const StringC MyPictures;         // "My Pictures"
extern const StringC ProgramFilesDir;
extern const StringC ProgramFilesDirX86;  // "ProgramFilesDir (x86)"
extern const StringC AppData;
extern const StringC CommonAppData;  // "Common AppData"
extern const StringC History;
extern const StringC Cookies;
extern const StringC Cache;
extern const StringC Favorites;
extern const StringC CommonFavorites;  // "Common Favorites"
extern const StringC LocalAppData;     // "Local AppData"
extern const StringC PrintHood;
extern const StringC Desktop;
extern const StringC CommonDesktop;  // "Common Desktop"
extern const StringC Startup;
extern const StringC CommonStartup;  // "Common Startup"
extern const StringC Programs;
extern const StringC CommonPrograms;   // "Common Programs"
extern const StringC StartMenu;        // "Start Menu"
extern const StringC CommonStartMenu;  // "Common Start Menu"
extern const StringC Fonts;
extern const StringC NetHood;
extern const StringC SendTo;
extern const StringC Recent;

}  // namespace env_regvalue
