// ngw_DialogHolderC: runs the dialogs of the interactions one at a time
// and keeps the dialog last answered until the next one comes: shown,
// disabled and with the wait cursor (while the agent goes on working),
// unless a progress screen is shown, which then comes back at once.
#pragma once

#include <cstdint>

class ngw_ChildDialogI;
class ngw_GUIStateC;

class ngw_DialogHolderC {
 public:
  explicit ngw_DialogHolderC(ngw_GUIStateC* state) : state_(state) {}
  // CloseCurrent.
  ~ngw_DialogHolderC();
  ngw_DialogHolderC(const ngw_DialogHolderC&) = delete;
  ngw_DialogHolderC& operator=(const ngw_DialogHolderC&) = delete;

  // Takes the dialog (null: answers 1, Cancel), closes the one before, runs
  // it and returns its answer; the button bar shows its progress set
  // afterwards.
  int32_t Run(ngw_ChildDialogI* dialog);
  // Closes and deletes the dialog held; the arrow cursor again.
  void CloseCurrent();

  ngw_ChildDialogI* GetCurrent() const { return current_; }
  bool IsBusy() const { return busy_; }

 private:
  ngw_GUIStateC* state_;
  ngw_ChildDialogI* current_ = nullptr;
  bool busy_ = false;
};
