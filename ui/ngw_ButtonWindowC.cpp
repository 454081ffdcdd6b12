// The button bar: two button sets, their layout and accelerators, and the
// keyboard rules it shares with the dialog it serves.
#include "ui/ngw_ButtonWindowC.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"

namespace {

constexpr char kClassName[] = "wendMoorButtonWindow";
constexpr uint32_t kLeftRow = 0x2;
constexpr uint32_t kRightRow = 0x4;

// The arrow of the status toggle when the module has no bitmap: pointing
// up (view the status) or down (back to the dialog).
HBITMAP DrawArrowBitmap(bool up) {
  constexpr int32_t kWidth = 11;
  constexpr int32_t kHeight = 7;
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kWidth, kHeight);
  if (bitmap == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, kWidth, kHeight};
  (void)FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
  for (int32_t row = 0; row < 6; ++row) {
    const int32_t y = up ? 1 + row : 5 - row;
    for (int32_t x = 5 - row; x <= 5 + row; ++x) (void)SetPixelV(dc, x, y, ink);
  }
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)DeleteDC(dc);
  return bitmap;
}

HBITMAP LoadStatusBitmap(HINSTANCE instance, const char* name, bool up) {
  auto* loaded =
      static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  return loaded != nullptr ? loaded : DrawArrowBitmap(up);
}

bool IsClass(HWND window, const char* name) {
  char className[64];
  return window != nullptr && GetClassNameA(window, className, sizeof className) > 0 &&
         strcasecmp(className, name) == 0;
}

}  // namespace

ngw_ButtonWindowC::ngw_ButtonWindowC(ngw_GUIStateC* state) : ngw_MSWindowBaseC(state) {
  buttonHeight_ = state->normalLineHeight * 25 / 13;
  RECT main{};
  if (state->mainWindow != nullptr) (void)GetClientRect(state->mainWindow, &main);
  rect_ = RECT{0, main.bottom - (buttonHeight_ + 2), state->dialogWidth + 4, main.bottom};
  brush_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  WNDCLASSA wc;
  wc.lpfnWndProc = &ngw_SharedWindowProc;
  wc.hInstance = state->instance;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kClassName;
  (void)RegisterClassA(&wc);  // registered by an earlier bar: fine
  statusUp_ = LoadStatusBitmap(state->instance, "statusup", true);
  statusDown_ = LoadStatusBitmap(state->instance, "statusdn", false);
}

ngw_ButtonWindowC::~ngw_ButtonWindowC() {
  for (SetT& set : sets_) {
    if (state_->accelTable == set.table) SetGuiTable(nullptr);
    if (set.table != nullptr) (void)DestroyAcceleratorTable(set.table);
  }
  if (window_ != nullptr && IsWindow(window_)) {
    Detach(window_);
    (void)DestroyWindow(window_);
  }
  for (HBITMAP bitmap : {statusUp_, statusDown_}) {
    if (bitmap != nullptr) (void)DeleteObject(bitmap);
  }
  if (brush_ != nullptr) (void)DeleteObject(brush_);
}

void ngw_ButtonWindowC::SetGuiTable(HACCEL table) {
  state_->accelTable = table;
  state_->accelWindow = table != nullptr ? window_ : nullptr;
}

HWND ngw_ButtonWindowC::GetButton(SetE set, uint16_t id) const {
  for (const ngw_DialogControlC& button : sets_[set].buttons) {
    if (button.id == id) return button.window;
  }
  return nullptr;
}

void ngw_ButtonWindowC::SetButtonSet(SetE set, uint32_t flags, int32_t defaultAnswer,
                                     const char* webAddress, const ngi_HelpInfoC* help,
                                     const char* text) {
  SetT& s = sets_[set];
  s.changed = true;
  s.flags = flags;
  s.defaultAnswer = defaultAnswer;
  s.webAddress = webAddress != nullptr ? webAddress : "";
  s.help = help != nullptr ? std::make_unique<ngi_HelpInfoC>(*help) : nullptr;
  s.text = text != nullptr ? text : "";
}

void ngw_ButtonWindowC::SetTarget(bool dialogSet) {
  dialogSetShown_ = dialogSet;
  target_ = dialogSet ? state_->currentDialog : state_->progressScreen;
}

