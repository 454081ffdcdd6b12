#include "config/UploadFolders.h"

#include <string>

#include "config/EnvPreferencesC.h"
#include "config/FileNameParts.h"
#include "config/names/PreferenceNames.h"
#include "os/status/StatusCodes.h"
#include "platform/process/UserSession.h"

namespace {

// Whether folder is upload or lies below it, each with "." and ".."
// taken; names compare as the file system compares them, case and all.
bool LiesWithin(const FileNameC& folder, const FileNameC& upload) {
  const FileNameC inner(folder.GetNormalizedName());
  const FileNameC outer(upload.GetNormalizedName());
  const int32_t count = outer.GetComponentCount();
  if (inner.IsUnc() != outer.IsUnc() || inner.IsRooted() != outer.IsRooted() ||
      inner.GetDriveLetter() != outer.GetDriveLetter() || inner.GetComponentCount() < count) {
    return false;
  }
  for (int32_t i = 0; i < inner.GetComponentCount(); ++i) {
    const std::string component = inner.GetComponent(i).ToStdString();
    // A ".." that stayed climbs above the start.
    if (component == "..") return false;
    if (i < count && component != outer.GetComponent(i).ToStdString()) return false;
  }
  return true;
}

}  // namespace

FileNameC UploadFolderOfType(EnvPreferencesC& preferences, const StringC& type) {
  const StringC own = preferences.GetValueByName(env_name::UploadDirectory, true);
  if (!own.IsEmpty()) return FileNameC(own);
  bool machine = type.CompareIgnoreCase(StringC::Ascii("Machine")) == 0;
  if (type.IsEmpty()) {
    bool localSystem = false;
    machine = IsLocalSystem(&localSystem) == 0 && localSystem;
  }
  return FileNameC(preferences.GetValueByName(
      machine ? env_name::MachineUploadDirectory : env_name::UserUploadDirectory, true));
}

int32_t UploadRuleFolder(EnvPreferencesC& preferences, const StringC& type, const StringC& ruleText,
                         FileNameC* folder, FileNameC* upload) {
  const FileNameC base = UploadFolderOfType(preferences, type);
  if (upload != nullptr) *upload = base;
  const StringC rule = ExpandFileNameText(preferences, ruleText);
  const int32_t slash = rule.Find(static_cast<uint32_t>('/'));
  *folder = slash < 0 ? base : FileNameC(base.GetName(), rule.Substring(slash + 1)).GetParent();
  return LiesWithin(*folder, base) ? 0 : kStatusRuleFolderOutside;
}
