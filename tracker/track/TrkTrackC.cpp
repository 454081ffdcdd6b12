// The tracker base: identity, preferences, registry tracking and the
// entity functions every tracker uses.
#include "tracker/track/TrkTrackC.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/AsciiRun.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/system/DynLoadC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/Globals.h"
#include "config/SecretOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/ModuleLockCount.h"
#include "os/platform/PlatformC.h"
#include "os/process/SecurityStandIns.h"
#include "os/registry/RegViews.h"
#include "os/status/IgnoreStatus.h"
#include "os/text/AsciiCase.h"
#include "tracker/inventory/TrkInventoryEntityC.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

TraceVarRefC g_trace("Tracker/Registry");

constexpr uint32_t kSubkeyNameChars = 256;
constexpr uint32_t kValueNameChars = 16384;
constexpr uint32_t kRegDwordBigEndian = 5;

// The words the walk writes or looks for at every key and value, made once.
struct WalkWordsT {
  StringC backslash = StringC::Ascii("\\");
  StringC wildcard = StringC::Ascii("\\*\\");
  StringC star = StringC::Ascii("*");
  StringC unnamed = StringC::Ascii("(default)");
  StringC key = StringC::Ascii("Key");
  StringC path = StringC::Ascii("Path");
  StringC name = StringC::Ascii("Name");
  StringC value = StringC::Ascii("Value");
};

const WalkWordsT& Words() {
  static const WalkWordsT words;
  return words;
}

// Most names and texts of the registry are plain ASCII: they pass between
// UTF-16 and strings unit for byte here, without a text decoder or encoder.
std::u16string WideOf(const StringC& text) {
  const char* utf8 = text.ToUtf8();
  const auto bytes = static_cast<size_t>(text.Utf8Length());
  if (AsciiRunLength(utf8, bytes, 1) == bytes) {
    std::u16string result(utf8, utf8 + bytes);
    text.FreeUtf8(utf8);
    return result;
  }
  text.FreeUtf8(utf8);
  char16_t* wide = text.ToWide();
  if (wide == nullptr) return std::u16string();
  std::u16string result(wide, static_cast<size_t>(text.WideLength()) / sizeof(char16_t));
  text.FreeWide(wide);
  return result;
}

// The text of count UTF-16 units, unit(i) the i-th, whose bytes are in the
// named encoding (the decoder's, for text that is not plain ASCII).
template <typename UnitAtT>
StringC FromUtf16(const void* bytes, size_t count, const char* encoding, UnitAtT unit) {
  thread_local std::string narrow;
  narrow.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = unit(i);
    if (u == 0 || u >= 0x80) {
      return StringC(static_cast<const char*>(bytes), static_cast<int32_t>(count * 2), encoding);
    }
    narrow[i] = static_cast<char>(u);
  }
  return StringC::FromUtf8(narrow);
}

StringC FromUnits(const char16_t* units, size_t count) {
  return FromUtf16(units, count, "wchar_t", [units](size_t i) { return uint32_t{units[i]}; });
}

// Little-endian UTF-16 of registry data.
StringC FromUtf16Le(const uint8_t* data, size_t count) {
  return FromUtf16(data, count, "utf16le", [data](size_t i) {
    return static_cast<uint32_t>(data[2 * i] | (data[2 * i + 1] << 8));
  });
}