void ngw_ButtonWindowC::ShowButtons(bool dialogSet) {
  SetTarget(dialogSet);
  if (window_ == nullptr) {
    window_ = CreateWindowExA(0, kClassName, "", WS_CHILD, rect_.left, rect_.top,
                              rect_.right - rect_.left, rect_.bottom - rect_.top,
                              state_->mainWindow, nullptr, state_->instance, nullptr);
    if (window_ == nullptr) return;
    Attach(window_);
    RebuildButtons();
    if (state_->mainWindow != nullptr) {
      (void)SendMessageA(state_->mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(window_), 0x10);
    }
    (void)ShowWindow(window_, SW_SHOWNORMAL);
  }
  (void)InvalidateRect(window_, nullptr, 1);
  RebuildButtons();
  SetT& shown = sets_[dialogSet ? kDialogSet : kProgressSet];
  SetT& hidden = sets_[dialogSet ? kProgressSet : kDialogSet];
  for (const ngw_DialogControlC& button : hidden.buttons) (void)ShowWindow(button.window, SW_HIDE);
  for (size_t i = dialogSet ? 1 : 0; i < shown.buttons.size(); ++i) {
    (void)ShowWindow(shown.buttons[i].window, SW_SHOWNA);
  }
  if (dialogSet) {
    viewStatusShown_ = state_->progressScreen != nullptr;
    if (!shown.buttons.empty()) {
      (void)ShowWindow(shown.buttons.front().window, viewStatusShown_ ? SW_SHOWNA : SW_HIDE);
    }
  }
  SetGuiTable(shown.table);
  if (dialogSet && target_ != nullptr) (void)PostMessageA(target_, WM_SETFOCUS, 0, 0);
}

void ngw_ButtonWindowC::MergeAccelerators(HACCEL dialogTable) {
  SetT& set = sets_[kDialogSet];
  std::vector<ACCEL> merged;
  if (dialogTable != nullptr) {
    merged.resize(static_cast<size_t>(CopyAcceleratorTableA(dialogTable, nullptr, 0)));
    merged.resize(static_cast<size_t>(
        CopyAcceleratorTableA(dialogTable, merged.data(), static_cast<int>(merged.size()))));
  }
  merged.insert(merged.end(), set.entries.begin(), set.entries.end());
  const bool applied = state_->accelTable == set.table;
  if (set.table != nullptr) (void)DestroyAcceleratorTable(set.table);
  set.table = merged.empty()
                  ? nullptr
                  : CreateAcceleratorTableA(merged.data(), static_cast<int>(merged.size()));
  if (applied || dialogSetShown_) SetGuiTable(set.table);
}

void ngw_ButtonWindowC::RebuildButtons() {
  struct RowT {
    uint16_t id;
    uint32_t code;
    const char* text;
    uint32_t bit;  // the set's flag that asks for it (0: see below)
    int32_t answer;
  };
  static const RowT kAnswers[] = {
      {kNgwButtonOk, kMsgUiButtonOk, StatusDefaultText(kMsgUiButtonOk), 0x8, 8},
      {kNgwButtonYes, kMsgUiButtonYes, StatusDefaultText(kMsgUiButtonYes), 0x4, 4},
      {kNgwButtonNo, kMsgUiButtonNo, StatusDefaultText(kMsgUiButtonNo), 0x2, 2},
      {kNgwButtonCancel, kMsgUiButtonCancel, StatusDefaultText(kMsgUiButtonCancel), 0x1, 1},
  };
  bool changed = false;
  for (const SetE which : {kDialogSet, kProgressSet}) {
    SetT& set = sets_[which];
    if (!set.changed) continue;
    changed = true;
    for (const ngw_DialogControlC& button : set.buttons) {
      if (button.window != nullptr) (void)DestroyWindow(button.window);
    }
    set.buttons.clear();
    set.buttons.reserve(7);
    if (which == kDialogSet) {
      AddButton(which, kNgwCommandViewStatus, kMsgUiViewStatus, StatusDefaultText(kMsgUiViewStatus),
                0x70002, true);
    }
    if (!set.webAddress.empty()) {
      AddButton(which, kNgwButtonWebSite, kMsgUiButtonWebSite,
                StatusDefaultText(kMsgUiButtonWebSite), 0x70002, false);
    }
    if (set.help != nullptr) {
      AddButton(which, kNgwButtonHelp, kMsgUiButtonHelp, StatusDefaultText(kMsgUiButtonHelp),
                0x70002, false);
    }
    for (const RowT& row : kAnswers) {
      if ((set.flags & row.bit) == 0) continue;
      const uint32_t flags = 0x50004 | (row.answer == set.defaultAnswer ? kNgwControlDefault : 0);
      AddButton(which, row.id, row.code, row.text, flags, false);
    }
    BuildAccelerators(which);
  }
  if (changed) PlaceButtons();
  sets_[kDialogSet].changed = false;
  sets_[kProgressSet].changed = false;
}

