// The registry accessor: every operation opens what it needs, calls the
// registry, maps the Win32 result and closes what it opened, unless it
// hands the key to the caller.
#include "common/vrdcmn/ConfRegistryC.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/system/OSVersionC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"

// The texts, from the status table, are the catalogue's fallbacks when it
// has no entry of its own: 0x01, an empty selector, 0x01, severity "e",
// 0x01, then the problem text.
const RegistryErrorT kRegistryErrors[19] = {
    {kErrorGenFailure, kRegOperationFailed, StatusDefaultText(kRegOperationFailed)},
    {kErrorNoMoreItems, kRegNoMoreItems, StatusDefaultText(kRegNoMoreItems)},
    {kErrorMoreData, kRegMoreData, StatusDefaultText(kRegMoreData)},
    {kErrorNoSystemResources, kRegNoSystemResources, StatusDefaultText(kRegNoSystemResources)},
    {kErrorFileNotFound, kRegFileNotFound, StatusDefaultText(kRegFileNotFound)},
    {kErrorAccessDenied, kRegAccessDenied, StatusDefaultText(kRegAccessDenied)},
    {kErrorInvalidHandle, kRegInvalidHandle, StatusDefaultText(kRegInvalidHandle)},
    {kErrorInvalidAccess, kRegInvalidAccess, StatusDefaultText(kRegInvalidAccess)},
    {kErrorInvalidData, kRegInvalidData, StatusDefaultText(kRegInvalidData)},
    {kErrorInvalidParameter, kRegInvalidParameter, StatusDefaultText(kRegInvalidParameter)},
    {kErrorWriteFault, kRegWriteFault, StatusDefaultText(kRegWriteFault)},
    {kErrorReadFault, kRegReadFault, StatusDefaultText(kRegReadFault)},
    {kErrorNotEnoughMemory, kRegNotEnoughMemory, StatusDefaultText(kRegNotEnoughMemory)},
    {kErrorOutOfMemory, kRegOutOfMemory, StatusDefaultText(kRegOutOfMemory)},
    {kErrorUnsupportedType, kRegUnsupportedType, StatusDefaultText(kRegUnsupportedType)},
    {kErrorFileExists, kRegFileExists, StatusDefaultText(kRegFileExists)},
    {kErrorBadNetPath, kRegBadNetworkPath, StatusDefaultText(kRegBadNetworkPath)},
    {kErrorBadKey, kRegBadKey, StatusDefaultText(kRegBadKey)},
    {kErrorPathNotFound, kRegPathNotFound, StatusDefaultText(kRegPathNotFound)},
};

// Success stays 0, and a result without a row in the table becomes kRegOperationFailed, so a
// failure is never lost for want of a mapping.
int32_t RegistryErrorCode(int32_t win32) {
  if (win32 == 0) return 0;
  for (const RegistryErrorT& row : kRegistryErrors) {
    if (row.win32 == win32) return row.code;
  }
  return kRegOperationFailed;
}

// The lookup in the other direction. The pointer is to static text; a code without a row, 0
// included, gives null.
const char* RegistryErrorDefaultText(int32_t code) {
  for (const RegistryErrorT& row : kRegistryErrors) {
    if (row.code == code) return row.defaultText;
  }
  return nullptr;
}

namespace {

// Name buffers of the enumerations, in UTF-16 units: the longest value
// name and the longest key name the registry allows, terminator included.
constexpr uint32_t kValueNameChars = 16384;
constexpr uint32_t kKeyNameChars = 256;

// The UTF-16 form of a string for the duration of one registry call.
class WideTextC {
 public:
  // Member order counts here: text_ is declared first, so wide_ is made from the finished copy.
  // The same copy later frees it, whatever happens to the caller's string.
  explicit WideTextC(const StringC& text) : text_(text), wide_(text_.ToWide()) {}
  ~WideTextC() {
    if (wide_ != nullptr) text_.FreeWide(wide_);
  }
  // A copy would share wide_ and free it a second time.
  WideTextC(const WideTextC&) = delete;
  WideTextC& operator=(const WideTextC&) = delete;

  // Valid only as long as this object. Callers test Ok() first, because null means the conversion
  // failed.
  const char16_t* Get() const { return wide_; }
  bool Ok() const { return wide_ != nullptr; }

