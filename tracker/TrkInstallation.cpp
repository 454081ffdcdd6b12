// The recorded installation and this program's place beside it.
#include "tracker/TrkInstallation.h"

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/system/SystemInfo.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "os/text/AsciiCase.h"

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
  if (Platform().PathMapper().MapName(recorded, &folder) != 0 || folder.empty()) return false;
  return StartsWithIgnoringAsciiCase(program, folder);
}

std::optional<trk_OtherInstallationT> trk_OtherInstallation(const std::string& recorded) {
  if (recorded.empty() || trk_ProgramIsBelow(recorded)) return std::nullopt;
  trk_OtherInstallationT other;
  other.programFolder = ProgramFolder();
  other.recorded = recorded;
  const std::string installed = trk_RecordedFolderPath(recorded);
  other.installedProgram = (installed.empty() ? recorded : installed + "/") + "wytrack";
  other.ownRecord = other.programFolder + "/wyrecord";
  return other;
}
