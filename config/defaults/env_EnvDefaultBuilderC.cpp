// The default environment builder (see the header).
#include "config/defaults/env_EnvDefaultBuilderC.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/system/DynLoadC.h"
#include "common/system/OSVersionC.h"
#include "common/text/LocaleI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/Globals.h"
#include "config/defaults/ShellFolders.h"
#include "config/defaults/TrustLocationListsC.h"
#include "config/defaults/env_ADNameCacheC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/names/CommonWords.h"
#include "config/names/DefaultValues.h"
#include "config/names/PreferenceNames.h"
#include "config/options/SharedOptions.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/system/SystemInfoOS.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/SecurityStandIns.h"
#include "os/version/OsVersion.h"
#include "platform/process/UserSession.h"
#include "platform/toolkit/wyk_StartProgram.h"

namespace {

const StringC& BoolText(bool value) { return value ? env_word::BoolTrue : env_word::BoolFalse; }

// Direct store: ignores the "Fixed" and "Fxd" markers.
void Put(env_EnvironmentI* environment, const StringC& name, const StringC& value) {
  WylEnvParamI* holder = environment->GetParam(env_EnvOptsC(name, 0));
  if (holder != nullptr) holder->Set(value);
}

StringC Current(env_EnvironmentI* environment, const StringC& name) {
  if (!environment->Exists(name)) return StringC();
  return environment->FindParam(env_EnvOptsC(name, 0))->Get();
}

ConfRegistryI* Registry() {
  ConfigurationI* configuration = getConfiguration(1);
  return configuration != nullptr ? configuration->GetRegistry() : nullptr;
}

bool EqualIgnoringCase(const StringC& a, const StringC& b) {
  return a.Length() == b.Length() && a.CompareIgnoreCase(b) == 0;
}

StringC EnvironmentVariable(const char* name) {
  const char* value = wyk_GetEnv(name);
  return value != nullptr ? StringC(value, "system-8") : StringC();
}

// The holders an environment hands out are objects of the module that made
// the environment. A computing function attached to them must be code of
// that same module, or it would outlive a library that attached it and was
// unloaded later.
bool MadeByThisModule(const void* object) {
  Dl_info mine{};
  Dl_info theirs{};
  const void* vtable = *static_cast<const void* const*>(object);
  if (dladdr(reinterpret_cast<const void*>(&MadeByThisModule), &mine) == 0) return false;
  if (dladdr(vtable, &theirs) == 0) return false;
  return mine.dli_fbase == theirs.dli_fbase;
}

void AttachDirectoryServiceNames(env_EnvironmentI* environment) {
  WylEnvParamI* first = environment->GetParam(*env_opt::kDirectoryServiceOptions[0]);
  if (first == nullptr || !MadeByThisModule(first)) return;
  // One cache per Build, kept to the end: the holders keep its functions.
  env_ADNameCacheC* cache = env_ADNameCacheC::MakeLasting();
  for (const env_EnvOptsC* opts : env_opt::kDirectoryServiceOptions) {
    WylEnvParamI* holder = environment->GetParam(*opts);
    if (holder != nullptr) holder->ForEach(cache->MakeFunction(opts->GetName()));
  }
}

}  // namespace

// env_EnvBuilderI

env_EnvironmentI* env_EnvBuilderI::PassEnvironment(env_EnvironmentI* environment, void*) {
  return environment;
}

env_EnvironmentI* env_EnvBuilderI::Build(env_EnvironmentI* environment) {
  if (environment == nullptr) return environment;
  BuildDefaults(environment);
  BuildTrust(environment);
  FinishBuild(environment);
  return environment;
}

bool env_EnvBuilderI::ReturnFalse(void*, void*) { return false; }
bool env_EnvBuilderI::AnswerFalseA(void*) { return false; }
bool env_EnvBuilderI::AnswerFalseB(void*) { return false; }

env_EnvironmentI* env_EnvBuilderI::BuildTrust(env_EnvironmentI* environment) {
  BuildTrustDatabase(environment);
  BuildCheckDefaults(environment);
  return environment;
}

env_EnvironmentI* env_EnvBuilderI::BuildTrustDatabase(env_EnvironmentI* environment) {
  for (const char* marker : {"TrustDatabaseFixed", "TrustDatabaseFxd"}) {
    const StringC name = StringC::Ascii(marker);
    if (environment->Exists(name) && env_ParseBoolean(Current(environment, name), false)) {
      return environment;
    }
  }
  TrustLocationListsC lists;
  AddTrustedLocations(lists);
  AddExcludedLocations(lists);
  lists.WriteTo(environment);
  return environment;
}

