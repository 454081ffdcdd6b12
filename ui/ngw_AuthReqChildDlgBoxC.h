// ngw_AuthReqChildDlgBoxC: asks for a user name and password for a
// resource (a proxy, a server), optionally with a check box that saves the
// answer. OK copies both edits into the caller's buffers (each within its
// size) and the check box into the caller's save flag; Cancel leaves them
// as they were. The password edit shows asterisks, and both edits are
// wiped when the dialog is answered, so the typed password stays only in
// the caller's buffer.
#pragma once

#include <cstdint>

#include "ui/ngw_ChildDialogWithButtonsC.h"

constexpr uint16_t kNgwUserEditId = 8001;
constexpr uint16_t kNgwPasswordEditId = 8002;

class ngw_AuthReqChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  // withSave: show the save check box (label saveLabel, state *saveFlag).
  ngw_AuthReqChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, char* user,
                          int32_t userSize, char* password, int32_t passwordSize,
                          const ngi_OutputStringI* resource, const ngi_OutputStringI* heading,
                          const ngi_OutputStringI* saveLabel, uint8_t* saveFlag, bool withSave);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  // Wipes both edits and lets go of the caller's buffers.
  void Answered() override;

  HWND GetUserEdit() const { return userEdit_; }
  HWND GetPasswordEdit() const { return passwordEdit_; }
  HWND GetSaveBox() const { return saveBox_; }

 private:
  HWND MakeEdit(uint16_t id, uint32_t style);

  char* user_;
  int32_t userSize_;
  char* password_;
  int32_t passwordSize_;
  const ngi_OutputStringI* resource_;
  const ngi_OutputStringI* heading_;
  const ngi_OutputStringI* saveLabel_;
  uint8_t* saveFlag_;
  bool withSave_;
  HWND userEdit_ = nullptr;
  HWND passwordEdit_ = nullptr;
  HWND saveBox_ = nullptr;
};
