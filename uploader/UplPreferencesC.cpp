#include "uploader/UplPreferencesC.h"

#include <ctime>
#include <memory>

#include "common/time/Clock.h"
#include "config/defaults/env_EnvDefaultBuilderC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/options/SharedOptions.h"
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
  // The general defaults: the shared default environment builder (machine
  // and user names, folders, operating system, the defaults tables).
  if (env_EnvironmentI* environment = GetEnvironment()) {
    env_EnvDefaultBuilderC builder;
    (void)builder.Build(environment);
  }
  SetValue(env_opt::Version, StringC(GetModuleVersionString(6).c_str(), "system-8"), false);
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
    const StringC value = d.value != nullptr ? S(d.value) : GetValue(env_opt::ComputerName, true);
    SetValueByName(S(d.name), value, false);
  }
  return 0;
}

int UplPreferencesC::LoadRegistry() {
  if (GetBool(env_opt::Remote, false)) return 0;
  EnvMSWPreferencesC registry(GetEnvironment(), this);
  const StringC seps(kEnvRegistryLoadSeparators);
  for (const bool machine : {true, false}) {
    for (const char* section : {"Common", "UploadingAgent"}) {
      (void)registry.LoadSection(S(section), machine, seps);
    }
  }
  for (const EnvMSWPreferencesC::ReadableSecretT& secret : registry.ReadableSecrets()) {
    UplLog(kTrkMsgSecretReadableByOthers, secret.option.c_str(), secret.file.c_str(),
           secret.why.c_str());
    UplWarnOnStandardError(
        kTrkMsgSecretReadableByOthers,
        ArgListC().Add(secret.option.c_str()).Add(secret.file.c_str()).Add(secret.why.c_str()));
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
      case 'a':
        SetValue(env_opt::UploadRule, S("*"), false);
        break;
      case 'f':
        SetValue(env_opt::SourceFile, value, false);
        break;
      case 'u':
        SetValue(env_opt::UploadLocation, value, false);
        break;
      case 'r':
        SetValue(env_opt::UploadRule, value, false);
        break;
      case 't':
        SetValue(env_opt::UploadType, value, false);
        break;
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
  if (!Exists(env_opt::DateTime)) SetValue(env_opt::DateTime, GetDateTime(), false);
  if (!IsEmpty(env_opt::UploadDirectory)) {
    const StringC directory = GetValue(env_opt::UploadDirectory, true);
    SetValue(env_opt::UserUploadDirectory, directory, false);
    SetValue(env_opt::MachineUploadDirectory, directory, false);
  }
  if (IsEmpty(env_opt::UploadRule) && IsEmpty(env_opt::UploadLocation)) {
    SetValue(env_opt::UploadRule, S("*"), false);
  }
  return 0;
}

int UplPreferencesC::Check() {
  if (!IsBooleanText(GetValue(env_opt::SourceRemove, true))) {
    SetValue(env_opt::SourceRemove, S("false"), false);
  }
  if (!IsEmpty(env_opt::UploadRule)) {
    SetValue(env_opt::UploadLocation, StringC(), false);
    return 0;
  }
  return !IsEmpty(env_opt::SourceFile) && !IsEmpty(env_opt::UploadLocation) ? 0 : 1;
}

StringC UplPreferencesC::GetDateTime() {
  const StringC format = GetValue(env_opt::DateTimeFormat, true);
  const time_t now = static_cast<time_t>(ClockNow().seconds);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[80] = "";
  char* formatBytes = format.ToSystem8();
  // The format is the user's option DateTimeFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length =
      strftime(buffer, sizeof buffer, formatBytes != nullptr ? formatBytes : "", &local);
#pragma GCC diagnostic pop
  format.FreeSystem8(formatBytes);
  buffer[length] = '\0';
  return StringC(buffer, "system-8");
}
