// Single-value holders and the first-read computation of computed options.
#include "config/env/env_MonoParamC.h"

#include "config/env/env_EnvironmentI.h"

env_MonoParamC::env_MonoParamC(const env_EnvOptsC& descriptor, const StringC& value)
    : descriptor_(descriptor), value_(value) {}

env_MonoParamC::~env_MonoParamC() = default;

void env_MonoParamC::Set(const StringC& value) { value_ = value; }

StringC env_MonoParamC::Get() { return value_; }

bool env_MonoParamC::Add(const StringC& value) {
  // First writer wins: defaults and exports never replace a value.
  if (!value_.IsEmpty()) return false;
  value_ = value;
  return true;
}

void env_MonoParamC::RemoveCurrent() { value_ = StringC(); }

bool env_MonoParamC::IsEmpty() { return value_.IsEmpty(); }

int env_MonoParamC::Count() { return value_.IsEmpty() ? 0 : 1; }

bool env_MonoParamC::ForEach(env_FunctionI* function) {
  return function != nullptr && function->Call(value_);
}

bool env_MonoParamC::FindIf(env_FunctionI* function) {
  return function != nullptr && function->Call(value_);
}

env_FilteredMonoParamC::env_FilteredMonoParamC(const env_EnvOptsC& descriptor, const StringC& value,
                                               env_FunctionI* function)
    : env_MonoParamC(descriptor, value), function_(function) {}

env_FilteredMonoParamC::~env_FilteredMonoParamC() = default;

void env_FilteredMonoParamC::Set(const StringC& value) {
  descriptor_.SetFlags(kEnvOptComputed, false);
  value_ = value;
}

StringC env_FilteredMonoParamC::Get() {
  // Without a function nothing is computed yet: the flag stays, so a
  // function attached later still computes the value on the next read.
  if (descriptor_.HasFlags(kEnvOptComputed) && function_ != nullptr && !computing_) Compute();
  return value_;
}

void env_FilteredMonoParamC::Compute() {
  StringC computed;
  computing_ = true;
  function_->Call(computed);
  computing_ = false;
  // Every environment of the chain gets the value, so a child context and
  // its parents agree and none of them computes it again.
  env_EnvOptsC descriptor(descriptor_);
  if (env_EnvironmentI* current = env_GetCurrentEnvironment(); current != nullptr) {
    current->SetInAllEnvironments(descriptor, computed);
  }
  // A holder outside the current chain (a private environment) was not
  // reached above; store here too, or it would compute on every read.
  if (descriptor_.HasFlags(kEnvOptComputed)) Set(computed);
}

bool env_FilteredMonoParamC::ForEach(env_FunctionI* function) {
  if (function_ == nullptr && function != nullptr && descriptor_.HasFlags(kEnvOptComputed)) {
    function_ = function;
    return true;
  }
  return env_MonoParamC::ForEach(function);
}
