#include "uploader/UplPreferencesC.h"

#include <ctime>
#include <memory>

#include "common/time/Clock.h"
#include "config/env/env_EnvironmentI.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "foundation/system/CommandLineHelpers.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"

namespace {

StringC S(const char* text) { return StringC(text); }

}  // namespace

bool IsBooleanText(const StringC& text) {
  return env_ParseBoolean(text, false) == env_ParseBoolean(text, true);
}

UplPreferencesC::UplPreferencesC() : EnvPreferencesC(nullptr) {}

int UplPreferencesC::Load(int argc, char** argv) {
  if (SetDefaults() != 0 || LoadRegistry() != 0 || LoadCommandLine(argc, argv) != 0 ||
      SetDerivedValues() != 0 || Check() != 0) {
    return 1;
  }
  return 0;
}

int UplPreferencesC::SetDefaults() {
  UplHooks().buildDefaults(GetEnvironment());
  const std::unique_ptr<char[]> version(GetModuleVersionString(6));
  SetValueByName(S("Version"), StringC(version != nullptr ? version.get() : "", "system-8"), false);
  const struct {
    const char* name;
    const char* value;
  } defaults[] = {
      {"DateTimeFormat", "%Y%m%dT%H%M%S"},
      {"MachineName", nullptr},
      {"MachineId", "$(MachineName)"},
      {"UserId", "$(UserName)"},
      {"Domain", "$(ComputerDomain)"},
      {"FullyQualifiedDomainName", "$(MachineName).$(Domain)"},
      {"SourceFile", ""},
      {"SourceRemove", "false"},
      {"UploadLocation", ""},
      {"UploadUser", ""},
      {"UploadPassword", ""},
      {"UploadProxy", ""},
      {"UploadRetries", "0"},
      {"NetworkTimeout", "600"},
      {"MaxUploadDelay", "0"},
      {"CurlSSLVerifyPeer", "true"},
      {"CurlSSLVerifyHost", "true"},
  };
  for (const auto& d : defaults) {
    // MachineName is the computer's name as the general defaults gave it.
    const StringC value =
        d.value != nullptr ? S(d.value) : GetValueByName(S("ComputerName"), true);
    SetValueByName(S(d.name), value, false);
  }
  return 0;
}

int UplPreferencesC::LoadRegistry() {
  if (GetBoolByName(S("Remote"), false)) return 0;
  EnvMSWPreferencesC registry(GetEnvironment(), this);
  const StringC seps(kEnvRegistryLoadSeparators);
  for (const bool machine : {true, false}) {
    for (const char* section : {"Common", "UploadingAgent"}) {
      (void)registry.LoadSection(S(section), machine, seps);
    }
  }
  return 0;
}

int UplPreferencesC::LoadCommandLine(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr) return 0;
  ResetGetOpt();
  for (;;) {
    const int letter = GetOpt(argc, argv, "af:u:r:t:o:");
    if (letter == -1) return 0;
    const char* argument = GetOptState().argument;
    const StringC value(argument != nullptr ? argument : "", "system-8");
    switch (letter) {
      case 'a': SetValueByName(S("UploadRule"), S("*"), false); break;
      case 'f': SetValueByName(S("SourceFile"), value, false); break;
      case 'u': SetValueByName(S("UploadLocation"), value, false); break;
      case 'r': SetValueByName(S("UploadRule"), value, false); break;
      case 't': SetValueByName(S("UploadType"), value, false); break;
      case 'o': {
        const int32_t equals = value.Find('=');
        if (equals < 0) {
          SetValueByName(value, S("True"), false);
        } else {
          SetValueByName(value.Left(equals), value.Substring(equals + 1), false);
        }
        break;
      }
      default:
        return kComFail;
    }
  }
}

int UplPreferencesC::SetDerivedValues() {
  if (!ExistsByName(S("DateTime"))) SetValueByName(S("DateTime"), GetDateTime(), false);
  if (!IsEmptyByName(S("UploadDirectory"))) {
    const StringC directory = GetValueByName(S("UploadDirectory"), true);
    SetValueByName(S("UserUploadDirectory"), directory, false);
    SetValueByName(S("MachineUploadDirectory"), directory, false);
  }
  if (IsEmptyByName(S("UploadRule")) && IsEmptyByName(S("UploadLocation"))) {
    SetValueByName(S("UploadRule"), S("*"), false);
  }
  return 0;
}

int UplPreferencesC::Check() {
  if (!IsBooleanText(GetValueByName(S("SourceRemove"), true))) {
    SetValueByName(S("SourceRemove"), S("false"), false);
  }
  if (!IsEmptyByName(S("UploadRule"))) {
    SetValueByName(S("UploadLocation"), StringC(), false);
    return 0;
  }
  return !IsEmptyByName(S("SourceFile")) && !IsEmptyByName(S("UploadLocation")) ? 0 : 1;
}

StringC UplPreferencesC::GetDateTime() {
  const StringC format = GetValueByName(S("DateTimeFormat"), true);
  const time_t now = static_cast<time_t>(ClockNow().seconds);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[80] = "";
  char* formatBytes = format.ToSystem8();
  // The format is the user's option DateTimeFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length = strftime(buffer, sizeof buffer, formatBytes != nullptr ? formatBytes : "",
                                 &local);
#pragma GCC diagnostic pop
  format.FreeSystem8(formatBytes);
  buffer[length] = '\0';
  return StringC(buffer, "system-8");
}
