// The upload library's own small registry classes: RegKeyC, one key below a
// root opened on demand, and the value classes RegValueC (the COM-style
// base) and StringRegValueC (a plain, expandable or list text). Every RegKeyC
// operation reports a RegStatusT; the value classes return status codes.
// The server locations, the network-selector call and the local-server check
// read the registry through them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/GuidT.h"
#include "common/text/StringC.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"
#include "os/registry/RegistryI.h"

class StringArrayC;

// The outcome of a registry operation: facility and number of a code of
// facility 0xA6 (both 0 on success), its default text and the text of the
// system error behind it.
struct RegStatusT {
  int facility = 0;
  int number = 0;
  StringC text;
  StringC detail;

  bool IsSuccess() const { return facility == 0 && number == 0; }
  // 0, or 0xE0000000 | facility << 16 | number.
  int32_t Code() const;
  // The status of code (text and detail empty).
  static RegStatusT FromCode(int32_t code);
  // The status of code with its default text and, for a non-zero Win32
  // error, the system text of that error as detail.
  static RegStatusT Failure(int32_t code, int32_t win32Error = 0);
};

// True when the machine's own architecture is 64-bit (x86-64), as the
// "kernel32.dll" stand-in reports it.
bool IsNative64BitSystem();

// {9C6BC631-EFF3-11D3-9A00-004005E12D13}
constexpr GuidT kIID_KVXRegValueI = {
    0x9C6BC631, 0xEFF3, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class KVXRegValueI : public IUnknown {
 public:
  // Writes the value to name below key; 0 or a code of facility 0xA6.
  [[nodiscard]] virtual int32_t SetValue(HKEY key, const char16_t* name) = 0;
  // Reads the value of name below key; 0 or a code of facility 0xA6.
  [[nodiscard]] virtual int32_t GetValue(HKEY key, const char16_t* name) = 0;
  // A new automation string of the value's text (the caller frees it).
  [[nodiscard]] virtual int32_t GetText(BSTR* out) = 0;
  [[nodiscard]] virtual int32_t SetText(const char16_t* text) = 0;

 protected:
  ~KVXRegValueI() = default;
};

class RegValueC : public KVXRegValueI {
 public:
  RegValueC() = default;
  RegValueC(const RegValueC&) = delete;
  RegValueC& operator=(const RegValueC&) = delete;
  virtual ~RegValueC();

  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // Reads name below key into *data (its bytes exactly; one byte at least),
  // checking the value's type against expectedType; a failure leaves *data
  // as it was. kRegValueReadFailed, kRegValueTypeMismatch.
  virtual RegStatusT ReadRegistry(HKEY key, const StringC& name, uint32_t expectedType,
                                  std::vector<uint8_t>* data);
  // kRegValueWriteFailed.
  virtual RegStatusT WriteRegistry(HKEY key, const StringC& name, uint32_t type,
                                   const uint8_t* data, uint32_t size);

 private:
  std::atomic<uint32_t> references_{1};
};

class StringRegValueC : public RegValueC {
 public:
  enum KindE : int { kPlain = 0, kList = 1, kExpandable = 2 };

  explicit StringRegValueC(int kind);
  ~StringRegValueC() override;

  [[nodiscard]] int32_t SetValue(HKEY key, const char16_t* name) override;
  [[nodiscard]] int32_t GetValue(HKEY key, const char16_t* name) override;
  [[nodiscard]] int32_t GetText(BSTR* out) override;
  [[nodiscard]] int32_t SetText(const char16_t* text) override;

  virtual int GetKind();
  // REG_MULTI_SZ for a list, REG_EXPAND_SZ for an expandable text, else
  // REG_SZ.
  virtual uint32_t GetRegistryType();

  StringC TextString() const { return text_; }
  // The text form of a list: the strings joined with ",", each "," and "\"
  // inside a string escaped with "\".
  void SetTextString(const StringC& text);

 private:
  StringC text_;
  int kind_;
  std::vector<uint8_t> buffer_;  // the value's bytes as the registry holds them
};

class RegKeyC {
 public:
  // view: 0 default, 1 64-bit, 2 32-bit, 3 the view in which the key exists
  // (on a machine that is not 64-bit, always 0). Leading backslashes of path
  // are skipped. Opens the root for reading at once.
  RegKeyC(HKEY root, const char* path, int view);
  RegKeyC(const RegKeyC&) = delete;
  RegKeyC& operator=(const RegKeyC&) = delete;
  virtual ~RegKeyC();

  // kRegKeyInvalid for a null root, kRegKeyOpenFailed.
  RegStatusT OpenRoot(REGSAM access);
  // Opens the key with at least access (reopening it when it lacks a bit);
  // kRegKeyInvalid, kRegKeyOpenFailed.
  RegStatusT OpenKey(REGSAM access);
  RegStatusT OpenKey() { return OpenKey(access_); }
  RegStatusT CloseKey();
  // *exists: whether the key opens; *missing (when given; free with
  // FreeCString): the part of the path below its deepest existing ancestor.
  // A missing key is a success; kRegKeyInvalid for a null root.
  RegStatusT ExistsKey(bool* exists, char** missing);
  // Reads name into value (value->GetValue).
  RegStatusT ReadValue(const char* name, KVXRegValueI* value);
  // *out: a new array of the sub-key (value) names, the caller's.
  // kRegSubKeyQueryFailed (kRegValueQueryFailed), kRegEnumFailed.
  RegStatusT EnumSubKeys(StringArrayC** out);
  RegStatusT EnumValues(StringArrayC** out);

  static HKEY OpenSubKey(HKEY parent, const StringC& path, REGSAM access);
  static RegStatusT CloseKeyHandle(HKEY handle);
  // "HKLM"/"HKEY_LOCAL_MACHINE", "HKU", "HKCC", "HKCU", "HKCR" (any case);
  // null otherwise.
  static HKEY RootFromName(const char* name);
  // The long name of a predefined root; "" for any other handle.
  static const char* RootName(HKEY root);

  HKEY Key() const { return key_; }
  REGSAM Access() const { return access_; }
  const StringC& Path() const { return path_; }

 private:
  RegStatusT Enumerate(bool subKeys, StringArrayC** out);

  HKEY root_;
  REGSAM rootAccess_ = 0;
  HKEY key_ = nullptr;
  REGSAM access_ = KEY_READ;
  StringC path_;
};