 private:
  StringC text_;
  char16_t* wide_;
};

// A name buffer one unit longer than the size the registry is told, so the
// terminator always has a place whatever the registry reports.
class NameBufferC {
 public:
  // The allocation may fail, so users test Get() for null before they pass the buffer on or call
  // Text.
  explicit NameBufferC(uint32_t chars)
      : chars_(chars), units_(static_cast<char16_t*>(calloc(chars + 1, sizeof(char16_t)))) {}
  ~NameBufferC() { free(units_); }
  NameBufferC(const NameBufferC&) = delete;
  NameBufferC& operator=(const NameBufferC&) = delete;

  char16_t* Get() { return units_; }
  uint32_t Chars() const { return chars_; }
  StringC Text(uint32_t length) {
    // A reported length beyond the buffer is cut to chars_, the index of the extra unit. With 256
    // units, a length of 300 puts the terminator at index 256, the last one allocated.
    units_[length < chars_ ? length : chars_] = 0;
    return StringC(units_);
  }

 private:
  uint32_t chars_;
  char16_t* units_;
};

// One predefined root with both spellings. RootKeyFromName accepts either of them, RootKeyName and
// RootKeyShortName give back one each.
struct RootNameT {
  HKEY root;
  const char* longName;
  const char* shortName;
};

// In the order names are looked up.
const RootNameT kRootNames[] = {
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", "HKDD"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {HKEY_PERFORMANCE_NLSTEXT, "HKEY_PERFORMANCE_NLSTEXT", "HKPN"},
    {HKEY_PERFORMANCE_TEXT, "HKEY_PERFORMANCE_TEXT", "HKPT"},
};

// Compares handle values, so only the predefined roots are found; a key opened by a caller gives
// null.
const RootNameT* FindRoot(HKEY root) {
  for (const RootNameT& entry : kRootNames) {
    if (entry.root == root) return &entry;
  }
  return nullptr;
}

// The types whose data is read as UTF-16. ReadString and ReadMultiString treat the rest as bytes
// or numbers.
bool IsStringType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Ends the UTF-16 text of a value read by ReadRaw at its size rounded down
// to whole units, with two terminating units so a list of strings ends too.
const char16_t* TerminateWide(uint8_t* data, uint32_t size) {
  // A size of 7 ends the text at byte 6 and clears bytes 6 to 9. That fits because ReadRaw
  // allocates at least four bytes more than the size it reports.
  uint32_t end = size & ~1u;
  std::memset(data + end, 0, 4);
  return reinterpret_cast<const char16_t*>(data);
}

// Has no upper bound of its own, so the text must have gone through TerminateWide.
size_t WideUnits(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

const uint32_t kBackslash = '\\';

// keyPath + "\" + name, without doubling a separator the path already ends
// with (SplitPath can hand out paths that do).
StringC JoinKeyPath(const StringC& keyPath, const StringC& name) {
  // Without this test a name directly below the root would start with a backslash.
  if (keyPath.IsEmpty()) return name;
  if (keyPath.CharAt(keyPath.Length() - 1) == kBackslash) return keyPath + name;
  return keyPath + kBackslash + name;
}

}  // namespace

// With registry_ null, Registry() asks the platform anew on each call. The system version is read
// once here and kept for the life of the object.
ConfRegistryC::ConfRegistryC() : registry_(nullptr), version_(SnapshotOf(GetOSVersion())) {}

ConfRegistryC::ConfRegistryC(RegistryI& registry)
    : ConfRegistryC(registry, SnapshotOf(GetOSVersion())) {}

// The registry is kept by address and must outlive this object. The snapshot passed in decides the
// view rule and the way trees are deleted.
ConfRegistryC::ConfRegistryC(RegistryI& registry, const OSSnapshotT& version)
    : registry_(&registry), version_(version) {}

RegistryI& ConfRegistryC::Registry() const {
  return registry_ != nullptr ? *registry_ : Platform().Registry();
}

ConfRegistryC::~ConfRegistryC() = default;

// Copies the four numbers the rules below use, so later decisions do not depend on the version
// object.
ConfRegistryC::OSSnapshotT ConfRegistryC::SnapshotOf(const OSVersionC& version) {
  return OSSnapshotT{version.GetKind(), version.GetMajorVersion(), version.GetMinorVersion(),
                     version.GetServicePackMajor()};
}

REGSAM ConfRegistryC::ApplyViewRule(REGSAM access) const {
  // These systems hand a 32-bit program the native view unless it asks for
  // the 32-bit one.
  bool forces32 = version_.majorVersion == 5 &&
                  (version_.minorVersion == 1 ||
                   (version_.minorVersion == 2 && version_.servicePackMajor == 0));
  // A caller's explicit request for the 64-bit view wins. On version 5.1, KEY_READ alone gains the
  // 32-bit flag, while KEY_READ with KEY_WOW64_64KEY stays as it is; version 5.2 with a service
  // pack is left alone.
  if (forces32 && (access & KEY_WOW64_64KEY) == 0) access |= KEY_WOW64_32KEY;
  return access;
}

// Redirects HKEY_CURRENT_USER to the hive set by MapCurrentUser and returns other handles as they
// are. Applying it twice does no harm, because the hive's handle is not itself an entry of the
// map.
HKEY ConfRegistryC::Substitute(HKEY root) {
  auto found = hkeyMap_.Find(static_cast<void*>(root));
  if (found) return static_cast<HKEY>(found.GetValue());
  return root;
}

// The common way to an open key: root substitution, then the view rule, then the call. On success
// the caller owns *out and has to close it.
int32_t ConfRegistryC::OpenKeyRaw(HKEY root, const StringC& keyPath, uint32_t options,
                                  REGSAM access, HKEY* out) {
  if (out == nullptr) return kRegInvalidParameter;
  root = Substitute(root);
  access = ApplyViewRule(access);
  WideTextC path(keyPath);
  if (!path.Ok()) return kRegOutOfMemory;
  return RegistryErrorCode(Registry().OpenKey(root, path.Get(), options, access, out));
}

// Asks for read and write access, because WriteValue sets its value through the same handle.
int32_t ConfRegistryC::CreateKeyRaw(HKEY root, const StringC& keyPath, HKEY* out) {
  root = Substitute(root);
  REGSAM access = ApplyViewRule(KEY_READ | KEY_WRITE);
  WideTextC path(keyPath);
  if (!path.Ok()) return kRegOutOfMemory;
  return RegistryErrorCode(Registry().CreateKey(root, path.Get(), 0, access, out, nullptr));
}

// With an empty value name only the key is tested. Once the key is open, keyOut receives it even
// if the value query then fails, so a caller that passes keyOut must close the key in that case
// too.
int32_t ConfRegistryC::Exists(HKEY root, const StringC& keyPath, const StringC& valueName,
                              HKEY* keyOut, REGSAM viewFlags) {
  HKEY key = nullptr;
  int32_t status = OpenKeyRaw(root, keyPath, 0, KEY_READ | viewFlags, &key);
  if (status != 0) return status;
  if (!valueName.IsEmpty()) {
    WideTextC name(valueName);
    uint32_t size = 0;
    // Passing no data buffer asks for the size alone, which is enough to learn whether the value
    // is there.
    status =
        name.Ok()
            ? RegistryErrorCode(Registry().QueryValue(key, name.Get(), nullptr, nullptr, &size))
            : kRegOutOfMemory;
  }
  if (keyOut != nullptr) {
    *keyOut = key;
  } else {
    Registry().CloseKey(key);
  }
  return status;
}

// Opens and closes the key around a single query. With data null it reports size and type only,
// which is how ReadRaw learns how much room it needs.
int32_t ConfRegistryC::QueryValue(HKEY root, const StringC& keyPath, const StringC& valueName,
                                  void* data, uint32_t* size, uint32_t* type) {
  HKEY key = nullptr;
  int32_t status = OpenKeyRaw(root, keyPath, 0, KEY_READ, &key);
  if (status != 0) return status;
  WideTextC name(valueName);
  if (!name.Ok()) {
    status = kRegOutOfMemory;
  } else {
    uint32_t localSize = 0;
    uint32_t* sizeOut = size != nullptr ? size : &localSize;
    // Data without a size is not passed on, since the registry could not be told how large the
    // buffer is.
    void* target = (data != nullptr && size != nullptr) ? data : nullptr;
    status = RegistryErrorCode(Registry().QueryValue(key, name.Get(), type, target, sizeOut));
  }
  Registry().CloseKey(key);
  return status;
}

// Asks for the size, then for the data, and starts again if the value grew in between. On success
// the caller must release *buffer with free; on failure the outputs are untouched and nothing is
// left allocated.
int32_t ConfRegistryC::ReadRaw(HKEY root, const StringC& keyPath, const StringC& valueName,
                               uint8_t** buffer, uint32_t* size, uint32_t* type) {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  for (;;) {
    uint32_t needed = 0;
    uint32_t valueType = 0;
    int32_t status = QueryValue(root, keyPath, valueName, nullptr, &needed, &valueType);
    if (status != 0) {
      free(data);
      return status;
    }
    // Room for the data plus at least four bytes of terminators.
    size_t wanted = ((static_cast<size_t>(needed) + 3) | 1) + 1;
    // For 5 bytes the room is (8 | 1) + 1 = 10, for 8 bytes (11 | 1) + 1 = 12: an even number, at
    // least four above the data. A buffer from an earlier round is kept if it is large enough.
    if (capacity < wanted) {
      auto* grown = static_cast<uint8_t*>(realloc(data, wanted));
      if (grown == nullptr) {
        // A failed realloc leaves the old block allocated, so it still has to be freed.
        free(data);
        return kRegOutOfMemory;
      }
      data = grown;
      capacity = wanted;
    }
    // The registry is told the data size, not the capacity, so the room for the terminators is
    // never filled with data.
    uint32_t got = needed;
    status = QueryValue(root, keyPath, valueName, data, &got, &valueType);
    if (status == kRegMoreData) continue;  // the value grew between the two calls
    if (status != 0) {
      free(data);
      return status;
    }
    // A value that shrank reports its new size; never trust more than the
    // buffer the registry was given.
    if (got > needed) got = needed;
    *buffer = data;
    *size = got;
    *type = valueType;
    return 0;
  }
}

// Turns a value of any type into text: string types as UTF-16, REG_DWORD as a decimal number,
// other types as "system-8" bytes. *out is written only when the read succeeds.
int32_t ConfRegistryC::ReadString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                  StringC* out) {
  if (out == nullptr) return kRegInvalidParameter;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t type = 0;
  int32_t status = ReadRaw(root, keyPath, valueName, &data, &size, &type);
  if (status != 0) return status;
  if (IsStringType(type)) {
    *out = StringC(TerminateWide(data, size));
  } else if (type == REG_DWORD) {
    // Fewer than four bytes cannot be copied as a number, so a short value reads as 0.
    if (size < 4) {
      *out = StringC("0", "ascii");
    } else {
      int32_t number = 0;
      // Copied because the bytes need not be aligned for an int32_t. The number is signed: FF FF
      // FF FF prints as -1. The longest text, -2147483648, needs 12 of the 16 characters.
      std::memcpy(&number, data, 4);
      char text[16];
      std::snprintf(text, sizeof text, "%" PRId32, number);
      *out = StringC(text, "ascii");
    }
  } else {
    // Writing at index size is within the buffer, thanks to the spare bytes from ReadRaw.
    data[size] = 0;
    *out = StringC(reinterpret_cast<const char*>(data), "system-8");
  }
  free(data);
  return 0;
}

