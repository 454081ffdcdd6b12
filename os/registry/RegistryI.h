// The registry as the agent's code calls it: the operations of the Win32
// registry functions over one machine's hives, with wide names as UTF-16 in
// char16_t units and results as Win32 error numbers (0 for success).
//
// One RegistryI serves one machine (os/machine): the live machine keeps its
// hives below /var/lib/tessvale/registry/ (and each user's own hive in that
// user's home), a machine folder in its registry/ folder. Predefined roots
// are fixed handle values; every other handle comes from an open or create
// and is closed with CloseKey. Names of keys and values compare ignoring
// case and keep their case.
#pragma once

#include <cstdint>
#include <string>

#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

struct RegKeyHandleT;
using HKEY = RegKeyHandleT*;
using REGSAM = uint32_t;

// Predefined roots.
#define WY_PREDEFINED_KEY(value) (reinterpret_cast<HKEY>(static_cast<uintptr_t>(value)))
#define HKEY_CLASSES_ROOT WY_PREDEFINED_KEY(0x80000000u)
#define HKEY_CURRENT_USER WY_PREDEFINED_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE WY_PREDEFINED_KEY(0x80000002u)
#define HKEY_USERS WY_PREDEFINED_KEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA WY_PREDEFINED_KEY(0x80000004u)
#define HKEY_CURRENT_CONFIG WY_PREDEFINED_KEY(0x80000005u)
#define HKEY_DYN_DATA WY_PREDEFINED_KEY(0x80000006u)
#define HKEY_PERFORMANCE_TEXT WY_PREDEFINED_KEY(0x80000050u)
#define HKEY_PERFORMANCE_NLSTEXT WY_PREDEFINED_KEY(0x80000060u)

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights and views.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

// Dispositions of CreateKey.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Win32 errors the registry answers with, signed as its calls return them
// (values from the status table).
constexpr int32_t ERROR_SUCCESS = kErrorSuccess;
constexpr int32_t ERROR_FILE_NOT_FOUND = kErrorFileNotFound;
constexpr int32_t ERROR_ACCESS_DENIED = kErrorAccessDenied;
constexpr int32_t ERROR_INVALID_HANDLE = kErrorInvalidHandle;
constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = kErrorNotEnoughMemory;
constexpr int32_t ERROR_INVALID_DATA = kErrorInvalidData;
constexpr int32_t ERROR_WRITE_FAULT = kErrorWriteFault;
constexpr int32_t ERROR_READ_FAULT = kErrorReadFault;
constexpr int32_t ERROR_BAD_NETPATH = kErrorBadNetPath;
constexpr int32_t ERROR_INVALID_PARAMETER = kErrorInvalidParameter;
constexpr int32_t ERROR_MORE_DATA = kErrorMoreData;
constexpr int32_t ERROR_NO_MORE_ITEMS = kErrorNoMoreItems;
constexpr int32_t ERROR_BADKEY = kErrorBadKey;
constexpr int32_t ERROR_KEY_DELETED = kErrorKeyDeleted;

class RegistryI {
 public:
  virtual ~RegistryI() = default;

  // Opens root\subKey (an empty or null subKey opens root again). access may
  // carry KEY_WOW64_64KEY or KEY_WOW64_32KEY; naming neither gives the
  // program's own view (the 32-bit view on a 64-bit machine).
  [[nodiscard]] virtual int32_t OpenKey(HKEY root, const char16_t* subKey, uint32_t options,
                                        REGSAM access, HKEY* out) = 0;
  // Creates root\subKey and every missing parent, or opens it when it
  // exists; *disposition (when given) says which.
  [[nodiscard]] virtual int32_t CreateKey(HKEY root, const char16_t* subKey, uint32_t options,
                                          REGSAM access, HKEY* out, uint32_t* disposition) = 0;
  virtual int32_t CloseKey(HKEY key) = 0;

  // The value's type and data; a null or empty name is the default value.
  // With data null only *size is set; with data too small, ERROR_MORE_DATA
  // and *size the size needed.
  [[nodiscard]] virtual int32_t QueryValue(HKEY key, const char16_t* name, uint32_t* type,
                                           void* data, uint32_t* size) = 0;
  [[nodiscard]] virtual int32_t SetValue(HKEY key, const char16_t* name, uint32_t type,
                                         const void* data, uint32_t size) = 0;
  [[nodiscard]] virtual int32_t DeleteValue(HKEY key, const char16_t* name) = 0;

