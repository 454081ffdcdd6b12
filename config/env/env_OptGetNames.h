// env_OptGetNames: visits an environment's options and makes each one a
// variable of a variable list (name and value text as ANSI, set and
// override on), counting the options it saw. The toolkit's variable list
// makes a started program's environment from them.
#pragma once

#include <cstdint>

#include "config/env/env_EnvironmentI.h"

class wyk_VariableListC;

class env_OptGetNames : public env_OptFunctionI {
 public:
  env_OptGetNames(wyk_VariableListC* list, int32_t* counter);
  ~env_OptGetNames() override;
  // Inserts the option (a unique list may refuse it: the variable is then
  // deleted), counts it and goes on.
  bool Call(const StringC& name, WylEnvParamI* holder) override;

 private:
  wyk_VariableListC* list_;
  int32_t* counter_;
};
