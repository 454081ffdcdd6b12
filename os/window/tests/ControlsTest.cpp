// The controls of the window layer driven as a user drives them (keys and
// clicks through the headless backend), their notifications to the
// parent, the message box and the folder browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "os/msgqueue/TestClockC.h"
#include "os/platform/PlatformC.h"
#include "os/text/System8Codec.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// What the parent heard: WM_COMMAND (id, code) and WM_NOTIFY records.
struct HeardT {
  uint32_t message;
  uint16_t id;
  uint32_t code;
  // Stays -1 for records that name no row, such as WM_COMMAND.
  int32_t item;
  uint32_t oldState;
  uint32_t newState;
};

// Global because the window procedure is a plain function without access to the fixture. The order
// of the records is the order in which the parent was told.
std::vector<HeardT> g_heard;
// Answers LVN_ITEMCHANGING; fills LVN_GETDISPINFOA and counts the asks.
std::function<bool(const NMLISTVIEW&)> g_refuse;
int g_textAsks = 0;

// Records what the controls report and plays the parent's part in two dialogues: it supplies the
// texts of callback rows, and it lets g_refuse veto a change in the list view. Other messages get
// the default handling.
LRESULT ParentProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    g_heard.push_back({message, LOWORD(wParam), HIWORD(wParam), -1, 0, 0});
    return 0;
  }
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Requests for text return before anything is recorded, so they show up in g_textAsks but not
    // in g_heard.
    if (header->code == LVN_GETDISPINFOA) {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
      ++g_textAsks;
      // Writes into the buffer the control offers, cut to its size. Row 9999, column 1 becomes
      // "row 9999.1".
      std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "row %d.%d",
                    info->item.iItem, info->item.iSubItem);
      return 0;
    }
    HeardT heard{message, static_cast<uint16_t>(header->idFrom), header->code, -1, 0, 0};
    if (header->code == LVN_ITEMCHANGING || header->code == LVN_ITEMCHANGED) {
      const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
      heard.item = change->iItem;
      heard.oldState = change->uOldState;
      heard.newState = change->uNewState;
      g_heard.push_back(heard);
      // The record is stored before the answer, so a refused change is still heard as asked.
      // Returning 1 to LVN_ITEMCHANGING forbids the change; LVN_ITEMCHANGED comes after the fact
      // and gets 0 without g_refuse being called.
      return header->code == LVN_ITEMCHANGING && g_refuse && g_refuse(*change) ? 1 : 0;
    }
    // For these codes lParam is read as the larger NMITEMACTIVATE, so a control sending one of
    // them to this parent must pass that record and not a bare NMHDR.
    if (header->code == NM_DBLCLK || header->code == NM_RCLICK || header->code == NM_CLICK) {
      heard.item = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
    }
    g_heard.push_back(heard);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Gives each test a fresh visible parent window, top_, with ParentProc behind it. Tests put
// controls on it with Make, send input through the headless backend, let Pump deliver it and then
// look at g_heard, the control's own state or its picture.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a test, so they are emptied before the new window can send anything to
    // them.
    g_heard.clear();
    g_refuse = nullptr;
    g_textAsks = 0;
    ResetSystemSettings();
    ResetFontFaces();
    WNDCLASSA wc;
    wc.lpfnWndProc = &ParentProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "WyControlParent";
    (void)RegisterClassA(&wc);
    top_ = CreateWindowExA(0, "WyControlParent", "Controls", WS_CAPTION | WS_SYSMENU, 0, 0, 406,
                           324, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top_, nullptr);
    ShowWindow(top_, SW_SHOW);
  }
  void TearDown() override {
    // A test may already have destroyed the window. The class is unregistered last because a class
    // cannot be removed while a window of it exists.
    if (IsWindow(top_)) DestroyWindow(top_);
    UnregisterClassA("WyControlParent", nullptr);
  }
  // Creates a visible child of top_ at client coordinates. For a child window the menu parameter
  // carries the control's id, which comes back in WM_COMMAND and WM_NOTIFY.
  HWND Make(const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
            int32_t width, int32_t height, int id, uint32_t exStyle = 0) {
    HWND made = CreateWindowExA(
        exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, top_,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(made, nullptr) << className;
    return made;
  }
  // Handles what is queued and returns once the queue is empty, without waiting. TranslateMessage
  // makes characters out of key presses, which typing into an edit depends on.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // All keys are queued first and delivered together by the one Pump afterwards; shift applies to
  // the whole list.
  void Keys(std::initializer_list<uint16_t> keys, bool shift = false) {
    for (uint16_t key : keys) HeadlessBackend().PressKey(key, shift);
    Pump();
  }
  std::string Text(HWND window) {
    // The length leaves out the closing null, hence the extra byte.
    std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
  }
  // Command codes and notification codes share one field, so the filter works for BN_CLICKED as
  // well as for the NM_ and LVN_ codes. The order of arrival is kept.
  std::vector<HeardT> Heard(uint32_t code) const {
    std::vector<HeardT> out;
    for (const HeardT& h : g_heard) {
      if (h.code == code) out.push_back(h);
    }
    return out;
  }
  // The control's part of the top-level canvas after a paint.
  CanvasT Picture(HWND control) {
    // The canvas is only read after pending painting is done, otherwise the copy could show the
    // state before the last change.
    UpdateWindow(top_);
    Pump();
    RECT r;
    GetWindowRect(control, &r);
    // The window rectangle is in screen coordinates while the canvas starts at the parent's client
    // corner, so that corner is subtracted from each position below.
    POINT origin{0, 0};
    ClientToScreen(top_, &origin);
    const CanvasT* canvas = HeadlessBackend().Canvas(top_);
    CanvasT part;
    // Without a canvas the caller gets an empty picture instead of a read through null.
    if (canvas == nullptr) return part;
    part.Resize(r.right - r.left, r.bottom - r.top);
    for (int32_t y = 0; y < part.height; ++y) {
      for (int32_t x = 0; x < part.width; ++x) {
        part.SetPixel(x, y, canvas->Pixel(r.left - origin.x + x, r.top - origin.y + y));
      }
    }
    return part;
  }

  HWND top_ = nullptr;
};