void* env_EnvBuilderI::PassArgument(void* argument) { return argument; }

env_EnvironmentI* env_EnvBuilderI::FinishBuild(env_EnvironmentI* environment) {
  return environment;
}

// env_EnvDefaultBuilderC

env_EnvironmentI* env_EnvDefaultBuilderC::ApplyDefaultsTable(env_EnvironmentI* environment,
                                                             const env_DefaultsEntryT* table) {
  for (const env_DefaultsEntryT* entry = table; entry->name != nullptr; ++entry) {
    Put(environment, *entry->name, *entry->value);
  }
  return environment;
}

env_EnvironmentI* env_EnvDefaultBuilderC::BuildCheckDefaults(env_EnvironmentI* environment) {
  return ApplyDefaultsTable(environment, env_CheckDefaultsTable);
}

void env_EnvDefaultBuilderC::AddTrustedLocations(TrustLocationListsC&) {}
void env_EnvDefaultBuilderC::AddExcludedLocations(TrustLocationListsC&) {}

StringC env_EnvDefaultBuilderC::GetDefaultProgramPath() {
  std::string folder;
  const ProcessRecordC* record = GetCurrentProcessRecord();
  const AppPathsC* paths = record != nullptr ? record->GetPaths() : nullptr;
  if (paths != nullptr) {
    // A program directory that did not fit was left empty: not a folder.
    if (const char* directory = paths->GetProgramDirectory()) folder = directory;
  } else {
    folder = ProgramFolder();
    // ProgramFolder answers "/" when the program's path cannot be read.
    if (folder == "/") folder.clear();
  }
  return ProgramPathOrInstallDir(StringC::FromUtf8(folder));
}

StringC env_EnvDefaultBuilderC::ProgramPathOrInstallDir(const StringC& folder) {
  if (!folder.IsEmpty()) return folder;
  // The product's installation folder, as the installer records it.
  const StringC root = GetSectionRegistryPath(env_section::Root, true);
  const int32_t slash = root.Find('\\');
  ConfRegistryI* registry = Registry();
  if (slash <= 0 || registry == nullptr) return StringC();
  HKEY rootKey = registry->RootKeyFromName(root.Left(slash));
  if (rootKey == nullptr) return StringC();
  StringC installDir;
  if (registry->ReadString(rootKey, root.Substring(slash + 1), StringC::Ascii("InstallDir"),
                           &installDir) != 0 ||
      installDir.IsEmpty()) {
    return StringC();
  }
  return installDir + StringC::Ascii("/bin");
}

StringC env_EnvDefaultBuilderC::BrowserPathOfCommand(const StringC& command) {
  StringC text = command;
  if (text.IsEmpty()) return text;
  const int32_t exe = text.ToLower().Find(StringC::Ascii(".exe"));
  if (exe >= 0) {
    int32_t end = exe + 4;
    if (end < text.Length() && text.CharAt(end) == '"') ++end;
    text = text.Left(end);
  }
  if (!text.IsEmpty() && text.CharAt(0) == '"') {
    const int32_t quote = text.FindLast('"');
    text = quote > 0 ? text.Substring(1, quote - 1) : text.Substring(1);
  }
  return text;
}

StringC env_EnvDefaultBuilderC::GetDefaultBrowserPath() {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return StringC();
  StringC command;
  if (registry->ReadString(HKEY_CLASSES_ROOT, StringC::Ascii("http\\shell\\open\\command"),
                           StringC(), &command) != 0) {
    return StringC();
  }
  return BrowserPathOfCommand(command);
}

void env_EnvDefaultBuilderC::BuildProgramDefaults(env_EnvironmentI* environment) {
  const StringC program = GetDefaultProgramPath();
  const StringC browser = GetDefaultBrowserPath();
  if (!program.IsEmpty()) env_default::ProgramPath = program;
  if (!browser.IsEmpty()) {
    env_default::BROWSEREXE = browser;
    if (browser.ToLower().Find(StringC::Ascii("iexplore")) >= 0)
      env_default::BROWSER = StringC::Ascii("MSIE");
  }
  char combined[kPathBufferSize];
  char* programPath = env_default::ProgramPath.ToSystem8();
  if (programPath != nullptr) {
    if (CombinePath(programPath, "plugins", combined, sizeof combined) != nullptr) {
      env_default::PluginDirectory = StringC(combined, "system-8");
    }
    env_default::ProgramPath.FreeSystem8(programPath);
  }
  char pid[24];
  std::snprintf(pid, sizeof pid, "%lu", static_cast<unsigned long>(getpid()));
  Put(environment, env_name::PID, StringC::Ascii(pid));
}

