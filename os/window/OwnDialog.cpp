// The layer's own dialogs: window, owner and modal loop.
#include "os/window/OwnDialog.h"

#include <mutex>
#include <string>
#include <vector>

#include "os/process/ProcessStop.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"

namespace window_internal {

namespace {

// The dialogs whose modal loop runs on this thread, innermost last.
std::vector<HWND>& RunningDialogs() {
  // Thread-local, because a modal loop takes messages for its own thread alone; NobodyAnswers
  // therefore reaches just the dialogs running on the thread that calls it.
  thread_local std::vector<HWND> running;
  return running;
}

// A class name keeps the proc of its first successful registration; a later call with another proc
// returns true and changes nothing. The name is recorded only after RegisterClassA succeeds, so a
// failed registration is tried again by the next dialog.
bool RegisterOnce(const char* className, WNDPROC proc) {
  static std::mutex mutex;
  static std::vector<std::string> registered;
  std::lock_guard<std::mutex> guard(mutex);
  for (const std::string& name : registered) {
    if (name == className) return true;
  }
  WNDCLASSA wc;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = className;
  if (RegisterClassA(&wc) == 0) return false;
  registered.emplace_back(className);
  return true;
}

HWND TopLevelOf(HWND owner) {
  if (owner == nullptr || !IsWindow(owner)) return nullptr;
  // A control may be passed as the owner: disabling it alone would leave the rest of its window
  // usable, so the climb ends at the outermost window.
  HWND top = owner;
  while (GetParent(top) != nullptr) top = GetParent(top);
  return top;
}

}  // namespace

OwnDialogC::OwnDialogC(const char* className, WNDPROC proc, const char* caption,
                       int32_t clientWidth, int32_t clientHeight, HWND owner, void* data)
    : owner_(TopLevelOf(owner)) {
  // On failure window_ stays null, which Run reports as false and the destructor skips.
  if (!RegisterOnce(className, proc)) return;
  const uint32_t style = WS_CAPTION | WS_SYSMENU;
  RECT outer{0, 0, clientWidth, clientHeight};
  (void)AdjustWindowRectEx(&outer, style, 0, 0);
  // The area to centre in: the screen, unless a visible owner replaces it. On a 1024 x 768 screen
  // an outer size of 300 x 200 lands at (362, 284).
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner_ != nullptr && IsWindowVisible(owner_)) (void)GetWindowRect(owner_, &around);
  const int32_t width = outer.right - outer.left;
  const int32_t height = outer.bottom - outer.top;
  window_ = CreateWindowExA(0, className, caption, style, (around.left + around.right - width) / 2,
                            (around.top + around.bottom - height) / 2, width, height, nullptr,
                            nullptr, nullptr, nullptr);
  // The data is set after creation, so className's proc must cope with empty user data in messages
  // it gets while the window is being made.
  if (window_ != nullptr)
    (void)SetWindowLongA(window_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

OwnDialogC::~OwnDialogC() {
  if (window_ != nullptr) {
    (void)KillTimer(window_, kNoUserTimer);
    (void)SetWindowLongA(window_, GWL_USERDATA, 0);
    (void)DestroyWindow(window_);
  }
  // The owner is enabled before the focus goes back, since the window that had the focus may lie
  // inside it.
  if (disabledOwner_ && IsWindow(owner_)) (void)EnableWindow(owner_, 1);
  if (previousFocus_ != nullptr && IsWindow(previousFocus_) && IsWindowVisible(previousFocus_)) {
    (void)SetFocus(previousFocus_);
  }
}

void OwnDialogC::NobodyAnswers() {
  for (HWND window : RunningDialogs()) (void)SetTimer(window, kNoUserTimer, 1000, nullptr);
}

bool OwnDialogC::Run(HWND first, const bool* done,
                     const std::function<bool(const MSG&)>& handleKey) {
  if (window_ == nullptr) return false;
  previousFocus_ = GetFocus();
  // An owner that is already disabled, say by an outer dialog, is left alone here and so stays
  // disabled when this dialog ends.
  disabledOwner_ = owner_ != nullptr && IsWindowEnabled(owner_) != 0;
  if (disabledOwner_) (void)EnableWindow(owner_, 0);
  (void)ShowWindow(window_, SW_SHOWNORMAL);
  if (first != nullptr) (void)SetFocus(first);
  if (!IsInputDesktopCurrent()) (void)SetTimer(window_, kNoUserTimer, 1000, nullptr);
  RunningDialogs().push_back(window_);
  // Takes the window off the list on each way out of the loop, the early returns included.
  struct LeaveT {
    HWND window;
    ~LeaveT() { std::erase(RunningDialogs(), window); }
  } leave{window_};
  MSG msg;
  bool stopAnswered = false;
  while (!*done) {
    // A process told to stop answers as when nobody is there to.
    if (ProcessStopRequested() && !stopAnswered) {
      // Answered once by sending the timer message directly, without the one-second wait; the
      // continue then tests *done again before GetMessageA could block.
      stopAnswered = true;
      (void)SendMessageA(window_, WM_TIMER, kNoUserTimer, 0);
      continue;
    }
    const int result = GetMessageA(&msg, nullptr, 0, 0);
    if (result == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (result == -1) return false;
    // The range takes in key releases and characters as well as presses. A key that handleKey
    // finishes skips TranslateMessage, so it yields no character message.
    const bool key = msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR;
    if (key && (msg.window == window_ || IsChild(window_, msg.window)) && handleKey(msg)) continue;
    (void)TranslateMessage(&msg);
    (void)DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace window_internal
