// The activity window of the progress screen.
#include "ui/ngw_ActivityWinC.h"

#include <cmath>
#include <string>

#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"

namespace {

constexpr char kClassName[] = "wendMoorLauncherActivityWin";

struct ClassStateT {
  bool registered = false;
  RECT rect{};
  HINSTANCE instance = nullptr;
  HBITMAP frames[ngw_ActivityWinC::kFrameCount] = {};
  COLORREF face = 0;
  bool loaded = false;
  int32_t loads = 0;
  uint32_t interval = 100;
};

ClassStateT& Class() {
  static ClassStateT state;
  return state;
}

void LoadFrames() {
  ClassStateT& cls = Class();
  for (HBITMAP& frame : cls.frames) {
    if (frame != nullptr) (void)DeleteObject(frame);
    frame = nullptr;
  }
  for (int32_t i = 0; i < ngw_ActivityWinC::kFrameCount; ++i) {
    const std::string name = "status" + std::to_string(i + 1);
    auto* bitmap =
        static_cast<HBITMAP>(LoadImageA(cls.instance, name.c_str(), IMAGE_BITMAP, 0, 0,
                                        LR_SHARED | LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    cls.frames[i] = bitmap != nullptr ? bitmap : ngw_DrawActivityFrame(i);
  }
  cls.face = GetSysColor(COLOR_BTNFACE);
  cls.loaded = true;
  ++cls.loads;
}

}  // namespace

HBITMAP ngw_DrawActivityFrame(int32_t frame) {
  constexpr int32_t kWidth = ngw_ActivityWinC::kFrameWidth;
  constexpr int32_t kHeight = ngw_ActivityWinC::kFrameHeight;
  constexpr int32_t kDots = 12;
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kWidth, kHeight);
  if (bitmap == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, kWidth, kHeight};
  (void)FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  const int32_t lit = frame % kDots;
  for (int32_t dot = 0; dot < kDots; ++dot) {
    const double angle = 2.0 * M_PI * dot / kDots;
    const auto cx = static_cast<int32_t>(kWidth / 2 + 16 * std::sin(angle));
    const auto cy = static_cast<int32_t>(kHeight / 2 - 16 * std::cos(angle));
    const COLORREF colour =
        dot == lit ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW);
    const RECT square{cx - 2, cy - 2, cx + 3, cy + 3};
    HBRUSH brush = CreateSolidBrush(colour);
    (void)FillRect(dc, &square, brush);
    (void)DeleteObject(brush);
  }
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)DeleteDC(dc);
  return bitmap;
}

int32_t ngw_ActivityWinC::GetFrameLoads() { return Class().loads; }

uint32_t ngw_ActivityWinC::SetFrameInterval(uint32_t milliseconds) {
  const uint32_t previous = Class().interval;
  Class().interval = milliseconds;
  return previous;
}

ngw_ActivityWinC::ngw_ActivityWinC(ngw_GUIStateC* state, ngw_StatusWinC* statusWindow)
    : ngw_MSWindowBaseC(state), statusWindow_(statusWindow) {
  ClassStateT& cls = Class();
  if (cls.registered) return;
  cls.instance = state->instance;
  // The frames are decoded at the first paint: a run without a display
  // never paints, and decoding them is a good part of its start.
  cls.rect = RECT{0, 0, 110, 60};
  cls.registered = ngw_RegisterClass(state, kClassName);
}

ngw_ActivityWinC::~ngw_ActivityWinC() {
  // The frames stay with the class for the next activity window.
  DestroyChild(&window_, true);
}

void ngw_ActivityWinC::SetState(int32_t mode) {
  const ClassStateT& cls = Class();
  if (!cls.registered) return;
  bool changed = mode != mode_;
  mode_ = mode;
  if (window_ == nullptr) {
    window_ = CreateChild(kClassName, 0, cls.rect, state_->mainWindow, 0x04);
    if (window_ == nullptr) return;
    changed = true;
  }
  still_ = mode != 0 && mode != 1 && state_->progressScreen != nullptr;
  if (changed) {
    if (timerRunning_) (void)KillTimer(window_, kNgwActivityTimer);
    timerRunning_ = false;
    frame_ = 0;
    (void)InvalidateRect(window_, nullptr, 1);
    (void)UpdateWindow(window_);
  }
  // The main window is often shown only after the first state: the
  // animation starts once the window can be seen, not only on a change.
  if (!timerRunning_ && IsWindowVisible(window_) != 0 && cls.interval > 0) {
    timerRunning_ = SetTimer(window_, kNgwActivityTimer, cls.interval, nullptr) != 0;
  }
  (void)ShowWindow(window_, SW_SHOWNORMAL);
}

LRESULT ngw_ActivityWinC::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      ngw_Paint(window, [this](HDC dc, const PAINTSTRUCT&) { Paint(dc); });
      // Painted: the default procedure would paint (erase) it again.
      return 0;
    case WM_DESTROY:
      (void)KillTimer(window, kNgwActivityTimer);
      timerRunning_ = false;
      break;
    case WM_MOVE:
      (void)GetWindowRect(window, &Class().rect);
      break;
    case WM_TIMER:
      if (wParam == kNgwActivityTimer) {
        if (++frame_ >= kCycleLength) frame_ = 0;
        (void)InvalidateRect(window, nullptr, 0);
      }
      break;
    default:
      break;
  }
  // The other messages go on to the default procedure, handled or not.
  return DefWindowProcA(window, message, wParam, lParam);
}

void ngw_ActivityWinC::Paint(HDC dc) {
  ClassStateT& cls = Class();
  if (!cls.loaded || GetSysColor(COLOR_BTNFACE) != cls.face) LoadFrames();
  HBITMAP frame = cls.frames[GetShownFrame()];
  if (frame == nullptr) return;
  HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, frame);
  (void)BitBlt(dc, 0, 0, kFrameWidth, kFrameHeight, memory, 0, 0, SRCCOPY);
  if (old != nullptr) (void)SelectObject(memory, old);
  (void)DeleteDC(memory);
}
