// The control list of a child dialog: entries ordered by placement kind,
// the flow layout of the content area, the bottom and top rows, the
// accelerator table of the mnemonics, and the focus rules that hand over
// to the button bar at both ends.
#include <algorithm>
#include <cctype>
#include <vector>

#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"

namespace {

// The low 16 bits are the placement kind, which is also the list's sort key; the bits above them
// are options. 0x130001 gives kind 1.
uint32_t KindOf(uint32_t flags) { return flags & 0xFFFF; }

// Without a window the rectangle is all zeros, so the layout arithmetic still has defined input.
RECT Client(HWND window) {
  RECT client{};
  if (window != nullptr) (void)GetClientRect(window, &client);
  return client;
}

}  // namespace

// Returns the character after the first single ampersand. A doubled one is a literal ampersand and
// is skipped whole, so "Save && E&xit" gives x. A lone ampersand at the end gives the terminator,
// which is 0 and means no mnemonic.
char ngw_MnemonicOf(const char* text) {
  if (text == nullptr) return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return p[1];
  }
  return 0;
}

void ngw_ChildDialogI::AddControl(HWND control, uint32_t id, char mnemonic, uint32_t flags) {
  // The vector's size is only the room available; count_ says how many entries are in use. Loops
  // over the list must therefore stop at count_, as the slots behind it are blank.
  if (count_ == static_cast<int32_t>(controls_.size())) {
    std::vector<ngw_DialogControlC> grown(controls_.size() + 10);
    std::copy(controls_.begin(), controls_.end(), grown.begin());
    controls_.swap(grown);
  }
  ngw_DialogControlC entry;
  entry.window = control;
  entry.id = id;
  if (mnemonic != 0) {
    entry.accelerator.modifier = FALT;
    entry.accelerator.key = static_cast<uint8_t>(mnemonic);
  }
  entry.flags = flags;
  // The new entry goes before the first one of a higher kind, so entries of equal kind keep the
  // order of their calls. With kinds 1, 1, 3 a new 1 lands at index 2.
  int32_t at = count_;
  for (int32_t i = 0; i < count_; ++i) {
    if (KindOf(controls_[static_cast<size_t>(i)].flags) > KindOf(flags)) {
      at = i;
      break;
    }
  }
  // Shifting starts at the end so that no entry is overwritten before it has been copied.
  for (int32_t i = count_; i > at; --i) {
    controls_[static_cast<size_t>(i)] = controls_[static_cast<size_t>(i) - 1];
  }
  controls_[static_cast<size_t>(at)] = entry;
  ++count_;
  if (KindOf(flags) != kNgwPlaceContent || control == nullptr) return;
  // This only records where the control will go, so that the next control and the remaining-size
  // queries can count on it. The window itself is moved in LayoutControls.
  AddContentRect(PlaceControl(control, flags));
}

// Converts screen coordinates to offsets from the dialog's outer top-left corner.
RECT ngw_ChildDialogI::ControlRect(HWND control) const {
  RECT r{};
  RECT dialog{};
  (void)GetWindowRect(control, &r);
  (void)GetWindowRect(window_, &dialog);
  return RECT{r.left - dialog.left, r.top - dialog.top, r.right - dialog.left,
              r.bottom - dialog.top};
}

// A control that keeps its place reports its present rectangle, which still counts as content for
// those after it. For the others only the present size matters.
RECT ngw_ChildDialogI::PlaceControl(HWND control, uint32_t flags) const {
  const RECT r = ControlRect(control);
  if ((flags & kNgwControlKeepPlace) != 0) return r;
  return PlaceContentRect(r.right - r.left, r.bottom - r.top, contentRect_, flags, !hasContent_);
}

// Not a union: left, top and right are those of the last control placed, while bottom is the
// lowest edge so far. If a control spans 16 to 76 and a shorter one is put beside it, bottom stays
// 76 and the next control below starts at 84.
void ngw_ChildDialogI::AddContentRect(const RECT& placed) {
  if (!hasContent_) contentRect_.bottom = 0;
  contentRect_.left = placed.left;
  contentRect_.top = placed.top;
  contentRect_.right = placed.right;
  contentRect_.bottom = std::max(contentRect_.bottom, placed.bottom);
  hasContent_ = true;
}

