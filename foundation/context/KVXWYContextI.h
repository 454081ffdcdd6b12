// KVXWYContextI: the program's plug-in context object as plug-ins and the
// upload library hold it. The program hands it to them; the upload library
// installs it as its host context (WYContextC::SetHostContext) and reaches
// the program's process context through GetService. Beside it the two
// interfaces reached through it: KVXAttributeCollectionI (GetPreferences)
// and KVXWYUserDialogI (GetService), and the upload library's export. The
// slot orders are shared with separately built libraries: only ever append.
//
// Texts cross as automation strings (os/com/AutomationString.h); a text
// handed out is a new one the receiver frees with SysFreeString.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "foundation/log/ComInterfaces.h"
#include "os/com/AutomationString.h"

// {3D599134-6998-11D3-9BF5-004005E12D13}
constexpr GuidT kIID_KVXWYContextI = {
    0x3D599134, 0x6998, 0x11D3, {0x9B, 0xF5, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class KVXAttributeCollectionI;

class KVXWYContextI : public IUnknown {
 public:
  // A new preferences face with one reference for the caller.
  [[nodiscard]] virtual int32_t GetPreferences(KVXAttributeCollectionI** out) = 0;
  // The program's services by interface identifier; *out is cleared first.
  // Whether a reference comes with the answer depends on the service.
  [[nodiscard]] virtual int32_t GetService(const GuidT& iid, void** out) = 0;

 protected:
  ~KVXWYContextI() = default;
};

// {B6B615A1-9245-11D3-9C08-004005E12D13}
constexpr GuidT kIID_KVXAttributeCollectionI = {
    0xB6B615A1, 0x9245, 0x11D3, {0x9C, 0x08, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

// Named values: the program's options, and under the prefix "Global."
// attributes that live with the context object that handed the collection
// out. Inventory entities answer the same interface.
class KVXAttributeCollectionI : public IUnknown {
 public:
  // *value: a new text (empty when nothing is stored).
  [[nodiscard]] virtual int32_t GetAttribute(BSTR name, BSTR* value) = 0;
  [[nodiscard]] virtual int32_t EnumAttributes(IUnknown** out) = 0;
  [[nodiscard]] virtual int32_t GetAttributeCount(int32_t* count) = 0;
  [[nodiscard]] virtual int32_t SetAttribute(BSTR name, BSTR value) = 0;
  // *exists: 1 or 0.
  [[nodiscard]] virtual int32_t ExistsAttribute(BSTR name, int32_t* exists) = 0;

 protected:
  ~KVXAttributeCollectionI() = default;
};

// {F5F1FE60-77B6-11D3-90C9-0060082EC027}
constexpr GuidT kIID_KVXWYUserDialogI = {
    0xF5F1FE60, 0x77B6, 0x11D3, {0x90, 0xC9, 0x00, 0x60, 0x08, 0x2E, 0xC0, 0x27}};

// Talking to the user through the program's current interaction manager.
// Arguments marked ignored are kept for the slot layout.
class KVXWYUserDialogI : public IUnknown {
 public:
  [[nodiscard]] virtual int32_t PumpMessages() = 0;
  [[nodiscard]] virtual int32_t PumpMessages2(int32_t ignored1, int32_t ignored2) = 0;
  // kind 0 asks a question (*result: the answer bits); 1 message, 2
  // warning, other kinds error (*result 8, OK).
  [[nodiscard]] virtual int32_t ShowMessage(int32_t kind, BSTR heading, BSTR text, int32_t ignored,
                                            int32_t style, int32_t defaultAnswer,
                                            int32_t* result) = 0;
  [[nodiscard]] virtual int32_t PumpMessages6(int32_t ignored1, int32_t ignored2, int32_t ignored3,
                                              int32_t ignored4, int32_t ignored5,
                                              int32_t ignored6) = 0;
  // *folder: a new text.
  [[nodiscard]] virtual int32_t SelectFolder(int32_t mode, int32_t ignored, BSTR heading, BSTR text,
                                             BSTR initialFolder, BSTR* folder, int32_t* result) = 0;
  // *user and *password: new texts the caller frees (and clears).
  [[nodiscard]] virtual int32_t AskCredentials(BSTR heading, BSTR text, BSTR* user,
                                               BSTR* password) = 0;

 protected:
  ~KVXWYUserDialogI() = default;
};

// The upload library's one export, looked up by this name: uploads what the
// options UploadType, SourceRemove, UploadRule and UploadRuleValue (read
// through context) name; 0 on success, any other value a failure.
constexpr const char* kUploadExportName = "UplUploadWithContext";
extern "C" {
using UplUploadWithContextFn = int32_t (*)(KVXWYContextI* context);
}
