// The child dialog base and its modal loop.
#include "ui/ngw_ChildDialogI.h"

#include <cstring>

#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/process/ProcessStop.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "platform/process/UserSession.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_MessagePump.h"

// Runs a child dialog as a nested message loop inside the main window. The constructor registers
// the window class, RunModal creates the window, lets the virtual CreateContents fill it and pumps
// messages until done_ is set, and WindowProc sets that through EndWithAnswer when the time-out
// fires. RunModal returns with the window still in place, so Close must follow before the object
// is deleted. The main window, button bar, time-out and current dialog are reached through the
// shared state_.
ngw_ChildDialogI::ngw_ChildDialogI(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                                   const char* className, int32_t kind, uint32_t flags,
                                   int32_t defaultAnswer)
    : ngw_MSWindowBaseC(state),
      manager_(manager),
      kind_(kind),
      flags_(flags),
      defaultAnswer_(defaultAnswer),
      answer_(defaultAnswer),
      controls_(10) {
  rect_ = RECT{0, 0, state->dialogWidth, state->dialogHeight};
  // The class name is copied within its 31 characters.
  if (className != nullptr) {
    // A name of 40 characters gives length 31, which leaves className_[31], the last byte, for the
    // terminator.
    const size_t length = strnlen(className, sizeof className_ - 1);
    std::memcpy(className_, className, length);
    className_[length] = '\0';
  }
  WNDCLASSA wc;
  wc.lpfnWndProc = &ngw_SharedWindowProc;
  wc.hInstance = state->instance;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = className_;
  (void)RegisterClassA(&wc);  // registered by an earlier dialog: fine
}

ngw_ChildDialogI::~ngw_ChildDialogI() {
  if (accelerators_ != nullptr) (void)DestroyAcceleratorTable(accelerators_);
  if (gdiObject_ != nullptr) (void)DeleteObject(gdiObject_);
}

void ngw_ChildDialogI::SetIconType(int32_t kind) {
  switch (kind) {
    case 2:
      icon_ = LoadIconA(nullptr, IDI_ASTERISK);
      break;
    case 3:
    case 5:
      icon_ = LoadIconA(nullptr, IDI_EXCLAMATION);
      break;
    case 4:
      icon_ = LoadIconA(nullptr, IDI_HAND);
      break;
    // The module's "key" and "openf" icons; until the module has them, a
    // stock shield and question mark stand in.
    case 6:
      icon_ = LoadIconA(state_->instance, "key");
      if (icon_ == nullptr) icon_ = LoadIconA(nullptr, IDI_SHIELD);
      break;
    case 7:
      icon_ = LoadIconA(state_->instance, "openf");
      if (icon_ == nullptr) icon_ = LoadIconA(nullptr, IDI_QUESTION);
      break;
    default:
      icon_ = nullptr;
      break;
  }
  // Before RunModal has made the window there is nothing to repaint. No background erase is asked
  // for, because WM_PAINT fills the client area itself before it draws the icon.
  if (window_ != nullptr) (void)InvalidateRect(window_, nullptr, 0);
}

// Does not leave the loop itself: RunModal tests done_ once the current message has been
// dispatched. A call made before the loop starts is lost, since RunModal resets done_ and answer_
// just ahead of it.
void ngw_ChildDialogI::EndWithAnswer(int32_t answer) {
  done_ = true;
  answer_ = answer;
  (void)KillTimer(window_, kNgwAutoAnswerTimer);
}