void ngw_ButtonWindowC::AddButton(SetE set, uint16_t id, uint32_t code, const char* defaultText,
                                  uint32_t flags, bool toggle) {
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(state_->stringManager, &text, nullptr, code, defaultText);
  const char* label = text.HasText() ? text.GetText() : defaultText;
  const int32_t width = 14 * state_->normalCharWidth + (toggle ? 10 : 0);
  uint32_t style = WS_CHILD;
  if (toggle) {
    style |= WS_VISIBLE | BS_PUSHLIKE | BS_BITMAP | BS_AUTOCHECKBOX;
  } else {
    style |= WS_TABSTOP | ((flags & kNgwControlDefault) != 0 ? BS_DEFPUSHBUTTON : 0);
  }
  HWND button = window_ == nullptr
                    ? nullptr
                    : CreateWindowExA(0, WC_BUTTONA, label, style, 0, 0, width, buttonHeight_,
                                      window_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                      state_->instance, nullptr);
  if (button != nullptr) {
    if (toggle) {
      (void)SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(statusUp_));
    }
    (void)SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
  }
  ngw_DialogControlC entry;
  entry.window = button;
  entry.id = id;
  entry.flags = flags;
  if (set == kDialogSet) {
    if (const char mnemonic = ngw_MnemonicOf(label); mnemonic != 0) {
      entry.accelerator.modifier = FALT;
      entry.accelerator.key = static_cast<uint8_t>(mnemonic);
    }
  }
  std::vector<ngw_DialogControlC>& list = sets_[set].buttons;
  auto at = std::find_if(list.begin(), list.end(), [flags](const ngw_DialogControlC& other) {
    return (other.flags & 0xFFFF) > (flags & 0xFFFF);
  });
  list.insert(at, entry);
}

void ngw_ButtonWindowC::PlaceButtons() {
  if (window_ == nullptr) return;
  RECT client;
  (void)GetClientRect(window_, &client);
  for (const SetE which : {kDialogSet, kProgressSet}) {
    SetT& set = sets_[which];
    int32_t left = 0;
    for (const ngw_DialogControlC& button : set.buttons) {
      if ((button.flags & 0xFFFF) != kLeftRow || button.window == nullptr) continue;
      // View status takes its place only while there is a progress screen.
      if (button.id == kNgwCommandViewStatus && state_->progressScreen == nullptr) continue;
      RECT r;
      (void)GetWindowRect(button.window, &r);
      (void)MoveWindow(button.window, left, client.bottom - (r.bottom - r.top), r.right - r.left,
                       r.bottom - r.top, 0);
      left += r.right - r.left + 8;
    }
    int32_t right = client.right;
    for (auto it = set.buttons.rbegin(); it != set.buttons.rend(); ++it) {
      if ((it->flags & 0xFFFF) != kRightRow || it->window == nullptr) continue;
      RECT r;
      (void)GetWindowRect(it->window, &r);
      (void)MoveWindow(it->window, right - (r.right - r.left), client.bottom - (r.bottom - r.top),
                       r.right - r.left, r.bottom - r.top, 0);
      right -= r.right - r.left + 8;
    }
  }
}

void ngw_ButtonWindowC::BuildAccelerators(SetE which) {
  SetT& set = sets_[which];
  // Escape and Alt+F4 answer with the first Cancel or No of the set.
  uint16_t escape = which == kDialogSet ? kNgwButtonCancel : kNgwCommandEnter;
  for (const ngw_DialogControlC& button : set.buttons) {
    if (button.id == kNgwButtonCancel || button.id == kNgwButtonNo) {
      escape = static_cast<uint16_t>(button.id);
      break;
    }
  }
  set.entries = {{FVIRTKEY, VK_TAB, kNgwCommandTab},
                 {FVIRTKEY | FSHIFT, VK_TAB, kNgwCommandShiftTab},
                 {FVIRTKEY, VK_RETURN, kNgwCommandEnter},
                 {FVIRTKEY, VK_ESCAPE, escape},
                 {FVIRTKEY | FALT, VK_F4, escape}};
  if (which == kDialogSet) {
    set.entries.push_back({FVIRTKEY, VK_LEFT, kNgwCommandLeft});
    set.entries.push_back({FVIRTKEY, VK_RIGHT, kNgwCommandRight});
    bool help = false;
    for (size_t i = 0; i < set.buttons.size(); ++i) {
      const auto key = static_cast<unsigned char>(set.buttons[i].accelerator.key);
      help = help || set.buttons[i].id == kNgwButtonHelp;
      if (key == 0 || std::isalnum(key) == 0) continue;
      uint16_t command = 0;
      for (size_t j = i; j < set.buttons.size(); ++j) {
        if ((set.buttons[j].flags & kNgwControlFocusable) != 0) {
          command = static_cast<uint16_t>(set.buttons[j].id);
          break;
        }
      }
      const uint8_t modifier = set.buttons[i].accelerator.modifier;
      set.entries.push_back({modifier, static_cast<uint16_t>(std::toupper(key)), command});
      set.entries.push_back({modifier, static_cast<uint16_t>(std::tolower(key)), command});
    }
    if (help) set.entries.push_back({FVIRTKEY, VK_F1, kNgwButtonHelp});
  }
  const bool applied = state_->accelTable == set.table && set.table != nullptr;
  if (set.table != nullptr) (void)DestroyAcceleratorTable(set.table);
  set.table = CreateAcceleratorTableA(set.entries.data(), static_cast<int>(set.entries.size()));
  if (applied) SetGuiTable(set.table);
}

