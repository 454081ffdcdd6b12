// ngw_SelDirChildDlgBoxC: asks for a directory in an edit, with a Browse
// button that lets the folder browser choose one. OK or Yes copy the
// edit's text into the caller's buffer; a text the buffer cannot hold is
// refused (an error box names the limit) and the buffer kept. A drive
// chosen in the browser ("D:") gets its backslash ("D:\").
#pragma once

#include <cstdint>
#include <string>

#include "ui/ngw_ChildDialogWithButtonsC.h"

constexpr uint16_t kNgwDirectoryEditId = 8003;
constexpr uint16_t kNgwBrowseId = 8004;

class ngw_SelDirChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  // directory: the caller's buffer of size bytes (its text proposed).
  ngw_SelDirChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags,
                         int32_t defaultAnswer, char* directory, int32_t size,
                         const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  void Answered() override { directory_ = nullptr; }

  HWND GetEdit() const { return edit_; }

 private:
  // OK: false when the text does not fit the buffer (the dialog stays).
  bool StoreDirectory();
  void Browse();

  char* directory_;
  int32_t size_;
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  HWND edit_ = nullptr;
};