// On success the caller owns the new array and deletes it; on failure *out is unchanged. A plain
// string value gives an array of one item, an empty one an array without items.
int32_t ConfRegistryC::ReadMultiString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                       StringArrayC** out) {
  if (out == nullptr) return kRegInvalidParameter;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t type = 0;
  int32_t status = ReadRaw(root, keyPath, valueName, &data, &size, &type);
  if (status != 0) return status;
  // Must not throw, because the raw buffer would then never be freed.
  auto* array = new (std::nothrow) StringArrayC();
  if (array == nullptr) {
    free(data);
    return kRegOutOfMemory;
  }
  bool stored = true;
  if (IsStringType(type)) {
    // The two terminators end the walk at the latest right after the data.
    const char16_t* item = TerminateWide(data, size);
    while (stored && *item != 0) {
      size_t length = WideUnits(item);
      stored = array->Append(StringC(item)) != nullptr;
      // Steps over the item and its terminator. For "a", 0, "bc", 0, 0 the walk goes from unit 0
      // to 2 to 5, where the zero ends the list.
      item += length + 1;
    }
  } else {
    data[size] = 0;
    // The first zero ends the last item, the second ends the list, so the walk stops even if the
    // data has no terminators of its own.
    data[size + 1] = 0;
    const char* item = reinterpret_cast<const char*>(data);
    while (stored && *item != 0) {
      size_t length = std::strlen(item);
      stored = array->Append(StringC(item, "system-8")) != nullptr;
      item += length + 1;
    }
  }
  free(data);
  if (!stored) {
    // A list that lacks an item is dropped rather than returned, so callers get the whole list or
    // an error.
    delete array;
    return kRegOutOfMemory;
  }
  *out = array;
  return 0;
}

