// The window layer's keyboard: focus and activation, the key state, the
// translation of keys into characters, and accelerator tables.
#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/window/Window.h"
#include "os/window/WindowCore.h"

// Keeps the focus, foreground window, pointer capture, cursor place and key bytes in the shared
// window state, and turns key messages into characters or commands. TrackInputMessage records
// input as it is taken out of the queue; GetKeyState, TranslateMessage and TranslateAcceleratorA
// then read those key bytes, so a message has to be tracked before it is translated. Stored window
// handles can outlive their windows and are looked up again when read. An accelerator table is a
// heap record whose pointer is its handle, live from creation until it is destroyed.
struct AccelTableT {
  std::vector<ACCEL> entries;
};

namespace window_internal {

void TrackInputMessage(const MSG& msg) {
  // The two words of lParam are read as signed, so a point left of or above the client area
  // survives: a low word of 0xFFFB is -5, not 65531.
  if (msg.message >= WM_MOUSEMOVE && msg.message <= WM_RBUTTONDBLCLK) {
    // The cursor is where the last mouse message taken out says, on the
    // screen.
    POINT at{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(msg.lParam))),
             static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(msg.lParam)))};
    if (Peek(msg.window) != nullptr && ClientToScreen(msg.window, &at)) State().cursorPos = at;
    return;
  }
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (!down && !up) return;
  auto set = [](uint16_t key, bool pressed) {
    uint8_t& state = State().keys[key & 0xFF];
    if (pressed) {
      // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it
      // alone. From 0x00 a press gives 0x81, repeats keep 0x81, release gives 0x01, and the next
      // press gives 0x80.
      if ((state & 0x80) == 0) state ^= 0x01;
      state |= 0x80;
    } else {
      state &= static_cast<uint8_t>(~0x80);
    }
  };
  set(static_cast<uint16_t>(msg.wParam), down);
}

}  // namespace window_internal

using namespace window_internal;

HWND SetFocus(HWND window) {
  StateT& state = State();
  const HWND previous = state.focus;
  if (window == nullptr) {
    DropFocusWithin(previous);
    return previous;
  }
  WindowT* record = Find(window);
  if (record == nullptr) return nullptr;
  if (!IsWindowEnabled(window)) {
    SetLastError(kErrorAccessDenied);
    return nullptr;
  }
  // Setting the focus where it already is sends no messages and leaves the foreground as it was.
  if (previous == window) return previous;
  if (WindowT* old = Peek(previous))
    Deliver(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  // The window may have gone while the old one lost the focus.
  record = Peek(window);
  if (record == nullptr) return previous;
  // Stored before WM_SETFOCUS goes out, so its handler already sees the new focus and foreground;
  // the WM_KILLFOCUS handler above still saw the old ones.
  state.focus = window;
  if (WindowT* top = TopLevelOf(record)) state.foreground = top->hwnd;
  Deliver(record, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND SetCapture(HWND window) {
  const HWND previous = GetCapture();
  // A null or dead window ends the capture instead of failing, and the backend is told either way.
  State().capture = Peek(window) != nullptr ? window : nullptr;
  CurrentWindowBackend().CaptureChanged(State().capture);
  return previous;
}

BOOL ReleaseCapture() {
  if (State().capture == nullptr) return 1;
  State().capture = nullptr;
  CurrentWindowBackend().CaptureChanged(nullptr);
  return 1;
}

// A handle whose window has gone is cleared on reading, so callers get null rather than a stale
// handle.
HWND GetCapture() {
  StateT& state = State();
  if (state.capture != nullptr && Peek(state.capture) == nullptr) state.capture = nullptr;
  return state.capture;
}

HWND GetFocus() {
  StateT& state = State();
  if (state.focus != nullptr && Peek(state.focus) == nullptr) state.focus = nullptr;
  return state.focus;
}

BOOL SetForegroundWindow(HWND window) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  WindowT* top = TopLevelOf(record);
  if (top == nullptr) return 0;
  StateT& state = State();
  // Set here because SetFocus may not run below: a disabled window still comes to the foreground,
  // and a focus already on one of its children stays there.
  state.foreground = top->hwnd;
  // An activated window takes the focus unless it holds it already.
  const HWND focus = GetFocus();
  if (focus != top->hwnd && !IsChild(top->hwnd, focus) && IsWindowEnabled(top->hwnd)) {
    (void)SetFocus(top->hwnd);
  }
  return 1;
}

HWND GetForegroundWindow() {
  StateT& state = State();
  if (state.foreground != nullptr && Peek(state.foreground) == nullptr) state.foreground = nullptr;
  return state.foreground;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  *point = State().cursorPos;
  return 1;
}

BOOL SetCursorPos(int32_t x, int32_t y) {
  State().cursorPos = POINT{x, y};
  return 1;
}

// Bit 7 of the stored byte moves to bit 15, which makes the result negative while the key is down:
// 0x81 becomes 0x8001.
int16_t GetKeyState(int virtualKey) {
  const uint8_t state = State().keys[static_cast<size_t>(virtualKey) & 0xFF];
  return static_cast<int16_t>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 0x01));
}