void env_EnvDefaultBuilderC::BuildOSNames() {
  const OSVersionC version(Platform().Machine());
  switch (version.GetKind()) {
    case OSVersionC::kKindWin32s:
      env_default::OS = StringC::Ascii("Win31");
      break;
    case OSVersionC::kKindWindows9x:
      env_default::OS = StringC::Ascii("Win95");
      break;
    case OSVersionC::kKindNt:
      env_default::OS = StringC::Ascii("WinNT");
      break;
    default:
      break;
  }
  env_default::OSNAMES = env_default::OS;
  char text[48];
  std::snprintf(text, sizeof text, "%d,%d,0,0", version.GetMajorVersion(),
                version.GetMinorVersion());
  env_default::OSVERSION = StringC::Ascii(text);
}

void env_EnvDefaultBuilderC::BuildOSEdition(env_EnvironmentI* environment) {
  OsVersionInfoT info{};
  info.size = kOsVersionInfoExSize;
  StringC servicePack, servicePackVersion, osType, serverLevel;
  bool domainController = false, terminal = false, backOffice = false, smallBusiness = false;
  if (GetVersionExA(&info)) {
    servicePack = StringC(info.csdVersion, "system-8");
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d", info.servicePackMajor, info.servicePackMinor);
    servicePackVersion = StringC::Ascii(text);
    const uint16_t suite = info.suiteMask;
    if (info.productType == 1) {
      osType = StringC::Ascii("Workstation");
      serverLevel = StringC::Ascii((suite & 0x200) != 0 ? "Home" : "Professional");
    } else {
      osType = StringC::Ascii("Server");
      serverLevel = StringC::Ascii((suite & 0x80) != 0    ? "Datacenter"
                                   : (suite & 0x02) != 0  ? "Enterprise"
                                   : (suite & 0x400) != 0 ? "Web"
                                                          : "Standard");
      domainController = info.productType == 2;
    }
    terminal = (suite & 0x10) != 0;
    backOffice = (suite & 0x04) != 0;
    smallBusiness = (suite & 0x21) != 0;
  } else {
    info = OsVersionInfoT{};
    info.size = kOsVersionInfoSize;
    if (GetVersionExA(&info)) servicePack = StringC(info.csdVersion, "system-8");
  }
  Put(environment, env_name::OsServicePackString, servicePack);
  Put(environment, env_name::OsServicePackVersion, servicePackVersion);
  Put(environment, env_name::OsType, osType);
  Put(environment, env_name::MswServerLevel, serverLevel);
  Put(environment, env_name::MswDomainController, BoolText(domainController));
  Put(environment, env_name::MswTerminalServer, BoolText(terminal));
  Put(environment, env_name::MswBackOfficeServer, BoolText(backOffice));
  Put(environment, env_name::MswSmallBusinessServer, BoolText(smallBusiness));
}

