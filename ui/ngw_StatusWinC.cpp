// The progress screen: layout, update protocol, text areas and Cancel.
#include "ui/ngw_StatusWinC.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "platform/toolkit/wyk_Truncators.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressBarWinC.h"
#include "ui/ngw_ProgressTexts.h"
#include "ui/ngw_StatusItemListWinC.h"

namespace {

// Shows the progress of the work in one child window: texts, a bar, download figures and two item
// lists. Update is the entry point: it compares the new values with the stored ones, stores them,
// creates the window on first use and then redraws just the areas concerned, while WM_PAINT goes
// through PaintAll and the same drawing methods. The rectangles and the last position are kept per
// process and outlast a screen. A size message recomputes them and moves the children. Cancel and
// Escape arrive as one command, which calls the callback given to Update.
constexpr char kClassName[] = "wendMoorProgressScreen";
// Shared by the Cancel button and the Escape accelerator, so WindowProc handles both in one place.
constexpr uint16_t kCancelCommand = 2;
// The bar counts in ten-thousandths of the work. The value is sent in a 16-bit half of a message
// parameter and so has to fit there.
constexpr int32_t kBarRange = 10000;

// One instance serves the whole process, so two screens at the same time would share their layout
// and position.
struct ClassStateT {
  bool registered = false;
  ngw_StatusLayoutT layout;
  RECT screen{};  // where the screen was last (used when it is made again)
};

ClassStateT& Class() {
  static ClassStateT state;
  return state;
}

// The areas that ComputeLayout sets to an empty RECT are recognised by this test.
bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

int32_t Width(const RECT& rect) { return rect.right - rect.left; }
int32_t Height(const RECT& rect) { return rect.bottom - rect.top; }

// The text's size: wrapped into the rectangle's width, or on one line.
SIZE Measure(HDC dc, const char* text, const RECT& rect, bool wrap) {
  RECT measured = rect;
  if (wrap) {
    (void)ngw_DrawWrappedText(dc, text, &measured, true, false, nullptr);
    // For wrapped text the width is reported as the rectangle's own, so in Fits only the height
    // can fail.
    return SIZE{Width(rect), Height(measured)};
  }
  (void)DrawTextA(dc, text, -1, &measured, DT_SINGLELINE | DT_NOCLIP | DT_CALCRECT | DT_NOPREFIX);
  return SIZE{Width(measured), Height(measured)};
}

bool Fits(HDC dc, const char* text, const RECT& rect, bool wrap) {
  const SIZE size = Measure(dc, text, rect, wrap);
  return size.cx <= Width(rect) && size.cy <= Height(rect);
}

// True when text fits; otherwise the budget of characters to shorten it
// to, from the share of the text the rectangle can hold.
bool EstimateFitLength(HDC dc, const std::string& text, const RECT& rect, int32_t* budget,
                       bool wrap) {
  // budget is left untouched when the text fits.
  if (Fits(dc, text.c_str(), rect, wrap)) return true;
  // The truncators count letters.
  const auto n = static_cast<int32_t>(wyk_LetterCount(text));
  // The extent is that of the whole text on a single line; it is compared with the width of the
  // lines that fit, laid end to end.
  SIZE extent{};
  (void)GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  int64_t proportional = n;
  if (extent.cx > 0 && extent.cy > 0) {
    // With 100 letters, 700 pixels wide and 16 high, a rectangle of 350 by 16 holds one line: 350
    // / 700 * 100 gives a budget of 50.
    const int64_t lines = Height(rect) / extent.cy;
    proportional = static_cast<int64_t>(static_cast<double>(Width(rect) * lines) /
                                        static_cast<double>(extent.cx) * n);
  }
  // The estimate assumes letters of equal width and may be too generous, so the budget is also
  // held to 95 percent and to one letter less. With 10 letters and an estimate of 10, the budget
  // is 9. An empty text would give -1 and is raised to 0.
  int64_t best = std::min<int64_t>({static_cast<int64_t>(0.95 * n), n - 1, proportional});
  *budget = static_cast<int32_t>(std::max<int64_t>(best, 0));
  return false;
}

// Shortens source with truncator until it fits the rectangle or cannot be
// shortened further.
std::string FitTextToRect(HDC dc, wyk_StringTruncatorI* truncator, const char* source,
                          const RECT& rect, bool wrap) {
  if (source == nullptr) return std::string();
  std::string out = source;
  TEXTMETRICA metrics;
  // The text metrics are fetched just as a check of the context; if that fails, the text comes
  // back unshortened.
  if (truncator == nullptr || Fits(dc, source, rect, wrap) || !GetTextMetricsA(dc, &metrics)) {
    return out;
  }
  const size_t sourceLength = std::strlen(source);
  // The budget comes from the last result, but the cut is made in the original source again, so an
  // already shortened text is not cut a second time.
  for (;;) {
    int32_t budget = 0;
    if (EstimateFitLength(dc, out, rect, &budget, wrap)) break;
    // The budget counts letters while the buffer counts bytes, so the source's byte length is the
    // lower bound for its size.
    std::vector<char> buffer(std::max<size_t>(sourceLength, static_cast<size_t>(budget)) + 1, 0);
    truncator->Truncate(source, buffer.data(), budget);
    std::string shortened(buffer.data());
    // The truncator could not get down to the budget. Keeping the previous result ends a loop that
    // would otherwise ask for the same cut again.
    if (static_cast<int32_t>(wyk_LetterCount(shortened)) > budget) break;
    out = std::move(shortened);
  }
  return out;
}

wyk_FilePathTruncatorC& PathTruncator() {
  static wyk_FilePathTruncatorC truncator;
  return truncator;
}

}  // namespace