void ngw_ButtonWindowC::FocusDefault(bool first, bool preferDefault) {
  const std::vector<ngw_DialogControlC>& buttons = Shown().buttons;
  if (buttons.empty()) return;
  if (preferDefault) {
    for (const ngw_DialogControlC& button : buttons) {
      if ((button.flags & kNgwControlDefault) != 0) {
        (void)SetFocus(button.window);
        return;
      }
    }
  }
  if (!dialogSetShown_) {
    (void)SetFocus(first || preferDefault ? buttons.front().window : buttons.back().window);
    return;
  }
  if (first) {
    const size_t index = viewStatusShown_ || buttons.size() < 2 ? 0 : 1;
    (void)SetFocus(buttons[index].window);
  } else {
    (void)SetFocus(buttons.back().window);
  }
}

void ngw_ButtonWindowC::EnableCancel(bool enable) {
  const HWND cancel = GetButton(kProgressSet, kNgwButtonCancel);
  if (cancel != nullptr && (IsWindowEnabled(cancel) != 0) != enable) {
    (void)EnableWindow(cancel, enable ? 1 : 0);
  }
}

void ngw_ButtonWindowC::CycleFocus(bool forward, WPARAM wParam, LPARAM lParam) {
  if (viewingStatus_) return;
  const std::vector<ngw_DialogControlC>& buttons = Shown().buttons;
  const HWND focus = GetFocus();
  int32_t at = -1;
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].window == focus) at = static_cast<int32_t>(i);
  }
  if (at >= 0) {
    // Backwards never below the first button, nor onto a hidden View status.
    const int32_t lowest = dialogSetShown_ && !viewStatusShown_ ? 1 : 0;
    const int32_t step = forward ? 1 : -1;
    for (int32_t i = at + step; i >= lowest && i < static_cast<int32_t>(buttons.size());
         i += step) {
      if ((buttons[static_cast<size_t>(i)].flags & kNgwControlFocusable) != 0 &&
          IsWindowVisible(buttons[static_cast<size_t>(i)].window)) {
        (void)SetFocus(buttons[static_cast<size_t>(i)].window);
        return;
      }
    }
  }
  // Off the bar: the target goes on with its own controls.
  if (target_ != nullptr) (void)PostMessageA(target_, WM_COMMAND, wParam, lParam);
}

