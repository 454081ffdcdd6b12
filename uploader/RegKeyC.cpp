#include "uploader/RegKeyC.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/ArgListC.h"
#include "common/text/CStrings.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/errors/ErrorPosting.h"
#include "os/errors/Win32Error.h"
#include "os/platform/PlatformC.h"
#include "os/process/SecurityStandIns.h"
#include "os/registry/RegistryAnsi.h"
#include "os/status/IgnoreStatus.h"

namespace {

TraceVarRefC g_keysTrace("Configuring/Registry/Keys");
TraceVarRefC g_openTrace("Configuring/Registry/Keys/Open");
TraceVarRefC g_getTrace("Configuring/Registry/Get");
TraceVarRefC g_setTrace("Configuring/Registry/Set");

constexpr uint16_t kArchitectureAmd64 = 9;

RegistryI& Registry() { return Platform().Registry(); }

bool IsPredefined(HKEY key) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x80000005u;
}

StringC System8(const char* text) { return StringC(text, "system-8"); }

// The system-8 bytes of text as a std::string.
std::string ToSystem8(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

std::u16string ToWide(const StringC& text) {
  char16_t* wide = text.ToWide();
  std::u16string copy = wide != nullptr ? wide : u"";
  text.FreeWide(wide);
  return copy;
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case REG_SZ:
      return "SZ";
    case REG_EXPAND_SZ:
      return "EXPAND_SZ";
    case REG_BINARY:
      return "BINARY";
    case REG_DWORD:
      return "DWORD";
    case REG_MULTI_SZ:
      return "MULTI_SZ";
    default:
      return "";
  }
}

}  // namespace

// ---- RegStatusT

int32_t RegStatusT::Code() const {
  if (IsSuccess()) return 0;
  return static_cast<int32_t>(0xE0000000u | (static_cast<uint32_t>(facility & 0xFFF) << 16) |
                              static_cast<uint32_t>(number & 0xFFFF));
}

RegStatusT RegStatusT::FromCode(int32_t code) {
  RegStatusT status;
  status.facility = static_cast<int>((static_cast<uint32_t>(code) >> 16) & 0xFFFu);
  status.number = static_cast<int>(static_cast<uint32_t>(code) & 0xFFFFu);
  return status;
}

RegStatusT RegStatusT::Failure(int32_t code, int32_t win32Error) {
  RegStatusT status = FromCode(code);
  status.text = StringC(StatusDefaultText(code));
  if (win32Error != 0) {
    const auto hresult = static_cast<uint32_t>(HresultFromWin32(static_cast<uint32_t>(win32Error)));
    status.detail = GetErrorMessage(hresult, nullptr);
  }
  return status;
}

bool IsNative64BitSystem() {
  NativeSystemInfoT info{};
  GetNativeSystemInfo(&info);
  return info.processorArchitecture == kArchitectureAmd64;
}

// ---- RegValueC

RegValueC::~RegValueC() = default;

int32_t RegValueC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComPointer;
  if (iid == kIID_IUnknown || iid == kIID_KVXRegValueI) {
    *out = static_cast<KVXRegValueI*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t RegValueC::AddRef() { return ++references_; }

uint32_t RegValueC::Release() {
  const uint32_t count = --references_;
  if (count == 0) delete this;
  return count;
}

RegStatusT RegValueC::ReadRegistry(HKEY key, const StringC& name, uint32_t expectedType,
                                   std::vector<uint8_t>* data) {
  if (data == nullptr) return RegStatusT::FromCode(kRegValueReadFailed);
  const std::string ansiName = ToSystem8(name);
  uint32_t type = 0;
  uint32_t needed = 0;
  int32_t error =
      RegQueryValueExA(Registry(), key, ansiName.c_str(), nullptr, &type, nullptr, &needed);
  if (error != 0) return RegStatusT::Failure(kRegValueReadFailed, error);
  if (type != expectedType) return RegStatusT::Failure(kRegValueTypeMismatch);
  if (needed == 0) needed = 1;
  // Read apart: a failed read leaves *data as it was.
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(needed);
  } catch (const std::bad_alloc&) {
    return RegStatusT::Failure(kRegValueReadFailed, kErrorNotEnoughMemory);
  }
  uint32_t got = needed;
  error = RegQueryValueExA(Registry(), key, ansiName.c_str(), nullptr, &type, bytes.data(), &got);
  if (error != 0) return RegStatusT::Failure(kRegValueReadFailed, error);
  bytes.resize(got);
  *data = std::move(bytes);
  if (g_getTrace.IsEnabled()) {
    g_getTrace.Print(
        "RegValueC::ReadRegistry(): succeeded: Type = %s, Name = %s, Data stored @ %p\n",
        ArgListC().Add(TypeName(type)).Add(ansiName.c_str()).AddPointer(data->data()));
  }
  return RegStatusT();
}

