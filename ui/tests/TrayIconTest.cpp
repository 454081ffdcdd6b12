// The tray icon interaction on the headless display, whose notification
// area records the icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/window/NotifyIcon.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_TrayIconInteractionC.h"
#include "ui/ngw_TrayShellC.h"
#include "ui/tests/UiTestSupport.h"

namespace {

struct HeardT {
  HWND window;
  WPARAM identifier;
  LPARAM mouse;
};
std::vector<HeardT> g_heard;

void Listen(HWND window, WPARAM identifier, LPARAM mouse) {
  g_heard.push_back(HeardT{window, identifier, mouse});
}

const TrayIconT* Docked(HWND owner, uint32_t id) {
  for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
    if (icon.owner == owner && icon.id == id) return &icon;
  }
  return nullptr;
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessBackend().ClearTrayIcons();
    g_heard.clear();
  }
  uitest::UiContextC context_;
};

TEST_F(TrayIconTest, IconsDockWithTheirTipAndTheirClicksReachTheListener) {
  ngw_TrayIconInteractionC tray;
  HWND window = tray.GetWindow();
  ASSERT_NE(window, nullptr);
  char className[16];
  GetClassNameA(window, className, sizeof className);
  EXPECT_STREQ(className, "Static");
  EXPECT_FALSE(IsWindowVisible(window));

  EXPECT_EQ(tray.SetListener(reinterpret_cast<uintptr_t>(&Listen)), 0);
  uintptr_t listener = 0;
  EXPECT_EQ(tray.GetListener(&listener), 0);
  EXPECT_EQ(listener, reinterpret_cast<uintptr_t>(&Listen));

  EXPECT_EQ(tray.IsIdentifierFree(7), 1);
  EXPECT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("Inventory"), 7), 0);
  EXPECT_EQ(tray.ReservedFirst(7), 0);
  const TrayIconT* icon = Docked(window, 7);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->tip, "Inventory");
  EXPECT_EQ(icon->callbackMessage, ngw_TrayIconInteractionC::kTrayCallbackMessage);

  // A long tip is cut to what the shell shows, on adding and on changing.
  const std::string longTip(100, 'x');
  EXPECT_EQ(tray.SetTip(StringC(longTip.c_str()), 7), 0);
  EXPECT_EQ(Docked(window, 7)->tip, longTip.substr(0, 63));
  EXPECT_EQ(tray.AddIcon(StringC("wylaunch"), StringC(longTip.c_str()), 8), 0);
  EXPECT_EQ(Docked(window, 8)->tip, longTip.substr(0, 63));
  EXPECT_EQ(tray.SetTip(StringC("Uploading"), 7), 0);
  EXPECT_EQ(Docked(window, 7)->tip, "Uploading");
  // An icon the shell does not hold cannot change.
  EXPECT_EQ(tray.SetTip(StringC("tip"), 9), ngw_TrayIconInteractionC::kTrayFailed);

  HeadlessBackend().ClickTrayIcon(window, 7, WM_LBUTTONDOWN);
  HeadlessBackend().ClickTrayIcon(window, 8, WM_RBUTTONUP);
  ngw_PumpPendingMessages(nullptr);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].window, window);
  EXPECT_EQ(g_heard[0].identifier, 7u);
  EXPECT_EQ(g_heard[0].mouse, WM_LBUTTONDOWN);
  EXPECT_EQ(g_heard[1].identifier, 8u);
  EXPECT_EQ(g_heard[1].mouse, WM_RBUTTONUP);
  // Other messages keep their default handling.
  EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed")), 1);
}

