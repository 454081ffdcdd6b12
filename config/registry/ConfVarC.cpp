// Configuration variables (see the header).
#include "config/registry/ConfVarC.h"

#include <cstring>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/SecretOptions.h"
#include "foundation/text/StringFunctions.h"
#include "os/status/StatusCodes.h"

namespace {

constexpr int32_t kNotFound = static_cast<int32_t>(kRegFileNotFound);
constexpr int64_t kCacheUnits = 5 * TimeStampC::kUnitsPerSecond;

// No operation here posts or reports: a registry read that fails shows
// only in these traces.
TraceVarRefC g_searchTrace("Configuring/Registry/Search");
TraceVarRefC g_getTrace("Configuring/Registry/Get");

ConfigurationI* Configuration() { return getConfiguration(1); }

ConfRegistryI* Registry() {
  ConfigurationI* configuration = Configuration();
  return configuration != nullptr ? configuration->GetRegistry() : nullptr;
}

std::unique_ptr<char[]> Copy(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), text, size);
  return copy;
}

bool SamePath(const StringC& a, const StringC& b) {
  return a.Length() == b.Length() && a.CompareIgnoreCase(b) == 0;
}

int64_t NowUnits() {
  TimeStampC now = TimeStampC::Now(false);
  return now.GetTicks();
}

// "Searching", "Found" or "Failed to find" one place of a value.
void TracePlace(const char* format, HKEY root, const StringC& keyPath, const StringC& valueName) {
  if (!g_searchTrace.IsEnabled()) return;
  g_searchTrace.Print(format, ArgListC().Add(ConfVarC::RootName(root)).Add(keyPath).Add(valueName));
}

// The value as traced: a secret variable's value is masked.
StringC Traced(const ConfVarC& variable, const StringC& valueName, const StringC& value) {
  if (IsSecretOption(variable.GetName()) || IsSecretOption(valueName)) {
    return StringC(SecretValueMask(), "ascii");
  }
  return value;
}

// The value a request found, traced with the name it was found under.
void TraceResult(const ConfVarC& variable, int32_t source, const StringC& value) {
  if (source == kConfVarSourceOverride || !g_getTrace.IsEnabled()) return;
  const StringC name = variable.GetValueName();
  const bool registry = source != kConfVarSourceDefault && source != kConfVarSourceNone;
  g_getTrace.Print(registry ? "Registry value %S=%S" : "Default value %S=%S",
                   ArgListC().Add(name).Add(Traced(variable, name, value)));
}

}  // namespace

// ConfVarContextC

ConfVarContextC::ConfVarContextC() {
  const StringC common = StringC::Ascii("Software\\Tessvale Corp\\Tessvale\\Common");
  ReadAlternateRegistryHive(common, StringC::Ascii("UserAlternateRegistryHive"), true);
  ReadAlternateRegistryHive(common, StringC::Ascii("MachineAlternateRegistryHive"), false);
}

void ConfVarContextC::ReadAlternateRegistryHive(const StringC& keyPath, const StringC& valueName,
                                                bool user) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return;
  auto set = [this](std::unique_ptr<StringC>* slot, const StringC& text) {
    hiveLock_.Lock();
    if (*slot == nullptr) *slot = std::make_unique<StringC>(text);
    hiveLock_.Unlock();
  };
  StringC text;
  if (!user) {
    if (machineHive_ == nullptr &&
        registry->ReadString(HKEY_LOCAL_MACHINE, keyPath, valueName, &text) == 0) {
      set(&machineHive_, text);
    }
    return;
  }
  if (userHiveOfUser_ != nullptr) return;
  if (registry->ReadString(HKEY_CURRENT_USER, keyPath, valueName, &text) == 0) {
    set(&userHiveOfUser_, text);
  } else if (userHiveOfMachine_ == nullptr &&
             registry->ReadString(HKEY_LOCAL_MACHINE, keyPath, valueName, &text) == 0) {
    set(&userHiveOfMachine_, text);
  }
}

int32_t ConfVarContextC::FindOverride(const StringC& alias, StringC* out) {
  if (overrides_ != nullptr) {
    auto found = overrides_->find(alias.ToStdString());
    if (found != overrides_->end()) {
      if (!found->second.empty() && out != nullptr) *out = found->second.front();
      return 0;
    }
  }
  return static_cast<int32_t>(kConfVarOverrideNotFound);
}

