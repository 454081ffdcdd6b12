// The registry layer of the preferences: loading sections, keys and single
// options into the environment, and writing options back.
#include "config/registry/EnvMSWPreferencesC.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/containers/StringArrayC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/SecretOptions.h"
#include "config/env/env_FixedMarkers.h"
#include "foundation/text/StringFunctions.h"
#include "os/paths/PrivateDirectory.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "os/status/StatusCodes.h"

// Loading treats each of these characters as a separator of its own: for a list option "a,b;c"
// becomes "a", "b" and "c".
const char kEnvRegistryLoadSeparators[] = ",;";
// One character, because joining puts the whole separator text between values: "a" and "b" are
// written as "a;b", which a load with ",;" splits into the same two values.
const char kEnvRegistryWriteSeparators[] = ";";

namespace {

// KEY_READ, as the registry layer opens every key it loads from.
constexpr REGSAM kReadAccess = 0x20019;

// Closes a key on every way out.
class OpenKeyC {
 public:
  explicit OpenKeyC(ConfRegistryI* registry) : registry_(registry) {}
  ~OpenKeyC() {
    if (key_ != nullptr) registry_->CloseKey(key_);
  }
  // A copy would hold the same handle, and the key would be closed twice.
  OpenKeyC(const OpenKeyC&) = delete;
  OpenKeyC& operator=(const OpenKeyC&) = delete;
  // Use it for one open per object: a second open would overwrite the first handle, which would
  // then stay open.
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  ConfRegistryI* registry_;
  HKEY key_ = nullptr;
};

}  // namespace

// Without an owner the object owns itself, so owner_ is never null and is used below without a
// check.
EnvMSWPreferencesC::EnvMSWPreferencesC(env_EnvironmentI* environment, EnvPreferencesC* owner)
    : EnvPreferencesC(environment), owner_(owner != nullptr ? owner : this) {}

EnvMSWPreferencesC::~EnvMSWPreferencesC() = default;

bool EnvMSWPreferencesC::IsMarkerName(const StringC& name) { return env_IsFixedMarkerName(name); }

// Looked up again by each operation, so a SetRegistry call takes effect from the next one. Callers
// must handle null, which they turn into kComFail.
ConfRegistryI* EnvMSWPreferencesC::Registry() const {
  if (registry_ != nullptr) return registry_;
  ConfigurationI* configuration = getConfiguration(1);
  return configuration != nullptr ? configuration->GetRegistry() : nullptr;
}

int32_t EnvMSWPreferencesC::OpenPath(ConfRegistryI* registry, const StringC& path, bool create,
                                     HKEY* key) {
  // "HKLM\Software\X" gives the root name "HKLM" and the key path "Software\X". A path without a
  // backslash is a root name alone, with an empty key path.
  const int32_t separator = path.Find(static_cast<uint32_t>('\\'));
  const StringC rootName = separator < 0 ? path : path.Left(separator);
  const StringC keyPath = separator < 0 ? StringC() : path.Substring(separator + 1);
  // An unknown root would reach the registry as a null handle.
  HKEY root = registry->RootKeyFromName(rootName);
  if (root == nullptr) return kRegPathNotFound;
  if (create) return registry->CreateKey(root, keyPath, key);
  return registry->OpenKeyWithAccess(root, keyPath, kReadAccess, key);
}

// A product key that cannot be opened does not stop the policy key from being read, as neither
// status is looked at.
int32_t EnvMSWPreferencesC::LoadSection(const StringC& section, bool machine, const StringC& seps) {
  LoadKey(GetSectionRegistryPath(section, machine), seps);
  // Only now: the product key may just have set the alternate hive that
  // decides where the policies are.
  LoadKey(GetPolicyRegistryPath(section, machine), seps);
  return 0;
}