RegStatusT RegValueC::WriteRegistry(HKEY key, const StringC& name, uint32_t type,
                                    const uint8_t* data, uint32_t size) {
  const std::string ansiName = ToSystem8(name);
  const int32_t error = RegSetValueExA(Registry(), key, ansiName.c_str(), 0, type, data, size);
  if (error != 0) return RegStatusT::Failure(kRegValueWriteFailed, error);
  g_setTrace.Print("RegValueC::WriteRegistry\n", ArgListC());
  return RegStatusT();
}

// ---- StringRegValueC

StringRegValueC::StringRegValueC(int kind) : kind_(kind) {}

StringRegValueC::~StringRegValueC() = default;

int StringRegValueC::GetKind() { return kind_; }

uint32_t StringRegValueC::GetRegistryType() {
  if (kind_ == kList) return REG_MULTI_SZ;
  if (kind_ == kExpandable) return REG_EXPAND_SZ;
  return REG_SZ;
}

int32_t StringRegValueC::GetValue(HKEY key, const char16_t* name) {
  const StringC valueName(name != nullptr ? name : u"");
  const RegStatusT status = ReadRegistry(key, valueName, GetRegistryType(), &buffer_);
  if (!status.IsSuccess()) return status.Code();
  const size_t size = buffer_.size();
  std::string bytes;
  if (kind_ == kList) {
    // The last string's terminator and the list's terminator are not text.
    for (size_t i = 0; size >= 3 && i < size - 2; ++i) {
      const char c = static_cast<char>(buffer_[i]);
      if (c == '\0') {
        bytes.push_back(',');
      } else if (c == ',' || c == '\\') {
        bytes.push_back('\\');
        bytes.push_back(c);
      } else {
        bytes.push_back(c);
      }
    }
  } else {
    const auto* data = reinterpret_cast<const char*>(buffer_.data());
    bytes.assign(data, size != 0 ? strnlen(data, size) : 0);
  }
  text_ = System8(bytes.c_str());
  if (g_getTrace.IsEnabled()) {
    g_getTrace.Print("StringRegValueC::GetValue(%p, %s): got %S\n",
                     ArgListC().AddPointer(key).Add(ToSystem8(valueName).c_str()).Add(text_));
  }
  return 0;
}

int32_t StringRegValueC::SetValue(HKEY key, const char16_t* name) {
  const StringC valueName(name != nullptr ? name : u"");
  if (g_setTrace.IsEnabled()) {
    g_setTrace.Print("StringRegValueC::SetValue(%p, %s)\n",
                     ArgListC().AddPointer(key).Add(ToSystem8(valueName).c_str()));
  }
  const RegStatusT status = WriteRegistry(key, valueName, GetRegistryType(), buffer_.data(),
                                          static_cast<uint32_t>(buffer_.size()));
  return status.IsSuccess() ? 0 : status.Code();
}

int32_t StringRegValueC::GetText(BSTR* out) {
  if (out == nullptr) return kComPointer;
  char16_t* wide = text_.ToWide();
  *out = SysAllocString(wide != nullptr ? wide : u"");
  text_.FreeWide(wide);
  return 0;
}

int32_t StringRegValueC::SetText(const char16_t* text) {
  SetTextString(StringC(text != nullptr ? text : u""));
  return 0;
}

void StringRegValueC::SetTextString(const StringC& text) {
  text_ = text;
  buffer_.clear();
  const std::string bytes = ToSystem8(text);
  try {
    if (kind_ == kList) {
      buffer_.reserve(bytes.size() + 2);
      for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\\') {
          if (++i == bytes.size()) break;  // a trailing "\" escapes nothing
          c = bytes[i];
        } else if (c == ',') {
          c = '\0';
        }
        buffer_.push_back(static_cast<uint8_t>(c));
      }
      buffer_.push_back(0);
      buffer_.push_back(0);
    } else {
      buffer_.assign(bytes.begin(), bytes.end());
      buffer_.push_back(0);
    }
  } catch (const std::bad_alloc&) {
    buffer_.clear();  // without the memory there is no value to write
  }
}