TEST_F(ControlsTest, ButtonsClickBySpaceAndMouseAndTheAutoKindsChangeFirst) {
  HWND push = Make(WC_BUTTONA, "&Go", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 80, 24, 11);
  HWND check =
      Make(WC_BUTTONA, "Keep", BS_AUTOCHECKBOX | BS_MULTILINE | BS_TOP, 10, 40, 120, 20, 12);
  HWND radio1 = Make(WC_BUTTONA, "One", BS_AUTORADIOBUTTON | WS_GROUP, 10, 70, 120, 20, 13);
  HWND radio2 = Make(WC_BUTTONA, "Two", BS_AUTORADIOBUTTON, 10, 90, 120, 20, 14);
  HWND radio3 =
      Make(WC_BUTTONA, "Other group", BS_AUTORADIOBUTTON | WS_GROUP, 10, 110, 120, 20, 15);
  // Setting a check by message is no click: the count of three records further down leaves no room
  // for a notification from here.
  SendMessageA(radio1, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(radio3, BM_SETCHECK, BST_CHECKED, 0);
  POINT origin{0, 0};
  ClientToScreen(top_, &origin);

  SetFocus(push);
  Keys({VK_SPACE});
  HeadlessBackend().Click(top_, 20, 45);  // the check box
  Pump();
  // Space on the second radio button checks it and clears the first. The third keeps its check
  // because its own WS_GROUP starts a new group.
  SetFocus(radio2);
  Keys({VK_SPACE});
  struct CaseT {
    uint16_t id;
  } clicks[] = {{11}, {12}, {14}};
  // Must hold before the loop indexes three records.
  ASSERT_EQ(g_heard.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_heard[i].message, WM_COMMAND);
    EXPECT_EQ(g_heard[i].id, clicks[i].id);
    EXPECT_EQ(g_heard[i].code, BN_CLICKED);
  }
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessageA(radio1, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessageA(radio2, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessageA(radio3, BM_GETCHECK, 0, 0), 1);  // another group

  // A click that lets go outside the button is no click; a disabled one
  // hears nothing.
  g_heard.clear();
  // Positions in these messages are relative to the button, which is 80 wide, so letting go at x
  // 200 is well outside.
  SendMessageA(push, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
  SendMessageA(push, WM_LBUTTONUP, 0, MAKELPARAM(200, 5));
  EnableWindow(push, 0);
  // The point 20,15 lies on the disabled button, which covers 10,10 to 90,34.
  HeadlessBackend().Click(top_, 20, 15);
  Pump();
  EXPECT_TRUE(g_heard.empty());

  // The push-like toggle keeps the bitmap it is given.
  HWND toggle =
      Make(WC_BUTTONA, "View", BS_PUSHLIKE | BS_BITMAP | BS_AUTOCHECKBOX, 200, 10, 90, 24, 16);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 8, 8);
  EXPECT_EQ(SendMessageA(toggle, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessageA(toggle, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  HeadlessBackend().Click(top_, 210, 15);
  Pump();
  EXPECT_EQ(SendMessageA(toggle, BM_GETCHECK, 0, 0), 1);
  // The toggle goes first because it still refers to the bitmap.
  DestroyWindow(toggle);
  DeleteObject(bitmap);
}

// A click is given to the window under it when the thread takes it out of
// its queue, as the input before it left the windows: a button that a key
// pressed before the click enables takes the click, one that it disables
// does not.
TEST_F(ControlsTest, AClickGoesToTheWindowUnderItWhenItIsTakenOut) {
  struct CaseT {
    const char* name;
    bool enabledWhenClicked;
    bool enabledWhenTakenOut;
    bool clicked;
  } cases[] = {
      {"enabled meanwhile", false, true, true},
      {"disabled meanwhile", true, false, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    g_heard.clear();
    // A new button each round starts without the state of the previous case; it is destroyed at
    // the end so that only one button lies under the click.
    HWND push = Make(WC_BUTTONA, "OK", BS_PUSHBUTTON, 10, 10, 80, 24, 21);
    EnableWindow(push, c.enabledWhenClicked ? 1 : 0);
    HeadlessBackend().Click(top_, 20, 15);
    // The change comes between queuing the click and pumping it, so the two states can differ. The
    // state at the time of Pump has to decide.
    EnableWindow(push, c.enabledWhenTakenOut ? 1 : 0);
    Pump();
    EXPECT_EQ(Heard(BN_CLICKED).size(), c.clicked ? 1u : 0u);
    DestroyWindow(push);
  }
}

TEST_F(ControlsTest, EditsTakeTypingMoveTheCaretAndKeepTheSelection) {
  HWND edit =
      Make(WC_EDITA, "", ES_AUTOHSCROLL | WS_TABSTOP, 10, 10, 200, 22, 20, WS_EX_CLIENTEDGE);
  SetFocus(edit);
  // Reads both ends through the pointers, the lower one first regardless of the direction in which
  // the selection was made.
  const auto selection = [&] {
    uint32_t start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return std::make_pair(start, end);
  };
  // The steps build on each other: each starts with the text and selection the one before left, so
  // they cannot be reordered or dropped singly.
  struct StepT {
    const char* name;
    std::function<void()> act;
    const char* text;
    uint32_t start, end;
  } steps[] = {
      {"typing",
       [&] {
         // Keys are given as capital letters, but without shift they type small ones.
         Keys({'A', 'B', 'C', 'D'});
       },
       "abcd", 4, 4},
      {"shift+left twice selects",
       [&] {
         // The caret goes from 4 to 2 while the other end stays at 4, so the selection reads 2 to
         // 4.
         Keys({VK_LEFT, VK_LEFT}, true);
       },
       "abcd", 2, 4},
      {"right collapses at the end", [&] { Keys({VK_RIGHT}); }, "abcd", 4, 4},
      {"home, delete",
       [&] {
         Keys({VK_HOME, VK_DELETE});
       },
       "bcd", 0, 0},
      {"end, back space",
       [&] {
         Keys({VK_END, VK_BACK});
       },
       "bc", 2, 2},
      {"select all, type over",
       [&] {
         // From 0 to -1 selects the whole text; the typed letter then replaces it and the caret
         // ends after it, at 1.
         SendMessageA(edit, EM_SETSEL, 0, -1);
         Keys({'X'});
       },
       "x", 1, 1},
      {"set text puts the caret first", [&] { SetWindowTextA(edit, "hello"); }, "hello", 0, 0},
      {"a selection past the end is cut", [&] { SendMessageA(edit, EM_SETSEL, 2, 99); }, "hello", 2,
       5},
  };
  for (const StepT& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(Text(edit), step.text);
    EXPECT_EQ(selection(), std::make_pair(step.start, step.end));
  }
  // With null pointers the selection comes back in the result alone, start in the low word and end
  // in the high word.
  EXPECT_EQ(SendMessageA(edit, EM_GETSEL, 0, 0), MAKELPARAM(2, 5));
  // The client edge is non-client: two pixels all round.
  RECT client;
  GetClientRect(edit, &client);
  // The window is 200 wide, less 2 pixels on each side.
  EXPECT_EQ(client.right, 196);
  // The left margin travels in the low word and the right one in the high word, both when setting
  // and when asking.
  SendMessageA(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(3, 4));
  EXPECT_EQ(SendMessageA(edit, EM_GETMARGINS, 0, 0), MAKELPARAM(3, 4));

  // Read-only takes no typing; a password shows one star a character.
  SendMessageA(edit, EM_SETREADONLY, 1, 0);
  // The edit still has the focus, so the key does reach it and is turned down there.
  Keys({'Q'});
  EXPECT_EQ(Text(edit), "hello");
  HWND password = Make(WC_EDITA, "", ES_PASSWORD, 10, 40, 200, 22, 21, WS_EX_CLIENTEDGE);
  HWND stars = Make(WC_EDITA, "", 0, 10, 70, 200, 22, 22, WS_EX_CLIENTEDGE);
  SetFocus(password);
  Keys({'S', 'E', 'C'});
  // Takes the focus off the password edit, since the edit it is compared with never had it and a
  // caret would make the pictures differ.
  SetFocus(top_);
  SetWindowTextA(stars, "***");
  EXPECT_EQ(Text(password), "sec");
  EXPECT_EQ(SendMessageA(password, EM_GETPASSWORDCHAR, 0, 0), '*');
  // Both edits have the same size and edge, so equal pictures mean the password is drawn just like
  // three typed stars.
  EXPECT_EQ(Picture(password), Picture(stars));
}

TEST_F(ControlsTest, AReadOnlyMultiLineEditScrollsByKeysAndItsScrollBar) {
  std::string text;
  // The last line ends in a line break too, which leaves an empty line after it: 30 lines of text
  // count as 31.
  for (int line = 0; line < 30; ++line) text += "line " + std::to_string(line) + "\r\n";
  HWND edit = Make(WC_EDITA, text.c_str(), ES_MULTILINE | ES_READONLY | WS_VSCROLL, 10, 10, 200, 84,
                   30, WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 31);
  SetFocus(edit);
  Keys({VK_NEXT, VK_NEXT});
  // The exact page size is left open; the test needs only a position above 0, so that there is a
  // line to go back to.
  const LRESULT first = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(first, 0);
  // The scroll bar's top arrow: one line back.
  HeadlessBackend().Click(top_, 10 + 2 + 190, 10 + 2 + 4);
  Pump();
  // The click landed at 202,16: past the edit's corner at 10,10 and its 2 pixel edge, then 190
  // across and 4 down, near the right end of the 196 pixels inside.
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), first - 1);
  // Long lines wrap at blanks within the width.
  HWND wrapped = Make(WC_EDITA, "alpha beta gamma delta epsilon zeta eta theta",
                      ES_MULTILINE | ES_READONLY, 10, 100, 100, 60, 31, WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageA(wrapped, EM_GETLINECOUNT, 0, 0), 3);
}

// A tool tip shows beside the cursor, wholly on the screen: a tool at an
// edge or corner of the screen (an icon in a tray at the top right) has
// its tip moved in from that edge, above the cursor at the bottom.
TEST_F(ControlsTest, AToolTipStaysOnTheScreenBesideAToolAtItsEdge) {
  const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
  struct CaseT {
    const char* name;
    int32_t x;  // the tool's place on the screen, 24 pixels square
    int32_t y;
  } cases[] = {
      {"the middle of the screen", 500, 300},
      {"the top right corner", screenWidth - 24, 0},
      {"the bottom right corner", screenWidth - 24, screenHeight - 24},
      {"the bottom left corner", 0, screenHeight - 24},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool is a popup without a parent, so its position is in screen coordinates and can be
    // put right at an edge.
    HWND tool = CreateWindowExA(0, WC_STATICA, "", WS_POPUP, c.x, c.y, 24, 24, nullptr, nullptr,
                                nullptr, nullptr);
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tip, nullptr);
    // An array, because lpszText needs writable characters. The text is long, so a tip placed to
    // the right of a tool in a right-hand corner would leave the screen.
    char text[] = "Gathering an inventory of this computer";
    TOOLINFOA info;
    info.hwnd = tool;
    info.rect = RECT{0, 0, 24, 24};
    info.lpszText = text;
    ASSERT_EQ(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)), 1);
    // Stands in for the mouse move that the tool's window would pass on, at the middle of its 24
    // pixels. No messages are pumped afterwards, so the tip has to appear while it handles this
    // one.
    MSG moved;
    moved.window = tool;
    moved.message = WM_MOUSEMOVE;
    moved.lParam = MAKELPARAM(12, 12);
    (void)SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&moved));
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT shown;
    ASSERT_TRUE(GetWindowRect(tip, &shown));
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
    // Right and bottom are exclusive, so a tip may end exactly at the screen size.
    EXPECT_LE(shown.right, screenWidth) << "the tip runs off the screen's right edge";
    EXPECT_LE(shown.bottom, screenHeight) << "the tip runs off the screen's bottom edge";
    // Not over the cursor.
    const POINT cursor{c.x + 12, c.y + 12};
    EXPECT_FALSE(cursor.x >= shown.left && cursor.x < shown.right && cursor.y >= shown.top &&
                 cursor.y < shown.bottom);
    // Only this case has room on all sides, so the plain offset can be checked: the cursor at
    // 512,312 puts the tip at 524,330.
    if (c.x == 500) {
      EXPECT_EQ(shown.left, cursor.x + 12);
      EXPECT_EQ(shown.top, cursor.y + 18);
    }
    DestroyWindow(tip);
    DestroyWindow(tool);
  }
}

