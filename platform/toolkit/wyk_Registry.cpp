// Registry values by text path.
#include "platform/toolkit/wyk_Registry.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/log/log_LogManagerI.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

namespace {

struct TypeNameT {
  const char* name;
  uint32_t type;
};
constexpr TypeNameT kTypes[] = {
    {"SZ", REG_SZ}, {"EXPAND_SZ", REG_EXPAND_SZ}, {"BINARY", REG_BINARY}, {"DWORD", REG_DWORD}};

// The toolkit's process-wide state: made on first use and freed by
// wyk_RegReleaseState (a library that unloads leaves no destructor
// behind, and frees it before it goes).
struct StateT {
  std::string keyPath;
  std::vector<char> value;
  std::string text;
};

StateT* g_state = nullptr;

StateT& State() {
  if (g_state == nullptr) g_state = new StateT;
  return *g_state;
}

void LogFailure(const char* root, const char* path, const char* name) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('P', 1, kMsgRegistryItemFailed, StatusDefaultText(kMsgRegistryItemFailed),
                          root != nullptr ? root : "", path != nullptr ? path : "",
                          name != nullptr ? name : ""),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

HKEY wyk_RegRootFromName(const char* name) {
  if (name == nullptr) return nullptr;
  if (strcasecmp(name, "HKCR") == 0) return HKEY_CLASSES_ROOT;
  if (strcasecmp(name, "HKCU") == 0) return HKEY_CURRENT_USER;
  if (strcasecmp(name, "HKLM") == 0) return HKEY_LOCAL_MACHINE;
  if (strcasecmp(name, "HKU") == 0) return HKEY_USERS;
  return nullptr;
}

uint32_t wyk_RegTypeFromName(const char* typeName) {
  if (typeName == nullptr) return REG_SZ;
  for (const TypeNameT& entry : kTypes) {
    if (strcasecmp(typeName, entry.name) == 0) return entry.type;
  }
  return REG_SZ;
}

const char* wyk_RegTypeName(uint32_t type) {
  for (const TypeNameT& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  return "SZ";
}

int32_t wyk_RegOpenKeyPath(HKEY root, const char* path, REGSAM access, HKEY* out,
                           std::string* createdPath) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (createdPath != nullptr) createdPath->clear();
  RegistryI& registry = Platform().Registry();
  bool create = (access & KEY_SET_VALUE) != 0;
  bool madeOne = false;
  std::string text = path != nullptr ? path : "";
  // Each step opens the path walked so far from the root, so that the
  // registry's view rules (keys the 32-bit and 64-bit views share) see the
  // whole path, as Windows applies them.
  std::string walked;
  HKEY current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\\', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (!walked.empty()) walked.push_back('\\');
    walked += part;
    HKEY next = nullptr;
    int32_t rc;
    if (create) {
      uint32_t disposition = 0;
      rc = RegCreateKeyExA(registry, root, walked.c_str(), 0, nullptr, 0, access, nullptr, &next,
                           &disposition);
      if (rc == ERROR_SUCCESS && createdPath != nullptr && !madeOne) {
        if (!createdPath->empty()) createdPath->push_back('\\');
        *createdPath += part;
        madeOne = disposition == REG_CREATED_NEW_KEY;
      }
    } else {
      rc = RegOpenKeyExA(registry, root, walked.c_str(), 0, access, &next);
    }
    if (current != nullptr) registry.CloseKey(current);
    current = nullptr;
    if (rc != ERROR_SUCCESS) {
      if (createdPath != nullptr) createdPath->clear();
      return rc;
    }
    current = next;
  }
  if (current == nullptr) {
    // An empty path opens the root itself again.
    int32_t rc = RegOpenKeyExA(registry, root, "", 0, access, &current);
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (createdPath != nullptr && !madeOne) createdPath->clear();
  *out = current;
  return ERROR_SUCCESS;
}

bool wyk_RegKeyExists(const char* rootName, const char* path) {
  HKEY root = wyk_RegRootFromName(rootName);
  if (root == nullptr || path == nullptr || *path == '\0') return false;
  HKEY key = nullptr;
  if (wyk_RegOpenKeyPath(root, path, KEY_READ, &key, nullptr) != ERROR_SUCCESS) return false;
  Platform().Registry().CloseKey(key);
  return true;
}

bool wyk_RegGetValueType(const char* rootName, const char* path, const char* valueName,
                         const char** typeName) {
  HKEY root = wyk_RegRootFromName(rootName);
  if (root == nullptr || path == nullptr || *path == '\0') return false;
  HKEY key = nullptr;
  if (wyk_RegOpenKeyPath(root, path, KEY_READ, &key, nullptr) != ERROR_SUCCESS) return false;
  uint32_t type = REG_NONE;
  int32_t rc =
      RegQueryValueExA(Platform().Registry(), key, valueName, nullptr, &type, nullptr, nullptr);
  Platform().Registry().CloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  if (typeName != nullptr) *typeName = wyk_RegTypeName(type);
  return true;
}

const char* wyk_RegGetValueText(const char* rootName, const char* path, const char* valueName,
                                const char* wantedType, uint32_t* value32) {
  StateT& state = State();
  state.keyPath = path != nullptr ? path : "";
  HKEY root = wyk_RegRootFromName(rootName);
  if (root == nullptr) return nullptr;
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (wyk_RegOpenKeyPath(root, state.keyPath.c_str(), KEY_READ, &key, nullptr) != ERROR_SUCCESS) {
    LogFailure(rootName, path, valueName);
    return nullptr;
  }
  uint32_t type = REG_NONE;
  uint32_t size = 0;
  int32_t rc = RegQueryValueExA(registry, key, valueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    // The buffer always holds at least four zeroed bytes past the data, so
    // the 32-bit view of a short value and the text's terminator never
    // reach past it.
    if (state.value.size() < static_cast<size_t>(size) + 4) state.value.resize(size + 4);
    std::memset(state.value.data(), 0, state.value.size());
    rc = RegQueryValueExA(registry, key, valueName, nullptr, &type,
                          reinterpret_cast<uint8_t*>(state.value.data()), &size);
  }
  registry.CloseKey(key);
  if (rc != ERROR_SUCCESS) {
    LogFailure(rootName, path, valueName);
    return nullptr;
  }
  if (type != wyk_RegTypeFromName(wantedType)) return nullptr;
  if (value32 != nullptr) std::memcpy(value32, state.value.data(), sizeof *value32);
  if (type == REG_BINARY) {
    state.text.clear();
    char digits[3];
    for (uint32_t i = 0; i < size; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(state.value[i]));
      state.text += digits;
    }
    return state.text.c_str();
  }
  if (type == REG_DWORD) {
    uint32_t number = 0;
    std::memcpy(&number, state.value.data(), sizeof number);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(number));
    state.text = digits;
    return state.text.c_str();
  }
  return state.value.data();
}

void wyk_RegReleaseState() {
  delete g_state;
  g_state = nullptr;
}
