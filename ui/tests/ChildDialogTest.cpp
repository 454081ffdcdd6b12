// Child dialogs and the button bar: the control list, the flow layout, the
// keyboard (Tab cycling into the bar, Enter, Escape, arrows, mnemonics),
// the message box's answers and picture, the holder, and the Web site and
// Help buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngImage.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "ui/ngw_ChildMsgBoxC.h"
#include "ui/ngw_DialogHolderC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_QueryInteractionC.h"
#include "ui/tests/DialogTestSupport.h"
#include "ui/tests/GoldenScenes.h"

namespace {

using uitest::ProbeDialogC;

class ChildDialogTest : public uitest::DialogTestBase {
 protected:
  ProbeDialogC* Probe(uint32_t flags, int32_t defaultAnswer, ProbeDialogC::ContentsT contents) {
    return new ProbeDialogC(&state_, manager_.get(), flags, defaultAnswer, std::move(contents));
  }
  // A control's rectangle in its dialog.
  static RECT InDialog(HWND control) {
    RECT r;
    RECT dialog;
    GetWindowRect(control, &r);
    GetWindowRect(GetParent(control), &dialog);
    return RECT{r.left - dialog.left, r.top - dialog.top, r.right - dialog.left,
                r.bottom - dialog.top};
  }
};

TEST(ControlList, MnemonicsFollowTheFirstSingleAmpersand) {
  struct CaseT {
    const char* text;
    char mnemonic;
  } cases[] = {
      {"&Directory", 'D'}, {"Save && e&xit", 'x'}, {"Only && doubled", 0},
      {"None", 0},         {"a& b", ' '},          {nullptr, 0},
      {"end&", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(ngw_MnemonicOf(c.text), c.mnemonic);
  }
}

TEST_F(ChildDialogTest, TheListKeepsKindOrderAndGrowsByTenKeepingItsEntries) {
  ProbeDialogC dialog(&state_, manager_.get(), 0x8, 8, nullptr);
  const auto fake = [](uintptr_t n) { return reinterpret_cast<HWND>(n); };
  // Kinds 4, 2, 8, 2: the list is ordered 2, 2, 4, 8, each kind in the
  // order added.
  dialog.AddControl(fake(1), 1, 0, 0x4);
  dialog.AddControl(fake(2), 2, 'A', 0x2);
  dialog.AddControl(fake(3), 3, 0, 0x8);
  dialog.AddControl(fake(4), 4, 0, 0x10002);
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < dialog.GetControlCount(); ++i) ids.push_back(dialog.GetControl(i).id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 4, 1, 3}));
  EXPECT_EQ(dialog.GetControl(0).accelerator.modifier, FALT);
  EXPECT_EQ(dialog.GetControl(0).accelerator.key, 'A');
  for (uintptr_t n = 5; n <= 10; ++n) dialog.AddControl(fake(n), static_cast<uint32_t>(n), 0, 0x8);
  EXPECT_EQ(dialog.GetControlCapacity(), 10);
  std::vector<HWND> firstTen;
  for (int32_t i = 0; i < 10; ++i) firstTen.push_back(dialog.GetControl(i).window);
  dialog.AddControl(fake(11), 11, 0, 0x8);
  EXPECT_EQ(dialog.GetControlCount(), 11);
  EXPECT_EQ(dialog.GetControlCapacity(), 20);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(dialog.GetControl(i).window, firstTen[i]) << i;
  EXPECT_EQ(dialog.GetControl(10).window, fake(11));
}