void ngw_ButtonWindowC::OnEnterKey(WPARAM wParam, LPARAM lParam) {
  const HWND focus = GetFocus();
  if (IsClass(focus, WC_LISTVIEWA)) {
    NMHDR header;
    header.hwndFrom = window_;
    header.idFrom = 0;
    header.code = NM_RETURN;
    if (target_ != nullptr) {
      (void)SendMessageA(target_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }
    return;
  }
  const std::vector<ngw_DialogControlC>& buttons = Shown().buttons;
  bool onButton = false;
  for (const ngw_DialogControlC& button : buttons) {
    if (button.window != focus) continue;
    onButton = true;
    if ((button.flags & kNgwControlEnterActivates) != 0) {
      (void)SendMessageA(window_, WM_COMMAND, button.id, 0);
      return;
    }
  }
  // With the focus in the dialog, the dialog has the first say (its
  // control that Enter activates, its default control); it hands the key
  // back with its own window as lParam.
  if (!onButton && dialogSetShown_ && target_ != nullptr &&
      lParam != reinterpret_cast<LPARAM>(target_)) {
    (void)SendMessageA(target_, WM_COMMAND, wParam, 0);
    return;
  }
  for (const ngw_DialogControlC& button : buttons) {
    if ((button.flags & kNgwControlDefault) != 0) {
      (void)SendMessageA(window_, WM_COMMAND, button.id, 0);
      return;
    }
  }
}

void ngw_ButtonWindowC::OnArrowKey(bool forward, WPARAM wParam, LPARAM lParam) {
  const HWND focus = GetFocus();
  if (!IsClass(focus, WC_EDITA) && !IsClass(focus, "COMBOBOX") && !IsClass(focus, "LISTBOX")) {
    CycleFocus(forward, MAKEWPARAM(forward ? kNgwCommandTab : kNgwCommandShiftTab, HIWORD(wParam)),
               lParam);
    return;
  }
  // The accelerators take the arrows, so the caret is moved here.
  uint32_t start = 0;
  uint32_t end = 0;
  (void)SendMessageA(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
  uint32_t position;
  if (forward) {
    position = end + (start == end ? 1 : 0);
  } else {
    position = start > 0 && start == end ? start - 1 : start;
  }
  (void)SendMessageA(focus, EM_SETSEL, position, static_cast<LPARAM>(position));
}

bool ngw_ButtonWindowC::OnMnemonic(uint16_t command) {
  if (viewingStatus_) return command != kNgwCommandViewStatus;
  const std::vector<ngw_DialogControlC>& buttons = Shown().buttons;
  for (size_t i = 1; i < buttons.size(); ++i) {
    if (buttons[i].id != command) continue;
    (void)SetFocus(buttons[i].window);
    (void)PostMessageA(window_, WM_COMMAND, command, 0);
    return true;
  }
  return false;
}

void ngw_ButtonWindowC::ToggleStatusView() {
  if (!viewStatusShown_) return;
  viewingStatus_ = !viewingStatus_;
  const std::vector<ngw_DialogControlC>& buttons = sets_[kDialogSet].buttons;
  if (buttons.empty()) return;
  const HWND toggle = buttons.front().window;
  const uint32_t code = viewingStatus_ ? kMsgUiHideStatus : kMsgUiViewStatus;
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(state_->stringManager, &text, nullptr, code, StatusDefaultText(code));
  (void)SendMessageA(toggle, BM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(viewingStatus_ ? statusDown_ : statusUp_));
  if (state_->mainWindow != nullptr) {
    if (viewingStatus_) {
      (void)SendMessageA(state_->mainWindow, kNgwRemoveChild,
                         reinterpret_cast<WPARAM>(state_->currentDialog), 0);
    } else {
      (void)SendMessageA(state_->mainWindow, kNgwSetSlot,
                         reinterpret_cast<WPARAM>(state_->currentDialog), 0x208);
    }
  }
  for (size_t i = 1; i < buttons.size(); ++i) {
    (void)EnableWindow(buttons[i].window, viewingStatus_ ? 0 : 1);
  }
  (void)SetWindowTextA(toggle, text.HasText() ? text.GetText() : StatusDefaultText(code));
  if (viewingStatus_) (void)SetFocus(toggle);
  (void)SendMessageA(toggle, BM_SETCHECK, viewingStatus_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

LRESULT ngw_ButtonWindowC::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const uint16_t command = LOWORD(wParam);
      switch (command) {
        case kNgwCommandTab:
        case kNgwCommandShiftTab:
          CycleFocus(command == kNgwCommandTab, wParam, lParam);
          return 0;
        case kNgwCommandEnter:
          OnEnterKey(wParam, lParam);
          return 0;
        case kNgwCommandRight:
        case kNgwCommandLeft:
          OnArrowKey(command == kNgwCommandRight, wParam, lParam);
          return 0;
        case kNgwCommandViewStatus:
          ToggleStatusView();
          return 0;
        case kNgwButtonCancel:
          if (target_ != nullptr) (void)SendMessageA(target_, WM_COMMAND, wParam, lParam);
          return 0;
        default:
          break;
      }
      if (HIWORD(wParam) == 1 && OnMnemonic(command)) return 0;
      if (target_ != nullptr) (void)SendMessageA(target_, WM_COMMAND, wParam, lParam);
      return 0;
    }
    case WM_MOVE:
      (void)GetWindowRect(window, &rect_);
      return 0;
    case WM_SIZE:
      // The main window gave the bar its slot: the rows follow its bottom
      // and right edges.
      PlaceButtons();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        ngw_FillClient(window, dc, brush_);
        (void)EndPaint(window, &paint);
      }
      return 0;
    }
    case kNgwPreferredSize:
      if (lParam != 0) *reinterpret_cast<SIZE*>(lParam) = SIZE{state_->dialogWidth, buttonHeight_};
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