int32_t EnvMSWPreferencesC::LoadValues(HKEY key, const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  OpenKeyC enumerated(registry);
  // An empty subkey path opens the same key again, so the enumeration has a handle of its own
  // while the values are read through the caller's.
  int32_t status = registry->OpenKey(key, StringC(), enumerated.Out());
  if (status != 0) return status;
  for (int32_t index = 0;; ++index) {
    StringC name;
    uint32_t type = 0;
    if (registry->EnumValue(enumerated.Get(), index, &name, &type, nullptr, nullptr) != 0) break;
    // LoadKeyValue looks for the markers of each option it loads, so a marker whose option has no
    // value in this key is not read at all.
    if (IsMarkerName(name)) continue;
    // The owner supplies only the descriptor, which decides between list and single value; the
    // value is stored through this object. The result is ignored so that one unreadable value does
    // not keep the rest from loading.
    LoadKeyValue(key, owner_->GetOption(name), seps);
    if (keepLoaded_) {
      std::string file = registry->ValueFile(key, name);
      if (file.empty()) continue;
      StringC text;
      // The text is read from the registry again, not taken from the option, which may be fixed
      // and hold something else. A value that is no text is still recorded, with an empty text.
      if ((type != REG_SZ && type != REG_EXPAND_SZ) ||
          registry->ReadString(key, StringC(), name, &text) != 0) {
        text = StringC();
      }
      loaded_.push_back({name.ToStdString(), loadingKey_, std::move(file), text.ToStdString()});
    }
  }
  return 0;
}

int32_t EnvMSWPreferencesC::LoadKey(const StringC& path, const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  OpenKeyC key(registry);
  int32_t status = OpenPath(registry, path, false, key.Out());
  if (status != 0) return status;
  // Must be set before LoadValues, which gets only a handle and copies this path into each entry
  // of loaded_.
  loadingKey_ = path.ToStdString();
  return LoadValues(key.Get(), seps);
}

int32_t EnvMSWPreferencesC::LoadValueByName(const StringC& section, bool machine,
                                            const StringC& name, const StringC& seps) {
  return LoadValue(section, machine, GetOption(name), seps);
}

int32_t EnvMSWPreferencesC::LoadValue(const StringC& section, bool machine,
                                      const env_EnvOptsC& opts, const StringC& seps) {
  ReadKeyValue(GetSectionRegistryPath(section, machine), opts, seps);
  // Read second so that a policy value replaces the product key's. The path is built only now,
  // after the first read, in the same order as in LoadSection.
  ReadKeyValue(GetPolicyRegistryPath(section, machine), opts, seps);
  return 0;
}

int32_t EnvMSWPreferencesC::ReadQword(ConfRegistryI* registry, HKEY key, const StringC& name,
                                      StringC* text) {
  uint8_t data[8] = {};
  uint32_t size = sizeof data;
  uint32_t type = REG_QWORD;
  int32_t status = registry->QueryValue(key, StringC(), name, data, &size, &type);
  if (status != 0) return status;
  // The value may have changed since the caller asked for its type, so type and size are checked
  // again. On failure *text is left alone.
  if (type != REG_QWORD || size != sizeof data) return kComFail;
  int64_t number = 0;
  std::memcpy(&number, data, sizeof number);
  char digits[32];
  // The number is signed: eight bytes of 0xFF give "-1". The longest text, "-9223372036854775808",
  // has 20 characters and fits with its terminator.
  std::snprintf(digits, sizeof digits, "%" PRId64, number);
  *text = StringC(digits, "ascii");
  return 0;
}

int32_t EnvMSWPreferencesC::LoadKeyValue(HKEY key, const env_EnvOptsC& opts, const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  const StringC name = opts.GetName();
  uint32_t type = REG_SZ;
  // Null data and size ask for the type alone. A missing value ends the call here, before its
  // markers are looked at.
  if (registry->QueryValue(key, StringC(), name, nullptr, nullptr, &type) != 0) return kComFail;

  const bool isList = opts.HasFlags(kEnvOptList);
  bool stored = false;
  int32_t result = 0;
  if (type == REG_MULTI_SZ) {
    StringArrayC* values = nullptr;
    if (registry->ReadMultiString(key, StringC(), name, &values) == 0 && values != nullptr) {
      if (isList) {
        SetList(opts, values, false);
      } else {
        SetValue(opts, JoinStrings(*values, seps), false);
      }
      delete values;
      // Set only when the list was really read; otherwise the value is tried once more as plain
      // text below.
      stored = true;
    }
  }
  if (!stored) {
    StringC text;
    // The accessor would hand a 64-bit number over as its raw bytes.
    const int32_t status = type == REG_QWORD ? ReadQword(registry, key, name, &text)
                                             : registry->ReadString(key, StringC(), name, &text);
    if (status != 0) {
      result = kComFail;
    } else if (seps.IsEmpty() || !isList) {
      SetValue(opts, text, false);
    } else {
      std::unique_ptr<StringArrayC> pieces = SplitString(text, seps, true, false);
      if (pieces != nullptr) {
        SetList(opts, pieces.get(), false);
      } else {
        result = kComFail;
      }
    }
  }

  // Depends on the read alone: a secret is noted even when a fixed option did not take the new
  // value.
  if (result == 0 && IsSecretOption(name)) NoteReadableSecret(registry, key, name);

  // After the value, so that a key which fixes an option still sets it.
  for (const StringC* suffix : {&env_FxdSuffix(), &env_FixedSuffix()}) {
    // For an option "Timeout" this looks for "TimeoutFxd", then "TimeoutFixed". It also runs when
    // the value exists but could not be read, and it does not change the result.
    const StringC markerName = name + *suffix;
    StringC marker;
    if (registry->ReadString(key, StringC(), markerName, &marker) == 0) {
      SetValueByName(markerName, marker, false);
    }
  }
  return result;
}

