// The window layer: keyboard translation and accelerators, focus, the
// failure answers for bad handles and input, painting into canvases, and
// waits on the test clock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/TestClockC.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"

namespace {

struct SeenT {
  HWND window;
  uint32_t message;
  WPARAM wParam;
};

std::vector<SeenT> g_seen;

// Records the messages of interest and answers the rest by default.
LRESULT RecordProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_COMMAND:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_TIMER:
    case WM_CLOSE:
    case WM_ERASEBKGND:
      g_seen.push_back({window, message, wParam});
      break;
    case WM_PAINT: {
      g_seen.push_back({window, message, wParam});
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      const char* text = reinterpret_cast<const char*>(GetWindowLongA(window, GWL_USERDATA));
      if (text != nullptr) {
        SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, 0, 0, text, static_cast<int>(std::string(text).size()));
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    ResetSystemSettings();
    ResetFontFaces();
    WNDCLASSA wc;
    wc.lpfnWndProc = &RecordProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "WyTestWindow";
    (void)RegisterClassA(&wc);
    top_ = CreateWindowExA(0, "WyTestWindow", "Top", WS_CAPTION | WS_SYSMENU, 100, 100, 206, 124,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top_, nullptr);
    child_ = CreateWindowExA(0, "WyTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top_,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(top_)) DestroyWindow(top_);
    UnregisterClassA("WyTestWindow", nullptr);
  }
  // Takes out and handles every message waiting.
  void Pump(HACCEL table = nullptr) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (table != nullptr && TranslateAcceleratorA(top_, table, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  std::vector<SeenT> Seen(uint32_t message) const {
    std::vector<SeenT> out;
    for (const SeenT& seen : g_seen) {
      if (seen.message == message) out.push_back(seen);
    }
    return out;
  }

  HWND top_ = nullptr;
  HWND child_ = nullptr;
};

TEST_F(WindowLayerTest, AcceleratorsMatchKeysAndCharactersUnderTheKeyState) {
  const ACCEL entries[] = {
      {FVIRTKEY, VK_TAB, 9886},
      {FVIRTKEY | FSHIFT, VK_TAB, 9887},
      {FVIRTKEY, VK_RETURN, 9888},
      {FVIRTKEY | FCONTROL, 'S', 300},
      {FALT, 'D', 400},
      {FALT, 'd', 400},
      {0, 'x', 500},
  };
  HACCEL table = CreateAcceleratorTableA(entries, 7);
  ASSERT_NE(table, nullptr);
  struct CaseT {
    const char* name;
    uint16_t key;
    bool shift, control, alt;
    int command;  // -1: none
  } cases[] = {
      {"Tab", VK_TAB, false, false, false, 9886},
      {"Shift+Tab", VK_TAB, true, false, false, 9887},
      {"Enter", VK_RETURN, false, false, false, 9888},
      {"Ctrl+S", 'S', false, true, false, 300},
      {"S alone makes no command", 'S', false, false, false, -1},
      {"Alt+D is the character entry", 'D', false, false, true, 400},
      {"Alt+Shift+D too", 'D', true, false, true, 400},
      {"x without Alt", 'X', false, false, false, 500},
      {"Alt+x is no plain-character entry", 'X', false, false, true, -1},
      {"Ctrl+Tab", VK_TAB, false, true, false, -1},
  };
  SetFocus(child_);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    HeadlessBackend().PressKey(c.key, c.shift, c.control, c.alt);
    Pump(table);
    const std::vector<SeenT> commands = Seen(WM_COMMAND);
    if (c.command < 0) {
      EXPECT_TRUE(commands.empty());
    } else {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0].window, top_);
      EXPECT_EQ(commands[0].wParam, MAKEWPARAM(static_cast<uint16_t>(c.command), 1));
    }
  }
  EXPECT_EQ(CopyAcceleratorTableA(table, nullptr, 0), 7);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // A destroyed table is a stale handle.
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_EQ(GetLastError(), kErrorInvalidAccelHandle);
}

TEST_F(WindowLayerTest, AltMakesSystemKeysAndSystemCharacters) {
  SetFocus(child_);
  HeadlessBackend().PressKey('D', false, false, true);
  HeadlessBackend().PressKey('D');
  Pump();
  const std::vector<SeenT> system = Seen(WM_SYSCHAR);
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].wParam, static_cast<WPARAM>('d'));
  EXPECT_EQ(system[0].window, child_);
  const std::vector<SeenT> plain = Seen(WM_CHAR);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].wParam, static_cast<WPARAM>('d'));
  // Alt itself and the key under it are system keys; the later D is not.
  EXPECT_EQ(Seen(WM_SYSKEYDOWN).size(), 2u);
  EXPECT_EQ(Seen(WM_KEYDOWN).size(), 1u);
}