void env_EnvDefaultBuilderC::BuildIdentity(env_EnvironmentI* environment) {
  const MachineI& machine = Platform().Machine();
  // The computer: its host name's first label (the NetBIOS-style name) and
  // its fully qualified name.
  const std::string host = machine.HostName();
  const std::string shortName = host.substr(0, host.find('.'));
  if (!shortName.empty()) {
    Put(environment, env_name::ComputerName, StringC::FromUtf8(shortName).ToLower());
    const std::string domain = machine.DomainName();
    std::string dnsName =
        host.find('.') != std::string::npos || domain.empty() ? host : host + "." + domain;
    Put(environment, env_name::ComputerDNSName, StringC::FromUtf8(dnsName));
  }

  StringC flatDomain, dnsDomainOfMachine;
  const bool inPolicy = GetMachineDomain(&flatDomain, &dnsDomainOfMachine) >= 0;
  if (inPolicy) {
    Put(environment, env_name::ComputerNTDomain, flatDomain);
    Put(environment, env_name::OSComputerDomain,
        dnsDomainOfMachine.IsEmpty() ? flatDomain : dnsDomainOfMachine);
  }

  StringC account, accountDomain, dnsDomain, logonServer;
  if (GetCurrentUserName(&account, &accountDomain) < 0) {
    accountDomain = StringC();
    std::optional<std::string> name = machine.UserName(machine.EffectiveUid());
    account = StringC::FromUtf8(name.value_or(std::string()));
  } else {
    Put(environment, env_name::UserNTDomain, accountDomain);
    if (OSVersionC(machine).GetMajorVersion() >= 5) {
      StringC sessionUser, sessionDomain, sessionDns, sessionServer;
      if (GetLogonSessionInfo(&sessionUser, &sessionDomain, &sessionDns, &sessionServer) >= 0) {
        if (EqualIgnoringCase(sessionUser, account) &&
            EqualIgnoringCase(sessionDomain, accountDomain)) {
          dnsDomain = sessionDns;
        } else {
          // Another account's session: its domains are not ours.
          accountDomain = StringC();
          dnsDomain = StringC();
        }
        logonServer = sessionServer;
      }
    }
  }
  Put(environment, env_name::UserName, account.ToLower());
  bool administrator = false;
  if (IsAdministratorsMember(&administrator) < 0) administrator = false;
  Put(environment, env_name::AdminUser, BoolText(administrator));
  bool localSystem = false;
  if (IsLocalSystem(&localSystem) < 0) localSystem = false;
  Put(environment, env_name::SystemUser, BoolText(localSystem));

  if (accountDomain.IsEmpty()) accountDomain = EnvironmentVariable("UserDomain");
  if (!accountDomain.IsEmpty()) {
    Put(environment, env_name::UserDomain, accountDomain);
    Put(environment, env_name::OSUserLogonDomain, accountDomain);
  }
  if (dnsDomain.IsEmpty()) dnsDomain = EnvironmentVariable("USERDNSDOMAIN");
  if (!dnsDomain.IsEmpty()) Put(environment, env_name::OSUserLogonDomain, dnsDomain.ToLower());
  if (logonServer.IsEmpty()) logonServer = EnvironmentVariable("LogonServer");
  if (!logonServer.IsEmpty()) Put(environment, env_name::LogonServer, logonServer);

  if (inPolicy) AttachDirectoryServiceNames(environment);
}

void env_EnvDefaultBuilderC::BuildShellFolders(env_EnvironmentI* environment) {
  const ShellFolderSpecT* table = KnownFoldersTable(IsWow64());
  std::string temp;
  if (Platform().PathMapper().KnownFolder(KnownFolderE::kTemp, &temp) == 0 && !temp.empty()) {
    if (temp.back() != '/') temp += '/';
    Put(environment, env_name::TempFolder, StringC::FromUtf8(temp));
  }
  const bool minimize = env_ParseBoolean(Current(environment, env_name::MinimizeSHFolder), false);
  for (const ShellFolderSpecT* row = table; row->option != nullptr; ++row) {
    StringC path;
    if (GetShellFolderPath(*row, &path, true) >= 0) Put(environment, *row->option, path);
    if (minimize) break;
  }
  Put(environment, env_name::HaveProfiles, env_word::BoolTrue);

  const StringC windows = Current(environment, env_name::WindowsFolder);
  const StringC fonts = Current(environment, env_name::FontsFolder);
  const StringC system = Current(environment, env_name::SystemFolder);
  const StringC programFiles = Current(environment, env_name::ProgramFilesFolder);
  const StringC tempFolder = Current(environment, env_name::TempFolder);
  if (!windows.IsEmpty()) {
    env_default::WIN = windows;
    env_default::WinDirectory = windows;
  }
  if (!fonts.IsEmpty()) {
    env_default::FontDirectory = fonts;
  } else if (!windows.IsEmpty()) {
    env_default::FontDirectory = windows + StringC::Ascii("\\FONTS");
  }
  if (!system.IsEmpty()) {
    env_default::SYS = system;
    env_default::SysDirectory = system;
  }
  if (!programFiles.IsEmpty()) {
    env_default::PROGFILES = programFiles;
    env_default::ProgramFiles = programFiles;
  }
  if (!tempFolder.IsEmpty()) {
    env_default::TEMP = tempFolder;
    env_default::TempDirectory = tempFolder;
  }
}