// ---- RegKeyC

RegKeyC::RegKeyC(HKEY root, const char* path, int view) : root_(root) {
  const char* p = path != nullptr ? path : "";
  while (*p == '\\') ++p;
  path_ = System8(p);
  if (!IsNative64BitSystem()) view = 0;
  if (view == 3) {
    view = 0;
    for (const auto& [bit, probed] : {std::pair{KEY_WOW64_64KEY, 1}, {KEY_WOW64_32KEY, 2}}) {
      HKEY probe = OpenSubKey(root_, path_, access_ | bit);
      if (probe != nullptr) {
        IgnoreStatus(CloseKeyHandle(probe),
                     "closing a key changes no value read or written through it");
        view = probed;
        break;
      }
    }
  }
  if (view == 1) access_ |= KEY_WOW64_64KEY;
  if (view == 2) access_ |= KEY_WOW64_32KEY;
  if (g_keysTrace.IsEnabled()) {
    g_keysTrace.Print("RegKeyC::RegKeyC(%s, \"%S\") @ %p\n",
                      ArgListC().Add(RootName(root_)).Add(path_).AddPointer(this));
  }
  (void)OpenRoot(KEY_READ);
}

RegKeyC::~RegKeyC() {
  if (key_ != nullptr)
    IgnoreStatus(CloseKeyHandle(key_), "closing a key changes no value read or written through it");
  if (root_ != nullptr)
    IgnoreStatus(CloseKeyHandle(root_),
                 "closing a key changes no value read or written through it");
  g_keysTrace.Print("RegKeyC::~RegKeyC() @ %p\n", ArgListC().AddPointer(this));
}

RegStatusT RegKeyC::OpenRoot(REGSAM access) {
  if (root_ == nullptr) return RegStatusT::Failure(kRegKeyInvalid);
  if ((access & ~rootAccess_) == 0) return RegStatusT();
  g_openTrace.Print("RegKeyC::OpenRoot(): different access mode required.\n", ArgListC());
  HKEY opened = OpenSubKey(root_, StringC(), access | rootAccess_);
  if (opened == nullptr) {
    if (rootAccess_ == 0) root_ = nullptr;
    return RegStatusT::Failure(kRegKeyOpenFailed);
  }
  if (rootAccess_ != 0)
    IgnoreStatus(CloseKeyHandle(root_),
                 "closing a key changes no value read or written through it");
  root_ = opened;
  rootAccess_ |= access;
  return RegStatusT();
}

RegStatusT RegKeyC::OpenKey(REGSAM access) {
  if (key_ != nullptr && (access & ~access_) != 0) {
    g_openTrace.Print("RegKeyC::OpenKey(): different access mode required.\n", ArgListC());
    IgnoreStatus(CloseKeyHandle(key_), "closing a key changes no value read or written through it");
    key_ = nullptr;
  }
  if (key_ == nullptr) {
    if (root_ == nullptr) return RegStatusT::Failure(kRegKeyInvalid);
    access_ |= access;
    key_ = OpenSubKey(root_, path_, access_);
    if (key_ == nullptr) return RegStatusT::Failure(kRegKeyOpenFailed);
  }
  return RegStatusT();
}

RegStatusT RegKeyC::CloseKey() {
  const RegStatusT status = CloseKeyHandle(key_);
  key_ = nullptr;
  return status;
}

RegStatusT RegKeyC::ExistsKey(bool* exists, char** missing) {
  if (exists != nullptr) *exists = false;
  if (missing != nullptr) *missing = nullptr;
  if (root_ == nullptr) {
    g_openTrace.Print("RegKeyC::ExistsKey(): Invalid Key!\n", ArgListC());
    return RegStatusT::Failure(kRegKeyInvalid);
  }
  (void)OpenKey();
  if (key_ != nullptr) {
    if (g_openTrace.IsEnabled()) {
      g_openTrace.Print("RegKeyC::ExistsKey(): \"%s\\%S\" exists.\n",
                        ArgListC().Add(RootName(root_)).Add(path_));
    }
    if (exists != nullptr) *exists = true;
    return RegStatusT();
  }
  g_openTrace.Print("RegKeyC::ExistsKey(): OpenKey failed -> key does not exist.\n", ArgListC());
  if (missing != nullptr) {
    const std::string path = ToSystem8(path_);
    size_t cut = std::string::npos;
    std::string prefix = path;
    HKEY ancestor = nullptr;
    while (ancestor == nullptr) {
      const size_t slash = prefix.rfind('\\');
      if (slash == std::string::npos) break;
      prefix.erase(slash);
      cut = slash;
      ancestor = OpenSubKey(root_, System8(prefix.c_str()), access_);
    }
    if (ancestor != nullptr)
      IgnoreStatus(CloseKeyHandle(ancestor),
                   "closing a key changes no value read or written through it");
    *missing = DuplicateCString(ancestor != nullptr ? path.c_str() + cut + 1 : path.c_str());
  }
  return RegStatusT();
}

