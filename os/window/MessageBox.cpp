// MessageBoxA: a top-level window of the layer with the icon, the text and
// the buttons of the type, run in a modal loop of its own.
#include <algorithm>
#include <string>
#include <vector>

#include "os/window/ControlsCore.h"
#include "os/window/OwnDialog.h"
#include "os/window/ShellDialogs.h"

namespace window_internal {

namespace {

// Shows a message box and returns the id of the button chosen. MessageBoxA fills a BoxT on its
// stack from the type bits, lays out and creates the window and its children, then runs the
// dialog's loop. Clicks and the close box reach BoxProc, keys go through HandleKey, and both end
// in Answer, which sets the done flag and the result. BoxProc finds the BoxT through the window's
// user data, so the BoxT must outlive the window.
constexpr int32_t kMargin = 11;
constexpr int32_t kButtonHeight = 23;
constexpr int32_t kButtonGap = 6;
constexpr int32_t kTextWidth = 360;

struct ButtonT {
  int id;
  const char* text;
  // Null until MessageBoxA has created the child window.
  HWND window = nullptr;
};

struct BoxT {
  std::vector<ButtonT> buttons;
  int defaultAnswer = IDOK;
  int escapeAnswer = 0;  // 0: Escape and the close box do nothing
  HICON icon = nullptr;
  bool done = false;
  int answer = 0;
};

// Null until the pointer is in the window's user data, so BoxProc tests it before each use.
BoxT* BoxOf(HWND window) { return reinterpret_cast<BoxT*>(GetWindowLongA(window, GWL_USERDATA)); }

// The first answer wins: once done is set, a later click, key or timer can't change the result.
void Answer(BoxT* box, int answer) {
  if (box == nullptr || box->done) return;
  box->done = true;
  box->answer = answer;
}

// Falls back to the first button when no id matches. The result is null while the buttons are not
// yet created, so WM_SETFOCUS tests it before moving the focus.
HWND DefaultButton(const BoxT& box) {
  for (const ButtonT& button : box.buttons) {
    if (button.id == box.defaultAnswer) return button.window;
  }
  return box.buttons.empty() ? nullptr : box.buttons.front().window;
}

LRESULT BoxProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  BoxT* box = BoxOf(window);
  switch (message) {
    case WM_COMMAND:
      if (box != nullptr && HIWORD(wParam) == BN_CLICKED) {
        for (const ButtonT& button : box->buttons) {
          if (button.id == LOWORD(wParam)) Answer(box, button.id);
        }
      }
      return 0;
    case WM_CLOSE:
      // With no escape answer the close is swallowed; passing it on to DefWindowProcA would
      // destroy the window with no answer given.
      if (box != nullptr && box->escapeAnswer != 0) Answer(box, box->escapeAnswer);
      return 0;
    case WM_TIMER:
      if (wParam == OwnDialogC::kNoUserTimer && box != nullptr) Answer(box, box->defaultAnswer);
      return 0;
    case WM_SETFOCUS:
      if (box != nullptr && DefaultButton(*box) != nullptr) (void)SetFocus(DefaultButton(*box));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        if (box != nullptr && box->icon != nullptr) (void)DrawIcon(dc, kMargin, kMargin, box->icon);
        (void)EndPaint(window, &paint);
      }
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Abort/retry/ignore and yes/no have no Cancel, so they set escape to 0; a lone OK is also what
// Escape answers. Unlisted types get the OK box, so the list is never empty and MessageBoxA can
// index it.
std::vector<ButtonT> ButtonsOf(uint32_t type, int* escape) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      *escape = IDCANCEL;
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      *escape = 0;
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      *escape = IDCANCEL;
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      *escape = 0;
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      *escape = IDCANCEL;
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      *escape = IDOK;
      return {{IDOK, "OK"}};
  }
}

HICON IconOf(uint32_t type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return LoadIconA(nullptr, IDI_HAND);
    case MB_ICONQUESTION:
      return LoadIconA(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION:
      return LoadIconA(nullptr, IDI_EXCLAMATION);
    case MB_ICONASTERISK:
      return LoadIconA(nullptr, IDI_ASTERISK);
    default:
      return nullptr;
  }
}

// The character a button's text marks with '&', in lower case; 0 for none.
char MnemonicOf(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '&') continue;
    // A doubled '&' is a literal one, so both are skipped: "A&&B&C" passes over the pair and gives
    // 'c'.
    if (p[1] == '&') {
      ++p;
      continue;
    }
    const char c = p[1];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

void Press(BoxT* box, HWND button) {
  for (const ButtonT& b : box->buttons) {
    if (b.window == button) Answer(box, b.id);
  }
}