void env_EnvDefaultBuilderC::BuildArchitecture(env_EnvironmentI* environment) {
  const char* architecture = "i386";
  DynLoadC kernel32(StringC::Ascii("kernel32.dll"), false);
  if (kernel32.IsLoaded()) {
    using SystemInfoFn = void (*)(NativeSystemInfoT*);
    auto function = reinterpret_cast<SystemInfoFn>(kernel32.GetSymbol("GetNativeSystemInfo"));
    if (function == nullptr) {
      function = reinterpret_cast<SystemInfoFn>(kernel32.GetSymbol("GetSystemInfo"));
    }
    if (function != nullptr) {
      NativeSystemInfoT info{};
      function(&info);
      switch (info.processorArchitecture) {
        case 0:
          architecture = "i386";
          break;
        case 9:
          architecture = "x86_64";
          break;
        case 6:
          architecture = "ia64";
          break;
        default:
          architecture = "unknown";
          break;
      }
    }
  }
  EnvPreferencesC preferences(environment);
  preferences.SetValueByName(env_name::Architecture, StringC::Ascii(architecture), false);
}

void env_EnvDefaultBuilderC::BuildDataFolders(env_EnvironmentI* environment) {
  EnvPreferencesC preferences(environment);
  const std::string m = "$(CommonAppDataFolder)\\Tessvale Corp\\Tessvale";
  const std::string u = "$(AppDataFolder)\\Tessvale Corp\\Tessvale";
  auto set = [&preferences](const StringC& name, const std::string& value) {
    preferences.SetValueByName(name, StringC::FromUtf8(value), false);
  };
  namespace n = env_name;
  set(n::MachineUploadDirectory, m + "\\Common\\Uploads");
  set(n::UserUploadDirectory, u + "\\Common\\Uploads");
  set(n::MachineZeroTouchDirectory, m + "\\Tracker\\ZeroTouch");
  set(n::UserZeroTouchDirectory, u + "\\Tracker\\ZeroTouch");
  set(n::MachineInventoryDirectory, m + "\\Tracker\\Inventories");
  set(n::UserInventoryDirectory, u + "\\Tracker\\Inventories");
  set(n::TaskDirectory, m + "\\Tindle\\Tasks");
  set(n::UserTaskDirectory, u + "\\Tindle\\Tasks");
  set(n::MachineScheduleDirectory, m + "\\Tindle\\Schedules");
  set(n::UserScheduleDirectory, u + "\\Tindle\\Schedules");
  set(n::MachinePolicyDirectory, m + "\\Quarrow\\Policies\\Merged\\Machine");
  set(n::UserPolicyDirectory, u + "\\Quarrow\\Policies\\Merged\\User");
  set(n::MachinePolicyPackageDirectory, m + "\\Quarrow\\Packages");
  set(n::UserPolicyPackageDirectory, u + "\\Quarrow\\Packages");
  set(n::MachineComplianceDirectory, m + "\\Quarrow\\Policy Compliance Logs");
  set(n::UserComplianceDirectory, u + "\\Quarrow\\Policy Compliance Logs");
  preferences.SetValueByName(n::IncludeSecurityPatches, env_word::BoolFalse, false);

  StringC language, country;
  uint32_t lcid = 0;
  LocaleI* locale = getLocale(-2);
  LocaleRegionI* region = locale != nullptr ? locale->GetRegion(1) : nullptr;
  if (region != nullptr) {
    language = region->GetLanguageCode3();
    country = region->GetCountryCode();
    lcid = region->GetLCID();
  }
  preferences.SetValueByName(n::Language, language, false);
  preferences.SetValueByName(n::Locale, language + StringC::Ascii("-") + country, false);
  char id[16];
  std::snprintf(id, sizeof id, "%d", static_cast<int>(lcid));
  preferences.SetValueByName(n::MSLocaleID, StringC::Ascii(id), false);
  set(n::MachineSecurityAnalysisDirectory, m + "\\Ravelsby\\Security Analysis");
  set(n::SecurityAnalysisFile, "$(MachineId).vsa");
}

env_EnvironmentI* env_EnvDefaultBuilderC::BuildDefaults(env_EnvironmentI* environment) {
  if (environment == nullptr) return environment;
  BuildProgramDefaults(environment);
  BuildOSNames();
  BuildOSEdition(environment);
  BuildIdentity(environment);
  BuildShellFolders(environment);
  BuildArchitecture(environment);
  BuildDataFolders(environment);
  return ApplyDefaultsTable(environment, env_MainDefaultsTable);
}