TEST_F(ChildDialogTest, TheFlowLayoutPlacesFirstBelowBesideAndRightAligned) {
  HWND heading = nullptr, label = nullptr, beside = nullptr, right = nullptr, wide = nullptr;
  HWND left1 = nullptr, left2 = nullptr;
  RECT client{};
  int32_t widthFirst = -1, widthBelow = -1, widthBeside = -1;
  Run(Probe(0x9, 1, [&](ProbeDialogC& d) {
    GetClientRect(d.GetWindow(), &client);
    widthFirst = d.GetContentWidth(false);
    heading = d.CreateStaticText("Heading", state_.boldFont, nullptr, 0x100001);
    widthBelow = d.GetContentWidth(false);
    const SIZE labelSize{60, 20};
    label = d.CreateStaticText("Name:", nullptr, &labelSize, 0x100001);
    widthBeside = d.GetContentWidth(true);
    const SIZE besideSize{100, 20};
    beside = d.CreateStaticText("value", nullptr, &besideSize, 0x200001);
    const SIZE buttonSize{80, 24};
    right = d.CreateButton(8100, "&Go", &buttonSize, 0x410001);
    const SIZE wideSize{5000, 10};
    wide = d.CreateStaticText("x", nullptr, &wideSize, 0x100001);
    const SIZE leftSize{50, 20};
    left1 = d.CreateButton(8101, "One", &leftSize, 0x2);
    left2 = d.CreateButton(8102, "Two", &leftSize, 0x2);
  }));
  const int32_t w = client.right;
  EXPECT_EQ(widthFirst, w - 82);
  EXPECT_EQ(widthBelow, w - 20);
  EXPECT_EQ(widthBeside, w - 70 - 18);
  const RECT h = InDialog(heading);
  EXPECT_EQ(h.left, 52);
  EXPECT_EQ(h.top, 16);
  EXPECT_EQ(h.right, w - 30);
  struct CaseT {
    const char* name;
    HWND control;
    RECT expected;
  } cases[] = {
      {"below the heading and the icon", label, {10, 52, 70, 72}},
      {"beside", beside, {78, 52, 178, 72}},
      {"right-aligned below", right, {w - 90, 80, w - 10, 104}},
      {"cut at the right limit", wide, {10, 112, w - 10, 122}},
      {"bottom-left row", left1, {10, client.bottom - 30, 60, client.bottom - 10}},
      {"and the next one", left2, {68, client.bottom - 30, 118, client.bottom - 10}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT r = InDialog(c.control);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// The message box through the query interaction: what keys, the close box
// and the bar's buttons answer.
TEST_F(ChildDialogTest, KeysAndTheCloseBoxAnswerTheMessageBox) {
  const auto press = [this](uint16_t key, bool shift = false, bool alt = false) {
    return [=] { HeadlessBackend().PressKey(key, shift, false, alt); };
  };
  struct CaseT {
    const char* name;
    uint32_t flags;
    int32_t defaultAnswer;
    std::function<void()> user;
    int32_t answer;
  } cases[] = {
      {"Escape in a Yes/No box: No", 0x6, 4, press(VK_ESCAPE), 2},
      {"Escape in an OK box: Cancel", 0x8, 8, press(VK_ESCAPE), 1},
      {"Alt+F4 in a Yes/No box: No", 0x6, 4, press(VK_F4, false, true), 2},
      {"the close box: No", 0x6, 4, [this] { HeadlessBackend().CloseBox(state_.mainWindow); }, 2},
      {"Enter: the default button", 0x6, 2, press(VK_RETURN), 2},
      {"Alt+Y", 0x6, 2, press('Y', false, true), 4},
      {"Right arrow to No, Enter", 0x6, 4,
       [] {
         HeadlessBackend().PressKey(VK_RIGHT);
         HeadlessBackend().PressKey(VK_RETURN);
       },
       2},
      {"a click on Yes", 0x6, 2, [this] { ClickOn(BarButton(kNgwButtonYes)); }, 4},
  };
  auto* query = Interaction<ngw_QueryInteractionC>(1);
  const ngi_OutputStringC title("Inventory");
  const ngi_OutputStringC message("Take the inventory now?");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLogC log;
    User(c.user);
    const uint64_t start = clock_.NowMs();
    EXPECT_EQ(
        query->AskMessage(c.flags, c.defaultAnswer, &message, &title, nullptr, nullptr, nullptr),
        c.answer);
    EXPECT_EQ(clock_.NowMs() - start, 0u);
    EXPECT_EQ(clock_.PendingSteps(), 0u);
    // The answered box stays, disabled, with the progress set in the bar.
    ngw_ChildDialogI* held = manager_->GetDialogHolder().GetCurrent();
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->GetClassName(), "wendMoorLauncherMessageBox");
    EXPECT_FALSE(IsWindowEnabled(held->GetWindow()));
    EXPECT_TRUE(manager_->GetDialogHolder().IsBusy());
    EXPECT_FALSE(Bar().IsDialogSetShown());
    EXPECT_NE(log.All().find("Take the inventory now?"), std::string::npos) << log.All();
  }
  // The next dialog takes its place; Run of none answers Cancel.
  EXPECT_EQ(manager_->GetDialogHolder().Run(nullptr), 1);
  manager_->GetDialogHolder().CloseCurrent();
  EXPECT_EQ(manager_->GetDialogHolder().GetCurrent(), nullptr);
  EXPECT_FALSE(manager_->GetDialogHolder().IsBusy());
}

// Tab and Shift+Tab run through the dialog's controls and the bar's
// buttons (each focus's mark drawn and taken away as a whole paint draws
// the dialog); Enter presses the focused control that Enter activates,
// else the default control.
TEST_F(ChildDialogTest, TabRunsThroughTheDialogAndTheBarAndEnterFollowsTheFlags) {
  HWND first = nullptr, second = nullptr;
  std::vector<HWND> forward, backward;
  std::vector<uint16_t> entered;
  int otherwise = 0;
  ProbeDialogC* dialog = Probe(0x9, 8, [&](ProbeDialogC& d) {
    const SIZE size{80, 24};
    first = d.CreateButton(8100, "First", &size, 0x50001);
    second = d.CreateButton(8101, "Second", &size, 0x90001);
  });
  const auto seen = [&](std::vector<HWND>* focus) {
    focus->push_back(GetFocus());
    otherwise += uitest::ShowsAsAWholePaint(state_.mainWindow) ? 0 : 1;
  };
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB);
    User([&] { seen(&forward); });
  }
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB, true);
    User([&] { seen(&backward); });
  }
  // On First (Enter activates it), then on Second (the default).
  Press(VK_RETURN);
  User([&] { SetFocus(second); });
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(Run(dialog), 1);
  for (const uint16_t command : dialog->commands) {
    if (command >= 8100 && command < 8200) entered.push_back(command);
  }
  const HWND ok = BarButton(kNgwButtonOk);
  const HWND cancel = BarButton(kNgwButtonCancel);
  EXPECT_EQ(forward, (std::vector<HWND>{second, ok, cancel, first}));
  EXPECT_EQ(backward, (std::vector<HWND>{cancel, ok, second, first}));
  EXPECT_EQ(entered, (std::vector<uint16_t>{8100, 8101}));
  EXPECT_EQ(otherwise, 0) << "after a Tab the dialog showed other than a whole paint";
}

