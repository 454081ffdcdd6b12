// The in-process COM runtime: thread initialisation, the class-object
// table, class-id texts and programmatic identifiers.
#include "os/com/ComRuntime.h"

#include <mutex>
#include <string>
#include <vector>

#include "os/com/BuiltInClasses.h"
#include "os/com/NameTranslate.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"

namespace {

// The calling thread's initialisation: how many successful calls are
// outstanding and in which model. Plain data, so nothing runs when the
// thread ends.
struct ThreadComStateT {
  int32_t count;
  uint32_t model;
};
thread_local ThreadComStateT t_com = {0, 0};

struct ClassEntryT {
  GuidT clsid;
  IUnknown* factory;  // one reference held
  uint32_t cookie;
};

struct ClassTableT {
  std::mutex lock;
  std::vector<ClassEntryT> entries;  // newest last
  uint32_t lastCookie = 0;
};

// Made on first use and never destroyed, so a module that revokes its
// classes while the process exits still finds the table.
ClassTableT& Classes() {
  static ClassTableT* table = new ClassTableT;
  return *table;
}

bool NamesServer(uint32_t context) { return (context & kClsCtxAll) != 0; }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads count hex digits at text[at]; false on any other unit.
bool ReadHex(const char16_t* text, size_t at, size_t count, uint32_t* value) {
  uint32_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

}  // namespace

int32_t CoInitializeEx(void* /*reserved*/, uint32_t coInit) {
  const uint32_t model = coInit & kCoInitApartmentThreaded;
  if (t_com.count > 0) {
    if (t_com.model != model) return kRpcChangedMode;
    ++t_com.count;
    return kComFalse;
  }
  t_com.count = 1;
  t_com.model = model;
  return kComOk;
}

int32_t CoInitialize(void* reserved) { return CoInitializeEx(reserved, kCoInitApartmentThreaded); }

void CoUninitialize() {
  if (t_com.count > 0) --t_com.count;
}

bool CoIsThreadInitialized() { return t_com.count > 0; }

int32_t CoRegisterClassObject(const GuidT& clsid, IUnknown* factory, uint32_t context,
                              uint32_t /*flags*/, uint32_t* cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (factory == nullptr || cookie == nullptr || !NamesServer(context)) return kComInvalidArg;
  if (!CoIsThreadInitialized()) return kCoNotInitialized;
  factory->AddRef();
  ClassTableT& table = Classes();
  std::lock_guard<std::mutex> guard(table.lock);
  if (++table.lastCookie == 0) ++table.lastCookie;
  table.entries.push_back({clsid, factory, table.lastCookie});
  *cookie = table.lastCookie;
  return kComOk;
}

int32_t CoRevokeClassObject(uint32_t cookie) {
  IUnknown* factory = nullptr;
  {
    ClassTableT& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        table.entries.erase(it);
        break;
      }
    }
  }
  if (factory == nullptr) return kCoObjectNotRegistered;
  // Released outside the lock: the factory's destructor may revoke or
  // register classes of its own.
  factory->Release();
  return kComOk;
}

int32_t CoGetClassObject(const GuidT& clsid, uint32_t context, void* /*serverInfo*/,
                         const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  if (!NamesServer(context)) return kComInvalidArg;
  if (!CoIsThreadInitialized()) return kCoNotInitialized;
  IUnknown* factory = nullptr;
  {
    ClassTableT& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
      if (it->clsid == clsid) {
        factory = it->factory;
        factory->AddRef();
        break;
      }
    }
  }
  if (factory == nullptr) return GetBuiltInClassObject(clsid, iid, out);
  const int32_t status = factory->QueryInterface(iid, out);
  factory->Release();
  return status;
}

int32_t CoCreateInstance(const GuidT& clsid, IUnknown* outer, uint32_t context, const GuidT& iid,
                         void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  int32_t status = CoGetClassObject(clsid, context, nullptr, kIID_IClassFactory,
                                    reinterpret_cast<void**>(&factory));
  if (status < 0) return status;
  status = factory->CreateInstance(outer, iid, out);
  factory->Release();
  if (status < 0) *out = nullptr;
  return status;
}

int32_t CLSIDFromString(const char16_t* text, GuidT* out) {
  if (text == nullptr || out == nullptr) return kComInvalidArg;
  *out = GuidT{};
  size_t length = 0;
  while (length < 39 && text[length] != 0) ++length;
  if (length != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-') {
    return kCoClassString;
  }
  GuidT guid{};
  uint32_t value = 0;
  if (!ReadHex(text, 1, 8, &guid.Data1)) return kCoClassString;
  if (!ReadHex(text, 10, 4, &value)) return kCoClassString;
  guid.Data2 = static_cast<uint16_t>(value);
  if (!ReadHex(text, 15, 4, &value)) return kCoClassString;
  guid.Data3 = static_cast<uint16_t>(value);
  static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, &value)) return kCoClassString;
    guid.Data4[i] = static_cast<uint8_t>(value);
  }
  *out = guid;
  return kComOk;
}

int32_t CLSIDFromProgID(const char16_t* progId, GuidT* out) {
  if (progId == nullptr || out == nullptr) return kComInvalidArg;
  *out = GuidT{};
  if (progId[0] == 0) return kCoClassString;
  std::u16string path = progId;
  // A name with a separator would reach another key than the identifier's.
  if (path.find(u'\\') != std::u16string::npos) return kCoClassString;
  path += u"\\CLSID";
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return kCoClassString;
  }
  char16_t text[40] = {};
  uint32_t type = 0;
  uint32_t size = sizeof text - sizeof(char16_t);
  const int32_t read = registry.QueryValue(key, nullptr, &type, text, &size);
  registry.CloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return kCoClassString;
  text[size / sizeof(char16_t)] = 0;
  return CLSIDFromString(text, out);
}

void StringFromGuid(const GuidT& guid, char16_t (&text)[39]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t at = 0;
  auto put = [&](uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      text[at++] = static_cast<char16_t>(kHex[(value >> shift) & 0xF]);
    }
  };
  text[at++] = u'{';
  put(guid.Data1, 8);
  text[at++] = u'-';
  put(guid.Data2, 4);
  text[at++] = u'-';
  put(guid.Data3, 4);
  text[at++] = u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text[at++] = u'-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  text[at++] = u'}';
  text[at] = 0;
}
