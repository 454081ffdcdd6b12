// The exported entry points of the upload library and the run they share:
// a banner in the log, the network selector's say on the location order,
// then the upload driver once per rule ("*": SystemStatus, then every
// configured rule in the environment's order, stopping at the first
// failure).
#include "uploader/UploaderEntry.h"

#include <memory>

#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"
#include "uploader/UplPreferencesC.h"
#include "uploader/UplUploaderC.h"

namespace {

StringC S(const char* text) { return StringC(text); }

// The host context while a call of UplUploadWithContext is under way.
KVXWYContextI* g_hostContext = nullptr;

}  // namespace

bool UplUploadRuleC::Call(const StringC& name, WylEnvParamI*) {
  EnvPreferencesC store;
  store.SetValueByName(S("UploadRule"), name, false);
  UplUploaderC uploader;
  status = uploader.Run();
  return status == 0;
}

int32_t UplRun() {
  EnvPreferencesC store;
  UplLog(kUplMsgBanner);
  UplLog(kUplMsgStarted);
  if (!store.GetBoolByName(S("Remote"), false)) {
    (void)UplHooks().calculateUploadPriorities(g_hostContext);
  }
  int32_t status = 0;
  {
    UplUploaderC uploader;
    const StringC rule = store.GetValueByName(S("UploadRule"), true);
    if (rule.Compare(S("*")) == 0) {
      store.SetValueByName(S("UploadRule"), S("SystemStatus"), false);
      status = uploader.Run();
      if (status == 0) {
        env_EnvironmentC rules;
        EnvMSWPreferencesC loader(&rules);
        loader.SetExpandReferences(false);
        (void)loader.LoadKey(GetSectionRegistryPath(S("Rules"), true), StringC());
        UplUploadRuleC each;
        rules.ForEach(&each);
        status = each.status;
      }
    } else {
      status = uploader.Run();
    }
  }
  UplLog(kUplMsgFinished);
  UplLog(kUplMsgBanner);
  return status;
}

extern "C" {

[[gnu::visibility("default")]] int32_t UplUpload(StringC sourceFile, StringC sourceRemove,
                                                 StringC uploadRule, StringC uploadLocation,
                                                 StringC uploadUser, StringC uploadPassword,
                                                 StringC uploadProxy) {
  (void)UplInitialise();
  WYContextC* context = WYContextC::GetCurrent();
  if (context == nullptr) return kComOutOfMemory;
  // The run gets a context of its own over an empty environment, so the
  // caller's context and environment are as they were afterwards.
  WYContextC* child = context->PushChildContext();
  if (child == nullptr) return kComOutOfMemory;
  env_EnvironmentC empty;
  child->SetEnvironment(&empty);
  {
    UplPreferencesC preferences;
    (void)preferences.Load(0, nullptr);
  }
  {
    EnvMSWPreferencesC store;
    const StringC* values[] = {&sourceFile,   &sourceRemove,   &uploadRule, &uploadLocation,
                               &uploadUser,   &uploadPassword, &uploadProxy};
    const char* names[] = {"SourceFile", "SourceRemove",   "UploadRule", "UploadLocation",
                           "UploadUser", "UploadPassword", "UploadProxy"};
    for (int i = 0; i < 7; ++i) store.SetValueByName(S(names[i]), *values[i], false);
  }
  const int32_t status = UplRun();
  log_ReleaseLogManager(false);
  child->PopContext();
  return status;
}

[[gnu::visibility("default")]] int32_t UplUploadWithContext(KVXWYContextI* context) {
  if (context == nullptr) return kComInvalidArg;
  (void)UplInitialise();
  (void)UplInstallHostContext(context);
  g_hostContext = context;
  void* manager = nullptr;
  (void)context->GetService(kIID_log_LogManagerI, &manager);
  auto* logManager = static_cast<log_LogManagerI*>(manager);
  (void)UplInstallLogManager(logManager);
  if (logManager != nullptr) logManager->Release();
  const int32_t status = UplRun();
  g_hostContext = nullptr;
  (void)UplInstallHostContext(nullptr);
  log_ReleaseLogManager(false);
  return status;
}

}  // extern "C"
