// WylUserDialogC: the dialog object a plug-in or the upload library gets
// from the plug-in context to talk to the user through the program's
// current interaction manager (quiet, combined or graphical): messages and
// questions, a folder choice, a user name and password, and pumping the
// window messages. It keeps nothing between calls; each call asks the
// current process context for its manager. Faces: KVXWYUserDialogI, then
// IDispatch.
#pragma once

#include <cstdint>

#include "foundation/context/KVXWYContextI.h"
#include "os/com/ComInterfaces.h"
#include "tracker/plugin/DispatchObjectM.h"

class WylUserDialogC final : public DispatchObjectM<WylUserDialogC, KVXWYUserDialogI> {
 public:
  WylUserDialogC() = default;
  static GuidT MainIid() { return kIID_KVXWYUserDialogI; }
  WylUserDialogC(const WylUserDialogC&) = delete;
  WylUserDialogC& operator=(const WylUserDialogC&) = delete;

  // The manager's message pump; 0 (also without a manager).
  int32_t PumpMessages() override;
  int32_t PumpMessages2(int32_t, int32_t) override;
  // E_INVALIDARG for a null result (else *result starts as 1). Style 0
  // means 9. Kind 0 asks the question (default answer 0 means 1) and
  // *result is the answer; kinds 1, 2 and others show a message, warning
  // or error and *result is 8.
  int32_t ShowMessage(int32_t kind, BSTR heading, BSTR text, int32_t, int32_t style,
                      int32_t defaultAnswer, int32_t* result) override;
  int32_t PumpMessages6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  // E_INVALIDARG for a null out (given ones start as null and 1); mode 0
  // is E_NOTIMPL. Otherwise the manager's folder choice over the first 258
  // characters of initialFolder; *folder the chosen folder, *result the
  // answer (8 without a file-system interaction).
  int32_t SelectFolder(int32_t mode, int32_t, BSTR heading, BSTR text, BSTR initialFolder,
                       BSTR* folder, int32_t* result) override;
  // E_INVALIDARG for a null out (given ones start null); E_FAIL when the
  // request is refused or there is no one to ask.
  int32_t AskCredentials(BSTR heading, BSTR text, BSTR* user, BSTR* password) override;

 private:
  friend class DispatchObjectM<WylUserDialogC, KVXWYUserDialogI>;
  ~WylUserDialogC() = default;
};
