// The preferences face of the plug-in context: options of the current
// process context's environment, and "Global." attributes in the context's
// container.
#include <cstdint>
#include <new>
#include <string>

#include "common/text/StringC.h"
#include "config/env/WylEnvParamI.h"
#include "config/env/env_EnvOptsC.h"
#include "config/env/env_EnvironmentI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/trace/DebugTrace.h"
#include "tracker/plugin/AttributeContainerC.h"
#include "tracker/plugin/AutomationText.h"
#include "tracker/plugin/WylContextC.h"

namespace {

// Gives a plug-in named texts to read, write, test and count, choosing between two stores by the
// name on each call. GlobalName strips the prefix and routes the rest to the attribute container
// the face holds a reference on; other names go to the environment of whatever process context is
// current at that moment, so one face can reach different environments over time. Without an
// environment the option calls still return success: reads give the empty text, tests give 0 and
// writes store nothing. Container statuses are not passed on to the caller either.
constexpr int32_t kGlobalPrefixLength = 7;

// The attribute name of a "Global." name (any case), else false.
bool GlobalName(const StringC& name, StringC* attribute) {
  // A name shorter than the prefix is turned away before it is cut. "GLOBAL.Server" matches and
  // leaves "Server" with its case kept; "Global." alone also matches and leaves an empty attribute
  // name.
  if (name.Length() < kGlobalPrefixLength ||
      name.Left(kGlobalPrefixLength).CompareIgnoreCase(StringC("Global.", "ascii")) != 0) {
    return false;
  }
  *attribute = name.Substring(kGlobalPrefixLength);
  return true;
}

env_EnvironmentI* CurrentEnvironment() {
  WYContextC* context = WYContextC::GetCurrent();
  return context != nullptr ? context->GetEnvironment() : nullptr;
}

}  // namespace

WylContextC::PreferencesC::PreferencesC(AttributeContainerC* container) : container_(container) {}

WylContextC::PreferencesC::~PreferencesC() = default;

int32_t WylContextC::PreferencesC::GetAttribute(BSTR name, BSTR* value) {
  if (value == nullptr) return kComInvalidArg;
  const StringC text = TextOfBstr(name);
  StringC attribute;
  StringC result;
  if (GlobalName(text, &attribute)) {
    // A missing attribute reads as the empty text.
    (void)container_->GetValue(attribute, &result);
  } else if (env_EnvironmentI* environment = CurrentEnvironment()) {
    // GetParam creates a missing option, so even a read can raise the count and make a later
    // ExistsAttribute answer 1.
    WylEnvParamI* holder = environment->GetParam(env_EnvOptsC(text, 0));
    if (holder != nullptr) result = holder->Get();
  }
  *value = NewBstr(result);
  return *value != nullptr ? kComOk : kComOutOfMemory;
}

int32_t WylContextC::PreferencesC::EnumAttributes(IUnknown** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return kStatusNotImplemented;
}

int32_t WylContextC::PreferencesC::GetAttributeCount(int32_t* count) {
  if (count == nullptr) return kComInvalidArg;
  env_EnvironmentI* environment = CurrentEnvironment();
  // Stays 0 in the sum if the container does not fill it in.
  int32_t attributes = 0;
  (void)container_->GetCount(&attributes);
  *count = (environment != nullptr ? environment->Count() : 0) + attributes;
  return kComOk;
}

int32_t WylContextC::PreferencesC::SetAttribute(BSTR name, BSTR value) {
  const StringC text = TextOfBstr(name);
  StringC attribute;
  if (GlobalName(text, &attribute)) {
    // "Global." alone names no attribute; nothing is stored.
    (void)container_->SetValue(attribute, TextOfBstr(value));
  } else if (env_EnvironmentI* environment = CurrentEnvironment()) {
    // The same creating lookup as in GetAttribute, so writing an unknown name adds the option.
    WylEnvParamI* holder = environment->GetParam(env_EnvOptsC(text, 0));
    if (holder != nullptr) holder->Set(TextOfBstr(value));
  }
  return kComOk;
}

int32_t WylContextC::PreferencesC::ExistsAttribute(BSTR name, int32_t* exists) {
  if (exists == nullptr) return kComInvalidArg;
  const StringC text = TextOfBstr(name);
  StringC attribute;
  bool found = false;
  if (GlobalName(text, &attribute)) {
    (void)container_->Exists(attribute, &found);
  } else if (env_EnvironmentI* environment = CurrentEnvironment()) {
    // Exists is used instead of GetParam because a mere question must not create the option.
    found = environment->Exists(text);
  }
  *exists = found ? 1 : 0;
  IndentedTraceC* trace = GetAppTrace();
  if (trace != nullptr && trace->IsOn('X', 4)) {
    const std::string utf8 = text.ToStdString();
    TracePrintf("WylContextC::ExistsAttribute(%s, %ld) = %ld\n", utf8.c_str(),
                static_cast<long>(reinterpret_cast<intptr_t>(exists)), static_cast<long>(*exists));
  }
  return kComOk;
}