void EnvMSWPreferencesC::NoteReadableSecret(ConfRegistryI* registry, HKEY key,
                                            const StringC& name) {
  StringC value;
  // An empty secret gives nothing away, so it is not noted.
  if (registry->ReadString(key, StringC(), name, &value) != 0 || value.IsEmpty()) return;
  const std::string file = registry->ValueFile(key, name);
  // Without a file behind the value there are no file permissions to judge.
  if (file.empty()) return;
  std::string why = WhyReadableByOthers(Platform().Machine(), file);
  if (!why.empty()) readableSecrets_.push_back({name.ToStdString(), file, std::move(why)});
}

int32_t EnvMSWPreferencesC::ReadKeyValue(const StringC& path, const env_EnvOptsC& opts,
                                         const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  OpenKeyC key(registry);
  int32_t status = OpenPath(registry, path, false, key.Out());
  if (status != 0) return status;
  return LoadKeyValue(key.Get(), opts, seps);
}

int32_t EnvMSWPreferencesC::LoadKeyValueByName(HKEY key, const StringC& name, const StringC& seps) {
  return LoadKeyValue(key, GetOption(name), seps);
}

int32_t EnvMSWPreferencesC::ReadKeyValueByName(const StringC& path, const StringC& name,
                                               const StringC& seps) {
  return ReadKeyValue(path, GetOption(name), seps);
}

int32_t EnvMSWPreferencesC::WriteValue(HKEY key, const env_EnvOptsC& opts, const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  // The list GetList returns belongs to the caller and is freed here. When it is null nothing is
  // written.
  std::unique_ptr<StringArrayC> values(GetList(opts, true));
  if (values == nullptr) return kComFail;
  return registry->WriteString(key, StringC(), opts.GetName(), JoinStrings(*values, seps));
}

int32_t EnvMSWPreferencesC::WriteKeyValue(const StringC& path, const env_EnvOptsC& opts,
                                          const StringC& seps) {
  ConfRegistryI* registry = Registry();
  if (registry == nullptr) return kComFail;
  // A key made for the value and the value are saved together, once.
  RegistrySaveGroupC saves(Platform().Registry());
  int32_t status = 0;
  {
    // The inner block closes the key before the save group ends.
    OpenKeyC key(registry);
    status = OpenPath(registry, path, true, key.Out());
    if (status == 0) status = WriteValue(key.Get(), opts, seps);
  }
  const int32_t saved = saves.End();
  // A failed open or write keeps its own status, whatever the save gave. A write that succeeded
  // but could not be saved becomes kComFail, so 0 means both worked.
  return status != 0 || saved == 0 ? status : kComFail;
}

int32_t EnvMSWPreferencesC::WriteValueByName(HKEY key, const StringC& name, const StringC& seps) {
  // The owner's descriptor is used, while the values written come from this object's GetList.
  return WriteValue(key, owner_->GetOption(name), seps);
}

int32_t EnvMSWPreferencesC::WriteKeyValueByName(const StringC& path, const StringC& name,
                                                const StringC& seps) {
  return WriteKeyValue(path, owner_->GetOption(name), seps);
}
