// The preference names, preference values and registry value names (see the
// header).
#include "config/names/PreferenceNames.h"

namespace env_name {
// Proxy settings
const StringC http_proxy("http_proxy", "ascii");
const StringC https_proxy("https_proxy", "ascii");
const StringC PROXY("PROXY", "ascii");
const StringC no_proxy("no_proxy", "ascii");

// Cache directories
const StringC CacheDirectory("CacheDirectory", "ascii");
const StringC PkgCacheDirectory("PkgCacheDirectory", "ascii");

// System directories
const StringC TempDirectory("TempDirectory", "ascii");
const StringC WinDirectory("WinDirectory", "ascii");
const StringC SysDirectory("SysDirectory", "ascii");

// Program directories
const StringC PluginDirectory("PluginDirectory", "ascii");
const StringC ProgramPath("ProgramPath", "ascii");
const StringC InstallDir("InstallDir", "ascii");

// Logging and messages
const StringC LogFile("LogFile", "ascii");
const StringC LogFileOld("LogFileOld", "ascii");
const StringC LogFileSize("LogFileSize", "ascii");
const StringC LogLevel("LogLevel", "ascii");
const StringC LogModules("LogModules", "ascii");
const StringC LogMsgCatPath("LogMsgCatPath", "ascii");
const StringC LogFlags("LogFlags", "ascii");
const StringC UIMsgCatPath("UIMsgCatPath", "ascii");

// User interface
const StringC UserInteractionLevel("UserInteractionLevel", "ascii");
const StringC SplashScreenFile("SplashScreenFile", "ascii");

// Network and transfer
const StringC NetworkTimeout("NetworkTimeout", "ascii");
const StringC NetworkSense("NetworkSense", "ascii");
const StringC NetworkSpeed("NetworkSpeed", "ascii");
const StringC NetworkMinSpeed("NetworkMinSpeed", "ascii");
const StringC NetworkHighSpeed("NetworkHighSpeed", "ascii");
const StringC NetworkLowUsage("NetworkLowUsage", "ascii");
const StringC NetworkHighUsage("NetworkHighUsage", "ascii");
const StringC NetworkMaxRate("NetworkMaxRate", "ascii");
const StringC AllowPeerToPeer("AllowPeerToPeer", "ascii");
const StringC IgnoreConnectionWindows("IgnoreConnectionWindows", "ascii");
const StringC Priority("Priority", "ascii");
const StringC CheckCertificateRevocation("CheckCertificateRevocation", "ascii");
const StringC CheckServerCertificate("CheckServerCertificate", "ascii");

// Saved credentials
const StringC ServerAuthentication("ServerAuthentication", "ascii");

// Operating system
const StringC OS("OS", "ascii");
const StringC OSVERSION("OSVERSION", "ascii");

// Operating system and locale, as set by the default builder
const StringC Language("Language", "ascii");
const StringC Locale("Locale", "ascii");
const StringC Architecture("Architecture", "ascii");
const StringC MSLocaleID("MSLocaleID", "ascii");
const StringC OsType("OsType", "ascii");
const StringC MswServerLevel("MswServerLevel", "ascii");
const StringC MswDomainController("MswDomainController", "ascii");
const StringC MswTerminalServer("MswTerminalServer", "ascii");
const StringC MswBackOfficeServer("MswBackOfficeServer", "ascii");
const StringC MswSmallBusinessServer("MswSmallBusinessServer", "ascii");
const StringC OsServicePackString("OsServicePackString", "ascii");
const StringC OsServicePackVersion("OsServicePackVersion", "ascii");

// Identity of process, computer and user
const StringC PID("PID", "ascii");
const StringC UserName("UserName", "ascii");
const StringC UserDomain("UserDomain", "ascii");
const StringC USERDNSDOMAIN("USERDNSDOMAIN", "ascii");
const StringC ComputerName("ComputerName", "ascii");
const StringC ComputerDNSName("ComputerDNSName", "ascii");
const StringC ComputerNTDomain("ComputerNTDomain", "ascii");
const StringC OSComputerDomain("OSComputerDomain", "ascii");
const StringC LogonServer("LogonServer", "ascii");
const StringC OSUserLogonDomain("OSUserLogonDomain", "ascii");
const StringC UserNTDomain("UserNTDomain", "ascii");
const StringC AdminUser("AdminUser", "ascii");
const StringC SystemUser("SystemUser", "ascii");
const StringC HaveProfiles("HaveProfiles", "ascii");

// Identity used by the run
const StringC MachineId("MachineId", "ascii");
const StringC ComputerDomain("ComputerDomain", "ascii");
const StringC UserLogonDomain("UserLogonDomain", "ascii");

// Known folders, as environment names
const StringC AdminToolsFolder("AdminToolsFolder", "ascii");
const StringC AppDataFolder("AppDataFolder", "ascii");
const StringC CommonAppDataFolder("CommonAppDataFolder", "ascii");
const StringC CommonFilesFolder("CommonFilesFolder", "ascii");
const StringC CommonFilesX64Folder("CommonFilesX64Folder", "ascii");
const StringC CommonFilesX86Folder("CommonFilesX86Folder", "ascii");
const StringC CommonFilesNativeFolder("CommonFilesNativeFolder", "ascii");
const StringC CommonFilesWow64Folder("CommonFilesWow64Folder", "ascii");
const StringC DesktopFolder("DesktopFolder", "ascii");
const StringC FavoritesFolder("FavoritesFolder", "ascii");
const StringC FontsFolder("FontsFolder", "ascii");
const StringC LocalAppDataFolder("LocalAppDataFolder", "ascii");
const StringC MyPicturesFolder("MyPicturesFolder", "ascii");
const StringC PersonalFolder("PersonalFolder", "ascii");
const StringC SendToFolder("SendToFolder", "ascii");
const StringC StartMenuFolder("StartMenuFolder", "ascii");
const StringC StartupFolder("StartupFolder", "ascii");
const StringC SystemFolder("SystemFolder", "ascii");
const StringC SystemX86Folder("SystemX86Folder", "ascii");
const StringC TemplateFolder("TemplateFolder", "ascii");
const StringC WindowsFolder("WindowsFolder", "ascii");
const StringC CommonAdminToolsFolder("CommonAdminToolsFolder", "ascii");
const StringC CommonDesktopDirectory("CommonDesktopDirectory", "ascii");
const StringC CommonDocumentsFolder("CommonDocumentsFolder", "ascii");
const StringC CommonFavoritesFolder("CommonFavoritesFolder", "ascii");
const StringC CommonProgramMenuFolder("CommonProgramMenuFolder", "ascii");
const StringC CommonStartMenuFolder("CommonStartMenuFolder", "ascii");
const StringC CommonStartupFolder("CommonStartupFolder", "ascii");
const StringC CommonTemplatesFolder("CommonTemplatesFolder", "ascii");
const StringC CookiesFolder("CookiesFolder", "ascii");
const StringC DesktopDirectory("DesktopDirectory", "ascii");
const StringC HistoryFolder("HistoryFolder", "ascii");
const StringC InternetCacheFolder("InternetCacheFolder", "ascii");
const StringC NethoodFolder("NethoodFolder", "ascii");
const StringC PrinthoodFolder("PrinthoodFolder", "ascii");
const StringC ProfileFolder("ProfileFolder", "ascii");
const StringC ProgramFilesFolder("ProgramFilesFolder", "ascii");
const StringC ProgramFilesX64Folder("ProgramFilesX64Folder", "ascii");
const StringC ProgramFilesX86Folder("ProgramFilesX86Folder", "ascii");
const StringC ProgramFilesNativeFolder("ProgramFilesNativeFolder", "ascii");
const StringC ProgramFilesWow64Folder("ProgramFilesWow64Folder", "ascii");
const StringC ProgramMenuFolder("ProgramMenuFolder", "ascii");
const StringC RecentFolder("RecentFolder", "ascii");
const StringC TempFolder("TempFolder", "ascii");
const StringC MinimizeSHFolder("MinimizeSHFolder", "ascii");

// Agent data folders
const StringC UserUploadDirectory("UserUploadDirectory", "ascii");
const StringC MachineUploadDirectory("MachineUploadDirectory", "ascii");
const StringC UserZeroTouchDirectory("UserZeroTouchDirectory", "ascii");
const StringC MachineZeroTouchDirectory("MachineZeroTouchDirectory", "ascii");
const StringC UserInventoryDirectory("UserInventoryDirectory", "ascii");
const StringC MachineInventoryDirectory("MachineInventoryDirectory", "ascii");
const StringC TaskDirectory("TaskDirectory", "ascii");
const StringC UserTaskDirectory("UserTaskDirectory", "ascii");
const StringC UserScheduleDirectory("UserScheduleDirectory", "ascii");
const StringC MachineScheduleDirectory("MachineScheduleDirectory", "ascii");
const StringC UserPolicyDirectory("UserPolicyDirectory", "ascii");
const StringC MachinePolicyDirectory("MachinePolicyDirectory", "ascii");
const StringC UserPolicyPackageDirectory("UserPolicyPackageDirectory", "ascii");
const StringC MachinePolicyPackageDirectory("MachinePolicyPackageDirectory", "ascii");
const StringC UserComplianceDirectory("UserComplianceDirectory", "ascii");
const StringC MachineComplianceDirectory("MachineComplianceDirectory", "ascii");

// Upload folder and scope
const StringC UploadDirectory("UploadDirectory", "ascii");

// Package cache and policies
const StringC PublicPkgCache("PublicPkgCache", "ascii");
const StringC PrivatePkgCache("PrivatePkgCache", "ascii");
const StringC CalloutPkgCache("CalloutPkgCache", "ascii");
const StringC PackageObjectId("PackageObjectId", "ascii");
const StringC PolicyGuid("PolicyGuid", "ascii");
const StringC PolicyName("PolicyName", "ascii");
const StringC PolicyType("PolicyType", "ascii");
const StringC PolicyTargetType("PolicyTargetType", "ascii");
const StringC Exclusive("Exclusive", "ascii");
const StringC Removable("Removable", "ascii");
const StringC PolicyInstalled("PolicyInstalled", "ascii");
const StringC PolicyVersion("PolicyVersion", "ascii");
const StringC SecurityPatchName("SecurityPatchName", "ascii");

// The launcher's application caches and access rights
const StringC PublicAppAccess("PublicAppAccess", "ascii");
const StringC PrivateAppAccess("PrivateAppAccess", "ascii");
const StringC LauncherAppCache("LauncherAppCache", "ascii");
const StringC PublicAppCache("PublicAppCache", "ascii");
const StringC PrivateAppCache("PrivateAppCache", "ascii");
const StringC CalloutAppCache("CalloutAppCache", "ascii");
const StringC UserAccountName("UserAccountName", "ascii");
const StringC MultiUserSupport("MultiUserSupport", "ascii");
const StringC CanModifyPublic("CanModifyPublic", "ascii");
const StringC CanModifyPrivate("CanModifyPrivate", "ascii");

// Security analysis
const StringC SecurityPlugins("SecurityPlugins", "ascii");
const StringC SecurityAnalysis("SecurityAnalysis", "ascii");
const StringC SecurityAnalysisFile("SecurityAnalysisFile", "ascii");
const StringC MachineSecurityAnalysisDirectory("MachineSecurityAnalysisDirectory", "ascii");
const StringC CompressVSA("CompressVSA", "ascii");
const StringC QXMRInstallDir("QXMRInstallDir", "ascii");
const StringC IncludeSecurityPatches("IncludeSecurityPatches", "ascii");

// Configuration
const StringC MachineAlternateRegistryHive("MachineAlternateRegistryHive", "ascii");
const StringC UserAlternateRegistryHive("UserAlternateRegistryHive", "ascii");
const StringC TrustDatabase("TrustDatabase", "ascii");

// Further names of the default builder's tables
const StringC AlertExecute("AlertExecute", "ascii");
const StringC DownloadOnly("DownloadOnly", "ascii");
const StringC VirusScan("VirusScan", "ascii");
const StringC VerifyFilesSigned("VerifyFilesSigned", "ascii");
const StringC VerifyCatalogSigned("VerifyCatalogSigned", "ascii");
const StringC VerifyTrustOrSign("VerifyTrustOrSign", "ascii");
const StringC Logging("Logging", "ascii");
const StringC BROWSER("BROWSER", "ascii");
const StringC BROWSEREXE("BROWSEREXE", "ascii");
const StringC BaseURLAlgo("BaseURLAlgo", "ascii");
const StringC ServiceConnectTimeout("ServiceConnectTimeout", "ascii");
const StringC ServiceCreateTimeout("ServiceCreateTimeout", "ascii");
const StringC NoStage("NoStage", "ascii");
const StringC NetworkRetries("NetworkRetries", "ascii");
const StringC NetworkRetryPeriodIncrement("NetworkRetryPeriodIncrement", "ascii");
const StringC MaximumNetworkRetryPeriod("MaximumNetworkRetryPeriod", "ascii");
const StringC ConnectionAttempts("ConnectionAttempts", "ascii");
const StringC RotateConnectionsOnFailedConnectionAttempt(
    "RotateConnectionsOnFailedConnectionAttempt", "ascii");
const StringC NetworkLowUsageLowerLimit("NetworkLowUsageLowerLimit", "ascii");
const StringC NetworkLowUsageUpperLimit("NetworkLowUsageUpperLimit", "ascii");
const StringC NetworkHighUsageLowerLimit("NetworkHighUsageLowerLimit", "ascii");
const StringC NetworkHighUsageUpperLimit("NetworkHighUsageUpperLimit", "ascii");
const StringC NetworkMaxByteLevelSpeed("NetworkMaxByteLevelSpeed", "ascii");
const StringC LogType("LogType", "ascii");
const StringC LogFileBak("LogFileBak", "ascii");
const StringC CheckRegistry("CheckRegistry", "ascii");
const StringC ForceCOMRegistration("ForceCOMRegistration", "ascii");
const StringC ForceValidSignature("ForceValidSignature", "ascii");
const StringC DisplayAllAuthcode("DisplayAllAuthcode", "ascii");
const StringC VerifyDownload("VerifyDownload", "ascii");
const StringC AskAboutDependencies("AskAboutDependencies", "ascii");
const StringC AskBeforeInstalling("AskBeforeInstalling", "ascii");
const StringC PromptOnInstallCompletion("PromptOnInstallCompletion", "ascii");
const StringC PromptOnUninstallCompletion("PromptOnUninstallCompletion", "ascii");
const StringC PromptOnCOMRegFailures("PromptOnCOMRegFailures", "ascii");
const StringC OSNAMES("OSNAMES", "ascii");
const StringC FontDirectory("FontDirectory", "ascii");
const StringC ProgramFiles("ProgramFiles", "ascii");
const StringC UninstallIShieldSilently("UninstallIShieldSilently", "ascii");
const StringC CmdLineOverrides("CmdLineOverrides", "ascii");
const StringC AddRemove("AddRemove", "ascii");
const StringC StagedPrefix("StagedPrefix", "ascii");
const StringC SupplyWorstCaseReturnValue("SupplyWorstCaseReturnValue", "ascii");
const StringC SaveAllUserSymbols("SaveAllUserSymbols", "ascii");
const StringC TEMP("TEMP", "ascii");
const StringC WIN("WIN", "ascii");
const StringC SYS("SYS", "ascii");
const StringC PROGFILES("PROGFILES", "ascii");
const StringC SelfHeal("SelfHeal", "ascii");
const StringC AutoRedundancy("AutoRedundancy", "ascii");
const StringC AllowMultipleInstances("AllowMultipleInstances", "ascii");
const StringC QuietUntilUpdate("QuietUntilUpdate", "ascii");
const StringC ConfirmSharedFileRemoval("ConfirmSharedFileRemoval", "ascii");
const StringC PostponeUserInteractionLevel("PostponeUserInteractionLevel", "ascii");
const StringC PostponeByDefault("PostponeByDefault", "ascii");
const StringC RebootIfRequired("RebootIfRequired", "ascii");
const StringC ForceReboot("ForceReboot", "ascii");
const StringC ForceRebootIfLocked("ForceRebootIfLocked", "ascii");
const StringC UITimeoutWait("UITimeoutWait", "ascii");
const StringC RenotifyTimeout("RenotifyTimeout", "ascii");
const StringC AllowRebootIfLocked("AllowRebootIfLocked", "ascii");
const StringC AllowRebootIfServer("AllowRebootIfServer", "ascii");
const StringC SecurityPatchRebootIfRequired("SecurityPatchRebootIfRequired", "ascii");
const StringC AllowTimeoutIfLocked("AllowTimeoutIfLocked", "ascii");
const StringC RebootPromptCycles("RebootPromptCycles", "ascii");
const StringC RebootPromptUnlimited("RebootPromptUnlimited", "ascii");
const StringC RebootPromptWait("RebootPromptWait", "ascii");
const StringC RebootPreCommand("RebootPreCommand", "ascii");
const StringC RebootPostCommand("RebootPostCommand", "ascii");
const StringC RebootContinueAfterCmdFailure("RebootContinueAfterCmdFailure", "ascii");
const StringC RebootForceWindowToTop("RebootForceWindowToTop", "ascii");
const StringC RebootShowShutdown("RebootShowShutdown", "ascii");
const StringC AllowByteLevel("AllowByteLevel", "ascii");
const StringC MsiRepair("MsiRepair", "ascii");
const StringC MsiSourceLocation("MsiSourceLocation", "ascii");
const StringC MsiSourceListUpdate("MsiSourceListUpdate", "ascii");
const StringC InstallerARPModify("InstallerARPModify", "ascii");
const StringC InstallerARPRemove("InstallerARPRemove", "ascii");
const StringC InstallerARPRepair("InstallerARPRepair", "ascii");
const StringC InstallerARPShowSystemComponent("InstallerARPShowSystemComponent", "ascii");
const StringC MsiReInstallModeLevel("MsiReInstallModeLevel", "system-8");
const StringC MsiReInstallFeatures("MsiReInstallFeatures", "ascii");
const StringC ForceSharedFileRemove("ForceSharedFileRemove", "ascii");
const StringC RunAllUsersInstallAsUser("RunAllUsersInstallAsUser", "ascii");
const StringC BrandARP("BrandARP", "ascii");
const StringC PropagatePkgChanged("PropagatePkgChanged", "ascii");
const StringC URLComputerDomain("URLComputerDomain", "ascii");
const StringC URLUserLogonDomain("URLUserLogonDomain", "ascii");
const StringC UseLastUpdateLocation("UseLastUpdateLocation", "ascii");
const StringC PolicyServerPriority("PolicyServerPriority", "ascii");
const StringC DetectApplicationVersionConflicts("DetectApplicationVersionConflicts", "ascii");
const StringC ExternalInstallerOutput("ExternalInstallerOutput", "ascii");
const StringC ExternalInstallerOutputLimit("ExternalInstallerOutputLimit", "ascii");
const StringC SecurityProductsPath("SecurityProductsPath", "system-8");
const StringC MBSAPATH("MBSAPATH", "ascii");
const StringC MBSACmdLine("MBSACmdLine", "ascii");
const StringC MBSAVulnerabilityCmdLine("MBSAVulnerabilityCmdLine", "ascii");
const StringC MBSA2PATH("MBSA2PATH", "ascii");
const StringC MBSA2CmdLine("MBSA2CmdLine", "ascii");
const StringC MBSAToolCmdLine("MBSAToolCmdLine", "ascii");
const StringC MSSECUREPath("MSSECUREPath", "ascii");
const StringC MSSECUREFolder("MSSECUREFolder", "ascii");
const StringC WSUSSCANPath("WSUSSCANPath", "ascii");
const StringC SecurityUpdatePath("SecurityUpdatePath", "ascii");
const StringC UseLocalizedMssecure("UseLocalizedMssecure", "ascii");
const StringC AnalyseMSSECURE("AnalyseMSSECURE", "ascii");
const StringC RerunMBSAScanAfterPolicy("RerunMBSAScanAfterPolicy", "ascii");
const StringC QChainPath("QChainPath", "ascii");
const StringC StageInactivePackages("StageInactivePackages", "ascii");
const StringC RebootPath("RebootPath", "ascii");
const StringC RebootCmdLine("RebootCmdLine", "ascii");
const StringC StrictInstall("StrictInstall", "ascii");
const StringC OfficeInventoryPath("OfficeInventoryPath", "ascii");
const StringC OfficeConvertPath("OfficeConvertPath", "ascii");
const StringC OfficeInventoryCmdLine("OfficeInventoryCmdLine", "ascii");
const StringC OfficeConvertCmdLine("OfficeConvertCmdLine", "ascii");
const StringC OfficeCIFFolderPath("OfficeCIFFolderPath", "ascii");
const StringC OfficePatchInventoryPath("OfficePatchInventoryPath", "ascii");
const StringC OfficePatchOutputFolder("OfficePatchOutputFolder", "ascii");
const StringC OfficePatchDataPath("OfficePatchDataPath", "ascii");
const StringC ApplyExceptions("ApplyExceptions", "ascii");
const StringC ApplicationsToIgnore("ApplicationsToIgnore", "ascii");
const StringC ScanType("ScanType", "ascii");
const StringC ScanFileSystem("ScanFileSystem", "ascii");
const StringC ScanNetworkDrive("ScanNetworkDrive", "ascii");
const StringC ScanRemovableDrive("ScanRemovableDrive", "ascii");
const StringC ScanFixedDrive("ScanFixedDrive", "ascii");
const StringC ScanRAMDiskDrive("ScanRAMDiskDrive", "ascii");
const StringC ScanCDROMDrive("ScanCDROMDrive", "ascii");
const StringC DatFilePath("DatFilePath", "ascii");
const StringC ScanRegistry("ScanRegistry", "ascii");
const StringC ScanCookies("ScanCookies", "ascii");
const StringC ScanMemory("ScanMemory", "ascii");
const StringC QuarantinePeriod("QuarantinePeriod", "ascii");
const StringC RemoveInfectionAfterPeriod("RemoveInfectionAfterPeriod", "ascii");
const StringC Action("Action", "ascii");
const StringC Quarantine("Quarantine", "ascii");
const StringC Remove("Remove", "ascii");
const StringC Report("Report", "ascii");
const StringC AllMalware("AllMalware", "ascii");
const StringC UseSeverityRating("UseSeverityRating", "ascii");
const StringC SeverityRatingMinimum("SeverityRatingMinimum", "ascii");
const StringC UseCategories("UseCategories", "ascii");
const StringC ScanSpecificCategories("ScanSpecificCategories", "ascii");
const StringC ScanSpecificFolders("ScanSpecificFolders", "ascii");
const StringC ApplySecurityPolicy("ApplySecurityPolicy", "ascii");
const StringC ApplySecurityPatchPolicy("ApplySecurityPatchPolicy", "ascii");
const StringC ApplyDeviceBlockingPolicy("ApplyDeviceBlockingPolicy", "ascii");
const StringC ApplyMalwarePolicy("ApplyMalwarePolicy", "ascii");
const StringC SecurityPatchScan("SecurityPatchScan", "ascii");
const StringC MalwareScan("MalwareScan", "ascii");
const StringC VulnerabilityScan("VulnerabilityScan", "ascii");
const StringC AutorebootWithNoWait("AutorebootWithNoWait", "ascii");
const StringC AutorebootNotLoggedIn("AutorebootNotLoggedIn", "ascii");
const StringC AutoRebootPeriod("AutoRebootPeriod", "ascii");
const StringC AutoRebootMessage("AutoRebootMessage", "ascii");
const StringC GenerateVSA("GenerateVSA", "ascii");
const StringC LocalDeviceUSB("LocalDeviceUSB", "ascii");
const StringC LocalDeviceSerialPorts("LocalDeviceSerialPorts", "ascii");
const StringC LocalDeviceParallelPorts("LocalDeviceParallelPorts", "ascii");
const StringC LocalDeviceFloppyDisk("LocalDeviceFloppyDisk", "ascii");
const StringC LocalDeviceCDDrive("LocalDeviceCDDrive", "ascii");
const StringC LocalDeviceWiFi("LocalDeviceWiFi", "ascii");
const StringC LocalDeviceBluetooth("LocalDeviceBluetooth", "ascii");
const StringC LocalDeviceInfrared("LocalDeviceInfrared", "ascii");
const StringC LocalDeviceModem("LocalDeviceModem", "ascii");
const StringC LocalDevicePCMCIA("LocalDevicePCMCIA", "ascii");
const StringC LocalDeviceFirewire("LocalDeviceFirewire", "ascii");
const StringC LocalDeviceForceReboot("LocalDeviceForceReboot", "ascii");
const StringC LocalDeviceAutorebootWithNoWait("LocalDeviceAutorebootWithNoWait", "ascii");
const StringC LocalDeviceAutorebootNotLoggedIn("LocalDeviceAutorebootNotLoggedIn", "ascii");
const StringC LocalDeviceAutoRebootPeriod("LocalDeviceAutoRebootPeriod", "ascii");
const StringC LocalDeviceAutoRebootMessage("LocalDeviceAutoRebootMessage", "ascii");
const StringC LocalDeviceTimeout("LocalDeviceTimeout", "ascii");
const StringC PackageDatabasePath("PackageDatabasePath", "ascii");
const StringC ApplyLocalPolicy("ApplyLocalPolicy", "ascii");
const StringC ApplyPolicy("ApplyPolicy", "ascii");
const StringC DownloadPolicy("DownloadPolicy", "ascii");
const StringC PolicyRefreshPeriod("PolicyRefreshPeriod", "ascii");
const StringC PolicyPackageRefreshPeriod("PolicyPackageRefreshPeriod", "ascii");
const StringC InstallationStatusRefreshPeriod("InstallationStatusRefreshPeriod", "ascii");
const StringC NeverMoveOnReboot("NeverMoveOnReboot", "ascii");
const StringC ReInstallRequiresVersionChange("ReInstallRequiresVersionChange", "ascii");
const StringC DisableUninstallBehaviour("DisableUninstallBehaviour", "ascii");
const StringC PostponementQueryBefore("PostponementQueryBefore", "ascii");
const StringC PostponePath("PostponePath", "ascii");
const StringC PostponeCmdLine("PostponeCmdLine", "ascii");
const StringC SupportMSIRebootReturnCode("SupportMSIRebootReturnCode", "system-8");
const StringC PolicyStep("PolicyStep", "system-8");
const StringC UseTrustDatabase("UseTrustDatabase", "ascii");
const StringC CheckCatalogDigest("CheckCatalogDigest", "ascii");
const StringC CheckFileDigest("CheckFileDigest", "ascii");

}  // namespace env_name

