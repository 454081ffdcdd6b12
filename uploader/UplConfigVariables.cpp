#include "uploader/UplConfigVariables.h"

#include "config/env/env_EnvironmentI.h"
#include <string>

#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "uploader/RegKeyC.h"

namespace {

constexpr const char* kProductKey = "Software\\Tessvale Corp\\Tessvale";
constexpr const char* kPolicyKey = "Software\\Policies\\Tessvale Corp\\Tessvale";

// The text of name below root\path; false when it cannot be read. A
// number reads as its decimal text.
bool ReadText(HKEY root, const std::string& path, const char* name, StringC* text) {
  RegKeyC key(root, path.c_str(), 0);
  StringRegValueC value(StringRegValueC::kPlain);
  if (key.ReadValue(name, &value).IsSuccess()) {
    *text = value.TextString();
    return true;
  }
  // A 32-bit number holds a boolean as 0 or 1.
  if (key.OpenKey().IsSuccess()) {
    uint32_t type = 0;
    uint32_t data = 0;
    uint32_t size = sizeof data;
    if (RegQueryValueExA(Platform().Registry(), key.Key(), name, nullptr, &type,
                         reinterpret_cast<uint8_t*>(&data), &size) == 0 &&
        type == REG_DWORD) {
      *text = StringC(std::to_string(data).c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

bool UplEventLogProcessing() {
  const std::string section = "\\Administrator\\CurrentVersion\\AvailableFeatures";
  StringC text;
  const bool found =
      ReadText(HKEY_CURRENT_USER, kPolicyKey + section, "EventLogProcessing", &text) ||
      ReadText(HKEY_LOCAL_MACHINE, kPolicyKey + section, "EventLogProcessing", &text) ||
      ReadText(HKEY_LOCAL_MACHINE, kProductKey + section, "EventLogProcessing", &text);
  if (!found) return false;
  if (text.ToStdString() == "1") return true;
  return env_ParseBoolean(text, false);
}

StringC UplParentConnectionWindows() {
  StringC text;
  (void)ReadText(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\Common",
                 "ParentConnectionWindows", &text);
  return text;
}

StringC UplDistributionServerDir() {
  StringC text;
  (void)ReadText(HKEY_LOCAL_MACHINE, kProductKey, "QXHRInstallDir", &text);
  return text;
}

StringC UplInstallDir() {
  StringC text;
  if (!ReadText(HKEY_LOCAL_MACHINE, kProductKey, "InstallDir", &text)) {
    text = StringC("C:\\Program Files\\Tessvale");
  }
  return text;
}