TEST_F(WindowLayerTest, FocusMovesSynchronouslyAndLeavesDisabledOrHiddenWindows) {
  HWND second = CreateWindowExA(0, "WyTestWindow", "", WS_CHILD | WS_VISIBLE, 70, 10, 50, 20, top_,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SetFocus(child_), nullptr);
  g_seen.clear();
  EXPECT_EQ(SetFocus(second), child_);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_KILLFOCUS);
  EXPECT_EQ(g_seen[0].window, child_);
  EXPECT_EQ(g_seen[1].message, WM_SETFOCUS);
  EXPECT_EQ(g_seen[1].window, second);
  EXPECT_EQ(GetFocus(), second);

  g_seen.clear();
  EnableWindow(second, 0);
  EXPECT_EQ(GetFocus(), nullptr);
  ASSERT_EQ(Seen(WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(Seen(WM_KILLFOCUS)[0].window, second);
  // A disabled window does not take the focus.
  EXPECT_EQ(SetFocus(second), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  SetFocus(child_);
  ShowWindow(child_, SW_HIDE);
  EXPECT_EQ(GetFocus(), nullptr);
  // Nor does the focus stay in a window that is destroyed.
  ShowWindow(child_, SW_SHOW);
  SetFocus(child_);
  DestroyWindow(child_);
  EXPECT_EQ(GetFocus(), nullptr);
}

// The system menu holds the Close entry only. Grayed or disabled, it
// keeps the close box and Alt+F4 from closing the window.
TEST_F(WindowLayerTest, TheSystemMenusCloseEntryGovernsTheCloseBoxAndAltF4) {
  HMENU menu = GetSystemMenu(top_, 0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetSystemMenu(child_, 0), nullptr);
  constexpr auto kNone = static_cast<uint32_t>(-1);
  EXPECT_EQ(EnableMenuItem(menu, SC_MINIMIZE, MF_GRAYED), kNone);
  EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), kNone);
  EXPECT_EQ(EnableMenuItem(reinterpret_cast<HMENU>(7), SC_CLOSE, MF_GRAYED), kNone);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), MF_ENABLED);
  const auto closes = [this] {
    g_seen.clear();
    HeadlessBackend().CloseBox(top_);
    Pump();
    const size_t byBox = Seen(WM_CLOSE).size();
    g_seen.clear();
    SetFocus(child_);
    HeadlessBackend().PressKey(VK_F4, false, false, true);
    Pump();
    return std::pair{byBox, Seen(WM_CLOSE).size()};
  };
  for (const uint32_t state : {MF_GRAYED, MF_DISABLED}) {
    SCOPED_TRACE(state);
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | state), MF_ENABLED);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), state);
    EXPECT_EQ(closes(), (std::pair<size_t, size_t>{0, 0}));
    ASSERT_TRUE(IsWindow(top_));
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED), state);
  }
  // Enabled, Alt+F4 closes (WM_CLOSE destroys by default).
  g_seen.clear();
  SetFocus(child_);
  HeadlessBackend().PressKey(VK_F4, false, false, true);
  Pump();
  EXPECT_EQ(Seen(WM_CLOSE).size(), 1u);
  EXPECT_FALSE(IsWindow(top_));
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), kNone);
}

