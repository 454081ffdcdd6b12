// The registry accessor of the common library: reads and writes registry
// values by root key, key path and value name, converts them to text,
// numbers and string arrays, enumerates, creates and deletes keys, names
// root keys, maps HKEY_CURRENT_USER onto a hive below HKEY_USERS and
// connects to remote machines.
//
// One accessor exists per process, owned by the configuration and reached
// through ConfigurationI::GetRegistry. Every status is 0 or one of the
// registry codes 0xE1370065..0xE1370077 (common/vrdcmn/ConfRegistryC.h lists
// them); a missing key or value is always 0xE1370069. The order of the
// virtual operations is shared by every deliverable and only ever appended
// to.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "os/registry/RegistryI.h"

class StringArrayC;

class ConfRegistryI {
 public:
  // Opens root\keyPath for reading in the view viewFlags names (0,
  // KEY_WOW64_64KEY or KEY_WOW64_32KEY); with a value name, also asks for
  // the value's size and returns that status. The opened key goes to
  // *keyOut when keyOut is given (even when the value query failed; the
  // caller closes it), else it is closed.
  [[nodiscard]] virtual int32_t Exists(HKEY root, const StringC& keyPath, const StringC& valueName,
                                       HKEY* keyOut, REGSAM viewFlags) = 0;
  // With data and size both given, reads up to *size bytes of the value into
  // data (0xE1370067 when it does not fit); otherwise only the size is read.
  // On success *size and, when type is given, *type are set.
  [[nodiscard]] virtual int32_t QueryValue(HKEY root, const StringC& keyPath,
                                           const StringC& valueName, void* data, uint32_t* size,
                                           uint32_t* type) = 0;
  // The value as text: strings up to their first terminator (a multi-string
  // gives its first string), a DWORD as a decimal number ("0" when shorter
  // than 4 bytes), anything else as "system-8" bytes. 0xE137006E when out is
  // null; out is unchanged on failure.
  [[nodiscard]] virtual int32_t ReadString(HKEY root, const StringC& keyPath,
                                           const StringC& valueName, StringC* out) = 0;
  // A new array in *out (the caller's) with the strings of a multi-string, or
  // the one string of a plain string value; other types give their 8-bit
  // strings. Nothing is stored on failure.
  [[nodiscard]] virtual int32_t ReadMultiString(HKEY root, const StringC& keyPath,
                                                const StringC& valueName, StringArrayC** out) = 0;
  // A string value is parsed as a number in base 0 (0x, 0b and 0 prefixes);
  // any other type gives its first four bytes (fewer bytes: zero above).
  [[nodiscard]] virtual int32_t ReadNumber(HKEY root, const StringC& keyPath,
                                           const StringC& valueName, int32_t* out) = 0;
  // Opens root\keyPath for reading; the caller closes *out with CloseKey.
  [[nodiscard]] virtual int32_t OpenKey(HKEY root, const StringC& keyPath, HKEY* out) = 0;
  // The value at index of an open key: its name (when name is given), type,
  // data and size as the system fills them. Past the last, 0xE1370066; a
  // name of more than 16383 characters, 0xE1370067.
  [[nodiscard]] virtual int32_t EnumValue(HKEY key, int32_t index, StringC* name, uint32_t* type,
                                          void* data, uint32_t* size) = 0;
  // The name of the sub-key at index of an open key. Past the last,
  // 0xE1370066; a name of more than 255 characters, 0xE1370067.
  [[nodiscard]] virtual int32_t EnumSubKey(HKEY key, int32_t index, StringC* name) = 0;
  virtual int32_t CloseKey(HKEY key) = 0;
  // Creates root\keyPath (and its missing parents) or opens it, for reading
  // and writing; the key goes to *out when out is given, else it is closed.
  [[nodiscard]] virtual int32_t CreateKey(HKEY root, const StringC& keyPath, HKEY* out) = 0;
  // Creates the key when needed and sets the value.
  [[nodiscard]] virtual int32_t WriteValue(HKEY root, const StringC& keyPath,
                                           const StringC& valueName, uint32_t type,
                                           const void* data, uint32_t size) = 0;
  // A REG_SZ value with its terminator.
  [[nodiscard]] virtual int32_t WriteString(HKEY root, const StringC& keyPath,
                                            const StringC& valueName, const StringC& value) = 0;
  // A REG_MULTI_SZ value of the non-empty strings of values (empty ones are
  // left out, since an empty string would end the list). 0xE137006E when
  // values is null.
  [[nodiscard]] virtual int32_t WriteMultiString(HKEY root, const StringC& keyPath,
                                                 const StringC& valueName,
                                                 const StringArrayC* values) = 0;
  // A REG_DWORD value.
  [[nodiscard]] virtual int32_t WriteNumber(HKEY root, const StringC& keyPath,
                                            const StringC& valueName, int32_t value) = 0;
  [[nodiscard]] virtual int32_t DeleteValue(HKEY root, const StringC& keyPath,
                                            const StringC& valueName) = 0;
  // Deletes root\keyPath; recursive false refuses a key that still holds a
  // sub-key or a value (0xE137006A) and deletes nothing.
  [[nodiscard]] virtual int32_t DeleteKey(HKEY root, const StringC& keyPath, bool recursive) = 0;
  // Splits "HKLM\Software\Tessvale\Value" into its root, key path and value
  // name; each output is filled only when given. 0xE1370077 for an unknown
  // root name, or when a value name is asked for and the text has no "\".
  [[nodiscard]] virtual int32_t SplitPath(const StringC& fullPath, HKEY* root, StringC* keyPath,
                                          StringC* valueName) = 0;
  // The root whose long or short name is exactly name (case counts: "hklm"
  // is no root name); null for any other text.
  virtual HKEY RootKeyFromName(const StringC& name) = 0;
  // "HKEY_LOCAL_MACHINE", ...; empty for a handle that is not a root.
  virtual StringC RootKeyName(HKEY root) = 0;
  // "HKLM", ...; empty for a handle that is not a root.
  virtual StringC RootKeyShortName(HKEY root) = 0;
  // From now on HKEY_CURRENT_USER means HKEY_USERS\hiveName for opening,
  // creating and deleting; an empty name restores the caller's own hive.
  // When the hive cannot be opened its status is returned and the mapping
  // stays as it was.
  [[nodiscard]] virtual int32_t MapCurrentUser(const StringC& hiveName) = 0;
  // The root of a remote machine ("\\machine"); the caller closes *out.
  // 0xE1370075 when the machine cannot be reached.
  [[nodiscard]] virtual int32_t ConnectRemote(const StringC& machine, HKEY root, HKEY* out) = 0;
  // OpenKey with the given access rights.
  [[nodiscard]] virtual int32_t OpenKeyWithAccess(HKEY root, const StringC& keyPath, REGSAM access,
                                                  HKEY* out) = 0;
  // The same operation as CloseKey, in a second slot of the table.
  virtual int32_t CloseKey2(HKEY key) = 0;
  // The hive file on disk the value valueName of the open key comes from;
  // empty when no file holds it (RegistryI::ValueFile).
  virtual std::string ValueFile(HKEY key, const StringC& valueName) {
    (void)key;
    (void)valueName;
    return std::string();
  }

 protected:
  ~ConfRegistryI() = default;
};