TEST_F(ControlsTest, StaticTextsBreakAtLineFeeds) {
  HWND one = Make(WC_STATICA, "top", 0, 10, 10, 100, 40, 0);
  HWND two = Make(WC_STATICA, "top\nbottom", 0, 120, 10, 100, 40, 0);
  const CanvasT a = Picture(one);
  const CanvasT b = Picture(two);
  // Counts black pixels in the rows from "from" up to but not including "to". The bands of 13 rows
  // used below are one line of text each.
  const auto dark = [](const CanvasT& c, int32_t from, int32_t to) {
    int count = 0;
    for (int32_t y = from; y < to; ++y) {
      for (int32_t x = 0; x < c.width; ++x) count += c.Pixel(x, y) == RGB(0, 0, 0) ? 1 : 0;
    }
    return count;
  };
  EXPECT_GT(dark(a, 0, 13), 0);
  // The one-line text is the control sample: an empty second band there shows that the ink in the
  // other control's second band comes from the word after the line feed.
  EXPECT_EQ(dark(a, 13, 26), 0);
  EXPECT_GT(dark(b, 13, 26), 0);
  // 3 letters, 1 line feed and 6 letters: the break counts as a single character.
  EXPECT_EQ(SendMessageA(two, WM_GETTEXTLENGTH, 0, 0), 10);
}