// Alt with the letter after "&" of a static text focuses the next control
// that takes the focus, in either case; the arrows move the focus outside
// edits and the caret inside them.
TEST_F(ChildDialogTest, MnemonicsAndArrowsMoveTheFocusAndTheCaret) {
  HWND button = nullptr, edit = nullptr;
  std::vector<HWND> focus;
  std::vector<std::pair<uint32_t, uint32_t>> selections;
  const auto selection = [&] {
    uint32_t start = 0, end = 0;
    SendMessageA(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    selections.emplace_back(start, end);
  };
  ProbeDialogC* dialog = Probe(0x6, 4, [&](ProbeDialogC& d) {
    const SIZE size{80, 24};
    button = d.CreateButton(8100, "Start", &size, 0x10001);
    d.CreateStaticText("&Directory:", nullptr, nullptr, 0x100001);
    edit = d.AddEdit(8102, "C:\\data", 0x110001);
  });
  Press('D', true, true);  // Alt+D
  User([&] {
    focus.push_back(GetFocus());
    SetFocus(button);
  });
  Press('D', false, true);  // Alt+d
  User([&] {
    focus.push_back(GetFocus());
    SendMessageA(edit, EM_SETSEL, 2, 5);
  });
  Press(VK_RIGHT);
  User(selection);
  Press(VK_RIGHT);
  User(selection);
  Press(VK_LEFT);
  User([&] {
    selection();
    SetFocus(button);
  });
  Press(VK_RIGHT);
  User([&] {
    focus.push_back(GetFocus());
    SetFocus(button);
  });
  Press(VK_LEFT);
  User([&] { focus.push_back(GetFocus()); });
  Press(VK_ESCAPE);
  EXPECT_EQ(Run(dialog), 2);
  EXPECT_EQ(focus, (std::vector<HWND>{edit, edit, edit, BarButton(kNgwButtonNo)}));
  EXPECT_EQ(selections, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 5}, {6, 6}, {5, 5}}));
}

