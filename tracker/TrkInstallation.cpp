// The recorded installation and this program's place beside it.
#include "tracker/TrkInstallation.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "foundation/system/SystemInfo.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "os/text/AsciiCase.h"

// Works out where the installed agent lives and how this program stands to it. The recorded folder
// is read from the registry here, empty when the registry is out of reach or the read fails, and
// the functions below take that text, compare it with the program's own path and look for wytrack
// in the folder. For one recorded text, trk_OtherInstallation and trk_NotInstalled rest on the
// same two tests, so on an unchanged disk at most one of them gives an answer, and neither does
// when the program lies below the folder.
std::string trk_RecordedInstallation() {
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  StringC value;
  if (registry == nullptr ||
      registry->ReadString(HKEY_LOCAL_MACHINE, StringC::Ascii("SOFTWARE\\Tessvale Corp\\Tessvale"),
                           StringC::Ascii("QXMRInstallDir"), &value) < 0) {
    return {};
  }
  return value.ToStdString();
}

// A name that starts with "/" is taken as it stands; any other must go through the path mapper,
// and a failed or empty mapping gives an empty result. Trailing slashes go, so "/opt/agent//"
// becomes "/opt/agent", but a lone "/" stays.
std::string trk_RecordedFolderPath(const std::string& recorded) {
  if (recorded.empty()) return {};
  std::string folder = recorded;
  if (folder.front() != '/' &&
      (Platform().PathMapper().MapName(recorded, &folder) != 0 || folder.empty())) {
    return {};
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool trk_ProgramIsBelow(const std::string& recorded) {
  const std::string program = ProgramFilePath();
  if (recorded.empty() || program.empty()) return false;
  if (StartsWithIgnoringAsciiCase(program, recorded)) return true;
  std::string folder;
  // An empty mapping has to be turned away here, since an empty prefix would match every program
  // path.
  if (Platform().PathMapper().MapName(recorded, &folder) != 0 || folder.empty()) return false;
  return StartsWithIgnoringAsciiCase(program, folder);
}

bool trk_RecordedProgramIsThere(const std::string& recorded) {
  const std::string folder = trk_RecordedFolderPath(recorded);
  // access tests the execute right of the real user, so a wytrack that this account may not run
  // counts as gone.
  return !folder.empty() && access((folder + "/wytrack").c_str(), X_OK) == 0;
}

std::optional<trk_OtherInstallationT> trk_OtherInstallation(const std::string& recorded) {
  if (recorded.empty() || trk_ProgramIsBelow(recorded) || !trk_RecordedProgramIsThere(recorded)) {
    return std::nullopt;
  }
  trk_OtherInstallationT other;
  other.programFolder = ProgramFolder();
  other.recorded = recorded;
  const std::string installed = trk_RecordedFolderPath(recorded);
  other.installedProgram = (installed.empty() ? recorded : installed + "/") + "wytrack";
  other.ownRecord = other.programFolder + "/wyrecord";
  return other;
}

trk_PassedOverT trk_PassedOverSettings(ConfRegistryI* registry, EnvPreferencesC* owner) {
  // The values land in a scratch environment, so looking at the installation's settings does not
  // mix them into this run's own.
  env_EnvironmentC scratch;
  EnvMSWPreferencesC layer(&scratch, owner);
  layer.SetRegistry(registry);
  layer.KeepLoadedValues();
  const StringC lists = StringC::Ascii(kEnvRegistryLoadSeparators);
  for (const char* section : {"Common", "SecurityAgent", "InventoryAgent"}) {
    (void)layer.LoadSection(StringC::Ascii(section), true, lists);
  }
  trk_PassedOverT passed;
  for (const EnvMSWPreferencesC::LoadedValueT& value : layer.LoadedValues()) {
    // The delta count is the agent's own, written by its runs.
    if (EqualsIgnoringAsciiCase(value.name, "Generation")) continue;
    passed.any = true;
    // A location of blanks and tabs alone does not count; where several values give one, the file
    // of the last in the list is kept.
    if (EqualsIgnoringAsciiCase(value.name, "UploadLocation") &&
        value.text.find_first_not_of(" \t") != std::string::npos) {
      passed.locationFile = value.file;
    }
  }
  return passed;
}

namespace {

// The lines of text, empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> all;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline: "a\n\nb" gives "a" and "b".
    if (end == std::string::npos) end = text.size();
    if (end > start) all.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return all;
}

constexpr char kMayNotRead[] = ": this account may not read it";

// The machine's own hive, where wyrecord records the installation, where
// this run could not read it: its file and why (the damage and its line,
// or an account that may not read it); empty where it read.
std::string UnreadRecordHive() {
  RegistryI& registry = Platform().Registry();
  constexpr std::string_view kOwnHive = "/HKLM.reg";
  for (const std::string& damaged : Lines(registry.DamagedHives())) {
    const size_t at = damaged.find(kOwnHive);
    // A damaged entry has a colon and the line number right after the file name, so a file such as
    // "/HKLM.reg.old" does not match.
    if (at != std::string::npos && damaged.compare(at + kOwnHive.size(), 1, ":") == 0) {
      return damaged;
    }
  }
  for (const std::string& unreadable : Lines(registry.UnreadableMachineHives())) {
    // That hive, or the machine hives' folder itself.
    if (!unreadable.ends_with(".reg") || unreadable.ends_with(kOwnHive)) {
      return unreadable + kMayNotRead;
    }
  }
  return {};
}

}  // namespace

std::string trk_UnreadHives() {
  RegistryI& registry = Platform().Registry();
  std::string all;
  for (const std::string& damaged : Lines(registry.DamagedHives())) {
    all += (all.empty() ? "" : "; ") + damaged;
  }
  for (const std::string& unreadable : Lines(registry.UnreadableMachineHives())) {
    // Damaged entries already say why; the unreadable ones are bare names and get the reason
    // added.
    all += (all.empty() ? "" : "; ") + unreadable + kMayNotRead;
  }
  return all;
}

std::optional<trk_NotInstalledT> trk_NotInstalled(const std::string& recorded) {
  if (!recorded.empty() && (trk_ProgramIsBelow(recorded) || trk_RecordedProgramIsThere(recorded))) {
    return std::nullopt;
  }
  trk_NotInstalledT cause;
  cause.programFolder = ProgramFolder();
  cause.ownRecord = cause.programFolder + "/wyrecord";
  // A recorded folder that gets this far holds no wytrack this account can run. Without a record
  // the hives are asked, and the default kNoneRecorded stays when they report nothing.
  if (!recorded.empty()) {
    cause.why = trk_NotInstalledE::kRecordedFolderGone;
    cause.recorded = recorded;
  } else if (std::string hive = UnreadRecordHive(); !hive.empty()) {
    cause.why = trk_NotInstalledE::kRecordUnread;
    cause.hive = std::move(hive);
  }
  return cause;
}