// Each control repaints itself alone when it changes (most of them
// without erasing first): after every change the window shows what a
// paint of the whole tree shows.
TEST_F(ControlsTest, AfterEachChangeTheControlsShowWhatAWholePaintShows) {
  HWND push = Make(WC_BUTTONA, "&Go", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 80, 24, 11);
  HWND check = Make(WC_BUTTONA, "Keep", BS_AUTOCHECKBOX, 10, 40, 120, 20, 12);
  HWND radio = Make(WC_BUTTONA, "One", BS_AUTORADIOBUTTON | WS_GROUP, 10, 70, 120, 20, 13);
  HWND edit = Make(WC_EDITA, "text", WS_BORDER, 10, 100, 120, 22, 14, WS_EX_CLIENTEDGE);
  HWND label = Make(WC_STATICA, "A longer label", 0, 10, 130, 120, 20, 15);
  // Gets the messages from creating the controls out of the way before the first change.
  Pump();
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"the check box takes the focus", [&] { SetFocus(check); }},
      {"space checks it", [&] { Keys({VK_SPACE}); }},
      {"it gives the focus to the radio button", [&] { SetFocus(radio); }},
      {"a click checks the radio button", [&] { HeadlessBackend().Click(top_, 20, 80); }},
      {"the push button is pressed", [&] { SendMessageA(push, BM_SETSTATE, 1, 0); }},
      {"and let go", [&] { SendMessageA(push, BM_SETSTATE, 0, 0); }},
      {"the check box is unchecked", [&] { SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0); }},
      {"the check box's label shortens", [&] { SetWindowTextA(check, "K"); }},
      {"the check box is disabled", [&] { EnableWindow(check, 0); }},
      {"the edit takes the focus and a letter",
       [&] {
         // End puts the caret behind "text" before the letter is typed.
         SetFocus(edit);
         Keys({VK_END, 'X'});
       }},
      {"the label shortens", [&] { SetWindowTextA(label, "A"); }},
      {"the edit gives the focus up", [&] { SetFocus(push); }},
  };
  // The changes run on the same controls one after another, so focus, checks and labels carry over
  // from case to case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Pump();
    // A copy, because the whole paint below draws into the same canvas.
    const CanvasT shown = *HeadlessBackend().Canvas(top_);
    // The 1 asks for the background to be erased as well. Remains of an old picture, such as the
    // end of "Keep" after the label became "K", vanish in this paint and so make the two canvases
    // differ.
    InvalidateRect(top_, nullptr, 1);
    UpdateWindow(top_);
    EXPECT_TRUE(shown == *HeadlessBackend().Canvas(top_)) << "a whole paint shows otherwise";
  }
}