// Only REG_SZ is parsed as text. Other types give their first four bytes as they are stored.
int32_t ConfRegistryC::ReadNumber(HKEY root, const StringC& keyPath, const StringC& valueName,
                                  int32_t* out) {
  if (out == nullptr) return kRegInvalidParameter;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t type = 0;
  int32_t status = ReadRaw(root, keyPath, valueName, &data, &size, &type);
  if (status != 0) return status;
  if (type == REG_SZ) {
    // Text that does not parse gives whatever the parser stopped at.
    *out = StringC(TerminateWide(data, size)).ToLong(nullptr, 0);
  } else {
    *out = 0;
    // The target is cleared first, so missing bytes count as 0: on a little-endian machine the two
    // bytes 34 12 give 0x1234.
    std::memcpy(out, data, size < 4 ? size : 4);
  }
  free(data);
  return 0;
}

// Opens for reading; the caller closes the key with CloseKey.
int32_t ConfRegistryC::OpenKey(HKEY root, const StringC& keyPath, HKEY* out) {
  return OpenKeyRaw(root, keyPath, 0, KEY_READ, out);
}

// The access given here still passes through the view rule, so a view flag may be added to it.
int32_t ConfRegistryC::OpenKeyWithAccess(HKEY root, const StringC& keyPath, REGSAM access,
                                         HKEY* out) {
  return OpenKeyRaw(root, keyPath, 0, access, out);
}