namespace env_value {

const StringC Status("Status", "ascii");

const StringC Workstation("Workstation", "ascii");
const StringC Server("Server", "ascii");
const StringC Home("Home", "ascii");
const StringC Professional("Professional", "ascii");
const StringC Web("Web", "ascii");
const StringC Standard("Standard", "ascii");
const StringC Enterprise("Enterprise", "ascii");
const StringC Datacenter("Datacenter", "ascii");

const StringC User("User", "ascii");
const StringC Machine("Machine", "ascii");

const StringC Install("Install", "ascii");

const StringC Public("Public", "ascii");
const StringC Private("Private", "ascii");
const StringC Launcher("Launcher", "ascii");
const StringC Common("Common", "ascii");
const StringC Callout("Callout", "ascii");
const StringC NoAccess("NoAccess", "ascii");

}  // namespace env_value

namespace env_regvalue {

const StringC AdministrativeTools("Administrative Tools", "ascii");
const StringC CommonAdministrativeTools("Common Administrative Tools", "ascii");
const StringC Personal("Personal", "ascii");
const StringC CommonDocuments("Common Documents", "ascii");
const StringC Templates("Templates", "ascii");
const StringC CommonTemplates("Common Templates", "ascii");
const StringC CommonFilesDir("CommonFilesDir", "ascii");
const StringC CommonFilesDirX86("CommonFilesDir (x86)", "ascii");
const StringC MyPictures("My Pictures", "ascii");
const StringC ProgramFilesDir("ProgramFilesDir", "ascii");
const StringC ProgramFilesDirX86("ProgramFilesDir (x86)", "ascii");
const StringC AppData("AppData", "ascii");
const StringC CommonAppData("Common AppData", "ascii");
const StringC History("History", "ascii");
const StringC Cookies("Cookies", "ascii");
const StringC Cache("Cache", "ascii");
const StringC Favorites("Favorites", "ascii");
const StringC CommonFavorites("Common Favorites", "ascii");
const StringC LocalAppData("Local AppData", "ascii");
const StringC PrintHood("PrintHood", "ascii");
const StringC Desktop("Desktop", "ascii");
const StringC CommonDesktop("Common Desktop", "ascii");
const StringC Startup("Startup", "ascii");
const StringC CommonStartup("Common Startup", "ascii");
const StringC Programs("Programs", "ascii");
const StringC CommonPrograms("Common Programs", "ascii");
const StringC StartMenu("Start Menu", "ascii");
const StringC CommonStartMenu("Common Start Menu", "ascii");
const StringC Fonts("Fonts", "ascii");
const StringC NetHood("NetHood", "ascii");
const StringC SendTo("SendTo", "ascii");
const StringC Recent("Recent", "ascii");

}  // namespace env_regvalue