// "View status" is there only over a progress screen, and lets the user
// look at it and come back; over a progress screen the holder closes the
// answered dialog at once and the bar shows the progress set.
TEST_F(ChildDialogTest, ViewStatusComesWithAProgressScreenAndTheHolderClosesAtOnce) {
  struct CaseT {
    const char* name;
    bool progress;
  } cases[] = {{"no progress screen", false}, {"over a progress screen", true}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::StubT* screen =
        c.progress ? uitest::MakeStub(state_.mainWindow, 100, 50, RGB(1, 2, 3)) : nullptr;
    state_.progressScreen = screen != nullptr ? screen->window : nullptr;
    bool shown = false, viewing = false, back = false;
    HWND slotWhileViewing = nullptr;
    // After the second a dialog waits over a progress screen.
    clock_.After(1500, [&] {
      shown = IsWindowVisible(BarButton(kNgwCommandViewStatus)) != 0;
      HeadlessBackend().PressKey('S', false, false, true);
    });
    clock_.After(1600, [&] {
      viewing = Bar().IsViewingStatus();
      slotWhileViewing = manager_->GetMainWindow().GetSlotChild(3);
      HeadlessBackend().PressKey(VK_TAB);  // nothing while viewing
      HeadlessBackend().PressKey('S', false, false, true);
    });
    clock_.After(1700, [&] {
      back = !Bar().IsViewingStatus() &&
             manager_->GetMainWindow().GetSlotChild(3) == state_.currentDialog;
      HeadlessBackend().PressKey(VK_ESCAPE);
    });
    const ngi_OutputStringC body("Continue?");
    EXPECT_EQ(Run(new ngw_ChildMsgBoxC(&state_, manager_.get(), kNgwKindQuestion, 0x6, 4, nullptr,
                                       &body, nullptr, nullptr, nullptr)),
              2);
    EXPECT_EQ(shown, c.progress);
    EXPECT_EQ(viewing, c.progress);
    EXPECT_TRUE(back);
    if (c.progress) {
      EXPECT_EQ(slotWhileViewing, nullptr);
    }
    EXPECT_FALSE(Bar().IsDialogSetShown());
    EXPECT_EQ(manager_->GetDialogHolder().GetCurrent() == nullptr, c.progress);
    clock_.SetNow(clock_.NowMs() + 1000);
    state_.progressScreen = nullptr;
    manager_->GetDialogHolder().CloseCurrent();
  }
}

// The "View status" toggle answers a click (button down and up on it) as
// it answers its key: the dialog leaves its slot to the progress screen and
// the toggle reads "Hide &status"; the same again brings the dialog back.
TEST_F(ChildDialogTest, AClickOnViewStatusTogglesItAsItsKeyDoes) {
  struct CaseT {
    const char* name;
    std::function<void()> toggle;
  } cases[] = {
      {"Alt and S", [] { HeadlessBackend().PressKey('S', false, false, true); }},
      {"a click on the toggle", [this] { ClickOn(BarButton(kNgwCommandViewStatus)); }},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // A progress screen in its slot, which the dialog then takes.
    uitest::StubT* screen = uitest::MakeStub(state_.mainWindow, 100, 50, RGB(1, 2, 3));
    (void)SendMessageA(state_.mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(screen->window),
                       0x208);
    state_.progressScreen = screen->window;
    HWND slotWhileViewing = nullptr;
    std::string textWhileViewing;
    bool back = false;
    // After the second a dialog waits over a progress screen.
    clock_.After(1500, [&] { c.toggle(); });
    clock_.After(1600, [&] {
      slotWhileViewing = manager_->GetMainWindow().GetSlotChild(3);
      textWhileViewing = Text(BarButton(kNgwCommandViewStatus));
      c.toggle();
    });
    clock_.After(1700, [&] {
      back = !Bar().IsViewingStatus() &&
             manager_->GetMainWindow().GetSlotChild(3) == state_.currentDialog &&
             Text(BarButton(kNgwCommandViewStatus)) == "View &status";
      HeadlessBackend().PressKey(VK_ESCAPE);
    });
    const ngi_OutputStringC body("Continue?");
    EXPECT_EQ(Run(new ngw_ChildMsgBoxC(&state_, manager_.get(), kNgwKindQuestion, 0x6, 4, nullptr,
                                       &body, nullptr, nullptr, nullptr)),
              2);
    EXPECT_EQ(slotWhileViewing, screen->window);
    EXPECT_EQ(textWhileViewing, "Hide &status");
    EXPECT_TRUE(back);
    clock_.SetNow(clock_.NowMs() + 1000);
    state_.progressScreen = nullptr;
    manager_->GetDialogHolder().CloseCurrent();
    uitest::DestroyStubs();
  }
}

