// The tracker's two trace diagnostics: WYTRKTRACE switches the agent's
// debug trace at start-up, and, after the preferences are loaded, every
// option value can be written to the trace variable "Tracker/Preferences".
//
// The dump shows each value of each option on its own line, with the
// expanded text beside a value that holds a $(Name) reference. The value
// of a secret option (config/SecretOptions.h) never reaches the trace:
// both its stored and its expanded text are shown as the mask.
#pragma once

#include "common/text/StringC.h"
#include "config/env/env_EnvironmentI.h"

// Applies WYTRKTRACE (read through GetEnvironmentValue) as the trace
// specification of the agent's debug trace, made when missing. Unset:
// nothing happens, no trace is made. A text that does not parse posts
// 0xE0160014 and changes nothing else.
void ApplyTrackerTrace();

// Writes every value of the option to the trace.
class TrkTraceOptionC : public env_FunctionI {
 public:
  explicit TrkTraceOptionC(const StringC& name) : name_(name) {}
  bool Call(StringC& value) override;

 private:
  StringC name_;
};

// Writes every option of an environment to the trace, in the environment's
// order.
class TrkTraceEnvironmentC : public env_OptFunctionI {
 public:
  bool Call(const StringC& name, WylEnvParamI* holder) override;
};
