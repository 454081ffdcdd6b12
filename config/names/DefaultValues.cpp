// The default values of the preferences (see the header).
#include "config/names/DefaultValues.h"

namespace env_default {

const StringC TaskDirectory("$(CommonAppDataFolder)\\Tessvale Corp\\Tessvale\\Tindle\\Tasks",
                            "ascii");
const StringC PastEndValue("", "ascii");
const StringC LoggerDefault("default", "ascii");
const StringC LogFileNameSpecials("*?<>|", "ascii");

// Replaced by the default builder.
StringC BROWSER("Netscape", "ascii");
StringC BROWSEREXE("netscape.exe", "ascii");
StringC OS("unknown", "ascii");
StringC OSVERSION("0,0,0,0", "ascii");
StringC OSNAMES("$(OS)", "ascii");
StringC TempDirectory("C:\\TEMP", "ascii");
StringC WinDirectory("C:\\WINDOWS", "ascii");
StringC SysDirectory("C:\\WINDOWS\\SYSTEM", "ascii");
StringC FontDirectory("C:\\WINDOWS\\FONTS", "ascii");
StringC ProgramPath("C:\\PROGRA~1\\WENDMOOR\\LAUNCHER", "ascii");
StringC ProgramFiles("C:\\PROGRA~1", "ascii");
StringC TEMP("C:\\TEMP", "ascii");
StringC WIN("C:\\WINDOWS", "ascii");
StringC SYS("C:\\WINDOWS\\SYSTEM", "ascii");
StringC PROGFILES("C:\\PROGRA~1", "ascii");
StringC PluginDirectory(".", "ascii");

// Shared by several entries of the tables.
const StringC LowerFalse("false", "ascii");
const StringC LowerTrue("true", "ascii");
const StringC Num0("0", "ascii");
const StringC Num1("1", "ascii");
const StringC Num30("30", "ascii");
const StringC Num100("100", "ascii");
const StringC Num300("300", "ascii");
const StringC Full("Full", "ascii");
const StringC Auto("Auto", "ascii");
const StringC FullAccess("FullAccess", "ascii");
const StringC Remove("Remove", "ascii");

// One preference each, in the order of the main table.
const StringC BaseURLAlgo("First", "ascii");
const StringC ServiceConnectTimeout("20", "ascii");
const StringC LauncherAppCache("$(ProgramPath)", "ascii");
const StringC ConnectionAttempts("2", "ascii");
const StringC NetworkMaxByteLevelSpeed("262144", "ascii");
const StringC LogLevel("A-z", "ascii");
const StringC LogModules("default", "ascii");
const StringC LogFile("$(TempDirectory)\\Tessvale\\launcher.log", "ascii");
const StringC LogFileOld("$(TempDirectory)\\Tessvale\\launcher.old", "ascii");
const StringC LogFileSize("4000000", "ascii");
const StringC AddRemove("Default", "ascii");
const StringC StagedPrefix("stg", "ascii");
const StringC RenotifyTimeout("240", "ascii");
const StringC RebootPromptWait("600", "ascii");
const StringC MsiSourceLocation("Cache", "ascii");
const StringC MsiReInstallModeLevel("vomus", "ascii");
const StringC MsiReInstallFeatures("ALL", "ascii");
const StringC ComputerDomain("$(OSComputerDomain)", "ascii");
const StringC UserLogonDomain("$(OSUserLogonDomain)", "ascii");
const StringC URLComputerDomain("$(ComputerDomain)_domain/", "ascii");
const StringC URLUserLogonDomain("$(UserLogonDomain)_domain/", "ascii");
const StringC PolicyServerPriority("50", "ascii");
const StringC SecurityProductsPath("$(QXMRInstallDir)SecurityPatch\\securityproducts.xml", "ascii");
const StringC MBSAPATH("$(ProgramFiles)\\Microsoft Baseline Security Analyzer", "ascii");
const StringC MBSACmdLine(
    "\"$(MBSAPath)\\mbsacli.exe\" /hf -o tab -history 3 -x \"$(MSSECUREPath)\" -f \"{}\" /nvc",
    "ascii");
const StringC MBSAVulnerabilityCmdLine(
    "\"$(MBSAPath)\\mbsacli.exe\" /n Updates /o mbsaresults.xml /nvc", "ascii");
const StringC MBSA2PATH("$(ProgramFilesNativeFolder)\\Microsoft Baseline Security Analyzer 2",
                        "ascii");
const StringC MBSA2CmdLine(
    "\"$(Programfiles)\\Corvane\\QMK Security Analyzer\\QMKSA.exe\" "
    "\"$(SysDirectory)\\config\\systemprofile\\Appdata\\SecurityScans\\mbsaresults.xml.mbsa\" "
    "\"$(WSUSSCANPATH)\" \"$(SecurityUpdatePath)\" ",
    "ascii");
const StringC MBSAToolCmdLine("UpdateScan.exe /xml:UpdateScan.xml /deleteresults", "ascii");
const StringC MSSECUREPath("$(QXMRInstallDir)SecurityPatch\\mssecure.xml", "ascii");
const StringC MSSECUREFolder("$(QXMRInstallDir)SecurityPatch", "ascii");
const StringC WSUSSCANPath("$(QXMRInstallDir)SecurityPatch\\wsusscan.cab", "ascii");
const StringC SecurityUpdatePath("$(QXMRInstallDir)SecurityPatch\\securityupdate.xml", "ascii");
const StringC QChainPath("$(QXMRInstallDir)SecurityPatch\\qchain.exe", "ascii");
const StringC RebootPath("$(ProgramPath)\\QMKReboot.exe", "ascii");
const StringC RebootCmdLine("\"$(RebootPath)\"", "ascii");
const StringC SecurityPlugins("*", "ascii");
const StringC OfficeInventoryPath(
    "$(ProgramFiles)\\Microsoft Baseline Security Analyzer\\OfficeUpd\\inventory.exe", "ascii");
const StringC OfficeConvertPath(
    "$(ProgramFiles)\\Microsoft Baseline Security Analyzer\\OfficeUpd\\convert.exe", "ascii");
const StringC OfficeInventoryCmdLine(
    "\"$(OfficeInventoryPath)\" /s \"$(OfficeCIFFolderPath)\" /o \"$(OfficePatchOutputFolder)\"",
    "ascii");
const StringC OfficeConvertCmdLine(
    "\"$(OfficeConvertPath)\" /d \"$(OfficePatchOutputFolder)\" /o \"$(OfficePatchInventoryPath)\" "
    "/xml \"$(OfficePatchDataPath)\"",
    "ascii");
const StringC OfficeCIFFolderPath("$(QXMRInstallDir)SecurityPatch\\cifs", "ascii");
const StringC OfficePatchInventoryPath("$(OfficePatchOutputFolder)\\OfficePatchInventory.xml",
                                       "ascii");
const StringC OfficePatchOutputFolder("$(TempDirectory)Tessvale\\OfficePatch", "ascii");
const StringC OfficePatchDataPath("$(QXMRInstallDir)SecurityPatch\\patchdata.xml", "ascii");
const StringC DatFilePath("$(ProgramPath)\\..\\Ravelsby\\data\\malware\\Definition Files", "ascii");
const StringC Quarantine("Quarantine", "ascii");
const StringC Report("Report", "ascii");
const StringC SeverityRatingMinimum("High", "ascii");
const StringC AutoRebootMessage(
    "Malware infections have been repaired on your computer. To complete the process, your "
    "computer must be rebooted.",
    "ascii");
const StringC LocalDeviceAutoRebootPeriod("5", "ascii");
const StringC LocalDeviceAutoRebootMessage(
    "Security settings have been applied to restrict the devices that can be used on your "
    "computer.",
    "ascii");
const StringC PackageDatabasePath("$(CommonAppDataFolder)\\cache\\packagedb.cdb", "ascii");
const StringC InstallationStatusRefreshPeriod("604800", "ascii");
const StringC PostponementQueryBefore("Download", "ascii");
const StringC PostponePath("$(ProgramPath)\\QMKPostpone.exe", "ascii");
const StringC PostponeCmdLine("\"$(PostponePath)\"", "ascii");
const StringC PolicyStep("Install", "ascii");

}  // namespace env_default