RECT ngw_ChildDialogI::PlaceContentRect(int32_t width, int32_t height, const RECT& content,
                                        uint32_t flags, bool first) const {
  const RECT client = Client(window_);
  RECT r;
  if (first) {
    // Right of the icon, which is drawn at (10, 10) with 32 pixels.
    r.left = 52;
    r.top = 16;
  } else if ((flags & kNgwControlBeside) != 0) {
    r.left = content.right + 8;
    r.top = content.top;
  } else {
    r.left = 10;
    // The floor of 52 keeps a row that starts at the left edge clear of the icon, which ends at
    // 42. Content ending at 30 would otherwise put the row at 38.
    r.top = std::max(content.bottom + 8, 52);
  }
  const int32_t limit = client.right - (first ? 30 : 10);
  // A control that is too wide is cut at the limit, not moved left. In a client area 400 wide the
  // limit is 370 for the first control and 390 for later ones.
  r.right = std::min(r.left + width, limit);
  r.bottom = r.top + height;
  if ((flags & kNgwControlAlignRight) != 0) {
    const int32_t shift = limit - r.right;
    r.left += shift;
    r.right += shift;
  }
  return r;
}

// The subtracted margins match PlaceContentRect: 52 left and 30 right for the first control, 10 on
// each side for one below, and a gap of 8 plus a margin of 10 for one beside.
int32_t ngw_ChildDialogI::GetContentWidth(bool beside) const {
  const RECT client = Client(window_);
  if (!hasContent_) return std::max(0, client.right - 82);
  if (!beside) return client.right - 20;
  return std::max(0, client.right - contentRect_.right - 18);
}

int32_t ngw_ChildDialogI::GetContentHeight() const {
  const RECT client = Client(window_);
  int32_t height = client.bottom - 72;
  // With a client height of 300 and content down to 100, the result is the smaller of 228 and 180,
  // so 180.
  if (hasContent_) height = std::min(height, client.bottom - contentRect_.bottom - 20);
  return std::max(0, height);
}

// Moves the controls, rebuilds the accelerator table and sets the focus, from whatever the list
// holds at the time. It can run again, since the content rectangle and the table are made anew on
// each run.
void ngw_ChildDialogI::LayoutControls() {
  if (window_ == nullptr) return;
  const RECT client = Client(window_);
  const int32_t bottomRow = client.bottom - 10;
  // Forward: the content again from an empty content rectangle, and the
  // bottom-left row.
  hasContent_ = false;
  contentRect_ = RECT{};
  int32_t left = 10;
  for (int32_t i = 0; i < count_; ++i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if (control.window == nullptr) continue;
    RECT r;
    (void)GetWindowRect(control.window, &r);
    const int32_t width = r.right - r.left;
    const int32_t height = r.bottom - r.top;
    if (KindOf(control.flags) == kNgwPlaceContent) {
      const RECT placed = PlaceControl(control.window, control.flags);
      (void)MoveWindow(control.window, placed.left, placed.top, placed.right - placed.left,
                       placed.bottom - placed.top, 0);
      // Must follow each placement, because the next control's position is derived from this
      // rectangle.
      AddContentRect(placed);
    } else if (KindOf(control.flags) == kNgwPlaceBottomLeft) {
      (void)MoveWindow(control.window, left, bottomRow - height, width, height, 0);
      left += width + 8;
    }
  }
  // Backward: the bottom-right and top-right rows end at the right.
  int32_t bottomRight = client.right - 10;
  int32_t topRight = client.right - 10;
  // Each row is filled from its right end, so going backward keeps the list's order from left to
  // right on screen. With a client width of 400, a last button 80 wide takes 310 to 390 and the
  // one before it ends at 302.
  for (int32_t i = count_ - 1; i >= 0; --i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if (control.window == nullptr) continue;
    RECT r;
    (void)GetWindowRect(control.window, &r);
    const int32_t width = r.right - r.left;
    const int32_t height = r.bottom - r.top;
    if (KindOf(control.flags) == kNgwPlaceBottomRight) {
      (void)MoveWindow(control.window, bottomRight - width, bottomRow - height, width, height, 0);
      bottomRight -= width + 8;
    } else if (KindOf(control.flags) == kNgwPlaceTopRight) {
      (void)MoveWindow(control.window, topRight - width, 10, width, height, 0);
      topRight -= width + 8;
    }
  }
  // The accelerator table: Tab, Shift+Tab, Enter, the mnemonics (both
  // cases, to the first focusable control at or after the one marked) and
  // F1 for a Help control.
  std::vector<ACCEL> entries = {{FVIRTKEY, VK_TAB, kNgwCommandTab},
                                {FVIRTKEY | FSHIFT, VK_TAB, kNgwCommandShiftTab},
                                {FVIRTKEY, VK_RETURN, kNgwCommandEnter}};
  for (int32_t i = 0; i < count_; ++i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    const auto key = static_cast<unsigned char>(control.accelerator.key);
    if (key == 0 || std::isalnum(key) == 0) continue;
    uint16_t command = 0;
    // A label that cannot take the focus passes its mnemonic on to the control it describes, which
    // therefore has to come after it in the list. If none follows, the command stays 0, which
    // FocusMnemonicTarget rejects.
    for (int32_t j = i; j < count_; ++j) {
      if ((controls_[static_cast<size_t>(j)].flags & kNgwControlFocusable) != 0) {
        command = static_cast<uint16_t>(controls_[static_cast<size_t>(j)].id);
        break;
      }
    }
    // These entries lack FVIRTKEY, so the key is compared as a character code and each case needs
    // its own entry.
    entries.push_back(
        {control.accelerator.modifier, static_cast<uint16_t>(std::toupper(key)), command});
    entries.push_back(
        {control.accelerator.modifier, static_cast<uint16_t>(std::tolower(key)), command});
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (controls_[static_cast<size_t>(i)].id == 9) entries.push_back({FVIRTKEY, VK_F1, 9});
  }
  // The table of an earlier layout is released first, as the member is about to be overwritten.
  if (accelerators_ != nullptr) (void)DestroyAcceleratorTable(accelerators_);
  accelerators_ = CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
  (void)FocusFirstControl();
}