// Stacks the areas from the top down, each placed from the bottom of the one before. With line
// height 13, character width 7 and width 500: L is 14, B is 98 and g is 362 * 3 / 5 + 10 = 227.
// The top text then spans 7 to 21, the status text 35 to 49, the bar 53 to 73, and the lists start
// at 130.
void ngw_StatusWinC::ComputeLayout(const ngw_GUIStateC& state, int32_t width, int32_t height) {
  const int32_t W = width;
  const int32_t H = height;
  const int32_t L = state.normalLineHeight * 14 / 13;
  const int32_t B = 14 * state.normalCharWidth;
  const int32_t g = (W - B - 40) * 3 / 5 + 10;
  ngw_StatusLayoutT& r = Class().layout;
  r.topText = RECT{10, 7, W - 10, 7 + L};
  r.statusText = RECT{10, r.topText.bottom + 14, W - 10, r.topText.bottom + 14 + L};
  r.progressBar = RECT{10, r.statusText.bottom + 4, W - 10,
                       r.statusText.bottom + 4 + state.normalLineHeight * 20 / 13};
  const int32_t remainingTop = r.progressBar.bottom + 4;
  r.remainingLabel = RECT{10, remainingTop, g, remainingTop + L};
  r.remainingValue = RECT{g, remainingTop, g + B * 5 / 4, r.remainingLabel.bottom};
  const int32_t rateTop = r.remainingLabel.bottom + 3;
  r.rateLabel = RECT{10, rateTop, g, rateTop + L};
  r.rateValue = RECT{g, rateTop, g + B * 5 / 4, r.rateLabel.bottom};
  const int32_t tasksTop = r.rateLabel.bottom + 4;
  r.tasksCaption = RECT{10, tasksTop, W - 10, tasksTop + L};
  const int32_t listsTop = r.tasksCaption.bottom + 4;
  // List 0 ends where list 1 begins, so the bracket at the right edge of list 0 touches the rows
  // it spans. For width 500 this is at 225.
  const int32_t middle = (W - 90) / 2 + 20;
  r.list0 = RECT{10, listsTop, middle, H - 10};
  r.list1 = RECT{middle, listsTop, W, H - 10};
  // These areas get no room: DrawField skips them, and the Cancel button is placed with no size.
  r.amountLabel = r.amountValue = r.totalLabel = r.totalValue = r.cancelButton = RECT{};
}

