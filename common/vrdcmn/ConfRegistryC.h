// The registry accessor over one RegistryI (the process's platform's, as it
// is at each call, or whatever registry a test hands in), and the table that turns Win32
// registry errors into the library's registry status codes.
//
// Every call into the registry goes through RegistryErrorCode, so callers
// only ever see 0 or one of the nineteen codes below. The accessor keeps a
// substitution map for HKEY_CURRENT_USER (MapCurrentUser) and a snapshot of
// the operating-system version, which decides whether accesses that name no
// view are forced into the 32-bit view.
#pragma once

#include <cstdint>

#include "common/config/ConfRegistryI.h"
#include "common/containers/HashMapM.h"
#include "common/text/StringC.h"
#include "os/registry/RegistryI.h"
#include "os/status/StatusCodes.h"

class OSVersionC;

// The registry status codes (kReg..., message set 0x137) are in the status
// table.

// One row of the error table: the Win32 error, the status it becomes and
// that status's compiled-in default message in catalogue entry form
// (0x01, empty selector, 0x01, severity "e", 0x01, text).
struct RegistryErrorT {
  int32_t win32;
  int32_t code;
  const char* defaultText;
};

// The rows in the order they are searched.
extern const RegistryErrorT kRegistryErrors[19];

// 0 for 0; the code of a listed Win32 error; 0xE1370065 for any other.
[[nodiscard]] int32_t RegistryErrorCode(int32_t win32);
// The compiled-in default message of a registry status; null for a code
// that is not one of them.
const char* RegistryErrorDefaultText(int32_t code);

class ConfRegistryC : public ConfRegistryI {
 public:
  // The facts of the version record that decide the view rule and the way
  // key trees are deleted.
  struct OSSnapshotT {
    int32_t kind;
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t servicePackMajor;
  };
  using HKeyMapC = HashMapM<void*, void*, hashOf<void*>, equal<void*>>;

  // Works on the registry of the process's platform (os/platform), looked
  // up at each call, with the process's version record.
  ConfRegistryC();
  explicit ConfRegistryC(RegistryI& registry);
  ConfRegistryC(RegistryI& registry, const OSSnapshotT& version);
  // The map's entries are deleted; substituted handles stay open.
  virtual ~ConfRegistryC();
  ConfRegistryC(const ConfRegistryC&) = delete;
  ConfRegistryC& operator=(const ConfRegistryC&) = delete;

  static OSSnapshotT SnapshotOf(const OSVersionC& version);

  [[nodiscard]] int32_t Exists(HKEY root, const StringC& keyPath, const StringC& valueName,
                               HKEY* keyOut, REGSAM viewFlags) override;
  [[nodiscard]] int32_t QueryValue(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   void* data, uint32_t* size, uint32_t* type) override;
  [[nodiscard]] int32_t ReadString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   StringC* out) override;
  [[nodiscard]] int32_t ReadMultiString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                        StringArrayC** out) override;
  [[nodiscard]] int32_t ReadNumber(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   int32_t* out) override;
  [[nodiscard]] int32_t OpenKey(HKEY root, const StringC& keyPath, HKEY* out) override;
  [[nodiscard]] int32_t EnumValue(HKEY key, int32_t index, StringC* name, uint32_t* type,
                                  void* data, uint32_t* size) override;
  [[nodiscard]] int32_t EnumSubKey(HKEY key, int32_t index, StringC* name) override;
  int32_t CloseKey(HKEY key) override;
  [[nodiscard]] int32_t CreateKey(HKEY root, const StringC& keyPath, HKEY* out) override;
  [[nodiscard]] int32_t WriteValue(HKEY root, const StringC& keyPath, const StringC& valueName,
                                   uint32_t type, const void* data, uint32_t size) override;
  [[nodiscard]] int32_t WriteString(HKEY root, const StringC& keyPath, const StringC& valueName,
                                    const StringC& value) override;
  [[nodiscard]] int32_t WriteMultiString(HKEY root, const StringC& keyPath,
                                         const StringC& valueName,
                                         const StringArrayC* values) override;
  [[nodiscard]] int32_t WriteNumber(HKEY root, const StringC& keyPath, const StringC& valueName,
                                    int32_t value) override;
  [[nodiscard]] int32_t DeleteValue(HKEY root, const StringC& keyPath,
                                    const StringC& valueName) override;
  [[nodiscard]] int32_t DeleteKey(HKEY root, const StringC& keyPath, bool recursive) override;
  [[nodiscard]] int32_t SplitPath(const StringC& fullPath, HKEY* root, StringC* keyPath,
                                  StringC* valueName) override;
  HKEY RootKeyFromName(const StringC& name) override;
  StringC RootKeyName(HKEY root) override;
  StringC RootKeyShortName(HKEY root) override;
  [[nodiscard]] int32_t MapCurrentUser(const StringC& hiveName) override;
  [[nodiscard]] int32_t ConnectRemote(const StringC& machine, HKEY root, HKEY* out) override;
  [[nodiscard]] int32_t OpenKeyWithAccess(HKEY root, const StringC& keyPath, REGSAM access,
                                          HKEY* out) override;
  int32_t CloseKey2(HKEY key) override;
  std::string ValueFile(HKEY key, const StringC& valueName) override;

  // The access an open or create uses once the view rule has been applied.
  REGSAM ApplyViewRule(REGSAM access) const;

 private:
  // The handle that stands in for root (itself when none is mapped).
  HKEY Substitute(HKEY root);
  [[nodiscard]] int32_t OpenKeyRaw(HKEY root, const StringC& keyPath, uint32_t options,
                                   REGSAM access, HKEY* out);
  [[nodiscard]] int32_t CreateKeyRaw(HKEY root, const StringC& keyPath, HKEY* out);
  [[nodiscard]] int32_t DeleteKeyTree(HKEY root, const StringC& keyPath);
  [[nodiscard]] int32_t DeleteKeyRaw(HKEY root, const StringC& keyPath);
  [[nodiscard]] int32_t DeleteKeyItself(HKEY root, const StringC& keyPath);
  // Reads the value into a buffer that keeps at least four spare bytes
  // after the data; the caller frees *buffer with free().
  [[nodiscard]] int32_t ReadRaw(HKEY root, const StringC& keyPath, const StringC& valueName,
                                uint8_t** buffer, uint32_t* size, uint32_t* type);

  // The process's platform's registry when none was handed in.
  RegistryI& Registry() const;

  RegistryI* registry_;
  HKeyMapC hkeyMap_;
  OSSnapshotT version_;
};