// A Yes/No message box of kind 5 with its button bar, compared as decoded
// pixels with the golden picture (WY_UPDATE_GOLDEN=1 writes it anew).
TEST_F(ChildDialogTest, AYesNoMessageBoxEqualsTheGoldenPicture) {
  std::unique_ptr<PngImageT> made;
  User([&] {
    ngw_PumpPendingMessages(nullptr);
    const CanvasT* canvas = HeadlessBackend().Canvas(state_.mainWindow);
    ASSERT_NE(canvas, nullptr);
    made = std::make_unique<PngImageT>(PngImageT{canvas->width, canvas->height, canvas->rgb});
    HeadlessBackend().PressKey(VK_RETURN);
  });
  EXPECT_EQ(Run(uitest::MakeGoldenYesNoBox(&state_, manager_.get())), 4);
  ASSERT_NE(made, nullptr);
  const std::string golden = FixturePath("ui/yes-no-box.png");
  if (const char* update = std::getenv("WY_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    ASSERT_TRUE(WritePng(golden, *made));
  }
  PngImageT expected;
  ASSERT_TRUE(ReadPng(golden, &expected)) << golden;
  const bool same =
      expected.width == made->width && expected.height == made->height && expected.rgb == made->rgb;
  if (!same) {
    const std::string out = std::string(WY_BINARY_DIR) + "/yes-no-box.actual.png";
    (void)WritePng(out, *made);
    ADD_FAILURE() << "the message box differs from " << golden << "; see " << out;
  }
}

// Kind 4 without a heading says "Error" in bold; Inform adds OK always and
// 0x20 for errors, and picks the icon by kind.
TEST_F(ChildDialogTest, InformShowsAnOkBoxWithTheIconAndHeadingOfItsKind) {
  struct CaseT {
    int32_t kind;
    const char* heading;
    bool error;
  } cases[] = {{0, "", false}, {1, "Warning", false}, {2, "Error", true}};
  auto* inform = Interaction<ngw_InformInteractionC>(0);
  const ngi_OutputStringC message("The server could not be reached.");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::string> texts;
    bool okShown = false;
    User([&] {
      HWND children[8];
      const int count = GetChildWindows(state_.currentDialog, children, 8);
      for (int i = 0; i < count; ++i) texts.push_back(Text(children[i]));
      okShown = IsWindowVisible(BarButton(kNgwButtonOk)) != 0;
      HeadlessBackend().PressKey(VK_RETURN);
    });
    EXPECT_EQ(inform->Inform(c.kind, 0, &message, nullptr, 0, nullptr, nullptr, nullptr), 0);
    ngw_ChildDialogI* held = manager_->GetDialogHolder().GetCurrent();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetKind(), c.kind == 1 ? 3 : c.kind == 2 ? 4 : 2);
    EXPECT_EQ(held->GetFlags(), 0x8u | (c.error ? 0x20u : 0u));
    EXPECT_TRUE(okShown);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.heading);
    EXPECT_EQ(texts[1], "The server could not be reached.");
  }
}

