// The child dialog with buttons: its texts, buttons and check controls,
// the button bar's dialog set, and the answer, Help and Web site commands.
#include "ui/ngw_ChildDialogWithButtonsC.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "common/text/StringC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "platform/toolkit/wyk_HtmlHelp.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MessagePump.h"

// Fills a child dialog with texts, push buttons and check controls, and turns button commands into
// answers. RunModal calls CreateContents, which hands the button bar its set of buttons and then
// lays out the controls made so far. Commands come back to WindowProc, where OK, Yes, No and
// Cancel end the modal loop through EndWithAnswer, while Help and Web site act and leave the
// dialog open. The address check here decides whether OpenWebSite starts anything, and failures of
// both commands end in ShowError.
bool ngw_IsWebAddress(const char* address) {
  if (address == nullptr) return false;
  size_t prefix = 0;
  if (strncasecmp(address, "http://", 7) == 0) {
    prefix = 7;
  } else if (strncasecmp(address, "https://", 8) == 0) {
    prefix = 8;
  } else {
    return false;
  }
  if (address[prefix] == '\0') return false;
  for (const char* p = address; *p != '\0'; ++p) {
    // Compared as unsigned, since where char is signed a byte such as 0xE9 would be negative and
    // count as a control character.
    const auto c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

ngw_ChildDialogWithButtonsC::ngw_ChildDialogWithButtonsC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, const char* className, int32_t kind,
    uint32_t flags, int32_t defaultAnswer, const char* webAddress, const ngi_HelpInfoC* help,
    const char* text)
    : ngw_ChildDialogI(state, manager, className, kind, flags, defaultAnswer),
      webAddress_(webAddress != nullptr ? webAddress : ""),
      help_(help != nullptr ? std::make_unique<ngi_HelpInfoC>(*help) : nullptr),
      text_(text != nullptr ? text : "") {}

// The default text is offered to the catalogue lookup as its fallback and used once more if the
// lookup still leaves no text.
std::string ngw_ChildDialogWithButtonsC::Text(uint32_t code) const {
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(state_->stringManager, &text, nullptr, code, StatusDefaultText(code));
  return text.HasText() ? text.GetText() : StatusDefaultText(code);
}

HWND ngw_ChildDialogWithButtonsC::CreateStaticText(const char* text, HFONT font, const SIZE* size,
                                                   uint32_t flags) {
  const char* shown = text != nullptr ? text : "";
  const int32_t width = size != nullptr && size->cx > 0
                            ? size->cx
                            : GetContentWidth((flags & kNgwControlBeside) != 0);
  // A height of 0 means "measure it": the control is made first with no height and resized once
  // its text has been wrapped at this width.
  int32_t height = size != nullptr ? size->cy : 0;
  const HFONT used = font != nullptr ? font : state_->normalFont;
  HWND control = CreateWindowExA(0, WC_STATICA, shown, WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                 window_, nullptr, state_->instance, nullptr);
  if (control != nullptr) {
    (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(used), 1);
    HDC dc = GetDC(control);
    // Measuring needs the same font that the control draws with, or the line breaks and the height
    // would not match what is shown.
    const HGDIOBJ old = SelectObject(dc, used);
    if (height == 0) {
      RECT measure{0, 0, width, 0};
      height = ngw_DrawWrappedText(dc, shown, &measure, true, true, nullptr);
      (void)MoveWindow(control, 0, 0, width, height, 0);
    }
    // The text as it is drawn, its lines ended by line feeds.
    RECT wrap{0, 0, width, 0};
    // The second pass collects the text with its breaks written in, so the control shows the lines
    // that were measured instead of wrapping by its own rules.
    std::string wrapped;
    (void)ngw_DrawWrappedText(dc, shown, &wrap, true, true, &wrapped);
    (void)SetWindowTextA(control, wrapped.c_str());
    // The earlier font goes back in before the device context is released, so that the font is not
    // left selected there.
    if (old != nullptr) (void)SelectObject(dc, old);
    (void)ReleaseDC(control, dc);
  }
  AddControl(control, 0, ngw_MnemonicOf(shown), flags);
  return control;
}

HWND ngw_ChildDialogWithButtonsC::CreateButton(uint16_t id, const char* text, const SIZE* size,
                                               uint32_t flags) {
  const int32_t width = size != nullptr && size->cx > 0 ? size->cx : 14 * state_->normalCharWidth;
  // Multiplied before dividing, as 25 / 13 alone would be 1 in integers: a line height of 16 gives
  // 400 / 13 = 30.
  const int32_t height =
      size != nullptr && size->cy > 0 ? size->cy : state_->normalLineHeight * 25 / 13;
  const uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                         ((flags & kNgwControlDefault) != 0 ? BS_DEFPUSHBUTTON : 0);
  // For a child window the menu argument carries the control id, which returns as the low word of
  // wParam in WM_COMMAND.
  HWND control = CreateWindowExA(
      0, WC_BUTTONA, text != nullptr ? text : "", style, 0, 0, width, height, window_,
      reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), state_->instance, nullptr);
  if (control != nullptr) {
    (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
  }
  AddControl(control, id, ngw_MnemonicOf(text), flags);
  return control;
}

HWND ngw_ChildDialogWithButtonsC::CreateCheckControl(uint16_t id, const char* label,
                                                     uint32_t style) {
  // The three extra letters widen the measured text, which leaves room beside the label for the
  // box or circle.
  const std::string measured = std::string("XXX") + (label != nullptr ? label : "");
  RECT rect{0, 0, GetContentWidth(false), 0};
  // The control does not exist yet, so the desktop's device context serves for measuring;
  // DT_CALCRECT only updates rect and draws nothing.
  HDC dc = GetDC(GetDesktopWindow());
  const HGDIOBJ old = SelectObject(dc, state_->normalFont);
  (void)DrawTextA(dc, measured.c_str(), -1, &rect, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)ReleaseDC(GetDesktopWindow(), dc);
  HWND control = CreateWindowExA(
      0, WC_BUTTONA, label != nullptr ? label : "", style, 0, 0, rect.right - rect.left,
      rect.bottom - rect.top + state_->normalLineHeight / 3, window_,
      reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), state_->instance, nullptr);
  if (control != nullptr) {
    (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
  }
  return control;
}

// A null heading or prompt still makes an empty text, so two controls are created in either case.
void ngw_ChildDialogWithButtonsC::CreateHeadingAndPrompt(const ngi_OutputStringI* heading,
                                                         const ngi_OutputStringI* prompt) {
  (void)CreateStaticText(heading != nullptr ? heading->GetText() : "", state_->boldFont, nullptr,
                         0x100001);
  (void)CreateStaticText(prompt != nullptr ? prompt->GetText() : "", state_->normalFont, nullptr,
                         0x100001);
}

// An override makes its own controls first and calls this last, as ngw_ChildMsgBoxC does, because
// the layout comes at the end. The bar has its set before RunModal shows the buttons.
void ngw_ChildDialogWithButtonsC::CreateContents() {
  if (state_->buttonBar != nullptr) {
    state_->buttonBar->SetButtonSet(ngw_ButtonWindowC::kDialogSet, flags_, defaultAnswer_,
                                    webAddress_.c_str(), help_.get(), text_.c_str());
  }
  LayoutControls();
}

void ngw_ChildDialogWithButtonsC::ShowError(const std::string& text, uint32_t captionCode) {
  const std::string shown = text.empty() ? "Details unavailable" : text;
  (void)MessageBoxA(window_, shown.c_str(), Text(captionCode).c_str(), MB_ICONERROR);
}

// A refused address leaves started false, so it reaches the same error box as a browser that
// failed to start, even when there is no log manager.
void ngw_ChildDialogWithButtonsC::OpenWebSite() {
  if (webAddress_.empty()) return;
  bool started = false;
  if (ngw_IsWebAddress(webAddress_.c_str())) {
    started = wyk_ShellExecute(webAddress_.c_str()) == kStartSucceeded;
  } else if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, kMsgUiWebAddressRefused,
                          StatusDefaultText(kMsgUiWebAddressRefused), webAddress_.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
  if (!started) ShowError(Text(kMsgUiWebBrowserFailed), kMsgUiHeadingError);
}

void ngw_ChildDialogWithButtonsC::ShowHelp() {
  if (help_ == nullptr) return;
  wyk_HtmlHelpC viewer(StringC(help_->GetPath(), "system-8"));
  const auto code =
      static_cast<uint32_t>(viewer.Show(window_, static_cast<uint32_t>(help_->GetCommand()),
                                        static_cast<uintptr_t>(help_->GetData())));
  if (code == 0) return;
  // The text of the code, from the catalogue or else the agent's own
  // (naming the help file where it has a place for it), else "Details
  // unavailable".
  const char* known = StatusDefaultText(code);
  ngi_OutputStringC details;
  // The code is split into two numbers: 0x80070005 gives 7 from the upper part, its top four bits
  // masked off, and 5 from the lower 16 bits.
  ngi_FormatSetMessage(state_->stringManager, &details, nullptr, (code >> 16) & 0xFFF,
                       code & 0xFFFF, known != nullptr ? known : "", help_->GetPath());
  ShowError(details.HasText() ? details.GetText() : Text(kMsgDetailsUnavailable), kMsgUiHelpFailed);
}

LRESULT ngw_ChildDialogWithButtonsC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                                LPARAM lParam) {
  // Only the low word is compared, so a button and an accelerator with the same id act alike.
  // Other commands, such as Tab, Enter and mnemonics, fall through to the base class.
  if (message == WM_COMMAND) {
    switch (LOWORD(wParam)) {
      case kNgwButtonWebSite:
        OpenWebSite();
        return 0;
      case kNgwButtonOk:
        EndWithAnswer(8);
        return 0;
      case kNgwButtonCancel:
        EndWithAnswer(1);
        return 0;
      case kNgwButtonYes:
        EndWithAnswer(4);
        return 0;
      case kNgwButtonNo:
        EndWithAnswer(2);
        return 0;
      case kNgwButtonHelp:
        ShowHelp();
        return 0;
      default:
        break;
    }
  }
  return ngw_ChildDialogI::WindowProc(window, message, wParam, lParam);
}