// The box's own keys, taken before translation; true when the message is
// finished.
bool HandleKey(BoxT* box, const MSG& msg) {
  if (msg.message == WM_SYSCHAR) {
    const char c = static_cast<char>(msg.wParam);
    const char wanted = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const ButtonT& button : box->buttons) {
      // Buttons without a mnemonic, such as OK, yield 0; the test of wanted keeps a zero character
      // from matching them.
      if (MnemonicOf(button.text) == wanted && wanted != 0) {
        Answer(box, button.id);
        return true;
      }
    }
    return false;
  }
  if (msg.message != WM_KEYDOWN) return false;
  const HWND focus = GetFocus();
  int at = -1;
  for (size_t i = 0; i < box->buttons.size(); ++i) {
    if (box->buttons[i].window == focus) at = static_cast<int>(i);
  }
  const int count = static_cast<int>(box->buttons.size());
  switch (msg.wParam) {
    case VK_RETURN:
      // A focused button takes Return ahead of the default one.
      Press(box, at >= 0 ? focus : DefaultButton(*box));
      return true;
    case VK_ESCAPE:
      if (box->escapeAnswer != 0) Answer(box, box->escapeAnswer);
      // Finished even without an escape answer, so the key goes no further.
      return true;
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      if (count == 0) return true;
      const bool back = msg.wParam == VK_LEFT || msg.wParam == VK_UP ||
                        (msg.wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      // Wraps at both ends. Going back adds count - 1 instead of subtracting 1, which keeps the
      // remainder from turning negative: with three buttons, back from 0 gives (0 + 2) % 3 = 2. If
      // no button has the focus, the first gets it.
      const int next = at < 0 ? 0 : (at + (back ? count - 1 : 1)) % count;
      (void)SetFocus(box->buttons[static_cast<size_t>(next)].window);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

}  // namespace window_internal

using namespace window_internal;

int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type) {
  BoxT box;
  box.buttons = ButtonsOf(type, &box.escapeAnswer);
  const uint32_t defaultIndex = (type & MB_DEFMASK) >> 8;
  // The index counts from 0 and is clamped to the last button: MB_YESNO with MB_DEFBUTTON3 gives
  // min(2, 1) = 1, so No is the default.
  box.defaultAnswer = box.buttons[std::min<size_t>(defaultIndex, box.buttons.size() - 1)].id;
  box.icon = IconOf(type);

  // Layout: the icon at the top left, the text beside it, the buttons
  // centred below both.
  const HFONT font = ControlFont(nullptr);
  const FontSizeT size = MeasureFont(font);
  const std::string body = text != nullptr ? text : "";
  const RECT textRect =
      MeasureText(font, body.c_str(), kTextWidth, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  const int32_t iconSize = box.icon != nullptr ? GetSystemMetrics(SM_CXICON) : 0;
  const int32_t textLeft = kMargin + (iconSize > 0 ? iconSize + 12 : 0);
  const int32_t textHeight = std::max(size.lineHeight, static_cast<int32_t>(textRect.bottom));
  // Text shorter than the icon is centred on it: a 32 pixel icon and 16 pixels of text give 11 + 8
  // = 19. Taller text starts at the margin.
  const int32_t textTop = kMargin + (iconSize > textHeight ? (iconSize - textHeight) / 2 : 0);
  int32_t buttonWidth = 75;
  for (const ButtonT& button : box.buttons) {
    // Room for the label as the font measures it, too (a proportional
    // face's wide letters pass the average width).
    const RECT label = MeasureText(font, button.text, 0, DT_SINGLELINE);
    const int32_t cells = static_cast<int32_t>(std::string(button.text).size()) * size.charWidth;
    buttonWidth = std::max(buttonWidth, std::max(cells, static_cast<int32_t>(label.right)) + 16);
  }
  const auto buttons = static_cast<int32_t>(box.buttons.size());
  // Every button has the widest one's width, so three at the minimum of 75 take 3 * 75 + 2 * 6 =
  // 237.
  const int32_t rowWidth = buttons * buttonWidth + (buttons - 1) * kButtonGap;
  const int32_t clientWidth =
      std::max(textLeft + static_cast<int32_t>(textRect.right) + kMargin, rowWidth + 2 * kMargin);
  const int32_t buttonTop = std::max(kMargin + iconSize, textTop + textHeight) + 14;
  // Declared after box, so it is destroyed first and the pointer to box that it is given stays
  // valid throughout its life.
  OwnDialogC dialog(kMessageBoxClass, &BoxProc, caption != nullptr ? caption : "Error", clientWidth,
                    buttonTop + kButtonHeight + kMargin, owner, &box);
  const HWND window = dialog.Window();
  if (window == nullptr) return 0;
  HWND label =
      CreateWindowExA(0, WC_STATICA, body.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft,
                      textTop, textRect.right, textHeight, window, nullptr, nullptr, nullptr);
  (void)SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  int32_t buttonX = (clientWidth - rowWidth) / 2;
  // By reference, because the handles stored here are what DefaultButton, Press and HandleKey
  // compare and focus.
  for (ButtonT& button : box.buttons) {
    const uint32_t kind = button.id == box.defaultAnswer ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    button.window = CreateWindowExA(
        0, WC_BUTTONA, button.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, buttonX, buttonTop,
        buttonWidth, kButtonHeight, window,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(button.id)), nullptr, nullptr);
    (void)SendMessageA(button.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    buttonX += buttonWidth + kButtonGap;
  }
  // A quit or a failed wait answers the default.
  if (!dialog.Run(DefaultButton(box), &box.done,
                  [&box](const MSG& msg) { return HandleKey(&box, msg); })) {
    Answer(&box, box.defaultAnswer);
  }
  return box.answer;
}
