// env_EnvironmentI: the environment of named option values, and
// env_OptFunctionI, the callback that visits its options.
//
// An environment maps option names (compared ignoring case) to value
// holders. Environments nest: a child context's environment is a copy that
// keeps the parent's environment as its outer environment. Export,
// SetInAllEnvironments and SetFlagsInAllEnvironments act on the chain of the
// current process context's environment, whatever object they are called
// on.
//
// The upload library calls the program's environment through this table,
// so the declaration order is fixed; operations may only be appended.
#pragma once

#include "common/text/StringC.h"
#include "config/env/WylEnvParamI.h"
#include "config/env/env_EnvOptsC.h"

class env_OptFunctionI {
 public:
  virtual ~env_OptFunctionI() = default;
  // One option; false stops the walk.
  virtual bool Call(const StringC& name, WylEnvParamI* holder) = 0;
};

class env_EnvironmentI {
 public:
  virtual ~env_EnvironmentI() = default;
  virtual bool Exists(const StringC& name) = 0;
  // Stores the value by name unless a true "Fixed" or "Fxd" marker fixes
  // the existing option; false when refused.
  virtual bool SetValue(const StringC& name, const StringC& value) = 0;
  // The option's holder, or the shared empty holder; never creates.
  virtual WylEnvParamI* FindParam(const env_EnvOptsC& opts) = 0;
  // The option's holder, created from opts when missing.
  virtual WylEnvParamI* GetParam(const env_EnvOptsC& opts) = 0;
  virtual void Remove(const StringC& name) = 0;
  // Copies the option's values from the current environment into each of
  // its outer environments (single values only where still empty).
  virtual void Export(const env_EnvOptsC& opts) = 0;
  virtual void SetInAllEnvironments(const env_EnvOptsC& opts, const StringC& value) = 0;
  // Turns the bits on in the option's own descriptor wherever it exists
  // along the chain.
  virtual void SetFlagsInAllEnvironments(const env_EnvOptsC& opts, int flags) = 0;
  // Visits every option in ascending order of name (ignoring case).
  virtual void ForEach(env_OptFunctionI* function) = 0;
  virtual void SetCheckFixed(bool check) = 0;
  virtual env_EnvironmentI* GetParent() = 0;
  virtual int Count() = 0;
};

// The current process context's environment; null when the context holds
// none.
env_EnvironmentI* env_GetCurrentEnvironment();

// "True" and "Yes" give true, "False" and "No" false (ignoring case); any
// other text, the empty one included, gives defaultValue. Deliberately
// narrower than the configuration variables' word list.
bool env_ParseBoolean(const StringC& text, bool defaultValue);