// Adds a report list with check boxes and two columns to the parent. Fill gives it callback rows,
// Row turns a row number into a point to click and State reads a row's state bits.
class ListViewTest : public ControlsTest {
 protected:
  void SetUp() override {
    // The parent has to exist first, as the list is created as its child.
    ControlsTest::SetUp();
    list_ = Make(WC_LISTVIEWA, "",
                 WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, 10, 10,
                 300, 160, 40);
    // A mask of 0 means that all extended styles are set as given.
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    for (int c = 0; c < 2; ++c) {
      LVCOLUMNA column;
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<char*>(c == 0 ? "Name" : "Size");
      column.cx = 120;
      ASSERT_EQ(SendMessageA(list_, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column)), c);
    }
  }
  void Fill(int rows) {
    for (int row = 0; row < rows; ++row) {
      LVITEMA item;
      item.mask = LVIF_TEXT | LVIF_STATE;
      item.iItem = row;
      // The list stores no text for such a row and asks the parent with LVN_GETDISPINFOA whenever
      // it needs one.
      item.pszText = LPSTR_TEXTCALLBACKA;
      // State image 1 is an empty box, 2 a checked one and 0 none at all, so row 2 has no box to
      // toggle.
      item.state = INDEXTOSTATEIMAGEMASK(row == 2 ? 0 : 1);
      item.stateMask = LVIS_STATEIMAGEMASK;
      ASSERT_EQ(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), row);
      // The second column is set by a separate call, since inserting fills only the first.
      // Reducing the mask to the text leaves the row's state alone.
      item.mask = LVIF_TEXT;
      item.iSubItem = 1;
      SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  // The centre of a row's label and of its check box, in the parent.
  POINT Row(int32_t row, bool box = false) {
    RECT client;
    GetClientRect(list_, &client);
    // The header is 19 pixels high and a row 16. Row 1 gives x 10 + 1 + 60 = 71 and y 10 + 1 + 19
    // + 16 + 8 = 54; its box is at x 19. This holds only while the list is not scrolled.
    const int32_t header = 13 + 6;
    const int32_t height = 16;
    return POINT{10 + 1 + (box ? 8 : 60), 10 + 1 + header + row * height + height / 2};
  }
  // The mask 0xFFFF asks for the low 16 state bits, which include selection, focus and the state
  // image.
  uint32_t State(int32_t row) {
    return static_cast<uint32_t>(SendMessageA(list_, LVM_GETITEMSTATE, row, 0xFFFF));
  }

  HWND list_ = nullptr;
};