void ConfVarContextC::SetOverride(const StringC& alias, std::vector<StringC> texts) {
  if (overrides_ == nullptr) MakeOverrideMap();
  (*overrides_)[alias.ToStdString()] = std::move(texts);
}

void ConfVarContextC::MakeOverrideMap() {
  overrides_ = std::make_unique<std::map<std::string, std::vector<StringC>>>();
}

// ConfVarC

ConfVarC::ConfVarC(ConfVarContextC* context, ConfVarC* parent, const char* keyName,
                   const char* legacyKeyName, const char* copyMode, uint32_t flags, bool rootFlag)
    : ConfVarC(context, parent, kNode, nullptr, keyName, nullptr, flags, rootFlag, legacyKeyName,
               copyMode) {}

ConfVarC::ConfVarC(ConfVarContextC* context, ConfVarC* parent, int32_t type, const char* alias,
                   const char* name, const char* environmentName, uint32_t flags, bool rootFlag,
                   const char* legacyName, const char* copyMode)
    : context_(context),
      parent_(parent),
      type_(type),
      alias_(Copy(alias)),
      name_(Copy(name)),
      environment_(Copy(environmentName)),
      flags_(flags),
      rootFlag_(rootFlag),
      legacy_(Copy(legacyName)),
      copyMode_(Copy(copyMode)) {
  Init();
}

ConfVarC::~ConfVarC() = default;

void ConfVarC::Init() {
  if ((flags_ & kConfVarAlternateHive) == 0) return;
  const StringC* chosen = nullptr;
  if ((flags_ & kConfVarCurrentUser) != 0) {
    chosen = context_->UserHiveOfUser() != nullptr ? context_->UserHiveOfUser()
                                                   : context_->UserHiveOfMachine();
  }
  if (chosen == nullptr && UsesLocalMachine()) chosen = context_->MachineHive();
  if (chosen != nullptr) {
    alternateHivePath_ = *chosen;
  } else {
    flags_ &= ~kConfVarAlternateHive;
  }
}

StringC ConfVarC::GetName() const {
  return name_ != nullptr ? StringC(name_.get(), "system-8") : StringC();
}

StringC ConfVarC::NodePath(bool legacy, const StringC* alternate) const {
  if (alternate != nullptr && rootFlag_) return *alternate;
  StringC above = parent_ != nullptr ? parent_->NodePath(legacy, alternate) : StringC();
  const char* own = legacy && legacy_ != nullptr ? legacy_.get() : name_.get();
  if (own == nullptr || *own == '\0') return above;
  StringC name(own, "system-8");
  return above.IsEmpty() ? name : above + StringC::Ascii("\\") + name;
}

StringC ConfVarC::ParentPathOf(bool legacy, const StringC* alternate) const {
  return parent_ != nullptr ? parent_->NodePath(legacy, alternate) : StringC();
}

StringC ConfVarC::GetParentPath() {
  if (!parentPathValid_) {
    parentPath_ = ParentPathOf(false, nullptr);
    parentPathValid_ = true;
  }
  return parentPath_;
}

StringC ConfVarC::GetLegacyParentPath() {
  if (!legacyParentPathValid_) {
    legacyParentPath_ = ParentPathOf(true, nullptr);
    legacyParentPathValid_ = true;
  }
  return legacyParentPath_;
}

StringC ConfVarC::GetAlternateParentPath() { return ParentPathOf(false, &alternateHivePath_); }

StringC ConfVarC::GetAlternateLegacyParentPath() { return ParentPathOf(true, &alternateHivePath_); }

bool ConfVarC::UsesLocalMachine() const {
  if ((flags_ & kConfVarLocalMachine) != 0) return true;
  if ((flags_ & kConfVarRemoteMachine) == 0) return false;
  ConfigurationI* configuration = Configuration();
  return configuration == nullptr || configuration->GetRemoteMachine().IsEmpty();
}

bool ConfVarC::UsesRemoteMachine() const {
  if ((flags_ & kConfVarRemoteMachine) == 0) return false;
  ConfigurationI* configuration = Configuration();
  return configuration != nullptr && !configuration->GetRemoteMachine().IsEmpty();
}

StringC ConfVarC::RootName(HKEY root) {
  ConfRegistryI* registry = Registry();
  StringC name = registry != nullptr ? registry->RootKeyName(root) : StringC();
  return name.IsEmpty() ? StringC::Ascii("HKLM_REMOTE_MACHINE") : name;
}

