// The toolkit's option hooks over the current context's environment.
#include "config/ToolkitHooks.h"

#include <cstdlib>
#include <cstring>

#include "config/SecretOptions.h"
#include "config/env/env_EnvironmentI.h"
#include "config/env/env_OptGetNames.h"
#include "foundation/text/System8ViewC.h"
#include "platform/toolkit/wyk_ListC.h"

namespace {

// env_OptGetNames over every option that is not a secret.
class NonSecretOptionsC : public env_OptFunctionI {
 public:
  NonSecretOptionsC(wyk_VariableListC* list, int32_t* counter) : names_(list, counter) {}
  bool Call(const StringC& name, WylEnvParamI* holder) override {
    if (IsSecretOption(name)) return true;
    return names_.Call(name, holder);
  }

 private:
  env_OptGetNames names_;
};

int32_t AddOptions(wyk_VariableListC* list) {
  env_EnvironmentI* environment = env_GetCurrentEnvironment();
  int32_t count = 0;
  if (environment == nullptr) return 0;
  NonSecretOptionsC visit(list, &count);
  environment->ForEach(&visit);
  return count;
}

bool ReadOption(const char* name, char** value) {
  env_EnvironmentI* environment = env_GetCurrentEnvironment();
  if (environment == nullptr || name == nullptr || IsSecretOption(name)) return false;
  StringC optionName(name, "system-8");
  if (!environment->Exists(optionName)) return false;
  const env_EnvOptsC opts(optionName, 0);
  WylEnvParamI* holder = environment->GetParam(opts);
  System8ViewC bytes(holder != nullptr ? holder->Get() : StringC());
  *value = strdup(bytes.Bytes());
  environment->SetFlagsInAllEnvironments(opts, kEnvOptPersistent);
  return true;
}

// Text expanded from documents (descriptors, preference values) never
// receives a secret: the reference stays as it was written.
bool KeepsReference(const char* name) { return IsSecretOption(name); }

constexpr wyk_OptionHooksT kHooks = {&AddOptions, &ReadOption, &KeepsReference};

}  // namespace

const wyk_OptionHooksT* ToolkitOptionHooks() { return &kHooks; }