TEST_F(ListViewTest, TenThousandCallbackRowsAskTheirTextsOnlyWhenShown) {
  Fill(10000);
  EXPECT_EQ(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0), 10000);
  // Starts the count afresh, so that only requests made by painting are measured.
  g_textAsks = 0;
  Picture(list_);
  const LRESULT perPage = SendMessageA(list_, LVM_GETCOUNTPERPAGE, 0, 0);
  EXPECT_GT(perPage, 0);
  // Two columns of the rows wholly or partly shown.
  EXPECT_GT(g_textAsks, 0);
  // Two columns for each whole row and for one more that may be cut off at the bottom.
  EXPECT_LE(g_textAsks, 2 * (perPage + 1));
  char text[32];
  LVITEMA item;
  item.iSubItem = 1;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  // Asking for one text goes through the parent as well; the result is the length of "row 9999.1".
  EXPECT_EQ(SendMessageA(list_, LVM_GETITEMTEXTA, 9999, reinterpret_cast<LPARAM>(&item)), 10);
  EXPECT_STREQ(text, "row 9999.1");
  // End scrolls the last row into view.
  SetFocus(list_);
  Keys({VK_END});
  // Starting from -1 searches from the first row on.
  EXPECT_EQ(SendMessageA(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 9999);
  // The last page is full: the top row is the row count less the rows that fit.
  EXPECT_EQ(SendMessageA(list_, LVM_GETTOPINDEX, 0, 0), 10000 - perPage);
}

TEST_F(ListViewTest, SelectionAndChecksGoThroughTheParentWhichMayRefuse) {
  Fill(5);
  SetFocus(list_);
  struct StepT {
    const char* name;
    std::function<void()> act;
    int32_t selected;
    // The state image expected for each of the five rows after the step. The steps share one list,
    // so earlier checks remain visible in later lines.
    uint32_t images[5];
  } steps[] = {
      {"click selects",
       [&] {
         POINT p = Row(1);
         HeadlessBackend().Click(top_, p.x, p.y);
         Pump();
       },
       1,
       {1, 1, 0, 1, 1}},
      {"down moves", [&] { Keys({VK_DOWN}); }, 2, {1, 1, 0, 1, 1}},
      {"space checks the focused row",
       [&] {
         // Up returns from row 2 to row 1, whose image then goes from 1 to 2.
         Keys({VK_UP, VK_SPACE});
       },
       1,
       {1, 2, 0, 1, 1}},
      {"a click on the box toggles it",
       [&] {
         // Clicking the box does two things: it checks row 3 and also selects it.
         POINT p = Row(3, true);
         HeadlessBackend().Click(top_, p.x, p.y);
         Pump();
       },
       3,
       {1, 2, 0, 2, 1}},
      {"a refused selection stays where it was",
       [&] {
         // Only selecting row 4 is refused. Row 3 may still lose its selection, so no row is
         // selected afterwards and the search gives -1.
         g_refuse = [](const NMLISTVIEW& change) {
           return change.iItem == 4 && (change.uNewState & LVIS_SELECTED) != 0;
         };
         Keys({VK_DOWN});
       },
       -1,
       {1, 2, 0, 2, 1}},
      {"a refused check leaves the box",
       [&] {
         // Replaces the earlier rule. The exclusive or keeps the bits that differ, so a change is
         // refused only if it touches the state image; selecting is allowed again.
         g_refuse = [](const NMLISTVIEW& change) {
           return ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) != 0;
         };
         // Row 0 ends up selected, and its box keeps image 1 where an accepted space would have
         // made it 2.
         Keys({VK_UP, VK_SPACE});
       },
       0,
       {1, 2, 0, 2, 1}},
  };
  for (const StepT& step : steps) {
    SCOPED_TRACE(step.name);
    g_heard.clear();
    step.act();
    EXPECT_EQ(SendMessageA(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              step.selected);
    for (int32_t row = 0; row < 5; ++row) {
      EXPECT_EQ(STATEIMAGEINDEX(State(row)), step.images[row]) << "row " << row;
    }
  }
  // Every change was asked before and told after; a refused one only asked.
  g_refuse = nullptr;
  // Leaves only the records of the next key, with nothing refused, so questions and reports must
  // match in number.
  g_heard.clear();
  Keys({VK_DOWN});
  const std::vector<HeardT> asked = Heard(LVN_ITEMCHANGING);
  const std::vector<HeardT> told = Heard(LVN_ITEMCHANGED);
  ASSERT_EQ(asked.size(), told.size());
  // Two empty lists would also be equal in size, and back() below needs at least one record.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(told.back().item, 1);
  EXPECT_NE(told.back().newState & LVIS_SELECTED, 0u);
}