int32_t ConfVarC::FindValue(HKEY root, int32_t* legacyState, bool alternate) {
  if (name_ == nullptr || name_[0] == '\0' || root == nullptr) return -1;
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return -1;
  const StringC keyPath = alternate ? GetAlternateParentPath() : GetParentPath();
  rootUsed_ = root;
  keyPathUsed_ = keyPath;
  valueNameUsed_ = GetName();
  TracePlace("Searching registry value \"%S\\%S\\%S\".", root, keyPath, valueNameUsed_);
  int32_t status = registry->Exists(root, keyPath, valueNameUsed_, nullptr, 0);
  if (status == 0) {
    TracePlace("Found registry value \"%S\\%S\\%S\".", root, keyPath, valueNameUsed_);
    return 0;
  }
  TracePlace("Failed to find registry value \"%S\\%S\\%S\".", root, keyPath, valueNameUsed_);
  if (status != kNotFound) {
    g_searchTrace.Print("Registry handle is not valid. Returned error %ld",
                        ArgListC().Add(static_cast<long>(status)));
    return status;
  }

  // Missing under the current names: the legacy names, where they give
  // another key than the one just searched.
  const StringC legacyPath = alternate ? GetAlternateLegacyParentPath() : GetLegacyParentPath();
  if (SamePath(legacyPath, keyPath) || *legacyState == 3) return -1;
  keyPathUsed_ = legacyPath;
  valueNameUsed_ = legacy_ != nullptr ? StringC(legacy_.get(), "system-8") : GetName();
  if (*legacyState == 1) {
    TracePlace("Searching registry value \"%S\\%S\\%S\".", root, keyPathUsed_, valueNameUsed_);
    status = registry->Exists(root, keyPathUsed_, valueNameUsed_, nullptr, 0);
    if (status == 0) {
      TracePlace("Found registry value \"%S\\%S\\%S\".", root, keyPathUsed_, valueNameUsed_);
      return 0;
    }
    TracePlace("Failed to find registry value \"%S\\%S\\%S\".", root, keyPathUsed_, valueNameUsed_);
  }
  *legacyState = 3;
  status = registry->Exists(root, keyPathUsed_, valueNameUsed_, nullptr, 0);
  if (status == 0) *legacyState = 1;
  return status;
}

int32_t ConfVarC::FindSource() {
  if (alias_ != nullptr) {
    StringC unused;
    if (context_->FindOverride(StringC(alias_.get(), "system-8"), &unused) == 0) {
      return kConfVarSourceOverride;
    }
  }
  if (g_searchTrace.IsEnabled()) {
    g_searchTrace.Print("Looking for \"%S\" in registry", ArgListC().Add(GetName()));
  }
  const bool named = name_ != nullptr && name_[0] != '\0';
  if (!named) return kConfVarSourceDefault;
  if ((flags_ & kConfVarAlternateHive) != 0) {
    if (FindValue(HKEY_CURRENT_USER, &userLegacyState_, true) == 0) {
      return kConfVarSourceAlternateHive;
    }
    if (FindValue(HKEY_LOCAL_MACHINE, &machineLegacyState_, true) == 0) {
      return kConfVarSourceAlternateHive;
    }
  }
  if ((flags_ & kConfVarCurrentUser) != 0 &&
      FindValue(HKEY_CURRENT_USER, &userLegacyState_, false) == 0) {
    return kConfVarSourceCurrentUser;
  }
  if (UsesLocalMachine() && FindValue(HKEY_LOCAL_MACHINE, &machineLegacyState_, false) == 0) {
    return kConfVarSourceLocalMachine;
  }
  if (UsesRemoteMachine()) {
    ConfigurationI* configuration = Configuration();
    if (HKEY remote = configuration->GetRemoteMachineRoot(false)) {
      int32_t status = FindValue(remote, &machineLegacyState_, false);
      if (status == 0) return kConfVarSourceRemoteMachine;
      // A broken connection gets one reconnect; a missing value does not.
      if (status != kNotFound && status != -1) {
        if (HKEY again = configuration->GetRemoteMachineRoot(true)) {
          if (FindValue(again, &machineLegacyState_, false) == 0) {
            return kConfVarSourceRemoteMachine;
          }
        }
      }
    }
  }
  return kConfVarSourceDefault;
}

bool ConfVarC::IsCached() {
  context_->Lock().Lock();
  const int64_t now = NowUnits();
  if (lastRead_ != 0 && (now - lastRead_ <= kCacheUnits)) {
    context_->Lock().Unlock();
    return true;
  }
  lastRead_ = now;
  return false;
}