// A message taller than the box's room (a long list of warnings) shows in
// a read-only text that scrolls, inside the box, whole; a short one stays
// a plain text. Enter still answers OK.
TEST_F(ChildDialogTest, AMessageTallerThanTheBoxScrollsInsideIt) {
  auto* inform = Interaction<ngw_InformInteractionC>(0);
  std::string tall;
  for (int i = 0; i < 40; ++i) {
    tall +=
        "Failed to get WMI property 'Property" + std::to_string(i) + "': Not found (0x80041002)\n";
  }
  tall += "Inventory tracking was cancelled.";
  const struct {
    const char* name;
    std::string text;
    bool scrolls;
  } cases[] = {{"short", "The server could not be reached.", false}, {"tall", tall, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ngi_OutputStringC message(c.text.c_str());
    bool scrolls = false;
    bool inside = false;
    std::string shown;
    User([&] {
      RECT client{};
      (void)GetClientRect(state_.currentDialog, &client);
      HWND children[8];
      const int count = GetChildWindows(state_.currentDialog, children, 8);
      inside = count == 2;
      for (int i = 0; i < count; ++i) {
        RECT at{};
        (void)GetWindowRect(children[i], &at);
        POINT corner{at.left, at.top};
        (void)ScreenToClient(state_.currentDialog, &corner);
        const int32_t bottom = corner.y + (at.bottom - at.top);
        inside = inside && corner.y >= 0 && bottom <= client.bottom;
        if ((GetWindowLongA(children[i], GWL_STYLE) & WS_VSCROLL) != 0) scrolls = true;
      }
      if (count == 2) {
        shown.resize(static_cast<size_t>(GetWindowTextLengthA(children[1])) + 1);
        shown.resize(static_cast<size_t>(
            GetWindowTextA(children[1], shown.data(), static_cast<int>(shown.size()))));
      }
      HeadlessBackend().PressKey(VK_RETURN);
    });
    EXPECT_EQ(inform->Inform(1, 0, &message, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(scrolls, c.scrolls);
    EXPECT_TRUE(inside) << "the message runs past the box";
    // The whole text is there (wrapped lines end in line feeds).
    std::string unwrapped;
    for (const char ch : shown) {
      if (ch != '\r') unwrapped += ch;
    }
    const std::string last = c.scrolls ? "Inventory tracking was cancelled." : "reached.";
    EXPECT_NE(unwrapped.find(last), std::string::npos) << shown;
    if (c.scrolls) {
      EXPECT_NE(unwrapped.find("'Property0'"), std::string::npos);
    }
  }
}

// The Web site button opens http and https addresses with the desktop's
// opener, the address as one argument; anything else starts nothing and
// says "Error starting Web browser". Help without a viewer says "Error
// starting Windows Help".
TEST_F(ChildDialogTest, WebSiteAndHelpButtonsOpenOnlyWhatTheyMayAndSayWhenTheyCannot) {
  TempTreeC tree;
  std::ofstream(tree.Path("xdg-open"))
      << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << tree.Path("opened") << "\nexit 0\n";
  ASSERT_EQ(chmod(tree.Path("xdg-open").c_str(), 0755), 0);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (tree.Root() + ":" + oldPath).c_str(), 1);
  struct CaseT {
    const char* address;
    bool opens;
  } cases[] = {
      {"https://support.example/inventory?id=1&lang=en", true},
      {"file:///etc/passwd", false},
      {"http://x.example/\"; touch /tmp/owned; \"", false},
      {"calc.exe", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.address);
    CapturedLogC log;
    std::remove(tree.Path("opened").c_str());
    std::string caption, boxText;
    User([&] { ClickOn(BarButton(kNgwButtonWebSite)); });
    if (!c.opens) {
      User([&] {
        HWND box = GetForegroundWindow();
        caption = Text(box);
        HWND children[4];
        if (GetChildWindows(box, children, 4) > 0) boxText = Text(children[0]);
        HeadlessBackend().PressKey(VK_RETURN);
      });
    }
    Press(VK_ESCAPE);
    EXPECT_EQ(Run(new ProbeDialogC(&state_, manager_.get(), 0x8, 8, nullptr, c.address)), 1);
    if (c.opens) {
      std::string opened;
      for (int i = 0; i < 200 && opened.empty(); ++i) {
        std::ifstream in(tree.Path("opened"));
        std::getline(in, opened, '\0');
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(opened, std::string(c.address) + "|");
    } else {
      EXPECT_EQ(caption, "Error");
      EXPECT_EQ(boxText, "Error starting Web browser");
      EXPECT_TRUE(log.Contains(kMsgUiWebAddressRefused, c.address)) << log.All();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(std::ifstream(tree.Path("opened")).good());
    }
  }
  setenv("PATH", oldPath.c_str(), 1);

  // Help, with no viewer on this system (a load error, which has no text
  // of its own).
  const ngi_HelpInfoC help("C:\\Program Files\\Tessvale\\Doc\\help.chm", 0, 0);
  std::string caption, boxText;
  User([&] { HeadlessBackend().PressKey(VK_F1); });
  User([&] {
    HWND box = GetForegroundWindow();
    caption = Text(box);
    HWND children[4];
    if (GetChildWindows(box, children, 4) > 0) boxText = Text(children[0]);
    HeadlessBackend().PressKey(VK_RETURN);
  });
  Press(VK_ESCAPE);
  EXPECT_EQ(Run(new ProbeDialogC(&state_, manager_.get(), 0x8, 8, nullptr, nullptr, &help)), 1);
  EXPECT_EQ(boxText, "Details unavailable");
  EXPECT_EQ(caption, "Error starting Windows Help");
}

}  // namespace