TEST_F(ListViewTest, DoubleClicksEnterAndRightClicksReachTheParent) {
  Fill(3);
  POINT p = Row(2);
  HeadlessBackend().DoubleClick(top_, p.x, p.y);
  Pump();
  p = Row(0);
  HeadlessBackend().RightClick(top_, p.x, p.y);
  Pump();
  // The test never sets the focus itself, so Enter reaches the list only if the clicks gave it the
  // focus.
  Keys({VK_RETURN});
  const std::vector<HeardT> doubles = Heard(NM_DBLCLK);
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0].item, 2);
  ASSERT_EQ(Heard(NM_RCLICK).size(), 1u);
  EXPECT_EQ(Heard(NM_RCLICK)[0].item, 0);
  EXPECT_EQ(Heard(NM_RETURN).size(), 1u);
  // The cursor is where the right click was; the hit test names the row.
  POINT cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  // The hit test expects coordinates relative to the list, not to the screen.
  ScreenToClient(list_, &cursor);
  LVHITTESTINFO hit;
  hit.pt = cursor;
  EXPECT_EQ(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_NE(hit.flags & LVHT_ONITEM, 0u);
  // Three rows end at 19 + 3 * 16 = 67, so y 150 is in the empty space below them.
  hit.pt = POINT{5, 150};
  EXPECT_EQ(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
}

// The message box on the test clock: keys scripted while it is idle.
class MessageBoxTest : public ControlsTest {
 protected:
  // MessageBoxA returns only once the box is answered, so the user's part has to be handed to the
  // clock beforehand and runs while the box waits. Without a user nothing is registered.
  int Ask(uint32_t type, std::function<void()> user) {
    if (user) clock_.WhenIdle(std::move(user));
    return MessageBoxA(top_, "Continue with the inventory?", "Question", type);
  }
  TestClockC clock_;
};

TEST_F(MessageBoxTest, KeysAndTheCloseBoxAnswerAsTheButtonsSay) {
  // Builds the action for later; it captures by value because it runs long after this call has
  // returned.
  const auto press = [](uint16_t key, bool shift = false, bool alt = false) {
    return [=] { HeadlessBackend().PressKey(key, shift, false, alt); };
  };
  // The foreground window is looked up when the action runs, as the box does not exist yet when
  // the table is built.
  const auto closeBox = [] { HeadlessBackend().CloseBox(GetForegroundWindow()); };
  struct CaseT {
    const char* name;
    uint32_t type;
    std::function<void()> user;
    int answer;
  } cases[] = {
      {"Enter: the default", MB_YESNO, press(VK_RETURN), IDYES},
      {"Enter: the second default", MB_YESNO | MB_DEFBUTTON2, press(VK_RETURN), IDNO},
      {"Alt+N", MB_YESNO, press('N', false, true), IDNO},
      {"Tab then Space", MB_OKCANCEL,
       [] {
         // Tab moves from OK to Cancel and Space presses it.
         HeadlessBackend().PressKey(VK_TAB);
         HeadlessBackend().PressKey(VK_SPACE);
       },
       IDCANCEL},
      {"Escape: Cancel", MB_OKCANCEL, press(VK_ESCAPE), IDCANCEL},
      {"Escape in an OK box: OK", MB_OK, press(VK_ESCAPE), IDOK},
      {"the close box: Cancel", MB_YESNOCANCEL, closeBox, IDCANCEL},
      {"nobody there: the default a second later", MB_YESNO | MB_DEFBUTTON2, nullptr, IDNO},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is shared by the cases and keeps running, so only the difference counts: 0 ms when
    // a key answers, 1000 ms when nobody does.
    const uint64_t start = clock_.NowMs();
    EXPECT_EQ(Ask(c.type, c.user), c.answer);
    EXPECT_EQ(clock_.NowMs() - start, c.user ? 0u : 1000u);
    // The owner is usable again.
    EXPECT_TRUE(IsWindowEnabled(top_));
  }
}

TEST_F(MessageBoxTest, ItShowsItsCaptionTextAndButtons) {
  // Filled from inside the callback, since the box and its children are gone once Ask returns.
  std::string caption;
  std::vector<std::string> texts;
  const int answer = Ask(MB_OKCANCEL | MB_ICONERROR, [&] {
    HWND box = GetForegroundWindow();
    caption = Text(box);
    HWND children[8];
    const int count = GetChildWindows(box, children, 8);
    for (int i = 0; i < count; ++i) texts.push_back(Text(children[i]));
    // Has to be looked at here, while the box is open and its owner is blocked.
    EXPECT_FALSE(IsWindowEnabled(top_));
    HeadlessBackend().PressKey(VK_RETURN);
  });
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(caption, "Question");
  // The list must match exactly, so the order of the children is checked too, and the error icon
  // may not appear as an additional text.
  EXPECT_EQ(texts, (std::vector<std::string>{"Continue with the inventory?", "OK", "Cancel"}));
}

// The folder browser over a machine whose drive D: is a folder of the
// test.
class FolderBrowserTest : public MessageBoxTest {
 protected:
  // The files must be in place before the platform is opened on the folder. Each .keep file is
  // there to make its folder exist.
  void SetUp() override {
    MessageBoxTest::SetUp();
    machine_.Write("machine.ini", "[drives]\nC = root\nD = ddrive\n");
    machine_.Write("root/.keep", "");
    machine_.Write("ddrive/Apps/Tools/.keep", "");
    machine_.Write("ddrive/Data/.keep", "");
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
  }
  void TearDown() override {
    // Ends the use of the machine folder before the folder itself, a member, is removed with the
    // fixture.
    platform_.reset();
    MessageBoxTest::TearDown();
  }
  // Browses with the user's keys; the parsing name chosen, "<none>" for
  // Cancel.
  std::string Browse(const char* start, std::function<void()> user, std::string* name) {
    // Serves both ways: the start folder goes in and the name of the chosen one comes out. Longer
    // start paths are cut to fit.
    char display[MAX_PATH];
    std::snprintf(display, sizeof display, "%s", start);
    BROWSEINFOA info;
    info.hwndOwner = top_;
    info.pszDisplayName = display;
    info.lpszTitle = "Select a folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    if (user) clock_.WhenIdle(std::move(user));
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    // Read before the test for null, so that cases ending in Cancel can check that the start text
    // was left as it was.
    if (name != nullptr) *name = display;
    if (item == nullptr) return "<none>";
    STRRET parsing;
    EXPECT_EQ(SHDesktopGetDisplayNameOf(item, SHGDN_FORPARSING, &parsing), 0);
    EXPECT_EQ(parsing.uType, STRRET_WSTR);
    // The text is converted before its buffer is freed. Both the string and the item belong to the
    // caller and are released here.
    const std::string path = System8FromUtf16(parsing.pOleStr);
    CoTaskMemFree(parsing.pOleStr);
    CoTaskMemFree(item);
    return path;
  }
  // Only queues the keys, unlike Keys: the browser's own message loop is running and takes them
  // out.
  static void Press(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) HeadlessBackend().PressKey(key);
  }

  TempMachineFolderC machine_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

TEST_F(FolderBrowserTest, TheUserWalksTheDrivesAndFolders) {
  struct CaseT {
    const char* name;
    const char* start;
    std::function<void()> user;
    const char* chosen;
    const char* display;
  } cases[] = {
      // The computer: ".." is not there, C: then D:.
      {"a drive", "",
       [] {
         Press({VK_DOWN, VK_DOWN, VK_TAB, VK_RETURN});
       },
       "D:", "D:"},
      {"into a drive and a folder", "",
       [] {
         // End reaches D: and Enter opens it, Down and Enter open Apps, Down marks Tools, then Tab
         // leaves the list and Enter accepts.
         Press({VK_END, VK_RETURN, VK_DOWN, VK_RETURN, VK_DOWN, VK_TAB, VK_RETURN});
       },
       "D:\\Apps\\Tools", "Tools"},
      {"the start folder, then up", "d:/Apps//",
       [] {
         // Home and Enter go up from Apps to the drive, and the three Downs end on Data. The start
         // is written with a small letter, slashes and a doubled end, yet the result has the usual
         // form.
         Press({VK_HOME, VK_RETURN, VK_DOWN, VK_DOWN, VK_DOWN, VK_TAB, VK_RETURN});
       },
       "D:\\Data", "Data"},
      {"Escape", "D:\\Apps", [] { Press({VK_ESCAPE}); }, "<none>", "D:\\Apps"},
      {"nobody there", "D:\\Apps", nullptr, "<none>", "D:\\Apps"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string display;
    EXPECT_EQ(Browse(c.start, c.user, &display), c.chosen);
    // A choice leaves just the last part of the path here, "Tools" for D:\Apps\Tools; a cancelled
    // browse leaves the start text.
    EXPECT_EQ(display, c.display);
  }
}

TEST_F(FolderBrowserTest, APathThatDoesNotFitMaxPathIsNeitherOpenedNorReturned) {
  // D:\Apps\<long> is 8 + 250 characters; its sub-folder would pass 259.
  const std::string longName(250, 'x');
  // The folder's path has 258 characters and still fits; "\deeper" adds 7, making 265, over the
  // 259 that MAX_PATH leaves beside the closing null.
  machine_.Write("ddrive/Apps/" + longName + "/deeper/.keep", "");
  std::string display;
  const std::string chosen = Browse(
      "D:\\Apps",
      [] {
        // ".." Tools x..x: the long folder opens (258 characters), "deeper"
        // below it does not; OK refuses it; Cancel.
        // Tab skips the refusing OK: Enter on Cancel.
        Press({VK_END, VK_RETURN, VK_END, VK_RETURN, VK_TAB, VK_RETURN});
      },
      &display);
  EXPECT_EQ(chosen, "<none>");
  EXPECT_EQ(display, "D:\\Apps");
  // A proposed folder over MAX_PATH opens the computer instead.
  const std::string tooLong = "D:\\" + std::string(4997, 'y');
  // Holds 3 + 4997 characters and the null. Browse would cut the path to MAX_PATH, so this part
  // calls the browser directly with its own buffer.
  char buffer[5001];
  std::snprintf(buffer, sizeof buffer, "%s", tooLong.c_str());
  BROWSEINFOA info;
  info.pszDisplayName = buffer;
  // With the computer open, Home marks the first drive, which is why C: comes back below.
  clock_.WhenIdle([] { Press({VK_HOME, VK_TAB, VK_RETURN}); });
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(buffer, "C:");
  CoTaskMemFree(item);
}

}  // namespace