StringC ConfVarC::ReadFound() {
  StringC text;
  if (ConfRegistryI* registry = Registry()) {
    (void)registry->ReadString(rootUsed_, keyPathUsed_, valueNameUsed_, &text);
  }
  return text;
}

// Value classes

ConfVarStringC::ConfVarStringC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                               const char* valueName, const char* environmentName, uint32_t flags,
                               bool rootFlag, const char* legacyValueName, const char* copyMode,
                               StringC defaultValue)
    : ConfVarC(context, parent, kString, alias, valueName, environmentName, flags, rootFlag,
               legacyValueName, copyMode),
      default_(std::move(defaultValue)) {}

StringC ConfVarStringC::GetValue() {
  if (IsCached()) return value_;
  StringC result;
  g_getTrace.Print("Getting string ConfVar value", ArgListC());
  const bool scope = g_getTrace.Enter();
  lastSource_ = FindSource();
  switch (lastSource_) {
    case kConfVarSourceOverride:
      (void)context_->FindOverride(StringC(Alias(), "system-8"), &result);
      break;
    case kConfVarSourceLocalMachine:
    case kConfVarSourceCurrentUser:
    case kConfVarSourceRemoteMachine:
    case kConfVarSourceAlternateHive:
      result = ReadFound();
      break;
    default:
      result = default_;
      break;
  }
  TraceResult(*this, lastSource_, result);
  value_ = result;
  Unlock();
  if (scope) g_getTrace.Leave();
  return result;
}

ConfVarStringArrayC::ConfVarStringArrayC(ConfVarContextC* context, ConfVarC* parent,
                                         const char* alias, const char* valueName,
                                         const char* environmentName, uint32_t flags, bool rootFlag,
                                         const char* legacyValueName, const char* copyMode,
                                         const std::vector<StringC>* defaultList)
    : ConfVarC(context, parent, kStringList, alias, valueName, environmentName, flags, rootFlag,
               legacyValueName, copyMode),
      defaultList_(defaultList) {}

ConfVarInt32C::ConfVarInt32C(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                             const char* valueName, const char* environmentName, uint32_t flags,
                             bool rootFlag, const char* legacyValueName, const char* copyMode,
                             int32_t defaultValue, int32_t minimum, int32_t maximum)
    : ConfVarC(context, parent, kInt32, alias, valueName, environmentName, flags, rootFlag,
               legacyValueName, copyMode),
      default_(defaultValue),
      minimum_(minimum),
      maximum_(maximum),
      value_(0) {}

ConfVarUInt32C::ConfVarUInt32C(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                               const char* valueName, const char* environmentName, uint32_t flags,
                               bool rootFlag, const char* legacyValueName, const char* copyMode,
                               uint32_t defaultValue, uint32_t minimum, uint32_t maximum)
    : ConfVarC(context, parent, kInt32, alias, valueName, environmentName, flags, rootFlag,
               legacyValueName, copyMode),
      default_(defaultValue),
      minimum_(minimum),
      maximum_(maximum),
      value_(0) {}

ConfVarBooleanC::ConfVarBooleanC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                                 const char* valueName, const char* environmentName, uint32_t flags,
                                 bool rootFlag, const char* legacyValueName, const char* copyMode,
                                 bool defaultValue)
    : ConfVarC(context, parent, kBoolean, alias, valueName, environmentName, flags, rootFlag,
               legacyValueName, copyMode),
      default_(defaultValue) {}

bool ConfVarBooleanC::GetValue() {
  if (IsCached()) return value_;
  bool result = default_;
  g_getTrace.Print("Getting boolean ConfVar value", ArgListC());
  const bool scope = g_getTrace.Enter();
  lastSource_ = FindSource();
  switch (lastSource_) {
    case kConfVarSourceOverride: {
      StringC text;
      (void)context_->FindOverride(StringC(Alias(), "system-8"), &text);
      result = IsTrue(text);
      break;
    }
    case kConfVarSourceLocalMachine:
    case kConfVarSourceCurrentUser:
    case kConfVarSourceRemoteMachine:
    case kConfVarSourceAlternateHive:
      result = IsTrue(ReadFound());
      break;
    default:
      break;
  }
  TraceResult(*this, lastSource_, BoolToText(result));
  value_ = result;
  Unlock();
  if (scope) g_getTrace.Leave();
  return result;
}

StringC BoolToText(bool value) { return StringC(value ? "True" : "False", "system-8"); }