// Takes an open key and an index from 0. Callers count up until kRegNoMoreItems, the status that
// marks the normal end.
int32_t ConfRegistryC::EnumValue(HKEY key, int32_t index, StringC* name, uint32_t* type, void* data,
                                 uint32_t* size) {
  // A data buffer is useless without its size, so this is refused before the registry is called.
  if (data != nullptr && size == nullptr) return kRegInvalidParameter;
  NameBufferC buffer(kValueNameChars);
  if (buffer.Get() == nullptr) return kRegOutOfMemory;
  // Holds the capacity on the way in and the length of the name on the way out. Text then uses it
  // to place the terminator.
  uint32_t chars = buffer.Chars();
  int32_t status = RegistryErrorCode(Registry().EnumValue(key, static_cast<uint32_t>(index),
                                                          buffer.Get(), &chars, type, data, size));
  if (status == 0 && name != nullptr) *name = buffer.Text(chars);
  return status;
}

// Works as EnumValue does, for sub-keys. The name may be null when only the status matters, as in
// DeleteKeyRaw.
int32_t ConfRegistryC::EnumSubKey(HKEY key, int32_t index, StringC* name) {
  NameBufferC buffer(kKeyNameChars);
  if (buffer.Get() == nullptr) return kRegOutOfMemory;
  uint32_t chars = buffer.Chars();
  int32_t status = RegistryErrorCode(
      Registry().EnumKey(key, static_cast<uint32_t>(index), buffer.Get(), &chars));
  if (status == 0 && name != nullptr) *name = buffer.Text(chars);
  return status;
}

int32_t ConfRegistryC::CloseKey(HKEY key) { return RegistryErrorCode(Registry().CloseKey(key)); }

int32_t ConfRegistryC::CloseKey2(HKEY key) { return CloseKey(key); }

// An empty result also stands for a name that could not be converted. The key may be a root, so it
// is substituted here too.
std::string ConfRegistryC::ValueFile(HKEY key, const StringC& valueName) {
  WideTextC name(valueName);
  if (!name.Ok()) return std::string();
  return Registry().ValueFile(Substitute(key), name.Get());
}

// With out null the key is only made sure of and closed again; otherwise the caller has to close
// it.
int32_t ConfRegistryC::CreateKey(HKEY root, const StringC& keyPath, HKEY* out) {
  HKEY key = nullptr;
  int32_t status = CreateKeyRaw(root, keyPath, &key);
  if (status != 0) return status;
  if (out != nullptr) {
    *out = key;
  } else {
    Registry().CloseKey(key);
  }
  return 0;
}

