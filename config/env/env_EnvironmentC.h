// env_EnvironmentC: the environment of named option values, and the option
// callback that clears the persistent flag of every option of a copy.
#pragma once

#include "config/env/env_EnvironmentI.h"
#include "config/env/map_StringCKey.h"

struct WYEnvironmentHooksT;

class env_EnvironmentC : public env_EnvironmentI {
 public:
  // A root environment: no options, no outer environment.
  env_EnvironmentC();
  // A copy of every option of outer, which becomes the outer environment;
  // the copies start without kEnvOptPersistent. outer must outlive this.
  explicit env_EnvironmentC(env_EnvironmentI* outer);
  env_EnvironmentC(const env_EnvironmentC&) = delete;
  env_EnvironmentC& operator=(const env_EnvironmentC&) = delete;
  // Frees every name and holder, and with the holders their values.
  ~env_EnvironmentC() override;

  bool Exists(const StringC& name) override;
  // With marker checks on and the option present, a marker option named
  // name + "Fixed" or name + "Fxd" whose raw value reads as true (see
  // env_ParseBoolean) refuses the write. A missing option is never fixed.
  bool SetValue(const StringC& name, const StringC& value) override;
  WylEnvParamI* FindParam(const env_EnvOptsC& opts) override;
  // A new option takes a list holder when opts has kEnvOptList; an existing
  // option keeps its kind. The shared empty holder when memory runs out.
  WylEnvParamI* GetParam(const env_EnvOptsC& opts) override;
  void Remove(const StringC& name) override;
  void Export(const env_EnvOptsC& opts) override;
  void SetInAllEnvironments(const env_EnvOptsC& opts, const StringC& value) override;
  void SetFlagsInAllEnvironments(const env_EnvOptsC& opts, int flags) override;
  void ForEach(env_OptFunctionI* function) override;
  void SetCheckFixed(bool check) override { checkFixed_ = check; }
  env_EnvironmentI* GetParent() override { return parent_; }
  int Count() override { return static_cast<int>(options_.GetCount()); }

 private:
  WylEnvParamI* Lookup(const StringC& name) const;
  bool MarkerIsTrue(const StringC& markerName) const;
  // The environment whose chain the chain-wide operations act on: the
  // current context's, or this one's when the context holds none.
  env_EnvironmentI* ChainStart();

  bool checkFixed_ = true;
  env_EnvironmentI* parent_ = nullptr;
  map_StringCKey options_;
};

// Clears kEnvOptPersistent in every holder's descriptor.
class env_OptResetPersistent : public env_OptFunctionI {
 public:
  bool Call(const StringC& name, WylEnvParamI* holder) override;
};

// The hooks through which the process context (in the foundation layer,
// below this one) makes and frees its environments; InstallConfiguration()
// installs them.
const WYEnvironmentHooksT* env_GetContextHooks();

// Carries an option an interaction just changed (the saved credentials)
// from the current context's environment into every outer one; the
// interactions' option publisher, installed by InstallConfiguration().
void env_PublishOption(const StringC& name);
