// Options of an environment as variables of a variable list.
#include "config/env/env_OptGetNames.h"

#include "foundation/text/System8ViewC.h"
#include "platform/toolkit/wyk_ListC.h"

env_OptGetNames::env_OptGetNames(wyk_VariableListC* list, int32_t* counter)
    : list_(list), counter_(counter) {}

env_OptGetNames::~env_OptGetNames() = default;

bool env_OptGetNames::Call(const StringC& name, WylEnvParamI* holder) {
  if (list_ != nullptr) {
    System8ViewC nameBytes(name);
    System8ViewC valueBytes(holder != nullptr ? holder->Get() : StringC());
    auto* variable = new wyk_VariableC(nameBytes.Bytes(), valueBytes.Bytes(), true, true);
    // The list refuses a name it holds with the same flags; nothing else
    // owns the variable then.
    if (list_->Insert(variable) == nullptr) delete variable;
  }
  if (counter_ != nullptr) ++*counter_;
  return true;
}
