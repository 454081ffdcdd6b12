// The registry layer of the tracker's preferences, the folders it reads and
// the write-back of the inventory generation.
#include <optional>
#include <string>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/SystemInfo.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/process/UserSession.h"
#include "tracker/RunNameMark.h"
#include "tracker/TrkInstallation.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/TrkSettingNames.h"
#include "tracker/TrkStandardError.h"

namespace {

bool RunsAsLocalSystem() {
  bool localSystem = false;
  if (IsLocalSystem(&localSystem) < 0) return false;
  return localSystem;
}

// A machine hive the account may not read would leave the run without the
// machine's settings (its installation folder, upload settings, policies)
// and nothing would say why: one warning names the hives and the account.
void WarnOfUnreadableMachineHives() {
  std::string hives = Platform().Registry().UnreadableMachineHives();
  if (hives.empty()) return;
  for (size_t at = hives.find('\n'); at != std::string::npos; at = hives.find('\n', at)) {
    hives.replace(at, 1, ", ");
  }
  const MachineI& machine = Platform().Machine();
  const uint32_t uid = machine.EffectiveUid();
  const std::string account =
      machine.UserName(uid).value_or("") + " (uid " + std::to_string(uid) + ")";
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kTrkMsgMachineHiveUnreadable,
                 StatusDefaultText(kTrkMsgMachineHiveUnreadable), account.c_str(), hives.c_str()),
        "a log line that cannot be written has nowhere else to go");
  }
}

// A hive that exists but does not read whole (cut short, a name beyond
// the limits, a link) leaves the run without its keys, which would look
// like a machine without that software or those settings: one warning
// each names the file, the line and the fault.
void WarnOfDamagedHives() {
  const std::string hives = Platform().Registry().DamagedHives();
  if (hives.empty()) return;
  log_LogManagerI* log = log_GetLogManager();
  for (size_t start = 0; start < hives.size();) {
    size_t end = hives.find('\n', start);
    if (end == std::string::npos) end = hives.size();
    const std::string hive = hives.substr(start, end - start);
    if (log != nullptr) {
      IgnoreStatus(
          log->Log('G', 0, kTrkMsgHiveNotRead, StatusDefaultText(kTrkMsgHiveNotRead), hive.c_str()),
          "a log line that cannot be written has nowhere else to go");
    }
    trk_SayOnStandardError(kTrkMsgHiveNotRead, ArgListC().Add(hive.c_str()));
    start = end + 1;
  }
}

// What an administrator wrote in a hive file for the agent's own keys that
// the agent will not read as meant: a value no setting has by that name
// (a misspelt "NetwrkSense" is silently of no effect), and a setting read
// as True or False given another text ("Flase" counts as False). One
// warning each names the file, the value and its key, in the log and on
// the standard error.
void WarnOfStrangeHiveValues(const std::vector<EnvMSWPreferencesC::LoadedValueT>& values) {
  log_LogManagerI* log = log_GetLogManager();
  for (const EnvMSWPreferencesC::LoadedValueT& value : values) {
    uint32_t code = 0;
    if (!trk_IsSettingName(value.name)) {
      code = kTrkMsgUnknownHiveValue;
    } else if (trk_IsBooleanSettingName(value.name) && !value.text.empty() &&
               env_ParseBoolean(StringC::FromUtf8(value.text), false) !=
                   env_ParseBoolean(StringC::FromUtf8(value.text), true)) {
      code = kTrkMsgBadHiveBoolean;
    } else {
      continue;
    }
    const ArgListC args = ArgListC()
                              .Add(value.file.c_str())
                              .Add(value.name.c_str())
                              .Add(value.key.c_str())
                              .Add(value.text.c_str());
    if (log != nullptr) {
      IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), value.file.c_str(),
                            value.name.c_str(), value.key.c_str(), value.text.c_str()),
                   "a log line that cannot be written has nowhere else to go");
    }
    trk_SayOnStandardError(code, args);
  }
}

// A password (or another secret setting) that other accounts can read
// where it was taken from, a hive file every account reads, is named with
// its file in the log and on the standard error, as the other warnings
// are; the run goes on with it.
void WarnOfReadableSecrets(const std::vector<EnvMSWPreferencesC::ReadableSecretT>& secrets) {
  log_LogManagerI* log = log_GetLogManager();
  for (const EnvMSWPreferencesC::ReadableSecretT& secret : secrets) {
    if (log != nullptr) {
      IgnoreStatus(log->Log('G', 0, kTrkMsgSecretReadableByOthers,
                            StatusDefaultText(kTrkMsgSecretReadableByOthers), secret.option.c_str(),
                            secret.file.c_str(), secret.why.c_str()),
                   "a log line that cannot be written has nowhere else to go");
    }
    trk_SayOnceOnStandardError(
        kTrkMsgSecretReadableByOthers,
        ArgListC().Add(secret.option.c_str()).Add(secret.file.c_str()).Add(secret.why.c_str()));
  }
}

