// The environment of named option values: lookup, the marker rule, copies
// and the operations over the current context's chain of environments.
#include "config/env/env_EnvironmentC.h"

#include <new>

#include "config/env/env_FixedMarkers.h"
#include "config/env/env_ParamRefC.h"
#include "foundation/context/WYContextC.h"

namespace {

// Copies each visited option into the target map.
class CopyOptionsC : public env_OptFunctionI {
 public:
  explicit CopyOptionsC(map_StringCKey* target) : target_(target) {}
  bool Call(const StringC& name, WylEnvParamI* holder) override {
    if (holder == nullptr) return true;
    StringC* key = new (std::nothrow) StringC(name);
    env_ParamRefC* copy = new (std::nothrow) env_ParamRefC(*holder);
    if (target_->InsertName(key, copy) == nullptr) {
      delete key;
      delete copy;
    }
    return true;
  }

 private:
  map_StringCKey* target_;
};

env_EnvironmentI* MakeNestedEnvironment(env_EnvironmentI* outer) {
  return new (std::nothrow) env_EnvironmentC(outer);
}

void DestroyEnvironment(env_EnvironmentI* environment) { delete environment; }

constexpr WYEnvironmentHooksT kContextHooks = {&MakeNestedEnvironment, &DestroyEnvironment};

}  // namespace

const WYEnvironmentHooksT* env_GetContextHooks() { return &kContextHooks; }

void env_PublishOption(const StringC& name) {
  WYContextC* context = WYContextC::GetCurrent();
  env_EnvironmentI* environment = context != nullptr ? context->GetEnvironment() : nullptr;
  if (environment == nullptr) return;
  const env_EnvOptsC opts(name, 0);
  WylEnvParamI* holder = environment->FindParam(opts);
  if (holder == nullptr) return;
  environment->SetInAllEnvironments(opts, holder->Get());
}

env_EnvironmentI* env_GetCurrentEnvironment() {
  WYContextC* context = WYContextC::GetCurrent();
  return context != nullptr ? context->GetEnvironment() : nullptr;
}

bool env_ParseBoolean(const StringC& text, bool defaultValue) {
  static const StringC kTrue("True", "ascii");
  static const StringC kFalse("False", "ascii");
  static const StringC kYes("Yes", "ascii");
  static const StringC kNo("No", "ascii");
  if (EqualsIgnoringCase(text, kTrue)) return true;
  if (EqualsIgnoringCase(text, kFalse)) return false;
  if (EqualsIgnoringCase(text, kYes)) return true;
  if (EqualsIgnoringCase(text, kNo)) return false;
  return defaultValue;
}

env_EnvironmentC::env_EnvironmentC() = default;

env_EnvironmentC::env_EnvironmentC(env_EnvironmentI* outer) : parent_(outer) {
  if (outer == nullptr) return;
  // Through the interface, so an environment of another module copies too.
  CopyOptionsC copier(&options_);
  outer->ForEach(&copier);
  env_OptResetPersistent reset;
  ForEach(&reset);
}

env_EnvironmentC::~env_EnvironmentC() = default;

WylEnvParamI* env_EnvironmentC::Lookup(const StringC& name) const {
  stl_ListNodeC* node = options_.Find(name);
  return node != nullptr ? map_StringCKey::HolderOf(node) : nullptr;
}

bool env_EnvironmentC::Exists(const StringC& name) { return Lookup(name) != nullptr; }

bool env_EnvironmentC::MarkerIsTrue(const StringC& markerName) const {
  WylEnvParamI* marker = Lookup(markerName);
  return marker != nullptr && env_ParseBoolean(marker->Get(), false);
}

bool env_EnvironmentC::SetValue(const StringC& name, const StringC& value) {
  // "Fxd" still counts when a "Fixed" marker exists but is not true.
  if (checkFixed_ && Exists(name) &&
      env_IsFixedByMarker(name, [this](const StringC& marker) { return MarkerIsTrue(marker); })) {
    return false;
  }
  GetParam(env_EnvOptsC(name, 0))->Set(value);
  return true;
}

WylEnvParamI* env_EnvironmentC::FindParam(const env_EnvOptsC& opts) {
  WylEnvParamI* holder = Lookup(opts.GetName());
  return holder != nullptr ? holder : env_GetSharedEmptyParam();
}

WylEnvParamI* env_EnvironmentC::GetParam(const env_EnvOptsC& opts) {
  const StringC name = opts.GetName();
  if (WylEnvParamI* holder = Lookup(name); holder != nullptr) return holder;
  StringC* key = new (std::nothrow) StringC(name);
  env_ParamRefC* holder = new (std::nothrow) env_ParamRefC(opts);
  if (options_.InsertName(key, holder) == nullptr) {
    delete key;
    delete holder;
    return env_GetSharedEmptyParam();
  }
  return holder;
}

void env_EnvironmentC::Remove(const StringC& name) { options_.RemoveName(name); }

env_EnvironmentI* env_EnvironmentC::ChainStart() {
  env_EnvironmentI* current = env_GetCurrentEnvironment();
  return current != nullptr ? current : this;
}

void env_EnvironmentC::Export(const env_EnvOptsC& opts) {
  env_EnvironmentI* current = ChainStart();
  WylEnvParamI* source = current->GetParam(opts);
  for (env_EnvironmentI* outer = current->GetParent(); outer != nullptr;
       outer = outer->GetParent()) {
    WylEnvParamI* target = outer->GetParam(opts);
    // An empty source has no values; its empty current value is not one.
    if (source->IsEmpty()) continue;
    source->First();
    while (!source->IsLast()) {
      target->Add(source->Get());
      source->Next();
    }
    target->Add(source->Get());
  }
}

void env_EnvironmentC::SetInAllEnvironments(const env_EnvOptsC& opts, const StringC& value) {
  for (env_EnvironmentI* environment = ChainStart(); environment != nullptr;
       environment = environment->GetParent()) {
    environment->GetParam(opts)->Set(value);
  }
}

void env_EnvironmentC::SetFlagsInAllEnvironments(const env_EnvOptsC& opts, int flags) {
  const StringC name = opts.GetName();
  for (env_EnvironmentI* environment = ChainStart(); environment != nullptr;
       environment = environment->GetParent()) {
    if (environment->Exists(name)) environment->GetParam(opts)->GetOptions()->SetFlags(flags, true);
  }
}

void env_EnvironmentC::ForEach(env_OptFunctionI* function) {
  if (function == nullptr) return;
  stl_ListNodeC* node = options_.GetHead();
  while (node != nullptr) {
    // Taken first, so a callback may remove the option it is given.
    stl_ListNodeC* next = node->next;
    if (!function->Call(map_StringCKey::KeyOf(node), map_StringCKey::HolderOf(node))) return;
    node = next;
  }
}

bool env_OptResetPersistent::Call(const StringC&, WylEnvParamI* holder) {
  if (holder != nullptr) holder->GetOptions()->SetFlags(kEnvOptPersistent, false);
  return true;
}