const ngw_StatusLayoutT& ngw_StatusWinC::Layout() { return Class().layout; }

ngw_StatusWinC::ngw_StatusWinC(ngw_GUIStateC* state, ngi_ProgressInteractionI* progress)
    : ngw_MSWindowBaseC(state), progress_(progress) {
  brush_ = GetSysColorBrush(COLOR_BTNFACE);
  ClassStateT& cls = Class();
  // Done by the first screen that succeeds. The dialog size gives a usable layout before any size
  // message has come. If the registration fails, the next construction tries again, and until then
  // Update returns at once.
  if (!cls.registered) {
    ComputeLayout(*state, state->dialogWidth, state->dialogHeight);
    cls.registered = ngw_RegisterClass(state, kClassName);
  }
}

ngw_StatusWinC::~ngw_StatusWinC() {
  // The main window outlives the screen: its close box works again.
  if (closeGrayed_) SetCloseEntry(true);
  // The lists and the bar are children of this window, so their objects go before the window does.
  lists_[0].reset();
  lists_[1].reset();
  bar_.reset();
  DestroyChild(&window_, true);
  // Pending messages are handled while this screen's table is still installed; after that the
  // earlier table and window are put back.
  if (accelInstalled_) {
    ngw_PumpPendingMessages(nullptr);
    // If another table has been installed since, it is left alone, as putting back the saved one
    // would drop it.
    if (state_->accelTable == accelTable_) {
      state_->accelTable = savedAccelTable_;
      state_->accelWindow = savedAccelWindow_;
    }
  }
  // Destroyed after the swap above, so state_ is not left with the handle of this destroyed table.
  if (accelTable_ != nullptr) (void)DestroyAcceleratorTable(accelTable_);
}

void ngw_StatusWinC::SetCloseEntry(bool enabled) {
  // The main window may already be gone when the destructor calls this.
  if (IsWindow(state_->mainWindow) == 0) return;
  HMENU menu = GetSystemMenu(state_->mainWindow, 0);
  if (menu == nullptr) return;
  (void)EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  // Set after the entry was really changed, so the destructor enables it again only if this screen
  // grayed it.
  closeGrayed_ = !enabled;
}

// detailShown_ also governs the texts: while it is false, DrawField and PaintStatusText erase
// their areas but draw no text. Lists, bar and texts therefore appear and vanish together.
void ngw_StatusWinC::ShowStatusLists(bool show) {
  const int command = show ? SW_SHOW : SW_HIDE;
  for (const auto& list : lists_) {
    if (list != nullptr && list->GetWindow() != nullptr)
      (void)ShowWindow(list->GetWindow(), command);
  }
  if (bar_ != nullptr && bar_->GetWindow() != nullptr) (void)ShowWindow(bar_->GetWindow(), command);
  detailShown_ = show;
}

void ngw_StatusWinC::ResetProgressBar() {
  if (bar_ != nullptr) bar_->Reset();
}

// Returns the previous setting so that a caller can put it back later. Once the screen's own
// button exists, the request goes to it and not to the button bar.
bool ngw_StatusWinC::EnableCancel(bool enable) {
  const bool previous = cancelEnabled_;
  cancelEnabled_ = enable;
  if (cancelButton_ != nullptr) {
    // Without a callback in the progress object the button stays disabled even when enabling is
    // asked for.
    const bool on = enable && progress_ != nullptr && progress_->GetCallback() != nullptr;
    (void)EnableWindow(cancelButton_, on ? 1 : 0);
    if (on) (void)SetFocus(cancelButton_);
  } else if (state_->buttonBar != nullptr) {
    state_->buttonBar->EnableCancel(enable);
  }
  return previous;
}