// A run of a program that is not the installation the registry records:
// both folders, and what to run instead.
void WarnOfOtherInstallation(const trk_OtherInstallationT& other) {
  const ArgListC args = ArgListC()
                            .Add(other.programFolder.c_str())
                            .Add(other.recorded.c_str())
                            .Add(other.installedProgram.c_str())
                            .Add(other.ownRecord.c_str());
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kTrkMsgOtherInstallation, StatusDefaultText(kTrkMsgOtherInstallation),
                 other.programFolder.c_str(), other.recorded.c_str(),
                 other.installedProgram.c_str(), other.ownRecord.c_str()),
        "a log line that cannot be written has nowhere else to go");
  }
  trk_SayOnStandardError(kTrkMsgOtherInstallation, args);
}

// A run of a program that counts as one of an agent that is not installed
// with no installation there to run instead: why, and how to record this
// folder.
void WarnOfNoInstallation(const trk_NotInstalledT& cause) {
  uint32_t code = kTrkMsgNoInstallationRecorded;
  ArgListC args;
  std::vector<std::string> words;
  switch (cause.why) {
    case trk_NotInstalledE::kNoneRecorded:
      words = {cause.programFolder, cause.ownRecord};
      break;
    case trk_NotInstalledE::kRecordUnread:
      code = kTrkMsgInstallationRecordUnread;
      words = {cause.hive, cause.programFolder, cause.ownRecord};
      break;
    case trk_NotInstalledE::kRecordedFolderGone:
      code = kTrkMsgRecordedInstallationGone;
      words = {cause.recorded, cause.programFolder, cause.ownRecord};
      break;
  }
  words.resize(3);
  for (const std::string& word : words) args.Add(word.c_str());
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), words[0].c_str(), words[1].c_str(),
                          words[2].c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
  trk_SayOnStandardError(code, args);
}

}  // namespace

TrkMSWPreferencesC::TrkMSWPreferencesC(env_EnvironmentI* environment)
    : TrkPreferencesC(environment) {}

TrkMSWPreferencesC::~TrkMSWPreferencesC() {
  if (GetEnvironment() == nullptr || besideInstallation_) return;
  EnvMSWPreferencesC layer(GetEnvironment(), this);
  layer.SetRegistry(registry_);
  const StringC path =
      GetSectionRegistryPath(StringC::Ascii("InventoryAgent"), RunsAsLocalSystem());
  (void)layer.WriteKeyValue(path, trk_opt::Generation, StringC::Ascii(kEnvRegistryWriteSeparators));
}

int32_t TrkMSWPreferencesC::LoadRegistry() {
  trk_LogOnceLoaded([] {
    WarnOfUnreadableMachineHives();
    WarnOfDamagedHives();
  });
  EnvMSWPreferencesC layer(GetEnvironment(), this);
  layer.SetRegistry(registry_);
  layer.KeepLoadedValues();
  const StringC lists = StringC::Ascii(kEnvRegistryLoadSeparators);
  (void)layer.LoadSection(StringC::Ascii("Root"), true, lists);
  SetValue(trk_opt::Remote, StringC::Ascii(IsRemote() ? "True" : "False"), false);
  if (GetBool(trk_opt::Remote, false)) {
    // A program beside an installation recorded elsewhere (a build's, a
    // copy's) reads none of the installation's settings: said, with both
    // folders, where the run begins.
    const std::string recorded =
        GetValueByName(StringC::Ascii("QXMRInstallDir"), true).ToStdString();
    std::optional<trk_OtherInstallationT> other = trk_OtherInstallation(recorded);
    // Where none is there to run instead: said with why (no record, a
    // record not read, a record of a removed installation) where the
    // machine holds an installation's settings that this run passes over,
    // or a record that this run cannot take.
    std::optional<trk_NotInstalledT> none = trk_NotInstalled(recorded);
    if (none && none->why == trk_NotInstalledE::kNoneRecorded &&
        !trk_PassedOverSettings(registry_, this).any) {
      none.reset();
    }
    // The delta count stays the installation's, whose settings this run
    // did not read (a hive that did not read takes no write anyway, and
    // the refusal is told).
    besideInstallation_ =
        other.has_value() || (none.has_value() && none->why != trk_NotInstalledE::kRecordUnread);
    otherInstallation_ = other.has_value();
    trk_LogOnceLoaded([values = layer.LoadedValues(), other, none] {
      WarnOfStrangeHiveValues(values);
      if (other) WarnOfOtherInstallation(*other);
      if (none) WarnOfNoInstallation(*none);
    });
    registryGeneration_ = GetValue(trk_opt::Generation, false);
    return 0;
  }
  for (const char* section : {"Common", "SecurityAgent", "InventoryAgent"}) {
    (void)layer.LoadSection(StringC::Ascii(section), true, lists);
  }
  const StringC single;
  (void)layer.LoadValue(StringC::Ascii("Rules"), true, trk_opt::Inventory, single);
  (void)layer.LoadValue(StringC::Ascii("Rules"), true, trk_opt::SecurityAnalysis, single);
  (void)layer.LoadValue(StringC::Ascii("InstallationAgent"), true, trk_opt::PkgCacheDirectory,
                        single);
  if (!RunsAsLocalSystem()) {
    for (const char* section : {"Root", "Common", "SecurityAgent", "InventoryAgent"}) {
      (void)layer.LoadSection(StringC::Ascii(section), false, lists);
    }
  }
  // Told once the command line is read too: the log opens with the first
  // line, and takes its LogFile, LogFileOld and LogFileSize then.
  trk_LogOnceLoaded([secrets = layer.ReadableSecrets(), values = layer.LoadedValues()] {
    WarnOfReadableSecrets(secrets);
    WarnOfStrangeHiveValues(values);
  });
  registryGeneration_ = GetValue(trk_opt::Generation, false);
  return 0;
}

