// Default values of the product's preferences.
//
// The defaults that code reads directly, and every default of the default
// builder's two tables (see DefaultsTables.h). Texts shared by many entries
// of the tables ("0", "Full", ...) are one constant each; the others are
// named after the preference they belong to. "True", "False" and the empty
// text of the tables are the boolean words of CommonWords.h.
//
// Sixteen defaults are not constant: the default builder replaces them with
// what it finds on the machine (program folder, browser, operating system,
// Windows, system, program-files, temporary and fonts folders) before it
// applies its main table, and they keep the found texts for the rest of the
// process. Copies taken earlier keep the compiled-in text.
#pragma once

#include "common/text/StringC.h"

namespace env_default {

// Defaults read directly by code.
// The task folder of the product's scheduling agent.
extern const StringC TaskDirectory;
// What a list value hands out when its cursor is past its last entry.
extern const StringC PastEndValue;
// The file logger's default name.
extern const StringC LoggerDefault;
// Characters that make a log file name a pattern.
extern const StringC LogFileNameSpecials;

// Replaced by the default builder with texts found on the machine.
extern StringC BROWSER;
extern StringC BROWSEREXE;
extern StringC OS;
extern StringC OSVERSION;
extern StringC OSNAMES;
extern StringC TempDirectory;
extern StringC WinDirectory;
extern StringC SysDirectory;
extern StringC FontDirectory;
extern StringC ProgramPath;
extern StringC ProgramFiles;
extern StringC TEMP;
extern StringC WIN;
extern StringC SYS;
extern StringC PROGFILES;
extern StringC PluginDirectory;

// Texts shared by several entries of the default builder's tables.
extern const StringC LowerFalse;  // "false"
extern const StringC LowerTrue;   // "true"
extern const StringC Num0;        // "0"
extern const StringC Num1;        // "1"
extern const StringC Num30;       // "30"
extern const StringC Num100;      // "100"
extern const StringC Num300;      // "300"
extern const StringC Full;        // "Full"
extern const StringC Auto;        // "Auto"
extern const StringC FullAccess;  // "FullAccess"
extern const StringC Remove;      // "Remove"

// Defaults of one preference each, in the order of the main table.
extern const StringC BaseURLAlgo;
extern const StringC ServiceConnectTimeout;
extern const StringC LauncherAppCache;
extern const StringC ConnectionAttempts;
extern const StringC NetworkMaxByteLevelSpeed;
extern const StringC LogLevel;
extern const StringC LogModules;
extern const StringC LogFile;
extern const StringC LogFileOld;
extern const StringC LogFileSize;
extern const StringC AddRemove;
extern const StringC StagedPrefix;
extern const StringC RenotifyTimeout;
extern const StringC RebootPromptWait;
extern const StringC MsiSourceLocation;
extern const StringC MsiReInstallModeLevel;
extern const StringC MsiReInstallFeatures;
extern const StringC ComputerDomain;
extern const StringC UserLogonDomain;
extern const StringC URLComputerDomain;
extern const StringC URLUserLogonDomain;
extern const StringC PolicyServerPriority;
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
extern const StringC QChainPath;
extern const StringC RebootPath;
extern const StringC RebootCmdLine;
extern const StringC SecurityPlugins;
extern const StringC OfficeInventoryPath;
extern const StringC OfficeConvertPath;
extern const StringC OfficeInventoryCmdLine;
extern const StringC OfficeConvertCmdLine;
extern const StringC OfficeCIFFolderPath;
extern const StringC OfficePatchInventoryPath;
extern const StringC OfficePatchOutputFolder;
extern const StringC OfficePatchDataPath;
extern const StringC DatFilePath;
extern const StringC Quarantine;
extern const StringC Report;
extern const StringC SeverityRatingMinimum;
extern const StringC AutoRebootMessage;
extern const StringC LocalDeviceAutoRebootPeriod;
extern const StringC LocalDeviceAutoRebootMessage;
extern const StringC PackageDatabasePath;
extern const StringC InstallationStatusRefreshPeriod;
extern const StringC PostponementQueryBefore;
extern const StringC PostponePath;
extern const StringC PostponeCmdLine;
extern const StringC PolicyStep;

}  // namespace env_default