TEST_F(WindowLayerTest, BadHandlesAndInputGetTheFailureAnswers) {
  HWND gone =
      CreateWindowExA(0, "WyTestWindow", "", WS_CHILD, 0, 0, 5, 5, top_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(DestroyWindow(gone));
  RECT rect;
  char buffer[8];
  struct CaseT {
    const char* name;
    bool failed;
    uint32_t error;
  };
  const auto call = [](auto f) {
    SetLastError(0);
    const bool failed = !f();
    return std::make_pair(failed, GetLastError());
  };
  const std::pair<const char*, std::pair<bool, uint32_t>> cases[] = {
      {"ShowWindow", call([&] { return ShowWindow(gone, SW_SHOW) || GetLastError() == 0; })},
      {"GetWindowRect", call([&] { return GetWindowRect(gone, &rect); })},
      {"SetWindowTextA", call([&] { return SetWindowTextA(gone, "x"); })},
      {"PostMessageA", call([&] { return PostMessageA(gone, WM_USER, 0, 0); })},
      {"SendMessageA", call([&] {
         return SendMessageA(gone, WM_GETTEXTLENGTH, 0, 0) != 0 || GetLastError() == 0;
       })},
      {"DestroyWindow again", call([&] { return DestroyWindow(gone); })},
      {"child of no window", call([&] {
         return CreateWindowExA(0, "WyTestWindow", "", WS_CHILD, 0, 0, 1, 1, gone, nullptr, nullptr,
                                nullptr) != nullptr;
       })},
  };
  for (const auto& [name, result] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, kErrorInvalidWindowHandle);
  }
  // Unknown class, child without parent, index outside the extra bytes.
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), kErrorCannotFindWndClass);
  EXPECT_EQ(CreateWindowExA(0, "WyTestWindow", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), kErrorTlwWithWschild);
  EXPECT_EQ(SetWindowLongA(top_, 64, 1), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidIndex);

  // Negative and huge sizes, a text longer than the buffer.
  ASSERT_TRUE(MoveWindow(child_, -5, -5, -40, 1 << 30, 1));
  ASSERT_TRUE(GetClientRect(child_, &rect));
  EXPECT_EQ(rect.right, 0);
  EXPECT_EQ(rect.bottom, 32767);
  ASSERT_TRUE(SetWindowTextA(top_, "a title longer than eight"));
  EXPECT_EQ(GetWindowTextA(top_, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "a title");
  EXPECT_EQ(GetWindowTextLengthA(top_), 25);

  // Drawing objects: a deleted brush, a released context, a font whose
  // face is missing (the default face stands in).
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(brush));
  HDC dc = GetDC(top_);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SelectObject(dc, brush), nullptr);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  HFONT font = CreateFontA(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  ASSERT_NE(font, nullptr);
  SelectObject(dc, font);
  char face[32];
  GetTextFaceA(dc, sizeof face, face);
  EXPECT_STREQ(face, "MS Sans Serif");
  EXPECT_EQ(ReleaseDC(top_, dc), 1);
  EXPECT_EQ(ReleaseDC(top_, dc), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_TRUE(DeleteObject(font));
}

TEST_F(WindowLayerTest, FontFamiliesListOnlyTheFacesPresent) {
  const auto count = [](const char* family) {
    int calls = 0;
    EnumFontFamiliesA(
        nullptr, family,
        [](const LOGFONTA*, const TEXTMETRICA*, uint32_t, LPARAM data) {
          ++*reinterpret_cast<int*>(data);
          return 1;
        },
        reinterpret_cast<LPARAM>(&calls));
    return calls;
  };
  EXPECT_EQ(count("Tahoma"), 0);
  EXPECT_EQ(count("MS Sans Serif"), 1);
  ASSERT_TRUE(AddFontFace("Tahoma", 13, 5, 0));
  EXPECT_EQ(count("Tahoma"), 1);
  EXPECT_EQ(count(nullptr), 3);

  // Metrics follow the face: width 5 at height 13, scaled for height 14.
  HDC dc = GetDC(GetDesktopWindow());
  HFONT font = CreateFontA(14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics;
  ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(metrics.tmHeight, 14);
  EXPECT_EQ(metrics.tmAveCharWidth, 5);
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "abcd", 4, &size));
  EXPECT_EQ(size.cx, 20);
  RECT rect{0, 0, 50, 0};
  // Four words of four characters in a 50-pixel (10 character) rectangle.
  EXPECT_EQ(DrawTextA(dc, "abcd efgh ijkl mnop", -1, &rect, DT_WORDBREAK | DT_CALCRECT), 28);
  EXPECT_EQ(rect.right, 45);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(GetDesktopWindow(), dc);
}

// Paints a pixel-exact picture: the background of the class, a child's
// text on top of it.
TEST_F(WindowLayerTest, TheRendererPaintsTheTreeIntoTheCanvas) {
  static const char kText[] = "Hi";
  SetWindowLongA(child_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kText));
  ShowWindow(top_, SW_SHOW);
  Pump();
  const CanvasT* canvas = HeadlessBackend().Canvas(top_);
  ASSERT_NE(canvas, nullptr);
  // The client area: 206 - 2 x 3 wide, 124 - 3 - 3 - 18 high.
  EXPECT_EQ(canvas->width, 200);
  EXPECT_EQ(canvas->height, 100);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(canvas->Pixel(0, 0), face);
  EXPECT_EQ(canvas->Pixel(199, 99), face);
  // "H" begins with a full column at the left of its cell: the child at
  // (10, 10), the glyph two rows down in a 13-pixel cell.
  int dark = 0;
  for (int y = 10; y < 23; ++y) {
    for (int x = 10; x < 22; ++x) dark += canvas->Pixel(x, y) == RGB(0, 0, 0) ? 1 : 0;
  }
  EXPECT_EQ(dark, 17 + 9);  // the pixels of the "H" and the "i" glyphs
  EXPECT_EQ(canvas->Pixel(10, 12), RGB(0, 0, 0));
  EXPECT_EQ(canvas->Pixel(9, 12), face);

  // A colour change repaints with the new colour.
  const int presents = HeadlessBackend().Presents(top_);
  const int index = COLOR_BTNFACE;
  const COLORREF green = RGB(0, 200, 0);
  SetSysColors(1, &index, &green);
  Pump();
  EXPECT_GT(HeadlessBackend().Presents(top_), presents);
  EXPECT_EQ(HeadlessBackend().Canvas(top_)->Pixel(0, 0), green);
}