// Builds the window, the Escape accelerator, the bar, the Cancel button and the two lists. Update
// must have stored its values first, since the bar reads the totals here. Without a window nothing
// else is made.
void ngw_StatusWinC::CreateScreen() {
  ClassStateT& cls = Class();
  const ngw_StatusLayoutT& r = cls.layout;
  window_ = CreateChild(kClassName, 0, cls.screen, state_->mainWindow, 0x208);
  if (window_ == nullptr) return;
  const ACCEL escape{FVIRTKEY, VK_ESCAPE, kCancelCommand};
  accelTable_ = CreateAcceleratorTableA(&escape, 1);
  // The table in use before is saved for the destructor, which needs both handles to restore it.
  savedAccelTable_ = state_->accelTable;
  savedAccelWindow_ = state_->accelWindow;
  state_->accelTable = accelTable_;
  state_->accelWindow = window_;
  accelInstalled_ = true;
  const RECT& barRect = Class().layout.progressBar;
  bar_ = std::make_unique<ngw_ProgressBarWinC>(state_, barRect);
  // The bar is given kilobytes, with a total of at least 1: a total of 500 bytes would otherwise
  // become 0.
  bar_->Show(window_, barShowsAmounts_, std::max<int64_t>(total_ / 1024, 1), done_ / 1024);
  (void)SendMessageA(bar_->GetWindow(), kNgwPbmSetRange, 0,
                     MAKELPARAM(0, static_cast<uint16_t>(kBarRange)));
  const std::string cancel = ngw_UiText(state_->stringManager, kMsgUiButtonCancel);
  cancelButton_ = CreateWindowExA(
      0, WC_BUTTONA, cancel.c_str(), WS_CHILD | WS_VISIBLE, r.cancelButton.left, r.cancelButton.top,
      Width(r.cancelButton), Height(r.cancelButton), window_,
      reinterpret_cast<HMENU>(static_cast<intptr_t>(kCancelCommand)), state_->instance, nullptr);
  // The button is hidden at once but still matters: WindowProc accepts the cancel command only
  // while this handle is set, and EnableCancel uses it to choose its target.
  if (cancelButton_ != nullptr) {
    (void)SendMessageA(cancelButton_, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
    (void)ShowWindow(cancelButton_, SW_HIDE);
  }
  if (state_->buttonBar != nullptr) {
    state_->buttonBar->SetButtonSet(ngw_ButtonWindowC::kProgressSet, 1, 0, nullptr, nullptr,
                                    nullptr);
    state_->buttonBar->ShowButtons(false);
  }
  // The list objects come without windows; the first Show in Update makes them.
  for (int32_t list = 0; list < 2; ++list) {
    lists_[list] = std::make_unique<ngw_StatusItemListWinC>(state_, progress_, list, 2,
                                                            list == 0 ? r.list0 : r.list1);
  }
}

// Shows the share of the work since base. With base 200, done 500 and total 1000 it is 300 / 800 *
// 10000 = 3750. When done equals total the bar is full, also for 0 of 0.
void ngw_StatusWinC::SetBarPosition() {
  int32_t position = 0;
  if (done_ == total_) {
    position = kBarRange;
  } else if (base_ < total_) {
    position = static_cast<int32_t>(static_cast<double>(done_ - base_) /
                                    static_cast<double>(total_ - base_) * kBarRange);
  }
  (void)SendMessageA(bar_->GetWindow(), kNgwPbmSetPos, static_cast<WPARAM>(position), 0);
}

// Works in a fixed order: compare with the stored values, store the new ones, create the window if
// needed, refresh lists and bar, then redraw the texts. The comparison has to come before the
// storing, or no change would be found.
void ngw_StatusWinC::Update(const ngi_OutputStringC& statusText, int64_t done, int64_t base,
                            int64_t total, bool amountsWanted, bool barShowsAmounts, double rate,
                            bool list0Changed, bool list1Changed, const ngi_OutputStringC& topText,
                            ngi_ProgressCallbackT cancel) {
  if (!Class().registered) return;
  // With a total of 0 or less there is nothing to measure against, so the figures stay hidden even
  // when wanted.
  const bool amountsShown = amountsWanted && total > 0;
  bool statusChanged = true;
  bool amountsChanged = true;
  bool amountsShownChanged = true;
  bool amountsWereShown = false;
  bool topChanged = true;
  // Without a window the flags keep their initial true, so a first call, or one after a failed
  // creation, counts as a full change.
  if (window_ != nullptr) {
    statusChanged = std::strcmp(statusText.GetText(), statusText_.GetText()) != 0;
    amountsChanged = done != done_ || base != base_ || total != total_;
    amountsShownChanged = amountsShown != amountsShown_;
    amountsWereShown = amountsShown_;
    topChanged = std::strcmp(topText.GetText(), topText_.GetText()) != 0;
  }
  if (statusChanged) {
    statusText_ = statusText;
    ngw_TraceProgress("Progress screen: status text '%s'\n", statusText_.GetText());
  }
  if (topChanged) {
    topText_ = topText;
    ngw_TraceProgress("Progress screen: top text '%s'\n", topText_.GetText());
  }
  // Stored before CreateScreen, which reads them for the bar, and before any drawing, since the
  // Draw methods take their values from these members.
  done_ = done;
  base_ = base;
  total_ = total;
  rate_ = rate;
  amountsShown_ = amountsShown;
  barShowsAmounts_ = barShowsAmounts;
  if (cancel != cancel_) cancel_ = cancel;
  const bool first = window_ == nullptr;
  if (first) {
    CreateScreen();
    if (window_ == nullptr) return;
  }
  const bool statusShown = statusText_.HasText() && statusText_.GetText()[0] != '\0';
  const int32_t L = state_->normalLineHeight * 14 / 13;
  // List 0 is shown again when list 1 changes as well, because its bracket spans the rows of list
  // 1.
  if (list0Changed || list1Changed || !shownOnce_) {
    const int32_t count = progress_->GetItemCount(1);
    int32_t y1 = 0;
    int32_t y2 = 0;
    // A single row gets a bracket with both arms at half its height, 7 for L = 14. Three rows give
    // 3 * 16 - 2 = 46: a row takes L plus 2 pixels, and the space after the last is left out. With
    // no rows both ends stay 0 and no bracket is drawn.
    if (count == 1) {
      y1 = y2 = L / 2;
    } else if (count > 1) {
      y2 = count * (L + 2) - 2;
    }
    lists_[0]->Show(window_, y1, y2);
  }
  if (list1Changed || !shownOnce_) lists_[1]->Show(window_, 0, 0);
  if (amountsChanged || !shownOnce_) {
    bar_->Show(window_, barShowsAmounts, std::max<int64_t>(total / 1024, 1), done / 1024);
    SetBarPosition();
  }
  // The first time the whole window is invalidated and WM_PAINT draws it; later updates draw
  // directly into the changed areas.
  if (!shownOnce_) {
    ShowStatusLists(statusShown);
    (void)InvalidateRect(window_, nullptr, statusChanged ? 1 : 0);
    shownOnce_ = true;
  } else if (statusChanged || amountsChanged || amountsShownChanged || topChanged) {
    // Read before ShowStatusLists changes it. When the details appear or vanish, the text areas
    // below must be drawn or erased, even those whose text is the same.
    const bool detailWasShown = detailShown_;
    ShowStatusLists(statusShown);
    const bool detailChanged = detailWasShown != detailShown_;
    HDC dc = GetDC(window_);
    if (dc != nullptr) {
      if (statusChanged || detailChanged) PaintStatusText(dc, true);
      if (detailChanged) DrawTasksCaption(dc, true);
      if (topChanged || detailChanged) DrawTopText(dc, true);
      if (amountsShownChanged || detailChanged) {
        DrawStatisticsLabels(dc, true);
        DrawAmountDownloaded(dc, true);
        DrawTotalDownload(dc, true);
      }
      // These two depend on the amounts and the rate and are redrawn whenever they were visible
      // before. If the amounts have just been switched off, DrawStatistic gets an empty text and
      // this call erases the old figures.
      if (amountsWereShown || detailChanged) {
        DrawTimeRemaining(dc, true);
        DrawRate(dc, true);
      }
      (void)ReleaseDC(window_, dc);
    }
  }
  // The close box acts as Escape, whose command calls the callback only
  // when there is one: without one the main window's Close entry is grayed.
  if (IsWindowVisible(window_) != 0) SetCloseEntry(cancel_ != nullptr);
  {
    // The button bar's Cancel follows the callback from the first update
    // on (the main window is often shown only after it).
    cancelEnabled_ = cancel_ != nullptr;
    // From here on the button bar's Cancel agrees with the stored callback, whatever EnableCancel
    // had set before.
    if (state_->buttonBar != nullptr) {
      state_->buttonBar->EnableCancel(cancelEnabled_);
      state_->buttonBar->SetTarget(false);
    }
  }
  // Shown last, when the lists, the bar and the texts already have their values.
  if (first) (void)ShowWindow(window_, SW_SHOWNORMAL);
}

LRESULT ngw_StatusWinC::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // The default handling is done before the callback, and after the callback no member is used
      // any more.
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      if (LOWORD(wParam) == kCancelCommand && cancelButton_ != nullptr && cancel_ != nullptr) {
        cancel_(progress_);
      }
      return result;
    }
    // Keeps the place in the parent's client coordinates, the form in which a child window is
    // created, so that the next screen opens where this one was.
    case WM_MOVE: {
      RECT placed{};
      (void)GetWindowRect(window, &placed);
      POINT corner{placed.left, placed.top};
      if (HWND parent = GetParent(window); parent != nullptr) (void)ScreenToClient(parent, &corner);
      Class().screen =
          RECT{corner.x, corner.y, corner.x + Width(placed), corner.y + Height(placed)};
      return 0;
    }
    // The new client size arrives packed in lParam, width in the low word and height in the high
    // one. The shared layout is recomputed before the children are moved to it.
    case WM_SIZE: {
      ComputeLayout(*state_, LOWORD(static_cast<uintptr_t>(lParam)),
                    HIWORD(static_cast<uintptr_t>(lParam)));
      const ngw_StatusLayoutT& r = Class().layout;
      auto place = [](HWND child, const RECT& rect) {
        if (child != nullptr)
          (void)MoveWindow(child, rect.left, rect.top, Width(rect), Height(rect), 1);
      };
      for (int32_t list = 0; list < 2; ++list) {
        if (lists_[list] == nullptr) continue;
        // Stored in the object too, because a list without a window yet will be created from this
        // rectangle.
        lists_[list]->SetRect(list == 0 ? r.list0 : r.list1);
        place(lists_[list]->GetWindow(), list == 0 ? r.list0 : r.list1);
      }
      if (bar_ != nullptr) {
        bar_->SetRect(r.progressBar);
        place(bar_->GetWindow(), r.progressBar);
      }
      place(cancelButton_, r.cancelButton);
      (void)InvalidateRect(window, nullptr, 1);
      return 0;
    }
    // The sender passes the address of a SIZE in lParam and gets the answer there.
    case kNgwPreferredSize: {
      auto* size = reinterpret_cast<SIZE*>(lParam);
      if (size != nullptr) *size = SIZE{state_->dialogWidth, state_->dialogHeight};
      return 0;
    }
    default:
      return ngw_PaintedWindowProc(window, message, wParam, lParam,
                                   [this](HDC dc, const PAINTSTRUCT&) { PaintAll(dc); });
  }
}

