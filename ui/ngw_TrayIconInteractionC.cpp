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
  // Everything else goes to the default procedure and not to the one this replaced, which is why
  // the destructor puts the old one back before it destroys the window.
  if (message != ngw_TrayIconInteractionC::kTrayCallbackMessage) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  const auto listener = reinterpret_cast<ngw_TrayListenerT>(GetWindowLongA(window, GWL_USERDATA));
  if (listener != nullptr) listener(window, wParam, lParam);
  return 0;
}

// The window and the identifier together tell the shell which icon is meant, so adding, changing
// and deleting must all build their record here. Callers that hand over more fields name them in
// uFlags.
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
  // Two limits apply, since in a multibyte code page 63 letters can take more than 63 bytes: the
  // letter count and the size of the buffer.
  ngw_CopyTip(text, ngw_TrayIconInteractionC::kTipLength, data->szTip, sizeof data->szTip);
}

}  // namespace

void ngw_CopyTip(const StringC& text, size_t characters, char* tip, size_t size) {
  if (size == 0) return;
  StringC kept = text.Length() > static_cast<int32_t>(characters)
                     ? text.Left(static_cast<int32_t>(characters))
                     : text;
  System8ViewC bytes(kept);
  // A negative byte length counts as not fitting. The comparison is with size itself, so that room
  // for the NUL remains.
  if (bytes.Length() < 0 || static_cast<size_t>(bytes.Length()) >= size) {
    // The most letters whose bytes fit, found by halving: Left(fits) fits,
    // Left(over) does not.
    int32_t fits = 0;
    int32_t over = kept.Length();
    // With 63 letters of two bytes each and size 64, the first middle is 31 (62 bytes, fits). Then
    // 47, 39, 35, 33 and 32 (64 bytes) all fail, and the loop ends with fits 31 and over 32. This
    // relies on more letters never taking fewer bytes.
    while (over - fits > 1) {
      const int32_t middle = fits + (over - fits) / 2;
      const int32_t length = kept.Left(middle).System8Length();
      if (length >= 0 && static_cast<size_t>(length) < size) {
        fits = middle;
      } else {
        over = middle;
      }
    }
    kept = kept.Left(fits);
    (void)bytes.Assign(kept);
  }
  // The copy ends at the first NUL, and at size - 1 bytes in any case, so the terminator below
  // stays inside the buffer.
  const size_t length = strnlen(bytes.Bytes(), size - 1);
  std::memcpy(tip, bytes.Bytes(), length);
  tip[length] = '\0';
}

// The window has style 0 and no size, so it never shows. If it cannot be created window_ is null,
// and the methods that talk to the shell test for that.
ngw_TrayIconInteractionC::ngw_TrayIconInteractionC()
    : window_(CreateWindowExA(0, "STATIC", "SystemTrayIcon", 0, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr)) {}

// The icons go first, while the window that their shell records name still exists.
ngw_TrayIconInteractionC::~ngw_TrayIconInteractionC() {
  (void)RemoveAllIcons();
  // The window may be missing or already destroyed, and then there is nothing to restore or free.
  if (IsWindow(window_) != 0) {
    if (ownProc_ != 0) (void)SetWindowLongA(window_, GWL_WNDPROC, ownProc_);
    (void)DestroyWindow(window_);
  }
}

int32_t ngw_TrayIconInteractionC::SetListener(uintptr_t listener) {
  // The listener is stored before the procedure is exchanged, so TrayWindowProc finds it from its
  // first message on.
  if (listener != 0 && window_ != nullptr) {
    (void)SetWindowLongA(window_, GWL_USERDATA, static_cast<LONG_PTR>(listener));
    const LONG_PTR previous =
        SetWindowLongA(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TrayWindowProc));
    // Only the first exchange yields the window's own procedure. On a second call previous is
    // TrayWindowProc itself, and keeping that would leave the destructor nothing proper to
    // restore.
    if (ownProc_ == 0) ownProc_ = previous;
  }
  return ngi_TrayIconInteractionI::SetListener(listener);
}

int32_t ngw_TrayIconInteractionC::AddIcon(const StringC& icon, const StringC& text,
                                          int32_t identifier) {
  // Without a window this returns 0, not kTrayFailed, and the identifier stays free.
  if (window_ == nullptr) return 0;
  NOTIFYICONDATAA data = IconRecord(window_, identifier);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  const System8ViewC name(icon);
  data.hIcon = LoadIconA(GetModuleHandleA(nullptr), name.Bytes());
  CopyTip(text, &data);
  if (Shell_NotifyIconA(NIM_ADD, &data) == 0) return kTrayFailed;
  // Only an icon the shell accepted is listed. Duplicates are not looked for here;
  // IsIdentifierFree answers that beforehand.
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
  // The entry goes whatever the shell answered. RemoveAllIcons depends on this: its loop ends only
  // because each call shortens the list. The identifier is passed by value, so erasing the front
  // element does not change the value being compared.
  std::erase(identifiers_, identifier);
  return result;
}

int32_t ngw_TrayIconInteractionC::RemoveAllIcons() {
  while (!identifiers_.empty()) (void)RemoveIconOf(identifiers_.front());
  return 0;
}

// The identifier is not looked up in identifiers_; for one the shell does not know, the call fails
// and gives kTrayFailed. With NIF_TIP alone, the icon's picture and callback message stay as they
// were.
int32_t ngw_TrayIconInteractionC::SetTip(const StringC& text, int32_t identifier) {
  if (window_ == nullptr) return 0;
  NOTIFYICONDATAA data = IconRecord(window_, identifier);
  data.uFlags = NIF_TIP;
  CopyTip(text, &data);
  return Shell_NotifyIconA(NIM_MODIFY, &data) != 0 ? 0 : kTrayFailed;
}
