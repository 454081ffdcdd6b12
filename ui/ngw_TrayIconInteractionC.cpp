// The graphical tray icon interaction.
#include "ui/ngw_TrayIconInteractionC.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/System8ViewC.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"

namespace {

// The size of the icon record the shell is handed.
constexpr uint32_t kNotifyDataSize = 504;

// The notification window's procedure once a listener is set: the icons'
// messages go to the listener kept in the window's user data.
LRESULT TrayWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message != ngw_TrayIconInteractionC::kTrayCallbackMessage) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  const auto listener = reinterpret_cast<ngw_TrayListenerT>(GetWindowLongA(window, GWL_USERDATA));
  if (listener != nullptr) listener(window, wParam, lParam);
  return 0;
}

NOTIFYICONDATAA IconRecord(HWND window, int32_t identifier) {
  NOTIFYICONDATAA data;
  data.cbSize = kNotifyDataSize;
  data.hWnd = window;
  data.uID = static_cast<uint32_t>(identifier);
  data.uCallbackMessage = ngw_TrayIconInteractionC::kTrayCallbackMessage;
  return data;
}

// The tip as the shell takes it: at most kTipLength characters.
void CopyTip(const StringC& text, NOTIFYICONDATAA* data) {
  const System8ViewC tip(text);
  const size_t length = strnlen(tip.Bytes(), ngw_TrayIconInteractionC::kTipLength);
  std::memcpy(data->szTip, tip.Bytes(), length);
  data->szTip[length] = '\0';
}

}  // namespace

ngw_TrayIconInteractionC::ngw_TrayIconInteractionC()
    : window_(CreateWindowExA(0, "STATIC", "SystemTrayIcon", 0, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr)) {}

ngw_TrayIconInteractionC::~ngw_TrayIconInteractionC() {
  (void)RemoveAllIcons();
  if (IsWindow(window_) != 0) {
    if (ownProc_ != 0) (void)SetWindowLongA(window_, GWL_WNDPROC, ownProc_);
    (void)DestroyWindow(window_);
  }
}

int32_t ngw_TrayIconInteractionC::SetListener(uintptr_t listener) {
  if (listener != 0 && window_ != nullptr) {
    (void)SetWindowLongA(window_, GWL_USERDATA, static_cast<LONG_PTR>(listener));
    const LONG_PTR previous =
        SetWindowLongA(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TrayWindowProc));
    if (ownProc_ == 0) ownProc_ = previous;
  }
  return ngi_TrayIconInteractionI::SetListener(listener);
}

int32_t ngw_TrayIconInteractionC::AddIcon(const StringC& icon, const StringC& text,
                                          int32_t identifier) {
  if (window_ == nullptr) return 0;
  NOTIFYICONDATAA data = IconRecord(window_, identifier);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  const System8ViewC name(icon);
  data.hIcon = LoadIconA(GetModuleHandleA(nullptr), name.Bytes());
  CopyTip(text, &data);
  if (Shell_NotifyIconA(NIM_ADD, &data) == 0) return kTrayFailed;
  identifiers_.push_back(identifier);
  return 0;
}

int32_t ngw_TrayIconInteractionC::IsIdentifierFree(int32_t identifier) const {
  return std::find(identifiers_.begin(), identifiers_.end(), identifier) == identifiers_.end() ? 1
                                                                                               : 0;
}

int32_t ngw_TrayIconInteractionC::RemoveIconOf(int32_t identifier) {
  int32_t result = 0;
  if (window_ != nullptr) {
    const NOTIFYICONDATAA data = IconRecord(window_, identifier);
    if (Shell_NotifyIconA(NIM_DELETE, &data) == 0) result = kTrayFailed;
  }
  std::erase(identifiers_, identifier);
  return result;
}

int32_t ngw_TrayIconInteractionC::RemoveAllIcons() {
  while (!identifiers_.empty()) (void)RemoveIconOf(identifiers_.front());
  return 0;
}

int32_t ngw_TrayIconInteractionC::SetTip(const StringC& text, int32_t identifier) {
  if (window_ == nullptr) return 0;
  NOTIFYICONDATAA data = IconRecord(window_, identifier);
  data.uFlags = NIF_TIP;
  CopyTip(text, &data);
  return Shell_NotifyIconA(NIM_MODIFY, &data) != 0 ? 0 : kTrayFailed;
}