// Draws without erasing, unlike Update, which draws outside WM_PAINT and has to clear the old text
// itself.
void ngw_StatusWinC::PaintAll(HDC dc) {
  PaintStatusText(dc, false);
  DrawTasksCaption(dc, false);
  DrawTopText(dc, false);
  DrawStatisticsLabels(dc, false);
  DrawAmountDownloaded(dc, false);
  DrawTotalDownload(dc, false);
  if (amountsShown_) {
    DrawTimeRemaining(dc, false);
    DrawRate(dc, false);
  }
}

// A status text may hold a label and a path separated by a tab. In "Copying", tab, path, the label
// is drawn whole and the path alone is shortened; a text without a tab goes through DrawField like
// the other areas.
void ngw_StatusWinC::PaintStatusText(HDC dc, bool incremental) {
  const RECT& rect = Class().layout.statusText;
  const char* text = statusText_.GetText();
  const char* tab = std::strchr(text, '\t');
  if (tab == nullptr) {
    DrawField(dc, kAreaStatus, incremental, statusText_, &PathTruncator(), rect, false, false,
              false);
    return;
  }
  ++paints_;
  // FillRect leaves out the right and bottom edges, so the extra pixel widens the cleared area by
  // one column and one row.
  if (incremental) {
    const RECT erase{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    (void)FillRect(dc, &erase, brush_);
  }
  drawn_[kAreaStatus].clear();
  if (!detailShown_) return;
  const std::string label(text, static_cast<size_t>(tab - text));
  const char* path = tab + 1;
  const HGDIOBJ oldFont = SelectObject(dc, state_->normalFont);
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // The label is measured first, as the path starts one pixel to the right of it.
  RECT labelRect = rect;
  (void)DrawTextA(dc, label.c_str(), -1, &labelRect,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  RECT at = rect;
  (void)DrawTextA(dc, label.c_str(), -1, &at, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  // Counts how many average characters fit in the rest of the line: with the label ending at 80,
  // the area at 490 and a character width of 7, (490 - 81) / 7 = 58. A label wider than the area
  // gives a negative count, which is raised to 0 below.
  const int32_t width = state_->normalCharWidth > 0
                            ? (rect.right - (labelRect.right + 1)) / state_->normalCharWidth
                            : 0;
  const size_t pathLength = std::strlen(path);
  // Sized for the longer of the path and the budget, plus the terminator.
  std::vector<char> shortened(
      std::max<size_t>(pathLength, static_cast<size_t>(std::max(width, 0))) + 1, 0);
  PathTruncator().Truncate(path, shortened.data(), std::max(width, 0));
  RECT pathRect{labelRect.right + 1, rect.top, rect.right, rect.bottom};
  (void)DrawTextA(dc, shortened.data(), -1, &pathRect, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  if (oldFont != nullptr) (void)SelectObject(dc, oldFont);
  drawn_[kAreaStatus] = label + "\t" + shortened.data();
}

// The common way to draw a text area. It erases first, then draws if there is text and the details
// are shown, and records in drawn_ what was really drawn after shortening, or nothing.
void ngw_StatusWinC::DrawField(HDC dc, AreaE area, bool erase, const ngi_OutputStringC& text,
                               wyk_StringTruncatorI* truncator, const RECT& rect, bool wrap,
                               bool bold, bool right) {
  ++paints_;
  drawn_[area].clear();
  // An area the layout gives no room draws nothing, not even at the
  // window's corner.
  if (IsEmpty(rect)) return;
  if (erase) {
    const RECT extended{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    (void)FillRect(dc, &extended, brush_);
    if (oldPen != nullptr) (void)SelectObject(dc, oldPen);
  }
  // Placed after the erasing, so an empty text or hidden details still clear what stood there.
  if (!text.HasText() || text.GetText()[0] == '\0' || !detailShown_) return;
  const HGDIOBJ oldFont = SelectObject(dc, bold ? state_->boldFont : state_->normalFont);
  // A truncator that comes with the text has precedence over the one chosen for the area.
  wyk_StringTruncatorI* used = text.GetTruncator() != nullptr ? text.GetTruncator() : truncator;
  const std::string fitted = FitTextToRect(dc, used, text.GetText(), rect, wrap);
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT at = rect;
  if (wrap) {
    (void)ngw_DrawWrappedText(dc, fitted.c_str(), &at, false, false, nullptr);
  } else {
    (void)DrawTextA(dc, fitted.c_str(), -1, &at,
                    DT_NOPREFIX | DT_NOCLIP | DT_WORDBREAK | (right ? DT_RIGHT : 0));
  }
  if (oldFont != nullptr) (void)SelectObject(dc, oldFont);
  drawn_[area] = fitted;
}

// Passes an empty text while the amounts are hidden, so the same call that draws a figure also
// removes it.
void ngw_StatusWinC::DrawStatistic(HDC dc, AreaE area, bool erase, const std::string& text,
                                   const RECT& rect) {
  static wyk_SimpleStringTruncatorC truncator;
  const ngi_OutputStringC shown(amountsShown_ ? text.c_str() : "");
  // Relies on the order of AreaE: areas up to kAreaRateLabel are labels and align left, later ones
  // are values and align right. A new area must be put on the proper side.
  const bool label = area <= kAreaRateLabel;
  DrawField(dc, area, erase, shown, &truncator, rect, false, false, !label);
}

void ngw_StatusWinC::DrawTasksCaption(HDC dc, bool erase) {
  static wyk_SimpleStringTruncatorC truncator;
  const ngi_OutputStringC caption(ngw_UiText(state_->stringManager, kMsgUiTasks).c_str());
  DrawField(dc, kAreaTasks, erase, caption, &truncator, Class().layout.tasksCaption, false, true,
            false);
}

void ngw_StatusWinC::DrawTopText(HDC dc, bool erase) {
  // The top text is shortened as a URL unless it brings its own truncator.
  static wyk_URLTruncatorC truncator;
  DrawField(dc, kAreaTopText, erase, topText_, &truncator, Class().layout.topText, false, true,
            false);
}

void ngw_StatusWinC::DrawStatisticsLabels(HDC dc, bool erase) {
  const ngw_StatusLayoutT& r = Class().layout;
  ngi_StringManagerI* strings = state_->stringManager;
  DrawStatistic(dc, kAreaAmountLabel, erase, ngw_UiText(strings, kMsgUiAmountDownloaded),
                r.amountLabel);
  DrawStatistic(dc, kAreaTotalLabel, erase, ngw_UiText(strings, kMsgUiTotalDownload), r.totalLabel);
  DrawStatistic(dc, kAreaRemainingLabel, erase, ngw_UiText(strings, kMsgUiTimeRemaining),
                r.remainingLabel);
  DrawStatistic(dc, kAreaRateLabel, erase, ngw_UiText(strings, kMsgUiDownloadRate), r.rateLabel);
}

void ngw_StatusWinC::DrawAmountDownloaded(HDC dc, bool erase) {
  // Rounded down, so 1535 bytes show as 1, and held to the largest 32-bit value the message can
  // take.
  const auto kilobytes = static_cast<int32_t>(std::min<int64_t>(done_ / 1024, INT32_MAX));
  DrawStatistic(dc, kAreaAmount, erase,
                ngw_UiText(state_->stringManager, kMsgUiKilobytes, kilobytes),
                Class().layout.amountValue);
}

void ngw_StatusWinC::DrawTotalDownload(HDC dc, bool erase) {
  // Rounded up, so 1025 bytes show as 2. Adding 1023 to a total near the 64-bit limit would
  // overflow; such a total is divided without rounding.
  const int64_t rounded = total_ > INT64_MAX - 1023 ? total_ / 1024 : (total_ + 1023) / 1024;
  const auto kilobytes = static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
  DrawStatistic(dc, kAreaTotal, erase,
                ngw_UiText(state_->stringManager, kMsgUiKilobytes, kilobytes),
                Class().layout.totalValue);
}

// The remaining time is worked out afresh from the stored amounts and rate at each drawing, so
// Update must have stored them before.
void ngw_StatusWinC::DrawTimeRemaining(HDC dc, bool erase) {
  DrawStatistic(dc, kAreaRemaining, erase,
                ngw_TimeRemainingText(state_->stringManager, done_, total_, rate_),
                Class().layout.remainingValue);
}

void ngw_StatusWinC::DrawRate(HDC dc, bool erase) {
  DrawStatistic(dc, kAreaRate, erase, ngw_RateText(state_->stringManager, rate_),
                Class().layout.rateValue);
}