// The path shared by all the typed writers. The key is created if needed, so writing needs no
// separate CreateKey call.
int32_t ConfRegistryC::WriteValue(HKEY root, const StringC& keyPath, const StringC& valueName,
                                  uint32_t type, const void* data, uint32_t size) {
  // A key made for the value and the value are saved together, once.
  RegistrySaveGroupC saves(Registry());
  HKEY key = nullptr;
  int32_t status = CreateKey(root, keyPath, &key);
  if (status != 0) return status;
  WideTextC name(valueName);
  status = name.Ok() ? RegistryErrorCode(Registry().SetValue(key, name.Get(), type, data, size))
                     : kRegOutOfMemory;
  Registry().CloseKey(key);
  // The key is closed before the group ends. A failed write takes precedence over the result of
  // saving, and a failed save is reported only when the write went well.
  const int32_t saved = RegistryErrorCode(saves.End());
  return status != 0 ? status : saved;
}

int32_t ConfRegistryC::WriteString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   const StringC& value) {
  WideTextC text(value);
  if (!text.Ok()) return kRegOutOfMemory;
  // WideLength counts bytes, and two more cover the terminating unit: "ab" is written with 4 + 2 =
  // 6 bytes.
  uint32_t bytes = static_cast<uint32_t>(value.WideLength()) + 2;
  return WriteValue(root, keyPath, valueName, REG_SZ, text.Get(), bytes);
}

int32_t ConfRegistryC::WriteMultiString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                        const StringArrayC* values) {
  if (values == nullptr) return kRegInvalidParameter;
  std::vector<char16_t> units;
  try {
    for (uint32_t i = 0; i < values->Count(); ++i) {
      const StringC* item = values->At(i);
      // An empty item would look like the end of the list to a reader and hide the items after it,
      // so empty and null entries are left out.
      if (item == nullptr || item->IsEmpty()) continue;
      WideTextC text(*item);
      if (!text.Ok()) return kRegOutOfMemory;
      // WideLength is in bytes and the insert below counts units, so it is halved.
      size_t length = static_cast<size_t>(item->WideLength()) / 2;
      units.insert(units.end(), text.Get(), text.Get() + length);
      units.push_back(0);
    }
    // The extra zero ends the list: "a" and "bc" become a, 0, b, c, 0, 0, which is 6 units or 12
    // bytes. An empty list is this one unit.
    units.push_back(0);
  } catch (const std::bad_alloc&) {
    return kRegOutOfMemory;
  }
  size_t bytes = units.size() * sizeof(char16_t);
  // The registry takes a 32-bit size; a larger one would be cut short by the cast below.
  if (bytes > UINT32_MAX) return kRegInvalidParameter;
  return WriteValue(root, keyPath, valueName, REG_MULTI_SZ, units.data(),
                    static_cast<uint32_t>(bytes));
}

int32_t ConfRegistryC::WriteNumber(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   int32_t value) {
  return WriteValue(root, keyPath, valueName, REG_DWORD, &value, 4);
}

int32_t ConfRegistryC::DeleteValue(HKEY root, const StringC& keyPath, const StringC& valueName) {
  HKEY key = nullptr;
  // Opens without creating, so deleting a value under a missing key reports the failed open and
  // leaves no new key behind.
  int32_t status = OpenKeyRaw(root, keyPath, 0, KEY_WRITE, &key);
  if (status != 0) return status;
  WideTextC name(valueName);
  status = name.Ok() ? RegistryErrorCode(Registry().DeleteValue(key, name.Get())) : kRegOutOfMemory;
  Registry().CloseKey(key);
  return status;
}

int32_t ConfRegistryC::DeleteKey(HKEY root, const StringC& keyPath, bool recursive) {
  // A root key cannot be deleted; a recursive delete of one would empty the
  // whole hive before failing.
  if (keyPath.IsEmpty()) return kRegInvalidParameter;
  // Needed here because DeleteKeyItself and the tree delete for older systems use the root as
  // given. Without it a mapped HKEY_CURRENT_USER would lose keys from the wrong hive.
  root = Substitute(root);
  return recursive ? DeleteKeyTree(root, keyPath) : DeleteKeyRaw(root, keyPath);
}

