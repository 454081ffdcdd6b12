// The holder of the current dialog.
#include "ui/ngw_DialogHolderC.h"

#include "os/window/Window.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"

// Owns the dialog last run and decides how long it stays visible. Run closes the previous dialog,
// runs the new one and keeps it, disabled, unless a progress screen is present. CloseCurrent
// deletes the held dialog, so callers must pass a heap object and not delete it themselves.
ngw_DialogHolderC::~ngw_DialogHolderC() { CloseCurrent(); }

int32_t ngw_DialogHolderC::Run(ngw_ChildDialogI* dialog) {
  if (dialog == nullptr) return 1;
  CloseCurrent();
  const int32_t answer = dialog->RunModal();
  current_ = dialog;
  if (state_->progressScreen != nullptr) {
    if (state_->buttonBar != nullptr) state_->buttonBar->ShowButtons(false);
    CloseCurrent();
    return answer;
  }
  // The answered dialog stays in sight while the work it asked for goes on.
  if (dialog->GetWindow() != nullptr) (void)EnableWindow(dialog->GetWindow(), 0);
  (void)SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  busy_ = true;
  if (state_->buttonBar != nullptr) state_->buttonBar->ShowButtons(false);
  return answer;
}

void ngw_DialogHolderC::CloseCurrent() {
  if (current_ != nullptr) {
    ngw_ChildDialogI* dialog = current_;
    // Cleared before Close, which can pump messages, so a nested call finds nothing to delete
    // twice.
    current_ = nullptr;
    dialog->Close();
    delete dialog;
  }
  if (busy_) {
    (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    busy_ = false;
  }
}
