// The progress screen's own progress bar.
#include "ui/ngw_ProgressBarWinC.h"

#include <algorithm>

#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_ProgressTexts.h"

namespace {

constexpr char kClassName[] = "wendMoorProgressBar";

}  // namespace

ngw_ProgressBarWinC::ngw_ProgressBarWinC(ngw_GUIStateC* state, const RECT& rect)
    : ngw_MSWindowBaseC(state), rect_(rect) {
  faceBrush_ = GetSysColorBrush(COLOR_BTNFACE);
  fillBrush_ = GetSysColorBrush(COLOR_HIGHLIGHT);
  (void)ngw_RegisterClass(state, kClassName);
}

ngw_ProgressBarWinC::~ngw_ProgressBarWinC() { DestroyChild(&window_, false); }

void ngw_ProgressBarWinC::Show(HWND parent, bool amountsMode, int64_t totalKB, int64_t doneKB) {
  amountsMode_ = amountsMode;
  if (amountsMode) {
    if (totalKB > 0) totalKB_ = totalKB;
    if (doneKB >= 0) doneKB_ = doneKB;
  }
  if (window_ != nullptr) return;
  parent_ = parent;
  window_ = CreateChild(kClassName, WS_EX_CLIENTEDGE, rect_, parent);
  if (window_ == nullptr) return;
  width_ = rect_.right - rect_.left;
  height_ = rect_.bottom - rect_.top;
}

void ngw_ProgressBarWinC::Reset() {
  amountsMode_ = false;
  totalKB_ = -1;
  doneKB_ = -1;
  drawnPercent_ = -1;
  drawnDoneKB_ = -1;
  if (window_ != nullptr) (void)InvalidateRect(window_, nullptr, 1);
}

void ngw_ProgressBarWinC::PaintNow(int32_t previous) {
  if (position_ != previous) {
    ngw_TraceProgress("Progress bar: position %ld of %ld to %ld\n", static_cast<long>(position_),
                      static_cast<long>(minimum_), static_cast<long>(maximum_));
  }
  if (window_ == nullptr) return;
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  Paint(dc, true);
  (void)ReleaseDC(window_, dc);
}

LRESULT ngw_ProgressBarWinC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                        LPARAM lParam) {
  switch (message) {
    case kNgwPbmSetRange: {
      const auto low = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      const auto high = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      if (high < low) return 0;
      const LRESULT previous =
          MAKELPARAM(static_cast<uint16_t>(minimum_), static_cast<uint16_t>(maximum_));
      minimum_ = low;
      maximum_ = high;
      position_ = std::clamp(position_, minimum_, maximum_);
      return previous;
    }
    case kNgwPbmSetPos: {
      const int32_t previous = position_;
      const auto wanted = static_cast<int32_t>(wParam);
      if (wanted >= minimum_ && wanted <= maximum_) position_ = wanted;
      PaintNow(previous);
      return previous;
    }
    case kNgwPbmDeltaPos: {
      // Kept inside the range both ways: a negative delta stops at the
      // minimum.
      const int32_t previous = position_;
      const int64_t moved = static_cast<int64_t>(position_) + static_cast<int32_t>(wParam);
      position_ = static_cast<int32_t>(std::clamp<int64_t>(moved, minimum_, maximum_));
      PaintNow(previous);
      return previous;
    }
    case kNgwPbmSetStep: {
      const int32_t previous = step_;
      if (static_cast<int32_t>(wParam) < maximum_) step_ = static_cast<int32_t>(wParam);
      return previous;
    }
    case kNgwPbmStepIt: {
      const int32_t previous = position_;
      const int64_t moved = static_cast<int64_t>(position_) + step_;
      if (moved <= maximum_ && moved >= minimum_) position_ = static_cast<int32_t>(moved);
      PaintNow(previous);
      return previous;
    }
    case WM_SIZE:
      width_ = LOWORD(static_cast<uintptr_t>(lParam));
      height_ = HIWORD(static_cast<uintptr_t>(lParam));
      return 0;
    default:
      return ngw_PaintedWindowProc(window, message, wParam, lParam,
                                   [this](HDC dc, const PAINTSTRUCT&) { Paint(dc, false); });
  }
}

void ngw_ProgressBarWinC::Paint(HDC dc, bool incremental) {
  RECT client{};
  (void)GetClientRect(window_, &client);
  const int32_t width = client.right - client.left;
  const double fraction = maximum_ > minimum_ ? static_cast<double>(position_ - minimum_) /
                                                    static_cast<double>(maximum_ - minimum_)
                                              : 0.0;
  const int32_t edge = client.left + static_cast<int32_t>(width * fraction);
  const auto percent = static_cast<int32_t>(fraction * 100.0);
  if (incremental && edge == drawnEdge_ &&
      (amountsMode_ ? doneKB_ == drawnDoneKB_ : percent == drawnPercent_)) {
    return;
  }
  const std::string text = ngw_ProgressBarText(state_->stringManager, amountsMode_,
                                               position_ > minimum_, percent, doneKB_, totalKB_);
  const RECT filled{client.left, client.top, edge, client.bottom};
  const RECT empty{edge, client.top, client.right, client.bottom};
  (void)FillRect(dc, &filled, fillBrush_);
  (void)FillRect(dc, &empty, faceBrush_);
  RECT textRect = client;
  if (!text.empty()) {
    const HGDIOBJ oldFont = SelectObject(dc, state_->boldFont);
    RECT measured = client;
    (void)DrawTextA(dc, text.c_str(), -1, &measured,
                    DT_CALCRECT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    const int32_t textWidth = measured.right - measured.left;
    const int32_t textHeight = measured.bottom - measured.top;
    textRect.left = client.left + (width - textWidth) / 2;
    textRect.right = textRect.left + textWidth;
    textRect.top = client.top + (client.bottom - client.top - textHeight) / 2;
    textRect.bottom = textRect.top + textHeight;
    const auto count = static_cast<uint32_t>(text.size());
    (void)SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    (void)SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    (void)ExtTextOutA(dc, textRect.left, textRect.top + 1, ETO_CLIPPED, &filled, text.c_str(),
                      count, nullptr);
    (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    (void)SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    (void)ExtTextOutA(dc, textRect.left, textRect.top + 1, ETO_CLIPPED, &empty, text.c_str(), count,
                      nullptr);
    if (oldFont != nullptr) (void)SelectObject(dc, oldFont);
  }
  drawnEdge_ = edge;
  drawnTextRect_ = textRect;
  drawnPercent_ = percent;
  drawnDoneKB_ = doneKB_;
  drawnText_ = text;
}