void LogWarning(uint32_t code, const StringC& text) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    const std::string utf8 = text.ToStdString();
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('P', 0, code, StatusDefaultText(code), utf8.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// Reads little-endian units out of registry data.
uint64_t ReadLittleEndian(const uint8_t* data, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

bool IsAscii(std::string_view text) {
  return AsciiRunLength(text.data(), text.size(), 0) == text.size();
}

// Whether two key names are the same ignoring case, as EqualsIgnoringCase
// finds them: names of plain ASCII compare byte by byte.
bool SameKeyName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return EqualsIgnoringAsciiCase(a, b);
  return EqualsIgnoringCase(StringC::FromUtf8(a), StringC::FromUtf8(b));
}

// The non-empty components of a key path's UTF-8 text, taken one at a time
// ("\\" is one byte of UTF-8, never part of another character's bytes).
class KeyComponentsC {
 public:
  explicit KeyComponentsC(std::string_view path) : rest_(path) {}
  // The next component; false at the end.
  bool Next(std::string_view* component) {
    while (!rest_.empty()) {
      const size_t end = std::min(rest_.find('\\'), rest_.size());
      *component = rest_.substr(0, end);
      rest_.remove_prefix(std::min(end + 1, rest_.size()));
      if (!component->empty()) return true;
    }
    return false;
  }

 private:
  std::string_view rest_;
};

std::vector<std::string> KeyComponents(const StringC& path) {
  std::vector<std::string> parts;
  const std::string text = path.ToStdString();
  KeyComponentsC components(text);
  for (std::string_view part; components.Next(&part);) parts.emplace_back(part);
  return parts;
}

// Whether root\keyPath is one of the agent's own keys or lies below one:
// its product key or its policy key, of the machine (in either view: the
// 32-bit one is named below "SOFTWARE\WOW6432Node" too), of the current
// user or of any user's hive below HKEY_USERS. The agent's settings there
// include its secrets (upload passwords, pass phrases). Asked for every key
// whose values are walked, so the path is read a component at a time and
// only as far as it can match.
bool IsAgentPath(HKEY root, std::string_view keyPath) {
  if (root != HKEY_USERS && root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return false;
  // The agent's keys are fixed for the run: taken apart once, not for
  // every key walked.
  static const std::vector<std::string> preferences = KeyComponents(env_regroot::Preferences);
  static const std::vector<std::string> policies = KeyComponents(env_regroot::Policies);
  KeyComponentsC components(keyPath);
  std::string_view part;
  // The user's hive.
  if (root == HKEY_USERS && !components.Next(&part)) return false;
  std::vector<std::string_view> parts;
  const size_t longest = std::max(preferences.size(), policies.size());
  for (size_t read = 0; parts.size() < longest && components.Next(&part); ++read) {
    // The 32-bit view's "SOFTWARE\WOW6432Node" stands for "SOFTWARE".
    if (root == HKEY_LOCAL_MACHINE && read == 1 && SameKeyName(parts[0], "SOFTWARE") &&
        SameKeyName(part, "WOW6432Node")) {
      continue;
    }
    parts.push_back(part);
  }
  const auto startsWith = [&parts](const std::vector<std::string>& key) {
    if (parts.size() < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      if (!SameKeyName(parts[i], key[i])) return false;
    }
    return true;
  };
  return startsWith(preferences) || startsWith(policies);
}

bool IsAgentKey(HKEY root, const StringC& keyPath) {
  const char* utf8 = keyPath.ToUtf8();
  const bool agent =
      IsAgentPath(root, std::string_view(utf8, static_cast<size_t>(keyPath.Utf8Length())));
  keyPath.FreeUtf8(utf8);
  return agent;
}

// Whether the 32-bit view keeps HKLM\keyPath where both views share it: a
// key that such a view redirects to WOW6432Node may hold shared keys below
// it, which only an open by the whole path from the root reaches.
bool SharedByBothViews(HKEY root, const StringC& keyPath, REGSAM viewFlags) {
  if (root != HKEY_LOCAL_MACHINE || (viewFlags & KEY_WOW64_64KEY) != 0) return false;
  const std::string text = keyPath.ToStdString();
  KeyComponentsC components(text);
  std::string_view part;
  if (!components.Next(&part) || !SameKeyName(part, "SOFTWARE")) return false;
  std::vector<std::u16string> wide;
  while (components.Next(&part)) wide.push_back(WideOf(StringC::FromUtf8(part)));
  if (wide.empty()) return false;
  const std::vector<std::u16string_view> below(wide.begin(), wide.end());
  return RegIsSharedSoftwareKey(below);
}

}  // namespace

StringC TrkRegistryValueText(uint32_t type, const uint8_t* data, uint32_t size) {
  char buffer[64];
  uint8_t padded[8] = {};
  std::memcpy(padded, data, std::min<uint32_t>(size, sizeof padded));
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const size_t units = size / 2;
      size_t length = 0;
      while (length < units && ReadLittleEndian(data + 2 * length, 2) != 0) ++length;
      return FromUtf16Le(data, length);
    }
    case REG_DWORD:
    case kRegDwordBigEndian: {
      uint32_t value = static_cast<uint32_t>(ReadLittleEndian(padded, 4));
      if (type == kRegDwordBigEndian) value = __builtin_bswap32(value);
      std::snprintf(buffer, sizeof buffer, "0x%08x (%d)", value, static_cast<int32_t>(value));
      return StringC::Ascii(buffer);
    }
    case REG_QWORD: {
      const uint64_t value = ReadLittleEndian(padded, 8);
      std::snprintf(buffer, sizeof buffer, "0x%016llx (%lld)",
                    static_cast<unsigned long long>(value), static_cast<long long>(value));
      return StringC::Ascii(buffer);
    }
    case REG_MULTI_SZ: {
      StringC text;
      const size_t units = size / 2;
      size_t start = 0;
      while (start < units) {
        size_t end = start;
        while (end < units && ReadLittleEndian(data + 2 * end, 2) != 0) ++end;
        if (end == start) break;  // the empty string ends the list
        text.Append(FromUtf16Le(data + 2 * start, end - start));
        text.Append(static_cast<uint32_t>('\n'));
        start = end + 1;
      }
      return text;
    }
    default: {
      std::string hex;
      hex.reserve(size * 3);
      for (uint32_t i = 0; i < size; ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : " %02x", data[i]);
        hex += buffer;
      }
      return StringC::FromUtf8(hex);
    }
  }
}