  // Sub-keys enumerate in ascending order ignoring case, values in the
  // order they were created; past the last, ERROR_NO_MORE_ITEMS. *nameChars
  // is the buffer's size in units on entry and the name's length without
  // terminator on return; a buffer too small gives ERROR_MORE_DATA.
  [[nodiscard]] virtual int32_t EnumKey(HKEY key, uint32_t index, char16_t* name,
                                        uint32_t* nameChars) = 0;
  [[nodiscard]] virtual int32_t EnumValue(HKEY key, uint32_t index, char16_t* name,
                                          uint32_t* nameChars, uint32_t* type, void* data,
                                          uint32_t* size) = 0;
  // Counts and largest sizes (names in units without terminator, data in
  // bytes); each pointer may be null.
  [[nodiscard]] virtual int32_t QueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyChars,
                                             uint32_t* values, uint32_t* maxValueNameChars,
                                             uint32_t* maxValueBytes) = 0;

  // Deletes root\subKey, which must have no sub-keys (ERROR_ACCESS_DENIED
  // otherwise); view as for OpenKey.
  [[nodiscard]] virtual int32_t DeleteKey(HKEY root, const char16_t* subKey, REGSAM view) = 0;
  // Deletes root\subKey with everything below it.
  [[nodiscard]] virtual int32_t DeleteTree(HKEY root, const char16_t* subKey) = 0;
  // Writes the key's hive to its file now.
  [[nodiscard]] virtual int32_t FlushKey(HKEY key) = 0;

  // A root of a named machine; ERROR_BAD_NETPATH when it cannot be reached.
  // machine may be written with or without the leading "\\".
  [[nodiscard]] virtual int32_t ConnectRegistry(const char16_t* machine, HKEY root, HKEY* out) = 0;

  // Why hive files could not be read ("<file>:<line>: <what>", one a
  // line), for a caller that met ERROR_BADKEY: no write reaches a folder
  // that holds a damaged hive. Copies at most capacity - 1 bytes and a
  // terminator into text (when capacity > 0) and returns the whole length;
  // 0 when every hive loaded.
  [[nodiscard]] virtual uint32_t LastLoadError(char* text, uint32_t capacity) {
    if (text != nullptr && capacity > 0) *text = '\0';
    return 0;
  }

  // Writes of this machine's hives between HoldSaves and its ReleaseSaves
  // (they nest) are saved together, once, when the outermost ends (or at
  // FlushKey), so a key made for a value and the value cost one save of
  // the hive, not two. Meanwhile the hives stay locked against other
  // processes' writes: hold only around a few writes. Each write still
  // returns its own failure at once; ReleaseSaves returns the first
  // failure of the saves it made (their changes are taken back), else 0.
  virtual void HoldSaves() {}
  [[nodiscard]] virtual int32_t ReleaseSaves() { return ERROR_SUCCESS; }

  // The machine's hive files (or their folder) that exist but the acting
  // account may not read, one a line: the account sees none of their
  // values. Empty when every machine hive could be read.
  virtual std::string UnreadableMachineHives() { return std::string(); }

  // The hives of this machine and account that exist and could be opened
  // but did not read whole ("<file>:<line>: <what>", one a line): their
  // keys are missing and their folder takes no writes. Empty when every
  // hive read.
  virtual std::string DamagedHives() { return std::string(); }

  // For a caller that will soon open the native Uninstall key of this
  // machine: starts reading the installed packages its sub-keys answer on
  // threads of their own, so the read overlaps the caller's work instead of
  // holding up the first open (which waits for it). Nothing when they were
  // read already or the machine has none.
  virtual void ReadPackagesAhead() {}

  // The hive file on disk the value name of the open key comes from (the
  // one the caller sees, where several files give it); empty when no file
  // holds it (a value of the machine's hardware or packages, one not saved
  // yet) or the key or value is missing.
  virtual std::string ValueFile(HKEY key, const char16_t* name) {
    (void)key;
    (void)name;
    return std::string();
  }
};

// Holds the saves of registry for the life of this object (HoldSaves).
class RegistrySaveGroupC {
 public:
  explicit RegistrySaveGroupC(RegistryI& registry) : registry_(registry) { registry_.HoldSaves(); }
  ~RegistrySaveGroupC() {
    if (!ended_)
      IgnoreStatus(registry_.ReleaseSaves(),
                   "a group not ended is left on a failure its caller returns already");
  }
  RegistrySaveGroupC(const RegistrySaveGroupC&) = delete;
  RegistrySaveGroupC& operator=(const RegistrySaveGroupC&) = delete;
  // Ends the group now; the status of ReleaseSaves.
  [[nodiscard]] int32_t End() {
    ended_ = true;
    return registry_.ReleaseSaves();
  }

 private:
  RegistryI& registry_;
  bool ended_ = false;
};