// A window changed while it is minimised or hidden (a text set, a control
// invalidated) is painted whole when it is restored or shown again, and
// every change after that is presented as before.
TEST_F(WindowLayerTest, AWindowChangedWhileMinimisedOrHiddenPaintsWhenShownAgain) {
  static const char kBefore[] = "Hi";
  static const char kAfter[] = "Lo";
  const struct {
    const char* name;
    int away;
    int back;
  } cases[] = {{"minimised and restored", SW_MINIMIZE, SW_RESTORE},
               {"hidden and shown", SW_HIDE, SW_SHOW}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowLongA(child_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kBefore));
    ShowWindow(top_, SW_SHOW);
    Pump();
    const CanvasT before = *HeadlessBackend().Canvas(top_);
    ShowWindow(top_, c.away);
    Pump();
    SetWindowLongA(child_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kAfter));
    InvalidateRect(child_, nullptr, 1);
    Pump();
    ShowWindow(top_, c.back);
    Pump();
    const CanvasT restored = *HeadlessBackend().Canvas(top_);
    EXPECT_FALSE(restored == before) << "the restored window shows what it showed before";
    // A later change is presented too.
    SetWindowLongA(child_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kBefore));
    InvalidateRect(child_, nullptr, 1);
    Pump();
    EXPECT_TRUE(*HeadlessBackend().Canvas(top_) == before) << "the change after is not shown";
    ShowWindow(top_, SW_HIDE);
    Pump();
  }
}

// An invalidation paints what it invalidated: the window (its background
// erased first unless it was invalidated without), its children and the
// windows over it there, each clipped to that area; its parent and the
// windows beside it keep their pixels and get no WM_PAINT. The canvas then
// shows what a paint of the whole tree shows.
TEST_F(WindowLayerTest, AnInvalidationPaintsOnlyTheWindowsItCovers) {
  // child_ at (10, 10) 50 x 20; inside it a grandchild; beside it a
  // sibling; over its lower right corner a later sibling with a border.
  const auto make = [this](HWND parent, int32_t x, int32_t y, int32_t w, int32_t h,
                           uint32_t style) {
    return CreateWindowExA(0, "WyTestWindow", "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           nullptr, nullptr, nullptr);
  };
  const HWND inner = make(child_, 30, 2, 16, 14, 0);
  const HWND beside = make(top_, 100, 10, 40, 20, 0);
  const HWND over = make(top_, 40, 22, 40, 20, WS_BORDER);
  ASSERT_TRUE(inner != nullptr && beside != nullptr && over != nullptr);
  static const char* const kTexts[] = {"Hi", "Lo"};
  for (HWND window : {child_, inner, beside, over}) {
    SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kTexts[0]));
  }
  ShowWindow(top_, SW_SHOW);
  Pump();
  const RECT corner{150, 60, 180, 80};
  const struct {
    const char* name;
    std::vector<HWND> invalidated;
    BOOL erase;
    const RECT* area;
    std::vector<HWND> painted;
    std::vector<HWND> erased;
  } cases[] = {
      {"a child, erased", {child_}, 1, nullptr, {child_, inner, over}, {child_, inner, over}},
      {"a child, not erased", {child_}, 0, nullptr, {child_, inner, over}, {inner, over}},
      {"the grandchild, under the window over it",
       {inner},
       1,
       nullptr,
       {inner, over},
       {inner, over}},
      {"the window beside", {beside}, 1, nullptr, {beside}, {beside}},
      {"the window over it", {over}, 0, nullptr, {over}, {}},
      {"a corner of the parent", {top_}, 1, &corner, {top_}, {top_}},
      {"two children, not erased",
       {child_, beside},
       0,
       nullptr,
       {child_, inner, beside, over},
       {inner, over}},
  };
  int text = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A window erased whole shows a text of its own: what it painted
    // before goes. One not erased paints what it painted (all of it, as
    // such a window does).
    const bool changed = c.erase != 0 && c.area == nullptr;
    if (changed) text = 1 - text;
    for (HWND window : c.invalidated) {
      if (changed) {
        SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(kTexts[text]));
      }
      InvalidateRect(window, c.area, c.erase);
    }
    g_seen.clear();
    Pump();
    std::vector<HWND> painted;
    for (const SeenT& seen : Seen(WM_PAINT)) painted.push_back(seen.window);
    std::vector<HWND> erased;
    for (const SeenT& seen : Seen(WM_ERASEBKGND)) erased.push_back(seen.window);
    EXPECT_EQ(painted, c.painted);
    EXPECT_EQ(erased, c.erased);
    const CanvasT shown = *HeadlessBackend().Canvas(top_);
    InvalidateRect(top_, nullptr, 1);
    UpdateWindow(top_);
    EXPECT_TRUE(shown == *HeadlessBackend().Canvas(top_)) << "a whole paint shows otherwise";
  }
}