TEST_F(TrayIconTest, RemovingDropsTheIdentifierEvenWhenTheShellRefuses) {
  HWND window = nullptr;
  {
    ngw_TrayIconInteractionC tray;
    window = tray.GetWindow();
    ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("one"), 1), 0);
    ASSERT_EQ(tray.AddIcon(StringC("no such icon"), StringC("two"), 2), 0);
    ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("three"), 3), 0);
    // The shell refuses a second icon of an identifier: it is not listed
    // twice.
    EXPECT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("again"), 3),
              ngw_TrayIconInteractionC::kTrayFailed);
    EXPECT_EQ(tray.Identifiers(), (std::vector<int32_t>{1, 2, 3}));

    // The shell lost icon 2 on its own: removing it fails but forgets it.
    NOTIFYICONDATAA data;
    data.hWnd = window;
    data.uID = 2;
    ASSERT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
    EXPECT_EQ(tray.ReservedSecond(2), ngw_TrayIconInteractionC::kTrayFailed);
    EXPECT_EQ(tray.IsIdentifierFree(2), 1);
    EXPECT_EQ(tray.RemoveIconOf(1), 0);
    EXPECT_EQ(Docked(window, 1), nullptr);
    EXPECT_EQ(tray.Identifiers(), (std::vector<int32_t>{3}));
    EXPECT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("four"), 4), 0);
  }
  // Destruction removes every icon it added, and its window.
  EXPECT_TRUE(HeadlessBackend().TrayIcons().empty());
  EXPECT_FALSE(IsWindow(window));

  ngw_TrayIconInteractionC tray;
  ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("one"), 1), 0);
  ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("two"), 2), 0);
  EXPECT_EQ(tray.RemoveIcon(), 0);
  EXPECT_TRUE(tray.Identifiers().empty());
  EXPECT_TRUE(HeadlessBackend().TrayIcons().empty());
}

// A tip longer than the shell shows is cut to its first characters (127
// of the tracker's title, 63 of the interaction's tip) and to what the
// icon record holds (127 bytes): always between two letters, so a title in
// German, with dashes or beyond the first plane never ends in a broken
// letter.
TEST_F(TrayIconTest, ALongTipIsCutBetweenLettersToWhatTheShellHolds) {
  const struct {
    const char* name;
    std::vector<std::string> letters;
  } texts[] = {
      {"ASCII", {"t"}},
      {"two-byte letters", {"\xC3\xA4"}},
      {"dashes", {"\xE2\x80\x93"}},
      {"beyond the first plane", {"\xF0\x9D\x84\x9E"}},
      {"a German title",
       {"G", "r",        "\xC3\xB6", "\xC3\x9F", "e", "n", "\xC3\xA4", "n",
        "d", "e",        "r",        "u",        "n", "g", "s",        "p",
        "r", "\xC3\xBC", "f",        "u",        "n", "g", " ",        "\xE2\x80\x93",
        " "}},
  };
  // The tip expected of letters: at most that many, in at most 127 bytes.
  const auto cut = [](const std::vector<std::string>& letters, size_t characters) {
    std::string tip;
    for (size_t i = 0; i < letters.size() && i < characters; ++i) {
      if (tip.size() + letters[i].size() > kNotifyTipSize - 1) break;
      tip += letters[i];
    }
    return tip;
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    // Repeated past both limits.
    std::vector<std::string> letters;
    while (letters.size() < 200) letters.insert(letters.end(), t.letters.begin(), t.letters.end());
    std::string text;
    for (const std::string& letter : letters) text += letter;
    const StringC title = StringC::FromUtf8(text);

    HeadlessBackend().ClearTrayIcons();
    ngw_TrayShellC shell;
    HWND owner =
        CreateWindowExA(0, "STATIC", "Main", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(shell.NotifyIcon(true, owner, 1, TrkTrackerGUIC::kTrayMessage, title));
    ASSERT_NE(Docked(owner, 1), nullptr);
    EXPECT_EQ(Docked(owner, 1)->tip, cut(letters, TrkTrackerGUIC::kTipLength));
    (void)shell.NotifyIcon(false, owner, 1, TrkTrackerGUIC::kTrayMessage, StringC());
    (void)DestroyWindow(owner);

    ngw_TrayIconInteractionC tray;
    const std::string expected = cut(letters, ngw_TrayIconInteractionC::kTipLength);
    ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), title, 7), 0);
    EXPECT_EQ(Docked(tray.GetWindow(), 7)->tip, expected);
    ASSERT_EQ(tray.SetTip(StringC("short"), 7), 0);
    ASSERT_EQ(tray.SetTip(title, 7), 0);
    EXPECT_EQ(Docked(tray.GetWindow(), 7)->tip, expected);
  }
}

