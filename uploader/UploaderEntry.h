// The upload library's entry points (exported by name) and its run.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "config/env/env_EnvironmentI.h"

class KVXWYContextI;

extern "C" {
// Runs with the library's own preferences and the seven settings given
// (empty ones set empty values; fixed options keep theirs). The caller's
// environment is restored afterwards. Returns the status of the run.
[[gnu::visibility("default")]] int32_t UplUpload(StringC sourceFile, StringC sourceRemove,
                                                 StringC uploadRule, StringC uploadLocation,
                                                 StringC uploadUser, StringC uploadPassword,
                                                 StringC uploadProxy);
// Runs in the caller's context with the caller's log manager; E_INVALIDARG
// for a null context, else the status of the run.
[[gnu::visibility("default")]] int32_t UplUploadWithContext(KVXWYContextI* context);
}

// The run: banner, network selector (unless Remote), the driver per rule.
[[nodiscard]] int32_t UplRun();

// Runs the rule of each option it is called with; stops at the first
// failure, whose status it keeps.
class UplUploadRuleC : public env_OptFunctionI {
 public:
  bool Call(const StringC& name, WylEnvParamI* holder) override;
  int32_t status = 0;
};