int32_t ConfRegistryC::DeleteKeyItself(HKEY root, const StringC& keyPath) {
  WideTextC path(keyPath);
  if (!path.Ok()) return kRegOutOfMemory;
  // Only the view bits are passed, so the delete acts in the same view in which OpenKeyRaw opened
  // the key. On version 5.1 this is KEY_WOW64_32KEY; where the rule does not apply it is 0.
  REGSAM view = ApplyViewRule(0) & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  return RegistryErrorCode(Registry().DeleteKey(root, path.Get(), view));
}

// Empties the key, deletes each sub-key by calling itself, then deletes the key. It is not atomic:
// after a failure, what was already deleted stays deleted.
int32_t ConfRegistryC::DeleteKeyTree(HKEY root, const StringC& keyPath) {
  if (version_.kind != OSVersionC::kKindNt) {
    // The older systems remove the sub-keys together with the key.
    WideTextC path(keyPath);
    if (!path.Ok()) return kRegOutOfMemory;
    return RegistryErrorCode(Registry().DeleteTree(root, path.Get()));
  }
  HKEY key = nullptr;
  // KEY_READ is for listing the names, KEY_SET_VALUE for deleting the values.
  int32_t status = OpenKeyRaw(root, keyPath, 0, KEY_READ | KEY_SET_VALUE, &key);
  if (status != 0) return status;
  // Names are collected before anything is deleted, because deleting shifts
  // the indexes of what follows.
  std::vector<StringC> names;
  try {
    for (int32_t index = 0;; ++index) {
      StringC name;
      // Any failure ends this list without ending the delete, since remaining values go with the
      // key. The sub-key list below is stricter.
      if (EnumValue(key, index, &name, nullptr, nullptr, nullptr) != 0) break;
      names.push_back(name);
    }
    for (const StringC& name : names) {
      WideTextC wide(name);
      if (wide.Ok())
        IgnoreStatus(Registry().DeleteValue(key, wide.Get()),
                     "a value that stays is removed with its key below");
    }
    // The vector is used again, and old value names left in it would be taken for sub-keys.
    names.clear();
    for (int32_t index = 0;; ++index) {
      StringC name;
      status = EnumSubKey(key, index, &name);
      // The status is kept to tell a complete list, kRegNoMoreItems, from one cut short by an
      // error.
      if (status != 0) break;
      names.push_back(name);
    }
  } catch (const std::bad_alloc&) {
    status = kRegOutOfMemory;
  }
  // Closed before the recursion, so no handle stays open per level and this key is not held open
  // when it is deleted.
  Registry().CloseKey(key);
  // A sub-key that cannot be named cannot be deleted: stop here.
  if (status != kRegNoMoreItems) return status;
  for (const StringC& name : names) {
    // Children go before their parent, because the key itself is deleted last. For path A\B and
    // name C the next call gets A\B\C.
    status = DeleteKeyTree(root, JoinKeyPath(keyPath, name));
    if (status != 0) return status;
  }
  return DeleteKeyItself(root, keyPath);
}

// Deletes a key only when it has neither sub-keys nor values; otherwise the answer is
// kRegAccessDenied and nothing changes.
int32_t ConfRegistryC::DeleteKeyRaw(HKEY root, const StringC& keyPath) {
  HKEY key = nullptr;
  int32_t status = OpenKeyRaw(root, keyPath, 0, KEY_READ, &key);
  if (status != 0) return status;
  int32_t subKey = EnumSubKey(key, 0, nullptr);
  // This start value stands when a sub-key was found or the listing failed, so the tests below can
  // rely on subKey alone.
  int32_t value = kRegNoMoreItems;
  if (subKey == kRegNoMoreItems) value = EnumValue(key, 0, nullptr, nullptr, nullptr, nullptr);
  Registry().CloseKey(key);
  if (subKey == kRegNoMoreItems && value == kRegNoMoreItems) {
    return DeleteKeyItself(root, keyPath);
  }
  // A name too long for the buffer is still an entry that is there.
  bool found = subKey == 0 || subKey == kRegMoreData || value == 0 || value == kRegMoreData;
  if (found) return kRegAccessDenied;
  // Neither empty nor occupied means that a listing failed. The status returned is that of the
  // listing that went wrong.
  return subKey != kRegNoMoreItems ? subKey : value;
}