void TrkMSWPreferencesC::TakeRunStamp(RunNameMarkT* mark) {
  const StringC base =
      runStamp_.loaded ? runStamp_.generation : GetValue(trk_opt::Generation, false);
  StringC stored;
  const bool fromStore = base == registryGeneration_ && ReadStoredGeneration(&stored);
  // A full inventory takes no generation, and leaves the stored one as it is.
  const bool delta = runStamp_.loaded ? env_ParseBoolean(ExpandText(runStamp_.difference), false)
                                      : GetBool(trk_opt::Difference, false);
  if (fromStore) {
    StringC start = stored;
    // The run that took the marked generation never wrote it back.
    if (delta && mark->generation && stored.ToStdString() == mark->from) {
      start = StringC::FromUtf8(mark->taken);
    }
    if (runStamp_.loaded) {
      runStamp_.generation = start;
    } else {
      // Written back as it is stored now, not as it was before the wait.
      SetValue(trk_opt::Generation, start, false);
    }
  }
  TrkPreferencesC::TakeRunStamp(mark);
  storedAtTake_ = fromStore && runStamp_.loaded;
  generationStoredAtTake_ = storedAtTake_ ? stored.ToStdString() : std::string();
  if (fromStore && runStamp_.loaded && GetBool(trk_opt::Difference, false)) {
    mark->generation = true;
    mark->from = stored.ToStdString();
    mark->taken = GetValue(trk_opt::Generation, false).ToStdString();
  }
}

bool TrkMSWPreferencesC::GenerationStoredAtTake(std::string* stored) const {
  if (!storedAtTake_) return false;
  *stored = generationStoredAtTake_;
  return true;
}

bool TrkMSWPreferencesC::ReadStoredGeneration(StringC* value) {
  if (GetBool(trk_opt::Remote, false)) return false;
  env_EnvironmentC stored;
  EnvMSWPreferencesC layer(&stored, this);
  layer.SetRegistry(registry_);
  const StringC single;
  const StringC section = StringC::Ascii("InventoryAgent");
  (void)layer.LoadValue(section, true, trk_opt::Generation, single);
  if (!RunsAsLocalSystem()) (void)layer.LoadValue(section, false, trk_opt::Generation, single);
  if (!layer.Exists(trk_opt::Generation)) return false;
  *value = layer.GetValue(trk_opt::Generation, false);
  return true;
}

StringC TrkMSWPreferencesC::QueryWindowsDirectory() {
  const char* folder = GetWindowsRoot();
  return StringC::FromUtf8(folder != nullptr ? folder : "");
}

StringC TrkMSWPreferencesC::QuerySystemDirectory() {
  const char* folder = GetSystemDirectoryPath();
  return StringC::FromUtf8(folder != nullptr ? folder : "");
}

StringC TrkMSWPreferencesC::QueryProgramFilesDirectory() {
  ConfRegistryI* registry = registry_;
  if (registry == nullptr) {
    ConfigurationI* configuration = getConfiguration(1);
    registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  }
  StringC value;
  if (registry == nullptr ||
      registry->ReadString(HKEY_LOCAL_MACHINE,
                           StringC::Ascii("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                           StringC::Ascii("ProgramFilesDir"), &value) < 0) {
    return StringC();
  }
  return value;
}

bool TrkMSWPreferencesC::IsRemote() {
  EnvPreferencesC plain(GetEnvironment());
  return !trk_ProgramIsBelow(
      plain.GetValueByName(StringC::Ascii("QXMRInstallDir"), true).ToStdString());
}