TEST_F(TrayIconTest, ANullListenerLeavesTheWindowProcedureAlone) {
  ngw_TrayIconInteractionC tray;
  const LONG_PTR before = GetWindowLongA(tray.GetWindow(), GWL_WNDPROC);
  EXPECT_EQ(tray.SetListener(0), 0);
  EXPECT_EQ(GetWindowLongA(tray.GetWindow(), GWL_WNDPROC), before);
  ASSERT_EQ(tray.AddIcon(StringC("wylaunch"), StringC("tip"), 5), 0);
  HeadlessBackend().ClickTrayIcon(tray.GetWindow(), 5, WM_LBUTTONDOWN);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(tray.SetListener(reinterpret_cast<uintptr_t>(&Listen)), 0);
  EXPECT_NE(GetWindowLongA(tray.GetWindow(), GWL_WNDPROC), before);
}

// The commands a window was sent, as a menu's owner hears them.
std::vector<WPARAM> g_commands;

LRESULT CommandOwnerProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && lParam == 0) g_commands.push_back(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

// The tracker's tray shell: its icon in the notification area, and its
// menu, which opens without holding the thread, answers the keys and the
// mouse, sends its owner the command chosen, and goes when it is done.
TEST_F(TrayIconTest, TheTrackersShellDocksItsIconAndItsMenuAnswersTheKeys) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &CommandOwnerProc;
  wc.lpszClassName = "TrayMenuOwner";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND owner = CreateWindowExA(0, "TrayMenuOwner", "Main", 0, 500, 500, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ngw_TrayShellC shell;
  const std::string tip(200, 't');
  shell.NotifyIcon(true, owner, 42, TrkTrackerGUIC::kTrayMessage, StringC(tip.c_str()));
  ASSERT_EQ(HeadlessBackend().TrayIcons().size(), 1u);
  const TrayIconT& icon = HeadlessBackend().TrayIcons()[0];
  EXPECT_EQ(icon.id, 42u);
  EXPECT_EQ(icon.callbackMessage, TrkTrackerGUIC::kTrayMessage);
  EXPECT_EQ(icon.tip, tip.substr(0, TrkTrackerGUIC::kTipLength));

  struct CaseT {
    const char* name;
    uint32_t defaultItem;
    uint32_t greyedItem;
    std::vector<uint16_t> keys;
    bool clickOutside;
    std::vector<WPARAM> commands;
  } cases[] = {
      {"Enter takes the default item", 1000, 1001, {VK_RETURN}, false, {1000}},
      {"the arrows skip the greyed item", 1001, 1000, {VK_DOWN, VK_UP, VK_RETURN}, false, {1001}},
      {"an underlined letter chooses its item", 1000, 1001, {'S'}, false, {1000}},
      {"a greyed item's letter does nothing; Escape closes",
       1001,
       1000,
       {'S', VK_ESCAPE},
       false,
       {}},
      {"a press outside the menu closes it", 1000, 1001, {}, true, {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    g_commands.clear();
    shell.OpenTrayMenu(owner, c.defaultItem, c.greyedItem);
    // Open, with the capture, and the thread free: the keys come through
    // its own pump.
    const HWND menu = GetCapture();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(IsWindowVisible(menu));
    EXPECT_EQ(GetFocus(), menu);
    for (uint16_t key : c.keys) HeadlessBackend().PressKey(key);
    if (c.clickOutside) HeadlessBackend().Click(owner, 5, 5);
    ngw_PumpPendingMessages(nullptr);
    EXPECT_FALSE(IsWindow(menu)) << "the menu is still open";
    EXPECT_EQ(g_commands, c.commands);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
  }
  // A menu its caller closes (the icon goes) sends nothing; so does one
  // that another menu replaces.
  g_commands.clear();
  shell.OpenTrayMenu(owner, 1000, 1001);
  const HWND first = GetCapture();
  shell.OpenTrayMenu(owner, 1001, 1000);
  const HWND second = GetCapture();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  shell.CloseTrayMenu();
  ngw_PumpPendingMessages(nullptr);
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(g_commands.empty());

  shell.NotifyIcon(false, owner, 42, TrkTrackerGUIC::kTrayMessage, StringC(""));
  EXPECT_TRUE(HeadlessBackend().TrayIcons().empty());
  DestroyWindow(owner);
}

}  // namespace
