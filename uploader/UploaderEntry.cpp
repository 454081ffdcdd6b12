// The exported entry points of the upload library and the run they share:
// a banner in the log, the network selector's say on the location order,
// then the upload driver once per rule ("*": SystemStatus, then every
// configured rule in the environment's order, stopping at the first
// failure).
#include "uploader/UploaderEntry.h"

#include <memory>
#include <new>

#include "common/refcount/RefPtrM.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/options/SharedOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplNetworkSelector.h"
#include "uploader/UplPreferencesC.h"
#include "uploader/UplTestSeams.h"
#include "uploader/UplUploaderC.h"

namespace {

StringC S(const char* text) { return StringC(text); }

// The host context while a call of UplUploadWithContext is under way.
KVXWYContextI* g_hostContext = nullptr;

// The status of the exception being handled, which stops at the library's
// boundary instead of crossing into the caller: E_OUTOFMEMORY when memory
// ran out, E_UNEXPECTED for anything else. The log says so when it still
// can.
int32_t StatusOfCaughtException() noexcept {
  int32_t status = kComUnexpected;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    status = kComOutOfMemory;
  } catch (...) {
  }
  try {
    UplLog(kUplMsgUploaderError, static_cast<unsigned long>(static_cast<uint32_t>(status)));
  } catch (...) {
  }
  return status;
}

// The run, with an exception turned into its status while the run's log is
// still in place.
int32_t RunAtBoundary() noexcept {
  try {
    return UplRun();
  } catch (...) {
    return StatusOfCaughtException();
  }
}

// Undoes what an entry point set up, also when an exception leaves it.
class ChildContextGuard {
 public:
  explicit ChildContextGuard(WYContextC* child) : child_(child) {}
  ~ChildContextGuard() {
    log_ReleaseLogManager(false);
    child_->PopContext();
  }
  ChildContextGuard(const ChildContextGuard&) = delete;
  ChildContextGuard& operator=(const ChildContextGuard&) = delete;

 private:
  WYContextC* child_;
};

class HostContextGuard {
 public:
  HostContextGuard() = default;
  ~HostContextGuard() {
    g_hostContext = nullptr;
    (void)UplInstallHostContext(nullptr);
    log_ReleaseLogManager(false);
  }
  HostContextGuard(const HostContextGuard&) = delete;
  HostContextGuard& operator=(const HostContextGuard&) = delete;
};

int32_t Upload(const StringC* const (&values)[7]) {
  (void)UplInitialise();
  WYContextC* context = WYContextC::GetCurrent();
  if (context == nullptr) return kComOutOfMemory;
  // The run gets a context of its own over an empty environment, so the
  // caller's context and environment are as they were afterwards.
  WYContextC* child = context->PushChildContext();
  if (child == nullptr) return kComOutOfMemory;
  ChildContextGuard undo(child);
  env_EnvironmentC empty;
  child->SetEnvironment(&empty);
  {
    UplPreferencesC preferences;
    (void)preferences.Load(0, nullptr);
  }
  {
    EnvMSWPreferencesC store;
    const env_EnvOptsC* const options[] = {&env_opt::SourceFile, &env_opt::SourceRemove,
                                           &env_opt::UploadRule, &env_opt::UploadLocation,
                                           &env_opt::UploadUser, &env_opt::UploadPassword,
                                           &env_opt::UploadProxy};
    for (int i = 0; i < 7; ++i) store.SetValue(*options[i], *values[i], false);
  }
  return RunAtBoundary();
}

int32_t UploadWithContext(KVXWYContextI* context) {
  if (context == nullptr) return kComInvalidArg;
  (void)UplInitialise();
  HostContextGuard undo;
  (void)UplInstallHostContext(context);
  g_hostContext = context;
  RefPtrM<log_LogManagerI> logManager;
  (void)context->GetService(kIID_log_LogManagerI, logManager.OutVoid());
  (void)UplInstallLogManager(logManager.Get());
  return RunAtBoundary();
}

}  // namespace

bool UplUploadRuleC::Call(const StringC& name, WylEnvParamI*) {
  EnvPreferencesC store;
  store.SetValue(env_opt::UploadRule, name, false);
  UplUploaderC uploader;
  status = UplLaterResult(status, uploader.Run());
  return UplOthersGoOn(status);
}

int32_t UplRun() {
  EnvPreferencesC store;
  UplCauseBegin();
  UplLog(kUplMsgBanner);
  UplLog(kUplMsgStarted);
  if (!store.GetBool(env_opt::Remote, false)) {
    (void)UplSeamOr(UplTestSeams().runNetworkSelector, UplRunNetworkSelector, g_hostContext);
  }
  int32_t status = 0;
  {
    UplUploaderC uploader;
    const StringC rule = store.GetValue(env_opt::UploadRule, true);
    if (rule.Compare(S("*")) == 0) {
      store.SetValue(env_opt::UploadRule, S("SystemStatus"), false);
      status = uploader.Run();
      // A file the server refused for good holds back no other rule.
      if (UplOthersGoOn(status)) {
        env_EnvironmentC rules;
        EnvMSWPreferencesC loader(&rules);
        loader.SetExpandReferences(false);
        (void)loader.LoadKey(GetSectionRegistryPath(S("Rules"), true), StringC());
        UplUploadRuleC each;
        rules.ForEach(&each);
        status = UplLaterResult(status, each.status);
      }
    } else {
      status = uploader.Run();
    }
  }
  UplLog(kUplMsgFinished);
  UplLog(kUplMsgBanner);
  // The caller tells its user why (the log has said it on the way).
  return status != 0 ? UplCausePost(status) : status;
}

extern "C" {

[[gnu::visibility("default")]] int32_t UplUpload(StringC sourceFile, StringC sourceRemove,
                                                 StringC uploadRule, StringC uploadLocation,
                                                 StringC uploadUser, StringC uploadPassword,
                                                 StringC uploadProxy) {
  try {
    const StringC* const values[7] = {&sourceFile, &sourceRemove,   &uploadRule, &uploadLocation,
                                      &uploadUser, &uploadPassword, &uploadProxy};
    return Upload(values);
  } catch (...) {
    return StatusOfCaughtException();
  }
}

[[gnu::visibility("default")]] int32_t UplUploadWithContext(KVXWYContextI* context) {
  try {
    return UploadWithContext(context);
  } catch (...) {
    return StatusOfCaughtException();
  }
}

}  // extern "C"