int32_t ngw_ChildDialogI::RunModal() {
  // 1-2: the window, in the main window's client area.
  window_ = CreateWindowExA(0, className_, "", WS_CHILD, rect_.left, rect_.top,
                            rect_.right - rect_.left, rect_.bottom - rect_.top, state_->mainWindow,
                            nullptr, state_->instance, nullptr);
  if (window_ == nullptr) return 0;
  Attach(window_);
  // 3: over a progress screen the dialog comes a second later.
  if (state_->progressScreen != nullptr) (void)ngw_ModalWait(1000);
  // 4: the progress shows the dialog's kind meanwhile.
  ngi_ProgressInteractionI* progress = nullptr;
  int32_t previousMode = 0;
  if (manager_ != nullptr) {
    // The kind is compared before the cast because static_cast checks nothing at run time; on a
    // mismatch progress stays null and the later progress steps are skipped.
    ngi_InteractionI* interaction = manager_->GetInteraction(kNgiProgress);
    progress = interaction != nullptr && interaction->GetKind() == kNgiProgress
                   ? static_cast<ngi_ProgressInteractionI*>(interaction)
                   : nullptr;
  }
  if (progress != nullptr) {
    previousMode = progress->SetMode(kind_);
    progress->Update(true);
  }
  // 5-7: the main window takes the dialog into its dialog slot.
  if (state_->mainWindow != nullptr) (void)SendMessageA(state_->mainWindow, kNgwDialogShown, 1, 0);
  state_->currentDialog = window_;
  // Called here and not from the constructor: the controls need window_ as their parent, and a
  // base constructor would not reach the derived override.
  CreateContents();
  if (state_->mainWindow != nullptr) {
    (void)SendMessageA(state_->mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(window_), 0x208);
  }
  // 8-9
  state_->modalActive = 1;
  (void)ShowWindow(window_, SW_SHOWNORMAL);
  if (manager_ != nullptr) manager_->Show(true);
  if (state_->mainWindow != nullptr) {
    (void)SendMessageA(state_->mainWindow, WM_SIZE, SIZE_RESTORED, 0);
    (void)SetForegroundWindow(state_->mainWindow);
  }
  // 10: the button bar shows the dialog's buttons (and posts the dialog
  // WM_SETFOCUS) and takes the dialog's accelerators in front of its own.
  if (state_->buttonBar != nullptr) {
    state_->buttonBar->ShowButtons(true);
    state_->buttonBar->MergeAccelerators(accelerators_);
  } else {
    (void)PostMessageA(window_, WM_SETFOCUS, 0, 0);
  }
  // 11: nobody to answer: the dialog answers itself after a second.
  if (state_->autoAnswerSeconds != 1 && !IsInputDesktopCurrent() && !IsShellProcessRunning()) {
    // Kept in the shared state, so a wait of 30 seconds becomes 1 for this dialog and for later
    // ones too.
    state_->autoAnswerSeconds = 1;
  }
  if (state_->autoAnswerSeconds > 0) {
    (void)SetTimer(window_, kNgwAutoAnswerTimer,
                   static_cast<uint32_t>(state_->autoAnswerSeconds) * 1000u, nullptr);
  }
  // 12-14
  done_ = false;
  // The default stands if the loop ends without EndWithAnswer, as when GetMessageA returns 0 or
  // -1.
  answer_ = defaultAnswer_;
  if (flags_ == 0) {
    state_->modalActive = 0;
    Answered();
    return 8;
  }
  MSG msg;
  while (!done_) {
    // A process told to stop answers as its Cancel (else its No) does.
    if (ProcessStopRequested()) {
      // With flags_ 0x9 (OK and Cancel) this answers 1, with 0x6 (Yes and No) 2, and with 0x8
      // alone defaultAnswer_.
      EndWithAnswer((flags_ & 1) != 0 ? 1 : (flags_ & 2) != 0 ? 2 : defaultAnswer_);
      break;
    }
    // The null window takes messages for the whole thread, so its other windows keep working while
    // the dialog waits.
    const int result = GetMessageA(&msg, nullptr, 0, 0);
    if (result == 0 || result == -1) break;
    ngw_DispatchOneMessage(&msg);
  }
  // 15
  if (progress != nullptr) {
    // Each clear flag is its answer shifted left by 8 bits: answer 4 with flags_ 0x404 finds 0x400
    // set and clears the text, with flags_ 0x104 it does not.
    const bool clear =
        (answer_ == 1 && (flags_ & 0x100) != 0) || (answer_ == 2 && (flags_ & 0x200) != 0) ||
        (answer_ == 4 && (flags_ & 0x400) != 0) || (answer_ == 8 && (flags_ & 0x800) != 0);
    if (clear) {
      const ngi_OutputStringC empty("");
      progress->SetDetailText(&empty);
    }
    (void)progress->SetMode(previousMode);
    progress->Update(false);
    // manager_ needs no null check here, as a non-null progress can only have come from it.
    manager_->ReleaseInteraction(progress);
  }
  // 16
  state_->modalActive = 0;
  Answered();
  return answer_;
}

void ngw_ChildDialogI::Close() {
  if (window_ != nullptr) {
    Detach(window_);
    if (state_->mainWindow != nullptr) {
      (void)SendMessageA(state_->mainWindow, kNgwRemoveChild, reinterpret_cast<WPARAM>(window_), 0);
    }
    state_->currentDialog = nullptr;
    if (accelerators_ != nullptr) {
      // Queued messages are handled while the accelerator table still exists, because RunModal has
      // handed it to the button bar.
      ngw_PumpPendingMessages(nullptr);
      (void)DestroyAcceleratorTable(accelerators_);
      accelerators_ = nullptr;
    }
    (void)DestroyWindow(window_);
    // With window_ null a second Close skips this block, and the destructor finds no table left to
    // destroy.
    window_ = nullptr;
  }
  if (state_->mainWindow != nullptr) (void)SendMessageA(state_->mainWindow, kNgwDialogShown, 0, 0);
}

LRESULT ngw_ChildDialogI::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const uint16_t command = LOWORD(wParam);
      if (command == kNgwCommandTab || command == kNgwCommandShiftTab) {
        CycleFocus(command == kNgwCommandTab);
        return 0;
      }
      if (command == kNgwCommandEnter) {
        OnEnterKey(wParam, lParam);
        return 0;
      }
      // A high word of 1 marks a command that came from an accelerator, so only then is it tried
      // as a mnemonic.
      if (HIWORD(wParam) == 1 && FocusMnemonicTarget(command)) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_MOVE:
      (void)GetWindowRect(window, &rect_);
      return 0;
    case WM_SETFOCUS:
      // Without a focusable control the button bar's default button takes
      // the focus.
      if (!FocusFirstControl() && state_->buttonBar != nullptr) {
        state_->buttonBar->FocusDefault(true, true);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        ngw_FillClient(window, dc, GetSysColorBrush(COLOR_BTNFACE));
        if (icon_ != nullptr) (void)DrawIcon(dc, 10, 10, icon_);
        (void)EndPaint(window, &paint);
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == kNgwAutoAnswerTimer) {
        EndWithAnswer(defaultAnswer_);
        // A wait of 300 seconds that has run out once is cut to 60 for later dialogs; waits of 60
        // or less stay as they are.
        if (state_->autoAnswerSeconds > 60) state_->autoAnswerSeconds = 60;
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
      (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