// Controls marked kNgwControlNoInitialFocus are passed over here but can still be reached with
// Tab.
bool ngw_ChildDialogI::FocusFirstControl() {
  for (int32_t i = 0; i < count_; ++i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if ((control.flags & kNgwControlFocusable) != 0 &&
        (control.flags & kNgwControlNoInitialFocus) == 0 && control.window != nullptr) {
      (void)SetFocus(control.window);
      return true;
    }
  }
  return false;
}

void ngw_ChildDialogI::CycleFocus(bool forward) {
  const HWND focus = GetFocus();
  if (focus == nullptr) return;
  int32_t at = -1;
  for (int32_t i = 0; i < count_; ++i) {
    if (controls_[static_cast<size_t>(i)].window == focus) at = i;
  }
  // The focus is on a window outside the list, so the dialog is entered from the near end: the
  // first entry going forward, the last going backward. If that entry cannot take the focus, the
  // search below goes on from it.
  if (at < 0 && count_ > 0) {
    const ngw_DialogControlC& edge = controls_[static_cast<size_t>(forward ? 0 : count_ - 1)];
    if ((edge.flags & kNgwControlFocusable) != 0 && edge.window != nullptr) {
      (void)SetFocus(edge.window);
      return;
    }
    at = forward ? 0 : count_ - 1;
  }
  const int32_t step = forward ? 1 : -1;
  // Entries that cannot take the focus are stepped over, and the search does not wrap. An empty
  // list falls straight through to the button bar.
  for (int32_t i = at + step; i >= 0 && i < count_; i += step) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if ((control.flags & kNgwControlFocusable) != 0 && control.window != nullptr) {
      (void)SetFocus(control.window);
      return;
    }
  }
  // Past either end: the button bar's first or last button.
  if (state_->buttonBar != nullptr) state_->buttonBar->FocusDefault(forward, false);
}

// Enter is offered first to the focused control, if it handles the key itself, then to the
// dialog's default control, and last to the button bar. The first two are sent and finish before
// this returns; the bar's command is posted.
void ngw_ChildDialogI::OnEnterKey(WPARAM wParam, LPARAM /*lParam*/) {
  const HWND focus = GetFocus();
  for (int32_t i = 0; i < count_; ++i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if (control.window == focus && (control.flags & kNgwControlEnterActivates) != 0) {
      (void)SendMessageA(window_, WM_COMMAND, control.id, 0);
      return;
    }
  }
  for (int32_t i = 0; i < count_; ++i) {
    const ngw_DialogControlC& control = controls_[static_cast<size_t>(i)];
    if ((control.flags & kNgwControlDefault) != 0) {
      (void)SendMessageA(window_, WM_COMMAND, control.id, 0);
      return;
    }
  }
  // The bar presses its default button; the dialog's window as lParam
  // tells it the dialog has had its turn.
  if (state_->buttonBar != nullptr && state_->buttonBar->GetWindow() != nullptr) {
    (void)PostMessageA(state_->buttonBar->GetWindow(), WM_COMMAND, wParam,
                       reinterpret_cast<LPARAM>(window_));
  }
}

// Starts at the entry with the command's id and focuses the first control from there on that can
// take it, so a label's id leads to the field behind it. False means that the focus was not moved.
bool ngw_ChildDialogI::FocusMnemonicTarget(uint32_t command) {
  if (command == 0) return false;
  for (int32_t i = 0; i < count_; ++i) {
    if (controls_[static_cast<size_t>(i)].id != command) continue;
    for (int32_t j = i; j < count_; ++j) {
      const ngw_DialogControlC& control = controls_[static_cast<size_t>(j)];
      if ((control.flags & kNgwControlFocusable) != 0 && control.window != nullptr) {
        (void)SetFocus(control.window);
        return true;
      }
    }
  }
  return false;
}