// A paint through a window's context between two pumps of the queue (a
// progress bar's step while the work goes on) is presented when the
// context is released, and a later whole repaint keeps what the window
// paints from its state.
TEST_F(WindowLayerTest, APaintThroughAWindowContextIsPresentedAtOnce) {
  ShowWindow(top_, SW_SHOW);
  Pump();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  ASSERT_EQ(HeadlessBackend().Canvas(top_)->Pixel(14, 18), face);
  const int presents = HeadlessBackend().Presents(top_);
  // The child at (10, 10): a red block inside its client area, a text
  // drawn through another context.
  HDC dc = GetDC(child_);
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT block{2, 4, 8, 12};
  (void)FillRect(dc, &block, red);
  EXPECT_EQ(HeadlessBackend().Presents(top_), presents) << "presented before the release";
  EXPECT_EQ(ReleaseDC(child_, dc), 1);
  EXPECT_EQ(HeadlessBackend().Presents(top_), presents + 1);
  EXPECT_EQ(HeadlessBackend().Canvas(top_)->Pixel(14, 18), RGB(255, 0, 0));
  // A context that draws nothing presents nothing.
  dc = GetDC(child_);
  EXPECT_EQ(ReleaseDC(child_, dc), 1);
  EXPECT_EQ(HeadlessBackend().Presents(top_), presents + 1);
  // A hidden window's context draws nothing the display shows.
  ShowWindow(top_, SW_HIDE);
  dc = GetDC(child_);
  (void)FillRect(dc, &block, red);
  EXPECT_EQ(ReleaseDC(child_, dc), 1);
  EXPECT_EQ(HeadlessBackend().Presents(top_), presents + 1);
  DeleteObject(red);
}

TEST(TestClock, WaitsRunTimersAndScriptsWithoutSleepingAndAnIdleWaitFails) {
  TestClockC clock;
  const uint64_t start = clock.NowMs();
  std::vector<uint64_t> fired;
  static std::vector<uint64_t>* sink = nullptr;
  sink = &fired;
  const uintptr_t timer = SetTimer(
      nullptr, 0, 250, [](HWND, uint32_t, uintptr_t, uint32_t time) { sink->push_back(time); });
  ASSERT_NE(timer, 0u);
  bool posted = false;
  clock.After(600, [&] { posted = PostMessageA(nullptr, WM_USER + 5, 0, 0) != 0; });
  MSG msg;
  // Two timer ticks, then the scripted message at 600 ms.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_USER + 5) break;
    DispatchMessageA(&msg);
  }
  EXPECT_TRUE(posted);
  EXPECT_EQ(clock.NowMs(), start + 600);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], static_cast<uint32_t>(start + 250));
  EXPECT_EQ(fired[1], static_cast<uint32_t>(start + 500));
  KillTimer(nullptr, timer);

  // Nothing left to happen: the wait fails at once instead of hanging.
  int idle = 0;
  clock.SetIdleHandler([&](uint64_t) { ++idle; });
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
  EXPECT_EQ(GetLastError(), kErrorPossibleDeadlock);
  EXPECT_EQ(idle, 1);
  // A wait with a time-out just moves the clock.
  EXPECT_EQ(ThreadMessageQueue().MsgWaitForMultipleObjects(0, nullptr, false, 1500, kQsAllInput),
            kWaitTimeout);
  EXPECT_EQ(clock.NowMs(), start + 2100);
}

}  // namespace