char CharOfVirtualKey(uint16_t virtualKey, bool shift) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    return shift ? static_cast<char>(virtualKey) : static_cast<char>(virtualKey - 'A' + 'a');
  }
  if (virtualKey >= '0' && virtualKey <= '9') {
    // Indexed by the digit: shift with '2' takes element 2, '@'.
    static const char kShifted[] = ")!@#$%^&*(";
    return shift ? kShifted[virtualKey - '0'] : static_cast<char>(virtualKey);
  }
  struct KeyCharT {
    uint16_t key;
    char plain;
    char shifted;
  };
  static const KeyCharT kKeys[] = {
      {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},  {VK_TAB, '\t', '\t'},
      {VK_BACK, '\b', '\b'},     {VK_ESCAPE, 0x1B, 0x1B},  {VK_OEM_1, ';', ':'},
      {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
      {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_5, '\\', '|'},
  };
  for (const KeyCharT& entry : kKeys) {
    if (entry.key == virtualKey) return shift ? entry.shifted : entry.plain;
  }
  return 0;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  const bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  // A key release counts as translated but posts no character.
  if (!key) return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP ? 1 : 0;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const uint16_t virtualKey = static_cast<uint16_t>(msg->wParam);
  char character = CharOfVirtualKey(virtualKey, shift);
  // Control with a letter gives the control codes 1 to 26, whatever shift is: 'C' gives 3.
  if (control && virtualKey >= 'A' && virtualKey <= 'Z') {
    character = static_cast<char>(virtualKey - 'A' + 1);
  }
  if (character != 0) {
    const uint32_t message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Posted messages come out before the input behind this key, so the
    // character follows its key at once.
    (void)ThreadMessageQueue().PostMessage(msg->window, message, static_cast<uint8_t>(character),
                                           msg->lParam);
  }
  return 1;
}

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (entries == nullptr || count <= 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  auto* table = new (std::nothrow) AccelTableT();
  if (table == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  // The entries are copied, so the caller's array need not outlive the call.
  table->entries.assign(entries, entries + count);
  AddObject(table);
  return table;
}

int CopyAcceleratorTableA(HACCEL table, ACCEL* out, int count) {
  if (!IsLiveObject(table)) {
    SetLastError(kErrorInvalidAccelHandle);
    return 0;
  }
  const int total = static_cast<int>(table->entries.size());
  // A null buffer asks for the number of entries.
  if (out == nullptr) return total;
  // A negative count copies nothing, and a count beyond the table is cut to its size.
  const int copied = std::min(std::max(count, 0), total);
  std::copy_n(table->entries.begin(), copied, out);
  return copied;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  if (!IsLiveObject(table)) {
    SetLastError(kErrorInvalidAccelHandle);
    return 0;
  }
  // Taken off the live list before the memory goes, so a second destroy of the handle is refused
  // without touching the record.
  RemoveObject(table);
  delete table;
  return 1;
}

int TranslateAcceleratorA(HWND window, HACCEL table, const MSG* msg) {
  if (msg == nullptr) return 0;
  if (!IsLiveObject(table)) {
    SetLastError(kErrorInvalidAccelHandle);
    return 0;
  }
  if (Find(window) == nullptr) return 0;
  const uint32_t message = msg->message;
  const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool character = message == WM_CHAR || message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // Either the message's own Alt bit (29) or the tracked Alt key is enough.
  const bool alt = (msg->lParam & (1 << 29)) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0;
  for (const ACCEL& entry : table->entries) {
    bool match = false;
    // A virtual-key entry needs exactly its modifiers: one with FCONTROL alone does not match
    // Ctrl+Shift.
    if ((entry.fVirt & FVIRTKEY) != 0) {
      match = keyDown && entry.key == static_cast<uint16_t>(msg->wParam) &&
              ((entry.fVirt & FSHIFT) != 0) == shift &&
              ((entry.fVirt & FCONTROL) != 0) == control && ((entry.fVirt & FALT) != 0) == alt;
    } else if (character && entry.key == static_cast<uint16_t>(msg->wParam & 0xFF)) {
      // Shift and control are not compared here, as they already shaped the character; only Alt
      // is, through the message kind.
      match = ((entry.fVirt & FALT) != 0) == (message == WM_SYSCHAR);
    }
    // The first matching entry wins. The 1 in the high word marks the command as coming from an
    // accelerator. The handler may destroy the table, so nothing reads it after the send.
    if (match) {
      (void)SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}
