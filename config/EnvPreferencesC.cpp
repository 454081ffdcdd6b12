// The preferences base class: typed reads and writes over an environment,
// the fixed-option rule and the list replacement with "$(Name)".
#include "config/EnvPreferencesC.h"

#include <new>

#include "config/env/env_EnvironmentI.h"
#include "config/env/env_FixedMarkers.h"
#include "config/env/env_ReferenceExpanderC.h"

namespace {

// The expansion's start depth: ten levels of references.
constexpr int kExpansionDepth = 10;

// Reads option values for the expansion: existence through the
// preferences' own (overridable) ExistsByName, the value raw from the
// holder.
class PreferencesSourceC : public env_ExpansionSourceI {
 public:
  explicit PreferencesSourceC(EnvPreferencesC* preferences) : preferences_(preferences) {}
  bool Lookup(const StringC& name, StringC* value) override {
    env_EnvironmentI* environment = preferences_->GetEnvironment();
    if (environment == nullptr || !preferences_->ExistsByName(name)) return false;
    *value = environment->GetParam(env_EnvOptsC(name, 0))->Get();
    return true;
  }

 private:
  EnvPreferencesC* preferences_;
};

}  // namespace

EnvPreferencesC::EnvPreferencesC(env_EnvironmentI* environment)
    : environment_(environment != nullptr ? environment : env_GetCurrentEnvironment()) {}

EnvPreferencesC::~EnvPreferencesC() = default;

StringC EnvPreferencesC::Expand(const StringC& text, bool isName) {
  PreferencesSourceC source(this);
  env_ReferenceExpanderC expander(&source, undefinedAsEmpty_);
  return expander.Expand(text, isName, kExpansionDepth);
}

bool EnvPreferencesC::IsFixed(const env_EnvOptsC& opts) {
  const StringC name = opts.GetName();
  if (environment_ == nullptr || !environment_->Exists(name)) return false;
  // A marker, once it exists, fixes itself.
  if (env_IsFixedMarkerName(name)) return true;
  return env_IsFixedByMarker(name, [this](const StringC& marker) {
    return environment_->Exists(marker) && GetBoolByName(marker, false);
  });
}

void EnvPreferencesC::Store(const env_EnvOptsC& opts, const StringC& value) {
  if (environment_ == nullptr) return;
  WylEnvParamI* holder = environment_->GetParam(opts);
  if (opts.HasFlags(kEnvOptList)) {
    holder->Add(value);
  } else {
    holder->Set(value);
  }
}

void EnvPreferencesC::SetList(const env_EnvOptsC& opts, const StringArrayC* values, bool force) {
  if (values == nullptr || environment_ == nullptr) return;
  if (!force && IsFixed(opts)) return;
  const StringC name = opts.GetName();
  StringArrayC* old = GetList(opts, true);
  const StringC selfReference = StringC("$(", "ascii") + name + StringC(")", "ascii");
  environment_->Remove(name);
  environment_->GetParam(opts);
  // The fixed check was made above; checking again per value would refuse
  // every value of an option whose own name marks it as a marker.
  for (uint32_t i = 0; i < values->Count(); ++i) {
    const StringC& value = *values->At(i);
    if (!EqualsIgnoringCase(value, selfReference)) {
      Store(opts, value);
      continue;
    }
    for (uint32_t j = 0; old != nullptr && j < old->Count(); ++j) Store(opts, *old->At(j));
  }
  delete old;
}

void EnvPreferencesC::SetListByName(const StringC& name, const StringArrayC* values, bool force) {
  SetList(GetOption(name), values, force);
}

void EnvPreferencesC::SetValue(const env_EnvOptsC& opts, const StringC& value, bool force) {
  if (!force && IsFixed(opts)) return;
  Store(opts, value);
}

void EnvPreferencesC::SetValueByName(const StringC& name, const StringC& value, bool force) {
  SetValue(GetOption(name), value, force);
}

StringC EnvPreferencesC::GetValue(const env_EnvOptsC& opts, bool expand) {
  if (expand && expandReferences_) return Expand(opts.GetName(), true);
  if (environment_ == nullptr) return StringC();
  return environment_->GetParam(opts)->Get();
}

StringC EnvPreferencesC::GetValueByName(const StringC& name, bool expand) {
  return GetValue(GetOption(name), expand);
}

StringArrayC* EnvPreferencesC::GetList(const env_EnvOptsC& opts, bool expand) {
  StringArrayC* list = new (std::nothrow) StringArrayC;
  if (list == nullptr || environment_ == nullptr || !Exists(opts)) return list;
  WylEnvParamI* holder = environment_->GetParam(opts);
  holder->First();
  const int count = holder->Count();
  for (int i = 0; i < count; ++i) {
    list->Append(GetValue(opts, expand));
    holder->Next();
  }
  return list;
}

StringArrayC* EnvPreferencesC::GetListByName(const StringC& name, bool expand) {
  return GetList(GetOption(name), expand);
}

StringC EnvPreferencesC::ExpandText(const StringC& text) { return Expand(text, false); }

env_EnvOptsC EnvPreferencesC::GetOption(const StringC& name) { return env_EnvOptsC(name, 0); }

void EnvPreferencesC::SetOptionFlags(const StringC& name, int flags) {
  if (environment_ == nullptr) return;
  environment_->GetParam(GetOption(name))->GetOptions()->SetFlags(flags, true);
}

int EnvPreferencesC::Count() { return environment_ != nullptr ? environment_->Count() : 0; }

bool EnvPreferencesC::IsEmpty(const env_EnvOptsC& opts) {
  if (!Exists(opts)) return true;
  if (opts.HasFlags(kEnvOptList)) return false;
  return GetValue(opts, true).IsEmpty();
}

bool EnvPreferencesC::IsEmptyByName(const StringC& name) { return IsEmpty(GetOption(name)); }

bool EnvPreferencesC::Exists(const env_EnvOptsC& opts) {
  return environment_ != nullptr && environment_->Exists(opts.GetName());
}

bool EnvPreferencesC::ExistsByName(const StringC& name) { return Exists(GetOption(name)); }

bool EnvPreferencesC::GetExpandReferences() { return expandReferences_; }
void EnvPreferencesC::SetExpandReferences(bool expand) { expandReferences_ = expand; }
bool EnvPreferencesC::GetUndefinedAsEmpty() { return undefinedAsEmpty_; }
void EnvPreferencesC::SetUndefinedAsEmpty(bool asEmpty) { undefinedAsEmpty_ = asEmpty; }

bool EnvPreferencesC::GetBool(const env_EnvOptsC& opts, bool defaultValue) {
  return env_ParseBoolean(GetValue(opts, true), defaultValue);
}

bool EnvPreferencesC::GetBoolByName(const StringC& name, bool defaultValue) {
  return GetBool(GetOption(name), defaultValue);
}

void EnvPreferencesC::Remove(const env_EnvOptsC& opts) {
  if (environment_ != nullptr) environment_->Remove(opts.GetName());
}

void EnvPreferencesC::RemoveByName(const StringC& name) { Remove(GetOption(name)); }

void EnvPreferencesC::Rebind() { environment_ = env_GetCurrentEnvironment(); }

StringC ReadExpandedOption(env_EnvironmentI* environment, const StringC& name) {
  EnvPreferencesC preferences(environment);
  return preferences.GetValueByName(name, true);
}