int32_t ConfRegistryC::SplitPath(const StringC& fullPath, HKEY* root, StringC* keyPath,
                                 StringC* valueName) {
  int32_t first = fullPath.Find(kBackslash);
  int32_t last = fullPath.FindLast(kBackslash);
  // The root name is the text before the first backslash, or the whole text when there is none.
  HKEY found = RootKeyFromName(first < 0 ? fullPath : fullPath.Left(first));
  if (found == nullptr) return kRegPathNotFound;
  if (root != nullptr) *root = found;
  if (keyPath != nullptr) {
    StringC path;
    if (first >= 0) {
      // With a value name the key path ends before the last "\"; without,
      // it is the rest of the text. Either way a trailing "\" is dropped,
      // so both name the same key.
      int32_t end = valueName != nullptr ? last : fullPath.Length();
      // For HKLM\Software\App\Name the separators used are at 4 and 17, so with a value name the
      // path is the 12 characters Software\App. For HKLM\Name both are at 4 and the path stays
      // empty.
      if (end > first + 1) path = fullPath.Substring(first + 1, end - first - 1);
      while (!path.IsEmpty() && path.CharAt(path.Length() - 1) == kBackslash) {
        path.Erase(path.Length() - 1, 1);
      }
    }
    *keyPath = path;
  }
  if (valueName != nullptr) {
    // Without a backslash there is no place for a value name. By then *root and *keyPath have been
    // written, so callers go by the status.
    if (first < 0) return kRegPathNotFound;
    *valueName = fullPath.Substring(last + 1);
  }
  return 0;
}

// The comparison is exact and case-sensitive: "HKLM" is found, "hklm" gives null, which SplitPath
// reports as kRegPathNotFound.
HKEY ConfRegistryC::RootKeyFromName(const StringC& name) {
  std::string text = name.ToStdString();
  for (const RootNameT& entry : kRootNames) {
    if (text == entry.longName || text == entry.shortName) return entry.root;
  }
  return nullptr;
}

// A handle that is not a predefined root gives an empty string, as in RootKeyShortName.
StringC ConfRegistryC::RootKeyName(HKEY root) {
  const RootNameT* entry = FindRoot(root);
  return entry != nullptr ? StringC(entry->longName, "ascii") : StringC();
}

StringC ConfRegistryC::RootKeyShortName(HKEY root) {
  const RootNameT* entry = FindRoot(root);
  return entry != nullptr ? StringC(entry->shortName, "ascii") : StringC();
}

// Makes HKEY_CURRENT_USER stand for a hive under HKEY_USERS in later calls on this object. An
// empty name removes the mapping.
int32_t ConfRegistryC::MapCurrentUser(const StringC& hiveName) {
  HKEY hive = nullptr;
  if (!hiveName.IsEmpty()) {
    // The new hive is opened before the old mapping is touched, so a failed open leaves the old
    // one in force.
    int32_t status = OpenKeyRaw(HKEY_USERS, hiveName, 0, KEY_ALL_ACCESS, &hive);
    if (status != 0) return status;
  }
  try {
    auto removed = hkeyMap_.Remove(static_cast<void*>(HKEY_CURRENT_USER));
    // The map holds the open handle of the mapped hive, so replacing or removing the entry has to
    // close it.
    if (removed) Registry().CloseKey(static_cast<HKEY>(removed.GetValue()));
    if (hive != nullptr) hkeyMap_.Set(static_cast<void*>(HKEY_CURRENT_USER), hive);
  } catch (const std::bad_alloc&) {
    Registry().CloseKey(hive);
    return kRegOutOfMemory;
  }
  return 0;
}

int32_t ConfRegistryC::ConnectRemote(const StringC& machine, HKEY root, HKEY* out) {
  if (out == nullptr) return kRegInvalidParameter;
  // The registry expects the machine name with two leading backslashes, so the caller passes the
  // bare name.
  WideTextC name(StringC("\\\\", "ascii") + machine);
  if (!name.Ok()) return kRegOutOfMemory;
  HKEY remote = nullptr;
  // The root goes through without Substitute, so a hive mapped with MapCurrentUser has no effect
  // on a remote machine. The caller closes *out, which is set only on success.
  int32_t status = RegistryErrorCode(Registry().ConnectRegistry(name.Get(), root, &remote));
  if (status == 0) *out = remote;
  return status;
}