// TrkTrackC

TrkTrackC::TrkTrackC() = default;

TrkTrackC::~TrkTrackC() = default;

int32_t TrkTrackC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_KVXWYTProviderI) {
    *out = static_cast<KVXWYTProviderI*>(this);
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t TrkTrackC::AddRef() {
  LockModule();
  return static_cast<uint32_t>(++count_);
}

uint32_t TrkTrackC::Release() {
  UnlockModule();
  const int32_t left = --count_;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

void TrkTrackC::GetSubkeyNames(HKEY key, StringArrayC* names) {
  if (names == nullptr) return;
  names->RemoveAll();
  RegistryI& registry = Platform().Registry();
  char16_t name[kSubkeyNameChars];
  for (uint32_t index = 0;; ++index) {
    uint32_t chars = kSubkeyNameChars;
    if (registry.EnumKey(key, index, name, &chars) != ERROR_SUCCESS) break;
    names->Add(FromUnits(name, chars));
  }
}

void TrkTrackC::GetValueNames(HKEY key, StringArrayC* names) {
  if (names == nullptr) return;
  names->RemoveAll();
  RegistryI& registry = Platform().Registry();
  // Room for the longest name, left uninitialised and kept for the thread:
  // the walk asks for the names of every key it meets, most of them short,
  // and a block this size made and freed for each key would be taken from
  // and given back to the system each time.
  thread_local const std::unique_ptr<char16_t[]> name =
      std::make_unique_for_overwrite<char16_t[]>(kValueNameChars);
  for (uint32_t index = 0;; ++index) {
    uint32_t chars = kValueNameChars;
    if (registry.EnumValue(key, index, name.get(), &chars, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names->Add(ValueName(std::u16string_view(name.get(), chars)));
  }
}

const StringC& TrkTrackC::ValueName(std::u16string_view units) {
  // The keys a walk meets mostly share a few value names (an installed
  // package's "DisplayName", "DisplayVersion", ...): each is made once and
  // shared by its records, the oldest made giving way when there are more.
  constexpr size_t kKept = 32;
  for (const auto& [kept, text] : valueNames_) {
    if (kept == units) return text;
  }
  if (valueNames_.size() < kKept) {
    valueNames_.emplace_back(std::u16string(units), FromUnits(units.data(), units.size()));
    return valueNames_.back().second;
  }
  auto& [kept, text] = valueNames_[nextValueName_];
  nextValueName_ = (nextValueName_ + 1) % kKept;
  kept.assign(units);
  text = FromUnits(units.data(), units.size());
  return text;
}

int32_t TrkTrackC::TrackRegistryKey(KVXWYTInventoryEntityI* parent, HKEY root,
                                    const StringC& rootName, const StringC& basePath,
                                    const StringC& keySpec, REGSAM viewFlags) {
  return TrackKeyBelow(parent, root, nullptr, rootName, basePath, keySpec, viewFlags);
}

int32_t TrkTrackC::TrackKeyBelow(KVXWYTInventoryEntityI* parent, HKEY root, HKEY base,
                                 const StringC& rootName, const StringC& basePath,
                                 const StringC& keySpec, REGSAM viewFlags) {
  if (parent == nullptr) return kComInvalidArg;
  TrkTrackerGUIC::ProcessMessages();
  if (TrkTrackerGUIC::IsCancelled()) {
    return static_cast<int32_t>(
        PostError(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled)));
  }

  const WalkWordsT& words = Words();
  const StringC& backslash = words.backslash;
  StringC keyPath;
  StringC valueSpec;
  StringC rest;
  const int32_t wildcard = keySpec.Find(words.wildcard);
  if (wildcard >= 0) {
    keyPath = keySpec.Left(wildcard);
    rest = keySpec.Substring(wildcard + 3);
  } else {
    const int32_t last = keySpec.FindLast(static_cast<uint32_t>('\\'));
    keyPath = last >= 0 ? keySpec.Left(last) : StringC();
    valueSpec = keySpec.Substring(last + 1);
  }
  const StringC fullPath = basePath.IsEmpty() ? keyPath : basePath + backslash + keyPath;
  const StringC display = rootName + backslash + fullPath;

  // A key below the walk's first is opened from its parent's open key: an
  // open from the root looks again at every hive file of the machine. The
  // keys both views share are the exception, reached by their whole path.
  bool fromRoot = base == nullptr;
  if (!fromRoot) {
    fromRoot = SharedByBothViews(root, fullPath, viewFlags) &&
               !SharedByBothViews(root, basePath, viewFlags);
  }
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (registry.OpenKey(fromRoot ? root : base, WideOf(fromRoot ? fullPath : keyPath).c_str(), 0,
                       KEY_READ | viewFlags, &key) != ERROR_SUCCESS) {
    LogWarning(kMsgTrkRegistryKeyNotOpened, display);
    return kComOk;
  }
  if (g_trace.IsEnabled()) g_trace.Print("Registry key tracked: %s\n", Args(display));

  RefPtrM<KVXWYTInventoryEntityI> entity;
  int32_t status = parent->CreateEntity(words.key, entity.Out());
  if (status < 0) {
    registry.CloseKey(key);
    return status;
  }
  (void)entity->SetAttribute(words.path,
                             basePath.IsEmpty() ? rootName + backslash + keyPath : keyPath);

  StringArrayC names;
  if (wildcard >= 0) {
    GetSubkeyNames(key, &names);
    const StringC tail = backslash + rest;
    for (uint32_t i = 0; i < names.Count() && status >= 0; ++i) {
      status = TrackKeyBelow(entity.Get(), root, key, rootName, fullPath, *names.At(i) + tail,
                             viewFlags);
    }
  } else if (valueSpec.IsEmpty() || valueSpec == words.star) {
    GetValueNames(key, &names);
    agentKey_ = IsAgentKey(root, fullPath) ? key : nullptr;
    for (uint32_t i = 0; i < names.Count() && status >= 0; ++i) {
      status = TrackRegistryValue(entity.Get(), key, display, *names.At(i), StringC(), StringC(),
                                  StringC());
    }
    agentKey_ = nullptr;
    if (valueSpec.IsEmpty()) {
      GetSubkeyNames(key, &names);
      for (uint32_t i = 0; i < names.Count() && status >= 0; ++i) {
        status = TrackKeyBelow(entity.Get(), root, key, rootName, fullPath,
                               *names.At(i) + backslash, viewFlags);
      }
    }
  } else {
    const StringC valueName = EqualsIgnoringCase(valueSpec, words.unnamed) ? StringC() : valueSpec;
    agentKey_ = IsAgentKey(root, fullPath) ? key : nullptr;
    status =
        TrackRegistryValue(entity.Get(), key, display, valueName, StringC(), StringC(), StringC());
    agentKey_ = nullptr;
  }
  registry.CloseKey(key);

  if (status >= 0) {
    int32_t attributes = 0;
    int32_t children = 0;
    (void)entity->GetAttributeCount(&attributes);
    (void)entity->GetEntityCount(&children);
    // Keys with nothing tracked are dropped.
    if (attributes > 1 || children > 0) status = parent->AddEntity(entity.Get(), nullptr);
  }
  return status;
}

int32_t TrkTrackC::TrackRegistryValue(KVXWYTInventoryEntityI* entity, HKEY key,
                                      const StringC& displayPath, const StringC& valueName,
                                      const StringC& subKey, const StringC& elementName,
                                      const StringC& name) {
  if (entity == nullptr) return kComOk;
  RegistryI& registry = Platform().Registry();
  HKEY opened = nullptr;
  if (!subKey.IsEmpty()) {
    const std::u16string path = WideOf(subKey);
    int32_t result;
    if (Is64BitWindows()) {
      result = registry.OpenKey(key, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened);
      if (result != ERROR_SUCCESS) {
        result = registry.OpenKey(key, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened);
      }
    } else {
      result = registry.OpenKey(key, path.c_str(), 0, KEY_READ, &opened);
    }
    if (result != ERROR_SUCCESS) {
      LogWarning(kMsgTrkRegistryKeyNotOpened, displayPath);
      return kComOk;
    }
  }
  const HKEY source = opened != nullptr ? opened : key;
  const std::u16string wideName = WideOf(valueName);

  // One read into a buffer kept for the thread, with room for two
  // terminating NULs after the data; a value too large for it (or one that
  // grew meanwhile) is read again into a buffer of its size. A buffer grown
  // past 64 KiB for a large value is given back afterwards.
  constexpr size_t kNulRoom = 4;
  constexpr size_t kKeptRoom = 64 * 1024;
  thread_local std::vector<uint8_t> buffer;
  uint32_t type = 0;
  uint32_t size = 0;
  bool read = false;
  try {
    if (buffer.size() < 256) buffer.resize(256);
    for (;;) {
      size = static_cast<uint32_t>(buffer.size() - kNulRoom);
      const int32_t result =
          registry.QueryValue(source, wideName.c_str(), &type, buffer.data(), &size);
      if (result == ERROR_MORE_DATA) {
        buffer.resize(std::max<size_t>(((static_cast<size_t>(size) + 3) | 1) + 1, 8));
        continue;
      }
      if (result != ERROR_SUCCESS) {
        LogWarning(kMsgTrkRegistryValueMissing, displayPath + StringC::Ascii("\\") + valueName);
        break;
      }
      std::fill_n(buffer.begin() + size, kNulRoom, 0);
      read = true;
      break;
    }
  } catch (const std::bad_alloc&) {
  }
  if (opened != nullptr) registry.CloseKey(opened);
  if (!read) return kComOk;

  // A secret the agent keeps in its own keys is recorded and traced only
  // as the mask: the inventory leaves the machine.
  const bool agentKey =
      (key != nullptr && key == agentKey_) || (!subKey.IsEmpty() && IsAgentKey(key, subKey));
  const StringC text = agentKey && IsSecretOption(valueName)
                           ? StringC::Ascii(SecretValueMask())
                           : TrkRegistryValueText(type, buffer.data(), size);
  if (buffer.size() > kKeptRoom) std::vector<uint8_t>().swap(buffer);
  const WalkWordsT& words = Words();
  if (valueName.IsEmpty()) {
    (void)entity->SetAttribute(words.value, text);
    if (g_trace.IsEnabled()) g_trace.Print("Registry value tracked: (Default)=%s\n", Args(text));
    return kComOk;
  }
  RefPtrM<KVXWYTInventoryEntityI> child;
  // A value of the agent's own tree under its own name is made with room
  // for its two attributes in its own block: one allocation, not two.
  if (elementName.IsEmpty() && TrkInventoryEntityC::FromInterface(entity) != nullptr) {
    child.Attach(TrkInventoryEntityC::MakeWithRoom(words.key, 2));
    if (child == nullptr) return kComOk;
  } else if (entity->CreateEntity(elementName.IsEmpty() ? words.key : elementName, child.Out()) <
             0) {
    return kComOk;
  }
  (void)child->SetAttribute(words.name, name.IsEmpty() ? valueName : name);
  (void)child->SetAttribute(words.value, text);
  (void)entity->AddEntity(child.Get(), nullptr);
  if (g_trace.IsEnabled()) {
    g_trace.Print("Registry value tracked: %s=%s\n", Args(valueName).Add(text));
  }
  return kComOk;
}

// Entity functions

RefPtrM<KVXWYTInventoryEntityI> AddHardwareEntity(KVXWYTInventoryEntityI* parent,
                                                  const StringC& className, const StringC& name,
                                                  const StringC& evidence) {
  RefPtrM<KVXWYTInventoryEntityI> entity;
  if (parent == nullptr) return entity;
  if (parent->CreateEntity(StringC::Ascii("Hardware"), entity.Out()) < 0) return nullptr;
  (void)entity->SetAttribute(StringC::Ascii("Class"), className);
  (void)entity->SetAttribute(StringC::Ascii("Name"), name);
  (void)entity->SetAttribute(StringC::Ascii("Evidence"), evidence);
  (void)parent->AddEntity(entity.Get(), nullptr);
  return entity;
}

RefPtrM<KVXWYTInventoryEntityI> AddPackageEntity(KVXWYTInventoryEntityI* parent,
                                                 const StringC& name, const StringC& evidence) {
  RefPtrM<KVXWYTInventoryEntityI> entity;
  if (parent == nullptr) return entity;
  if (parent->CreateEntity(StringC::Ascii("Package"), entity.Out()) < 0) return nullptr;
  (void)entity->SetAttribute(StringC::Ascii("Name"), name);
  (void)entity->SetAttribute(StringC::Ascii("Evidence"), evidence);
  (void)parent->AddEntity(entity.Get(), nullptr);
  return entity;
}

int32_t AddPropertyEntity(KVXWYTInventoryEntityI* parent, const StringC& name, const StringC& value,
                          const StringC& evidence, bool allowEmpty) {
  if (parent == nullptr) return kComInvalidArg;
  if (name.IsEmpty() || (value.IsEmpty() && !allowEmpty)) return kComFail;
  RefPtrM<KVXWYTInventoryEntityI> entity;
  int32_t status = parent->CreateEntity(StringC::Ascii("Property"), entity.Out());
  if (status < 0) return status;
  (void)entity->SetAttribute(StringC::Ascii("Name"), name);
  (void)entity->SetAttribute(StringC::Ascii("Value"), value);
  if (!evidence.IsEmpty()) (void)entity->SetAttribute(StringC::Ascii("Evidence"), evidence);
  status = parent->AddEntity(entity.Get(), nullptr);
  return status < 0 ? status : kComOk;
}

bool Is64BitWindows() {
  // One word per process: the serial of the machine it was asked on (so a
  // test's machine gets its own answer), a "known" bit and the answer.
  static std::atomic<uint64_t> cache{0};
  const uint64_t serial = Platform().Serial();
  const uint64_t known = cache.load(std::memory_order_acquire);
  if ((known & 2) != 0 && (known >> 2) == serial) return (known & 1) != 0;
  bool is64 = false;
  DynLoadC kernel32(StringC::Ascii("kernel32.dll"), false);
  auto native =
      reinterpret_cast<void (*)(NativeSystemInfoT*)>(kernel32.GetSymbol("GetNativeSystemInfo"));
  if (native != nullptr) {
    NativeSystemInfoT info{};
    native(&info);
    is64 = info.processorArchitecture == 9;
  }
  cache.store((serial << 2) | 2 | (is64 ? 1 : 0), std::memory_order_release);
  return is64;
}