RegStatusT RegKeyC::ReadValue(const char* name, KVXRegValueI* value) {
  RegStatusT status = OpenKey();
  if (!status.IsSuccess()) return status;
  if (value == nullptr) return RegStatusT::Failure(kRegValueReadFailed);
  const std::u16string wide = ToWide(System8(name != nullptr ? name : ""));
  return RegStatusT::FromCode(value->GetValue(key_, wide.c_str()));
}

RegStatusT RegKeyC::EnumSubKeys(StringArrayC** out) { return Enumerate(true, out); }

RegStatusT RegKeyC::EnumValues(StringArrayC** out) { return Enumerate(false, out); }

RegStatusT RegKeyC::Enumerate(bool subKeys, StringArrayC** out) {
  if (out != nullptr) *out = nullptr;
  RegStatusT status = OpenKey();
  if (!status.IsSuccess()) return status;
  uint32_t longestKey = 0;
  uint32_t longestValue = 0;
  int32_t error =
      Registry().QueryInfoKey(key_, nullptr, &longestKey, nullptr, &longestValue, nullptr);
  if (error != 0) {
    return RegStatusT::Failure(subKeys ? kRegSubKeyQueryFailed : kRegValueQueryFailed, error);
  }
  if (out == nullptr) return RegStatusT();
  auto* names = new StringArrayC();
  *out = names;
  const uint32_t longest = subKeys ? longestKey : longestValue;
  std::vector<char16_t> buffer(longest + 1);
  for (uint32_t index = 0;; ++index) {
    uint32_t length = longest + 1;
    error = subKeys ? Registry().EnumKey(key_, index, buffer.data(), &length)
                    : Registry().EnumValue(key_, index, buffer.data(), &length, nullptr, nullptr,
                                           nullptr);
    if (error != 0) break;
    names->Append(StringC(std::u16string(buffer.data(), length).c_str()));
  }
  if (error == ERROR_NO_MORE_ITEMS) return RegStatusT();
  return RegStatusT::Failure(kRegEnumFailed, error);
}

HKEY RegKeyC::OpenSubKey(HKEY parent, const StringC& path, REGSAM access) {
  HKEY out = nullptr;
  const std::u16string wide = ToWide(path);
  const int32_t error = Registry().OpenKey(parent, wide.c_str(), 0, access | KEY_READ, &out);
  if (error != 0) {
    if (g_openTrace.IsEnabled()) {
      const auto hresult = static_cast<uint32_t>(HresultFromWin32(static_cast<uint32_t>(error)));
      g_openTrace.Print(
          "RegKeyC::OpenKey(): RegOpenKeyEx failed (%S) for key \"%s\\%S\".\n",
          ArgListC().Add(GetErrorMessage(hresult, nullptr)).Add(RootName(parent)).Add(path));
    }
    return nullptr;
  }
  return out;
}

RegStatusT RegKeyC::CloseKeyHandle(HKEY handle) {
  if (handle == nullptr) return RegStatusT::Failure(kRegKeyCloseFailed);
  // Predefined roots are not handles of ours to close.
  if (IsPredefined(handle)) return RegStatusT();
  const int32_t error = Registry().CloseKey(handle);
  if (error != 0) return RegStatusT::Failure(kRegKeyCloseFailed, error);
  return RegStatusT();
}

HKEY RegKeyC::RootFromName(const char* name) {
  if (name == nullptr) return nullptr;
  struct RootT {
    const char* shortName;
    const char* longName;
    HKEY root;
  };
  const RootT roots[] = {
      {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKU", "HKEY_USERS", HKEY_USERS},
      {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
  };
  for (const RootT& r : roots) {
    if (strcasecmp(name, r.shortName) == 0 || strcasecmp(name, r.longName) == 0) return r.root;
  }
  return nullptr;
}

const char* RegKeyC::RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_USERS) return "HKEY_USERS";
  if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
  return "";
}
