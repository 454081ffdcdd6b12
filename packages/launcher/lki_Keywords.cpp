// The keyword table of the launcher's descriptors.
#include "packages/launcher/lki_Keywords.h"

namespace {

constexpr const char* kKeywords[kLkiKeywordCount] = {
    "",
    // Tags, 1 to 33.
    "Application", "AppDir", "Base", "Cache", "Comment", "Copyright", "Creator", "Description",
    "Directory", "Environment", "Execute", "Family", "File", "Font", "Format", "Group", "Icon",
    "Installer", "InstExecute", "InstFile", "PackageType", "Preference", "Reboot", "Registry",
    "SAFile", "Service", "Splash", "TimeStamp", "Title", "UserDomain", "Version", "SelfUpdate",
    "SelfPatch",
    // Attribute names, 34 to 112.
    "account", "action", "args", "alterable", "blocksize", "byteLevelDiff", "command",
    "CheckExitCode", "checkMD5", "dependencies", "displayName", "directory", "encoding",
    "errorControl", "file", "iconNumber", "image", "group", "inherit", "InstallPackage", "instance",
    "interactive", "location", "href", "key", "length", "loadGroup", "local", "modDate", "modTime",
    "mode", "MD5", "name", "original", "originalValue", "origType", "passEnv", "password",
    "pkgName", "pkgType", "pkgVersion", "productCode", "redundant", "refCounted", "refFile",
    "registerCOM", "requiredState", "retain", "root", "RunAs", "section", "size", "startup",
    "source", "TimeStamp", "transient", "type", "uninstallKey", "uninstallAction",
    "UninstallPackage", "updateHref", "updateSize", "upgradeCodes", "userSelect", "utc", "value",
    "var", "version", "versionMethod", "WaitFinish", "xfersize", "ShellExecute", "show", "created",
    "msidirectory", "reinstallArgs", "repairCommand", "uninstallCommand", "installCommand",
    // Value keywords, 113 to 173.
    "Authenticode", "auto", "Callout", "created", "default", "ignore", "normal", "severe",
    "critical", "existed", "False", "fileSystemDriver", "FreeForm", "get", "getValue", "gzip",
    "highest", "kernelDriver", "wendMoor", "none", "Quenbel", "override", "qblexecute",
    "qblinstall", "qbltransforms", "ownProc", "private", "public", "remain",
    kLkiLauncherPackageName, "Wendmoor Launcher", "boot", "system", "auto", "demand", "disabled",
    "started", "stopped", "True", "paused", "removeAll", "removeEmpty", "Self-Update", "set",
    "setDefault", "setAlways", "shareProc", "Desktop", "Start Menu", "Startup Group",
    "Program Group", "Absolute", "maximized", "minimized", "normal", "ServiceAccount",
    "CurrentUser", "QblRemove", "RegistryNoUninstall", "retain", "uninstall"};

}  // namespace

const char* lki_GetKeyword(int32_t index) {
  return index >= 0 && index < kLkiKeywordCount && kKeywords[index] != nullptr ? kKeywords[index]
                                                                               : "";
}
