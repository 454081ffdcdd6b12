// The progress screen: the bar's texts and messages, the screen's position
// rule, the status text, the bracket of the status lists, the statistics,
// the heading's cuts, the activity animation on the test clock, and the
// progress interaction's titles, cancel callback and splash image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/msgqueue/TestClockC.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/WholeLetters.h"
#include "ui/ngw_ActivityWinC.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_HeadingWinC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressBarWinC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_ProgressTexts.h"
#include "ui/ngw_StatusItemListWinC.h"
#include "ui/ngw_StatusWinC.h"
#include "ui/tests/GoldenScenes.h"
#include "ui/tests/UiTestSupport.h"

namespace {

class ProgressScreenTest : public testing::Test {
 protected:
  explicit ProgressScreenTest(const uitest::OptionsT& options = uitest::OptionsT())
      : context_(options) {}
  void SetUp() override {
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
  }
  void TearDown() override {
    manager_.reset();
    state_.DeleteFonts();
  }
  ngw_ProgressInteractionC& Progress() {
    return *static_cast<ngw_ProgressInteractionC*>(manager_->GetInteraction(kNgiProgress));
  }
  ngw_StatusWinC& Screen() { return *Progress().GetStatusWindow(); }
  ngw_ProgressBarWinC& Bar() { return *Screen().GetProgressBar(); }
  ngi_StringManagerI* Strings() { return manager_->GetStringManager(); }
  // Sets the detail text (which makes the screen show) and updates.
  void ShowDetail(const char* detail) {
    const ngi_OutputStringC text(detail);
    Progress().SetDetailText(&text);
    Progress().Update(true);
  }
  void SetText(const char* value) {
    const ngi_OutputStringC text(value);
    Progress().SetText(&text);
  }
  int32_t LineHeight() const { return state_.normalLineHeight * 14 / 13; }

  uitest::UiContextC context_;
  TestClockC clock_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
};

TEST_F(ProgressScreenTest, TheBarWritesAmountsInKilobytesOrMegabytesAndPercentages) {
  struct CaseT {
    bool amounts;
    bool aboveMinimum;
    int32_t percent;
    int64_t doneKB, totalKB;
    const char* text;
  } cases[] = {
      {true, true, 15, 1536, 10240, "1.5 MB of 10.0 MB"},
      {true, true, 5, 512, 10240, "512 KB of 10.0 MB"},
      {true, true, 20, 100, 500, "100 KB of 500 KB"},
      {true, true, 100, 2048, 512, ""},  // MB of KB: no text
      {true, true, 0, 0, 512, ""},
      {true, true, 0, -1, -1, ""},  // no amount given yet
      {false, true, 1, 0, 0, "1%"},
      {false, false, 0, 0, 0, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(
        ngw_ProgressBarText(Strings(), c.amounts, c.aboveMinimum, c.percent, c.doneKB, c.totalKB),
        c.text);
  }
}

TEST_F(ProgressScreenTest, TheBarRefusesReversedRangesAndStepsPastTheMaximum) {
  ngw_ProgressBarWinC bar(&state_, RECT{0, 0, 200, 20});
  bar.Show(state_.mainWindow, false, 0, 0);
  HWND window = bar.GetWindow();
  ASSERT_NE(window, nullptr);
  auto send = [&](uint32_t message, WPARAM wParam, LPARAM lParam = 0) {
    return SendMessageA(window, message, wParam, lParam);
  };
  // Range 0..100 from the start; a reversed range is refused whole.
  EXPECT_EQ(send(kNgwPbmSetRange, 0, MAKELPARAM(10, 50)), MAKELPARAM(0, 100));
  EXPECT_EQ(send(kNgwPbmSetRange, 0, MAKELPARAM(60, 20)), 0);
  EXPECT_EQ(bar.GetMinimum(), 10);
  EXPECT_EQ(bar.GetMaximum(), 50);
  EXPECT_EQ(bar.GetPosition(), 10);  // clamped into the range
  struct StepT {
    const char* name;
    uint32_t message;
    WPARAM wParam;
    int32_t position;
  } steps[] = {
      {"a position in range", kNgwPbmSetPos, 20, 20},
      {"a position past the maximum changes nothing", kNgwPbmSetPos, 51, 20},
      {"a position below the minimum changes nothing", kNgwPbmSetPos, 5, 20},
      {"a delta stops at the maximum", kNgwPbmDeltaPos, 100, 50},
      {"a negative delta stops at the minimum", kNgwPbmDeltaPos, static_cast<WPARAM>(-100), 10},
      {"a step of 10", kNgwPbmStepIt, 0, 20},
  };
  for (const StepT& s : steps) {
    SCOPED_TRACE(s.name);
    (void)send(s.message, s.wParam);
    EXPECT_EQ(bar.GetPosition(), s.position);
  }
  // A step at or past the maximum is refused; a step that would pass the
  // maximum leaves the position where it is.
  EXPECT_EQ(send(kNgwPbmSetStep, 50), 10);
  EXPECT_EQ(bar.GetStep(), 10);
  EXPECT_EQ(send(kNgwPbmSetStep, 25), 10);
  EXPECT_EQ(send(kNgwPbmStepIt, 0), 20);
  EXPECT_EQ(bar.GetPosition(), 45);
  EXPECT_EQ(send(kNgwPbmStepIt, 0), 45);
  EXPECT_EQ(bar.GetPosition(), 45);
  // Percentages: nothing at the minimum, then the share of the range.
  (void)send(kNgwPbmSetRange, 0, MAKELPARAM(0, 100));
  (void)send(kNgwPbmSetPos, 0);
  EXPECT_EQ(bar.GetDrawnText(), "");
  (void)send(kNgwPbmSetPos, 1);
  EXPECT_EQ(bar.GetDrawnText(), "1%");
  EXPECT_EQ(bar.GetFillEdge(), 1);  // 1% of the 196 pixels inside the edge
}

TEST_F(ProgressScreenTest, TheScreenMovesTheBarByTheDoneShareOfTheRange) {
  struct CaseT {
    const char* name;
    int64_t base, total, done;
    int32_t position;
  } cases[] = {
      {"done equals total", 0, 4096, 4096, 10000},
      {"done equals total equals base", 4096, 4096, 4096, 10000},
      {"a quarter", 1000, 5000, 2000, 2500},
      {"a third, truncated", 0, 3, 1, 3333},
      {"base above total", 5000, 4096, 5000, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    Progress().SetMaximum(c.total);
    Progress().SetMinimum(c.base);
    Progress().SetPosition(c.done);
    ShowDetail("Sending the inventory");
    EXPECT_EQ(Bar().GetPosition(), c.position);
  }
}

// An update with nothing changed draws nothing (the heading and the
// activity picture are shown again, which must not repaint the screen); a
// new status text redraws its own area.
TEST_F(ProgressScreenTest, AnUnchangedUpdatePaintsNothing) {
  ShowWindow(state_.mainWindow, SW_SHOW);
  ShowDetail("Sending the inventory");
  ngw_PumpPendingMessages(nullptr);
  const uint64_t paints = Screen().GetPaintCount();
  for (int i = 0; i < 3; ++i) Progress().Update(false);
  EXPECT_EQ(Screen().GetPaintCount(), paints);
  ShowDetail("Sent");
  EXPECT_EQ(Screen().GetPaintCount(), paints + 1);
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaStatus), "Sent");
}

TEST_F(ProgressScreenTest, TransferAmountsShowInTheBarAndTheStatistics) {
  Progress().SetState(1);
  Progress().ShowProgressBar(true);
  Progress().SetMaximum(10240 * 1024);
  Progress().SetPosition(1536 * 1024);
  ShowDetail("Sending the inventory");
  ngw_PumpPendingMessages(nullptr);
  EXPECT_TRUE(Bar().IsAmountsMode());
  EXPECT_EQ(Bar().GetDrawnText(), "1.5 MB of 10.0 MB");
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaRemainingLabel),
            "Estimated time remaining:");
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaTasks), "Tasks:");
  // The layout gives the amount statistics no room: they draw nothing,
  // not even at the screen's corner.
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaAmountLabel), "");
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaTotal), "");
  HDC dc = GetDC(Screen().GetWindow());
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t y = 0; y < 7; ++y) {
      EXPECT_EQ(GetPixel(dc, x, y), GetSysColor(COLOR_BTNFACE)) << x << "," << y;
    }
  }
  ReleaseDC(Screen().GetWindow(), dc);
  // Without amounts wanted the statistics are empty.
  Progress().ShowProgressBar(false);
  Progress().SetPosition(2048 * 1024);
  Progress().Update(true);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(Screen().GetDrawnText(ngw_StatusWinC::kAreaRemainingLabel), "");
}

TEST_F(ProgressScreenTest, RemainingTimesAndRatesReadInTheirUnits) {
  struct TimeT {
    int64_t left;
    const char* text;
  } times[] = {
      {59, "59 sec"}, {60, "1 min 0 sec"}, {3600, "1 hr 0 min 0 sec"}, {3725, "1 hr 2 min 5 sec"},
      {0, ""},
  };
  for (const TimeT& t : times) {
    SCOPED_TRACE(t.text);
    // 1000 bytes a second, t.left seconds to go.
    EXPECT_EQ(ngw_TimeRemainingText(Strings(), 5000, 5000 + t.left * 1000, 1000.0), t.text);
  }
  EXPECT_EQ(ngw_TimeRemainingText(Strings(), 0, 1000, 0.0), "");
  // A rate near zero gives a long time, never an overflow.
  EXPECT_FALSE(ngw_TimeRemainingText(Strings(), 0, INT64_MAX, 1e-300).empty());
  struct RateT {
    double rate;
    const char* text;
  } rates[] = {
      {500.0 * 1024, "500.0 KB/sec"},
      {512.0 * 1024, "0.5 MB/sec"},
      {1536.0 * 1024, "1.5 MB/sec"},
      {0.0, ""},
  };
  for (const RateT& r : rates) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ngw_RateText(Strings(), r.rate), r.text);
  }
}

TEST_F(ProgressScreenTest, AStatusTextWithATabKeepsItsLabelAndShortensThePath) {
  const std::string path =
      "C:\\Program Files\\Tessvale\\Inventory\\Scans\\Collected\\Machines\\Workstations\\"
      "Accounting\\Second Floor\\inventory-results.xml";
  ShowDetail(("Scanning:\t" + path).c_str());
  ngw_PumpPendingMessages(nullptr);
  const std::string drawn = Screen().GetDrawnText(ngw_StatusWinC::kAreaStatus);
  ASSERT_EQ(drawn.rfind("Scanning:\t", 0), 0u) << drawn;
  const std::string shortened = drawn.substr(10);
  EXPECT_LT(shortened.size(), path.size());
  EXPECT_NE(shortened.find("..."), std::string::npos) << shortened;
  EXPECT_EQ(shortened.rfind("C:\\", 0), 0u) << shortened;
  EXPECT_EQ(shortened.substr(shortened.size() - 21), "inventory-results.xml");
  // An empty detail text hides the lists and the bar.
  EXPECT_TRUE(IsWindowVisible(Bar().GetWindow()));
  ShowDetail("");
  EXPECT_FALSE(IsWindowVisible(Bar().GetWindow()));
  EXPECT_FALSE(IsWindowVisible(Screen().GetList(0)->GetWindow()));
  ShowDetail("Again");
  EXPECT_TRUE(IsWindowVisible(Bar().GetWindow()));
}

// Folder names in Japanese and beyond the Basic Multilingual Plane are
// shortened between letters wherever the screen shortens a text: the
// status line (a whole text or the path after its label) and the
// heading's title and subtitle cut after their last line.
TEST_F(ProgressScreenTest, ATextInJapaneseIsShortenedBetweenLetters) {
  // A file name longer than the line: its start and its extension show.
  std::string path = "C:\\Daten\\FY2025年度末決算\\";
  for (int i = 0; i < 30; ++i) path += "年度末決算報告書😀";
  path += ".xlsx";
  for (const std::string& detail : {path, "Scanning:\t" + path}) {
    SCOPED_TRACE(detail.substr(0, 10));
    ShowDetail(detail.c_str());
    ngw_PumpPendingMessages(nullptr);
    const std::string drawn = Screen().GetDrawnText(ngw_StatusWinC::kAreaStatus);
    EXPECT_LT(drawn.size(), detail.size()) << drawn;
    EXPECT_NE(drawn.find("..."), std::string::npos) << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - 5), ".xlsx") << drawn;
    EXPECT_TRUE(WholeUtf8(drawn)) << drawn;
  }
  ngw_HeadingWinC& heading = *Progress().GetHeadingWindow();
  std::string title;
  std::string subtitle;
  for (int i = 0; i < 40; ++i) title += "年度末決算 ";
  for (int i = 0; i < 200; ++i) subtitle += "Bericht😀 ";
  heading.Show(ngi_OutputStringC(title.c_str()), ngi_OutputStringC(subtitle.c_str()));
  ShowWindow(state_.mainWindow, SW_SHOW);
  ngw_PumpPendingMessages(nullptr);
  const std::string& drawnTitle = heading.GetDrawnTitle();
  const std::string& drawnSubtitle = heading.GetDrawnSubtitle();
  EXPECT_EQ(drawnTitle.substr(drawnTitle.size() - 4), "...\"") << drawnTitle;
  EXPECT_TRUE(WholeUtf8(drawnTitle)) << drawnTitle;
  EXPECT_EQ(drawnSubtitle.substr(drawnSubtitle.size() - 3), "...") << drawnSubtitle;
  EXPECT_TRUE(WholeUtf8(drawnSubtitle)) << drawnSubtitle;
}

TEST_F(ProgressScreenTest, TheBracketJoinsTheCurrentStepToTheRowsOfList1) {
  const ngi_OutputStringC step("Inventory");
  const ngi_OutputStringC part("Part");
  const int32_t L = LineHeight();
  struct CaseT {
    int32_t parts;
    int32_t y1, y2;
  } cases[] = {
      {0, 0, 0},
      {1, L / 2, L / 2},
      {3, 0, 3 * (L + 2) - 2},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.parts);
    Progress().ClearItems(0);
    Progress().ClearItems(1);
    Progress().AddItem(0, &step, 0);
    for (int32_t i = 0; i < c.parts; ++i) Progress().AddItem(1, &part, i);
    ASSERT_TRUE(Progress().SelectItemByKey(0, 0));
    ShowDetail("Working");
    ngw_StatusItemListWinC* list0 = Screen().GetList(0);
    EXPECT_EQ(list0->GetBracketTop(), c.y1);
    EXPECT_EQ(list0->GetBracketBottom(), c.y2);
    EXPECT_EQ(Screen().GetList(1)->GetBracketBottom(), 0);
  }
  // The bracket's vertical stroke, three pixels left of the list's right
  // edge, spans the rows of list 1.
  ngw_PumpPendingMessages(nullptr);
  HWND list0 = Screen().GetList(0)->GetWindow();
  RECT client;
  GetClientRect(list0, &client);
  HDC dc = GetDC(list0);
  const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
  EXPECT_EQ(GetPixel(dc, client.right - 4, 1), ink);
  EXPECT_EQ(GetPixel(dc, client.right - 4, 3 * (L + 2) - 3), ink);
  EXPECT_NE(GetPixel(dc, client.right - 4, 3 * (L + 2) + 2), ink);
  ReleaseDC(list0, dc);
}

TEST_F(ProgressScreenTest, MarkingAndSelectingParts) {
  const ngi_OutputStringC part("Part");
  for (int32_t i = 0; i < 2; ++i) Progress().AddItem(1, &part, i);
  ShowDetail("Working");
  ASSERT_TRUE(Progress().SelectItemByKey(1, 0));
  EXPECT_EQ(Bar().GetPosition(), 0);
  Progress().MarkCurrentItem(1);
  EXPECT_EQ(Bar().GetPosition(), 10000);
  // A sub-step that failed (a cancelled run's) leaves the bar where the
  // work stopped: "View status" after the run shows no full bar.
  ASSERT_TRUE(Progress().SelectItemByKey(1, 1));
  EXPECT_EQ(Bar().GetPosition(), 0);
  Progress().SetCurrentItemState(1, false);
  Progress().MarkCurrentItem(1);
  EXPECT_EQ(Bar().GetPosition(), 0);
  // List 0 never moves the bar.
  const ngi_OutputStringC step("Step");
  Progress().AddItem(0, &step, 7);
  ASSERT_TRUE(Progress().SelectItemByKey(1, 0));
  Progress().SetCurrentItemState(1, true);
  Progress().MarkCurrentItem(1);
  ASSERT_TRUE(Progress().SelectItemByKey(0, 7));
  EXPECT_EQ(Bar().GetPosition(), 10000);
}

TEST_F(ProgressScreenTest, LongHeadingsAreCut) {
  ngw_HeadingWinC& heading = *Progress().GetHeadingWindow();
  const std::string word = "Inventory ";
  struct CaseT {
    const char* name;
    size_t titleWords;
    size_t subtitleWords;
    bool large;
    bool titleCut;
    bool subtitleCut;
  } cases[] = {
      {"short", 1, 1, true, false, false},
      {"two lines go bold", 8, 1, false, false, false},
      {"more lines are cut after the second", 40, 1, false, true, false},
      {"a tall subtitle is cut to whole lines", 1, 200, true, false, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title;
    for (size_t i = 0; i < c.titleWords; ++i) title += word;
    std::string subtitle;
    for (size_t i = 0; i < c.subtitleWords; ++i) subtitle += word;
    heading.Show(ngi_OutputStringC(title.c_str()), ngi_OutputStringC(subtitle.c_str()));
    ShowWindow(state_.mainWindow, SW_SHOW);
    ngw_PumpPendingMessages(nullptr);
    const std::string& drawn = heading.GetDrawnTitle();
    EXPECT_EQ(heading.WasTitleLarge(), c.large);
    const bool titleCut = drawn.size() >= 4 && drawn.substr(drawn.size() - 4) == "...\"";
    EXPECT_EQ(titleCut, c.titleCut) << drawn;
    if (c.titleCut) {
      EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << drawn;
    }
    const std::string& sub = heading.GetDrawnSubtitle();
    const bool subtitleCut = sub.size() >= 3 && sub.substr(sub.size() - 3) == "...";
    EXPECT_EQ(subtitleCut, c.subtitleCut) << sub;
  }
  // Unchanged texts do not repaint.
  heading.Show(ngi_OutputStringC("Same"), ngi_OutputStringC(""));
  heading.Show(ngi_OutputStringC("Same"), ngi_OutputStringC(""));
  EXPECT_FALSE(heading.HasChanged());
}

TEST_F(ProgressScreenTest, TheAnimationStepsOnTheClockAndStandsStillForADialog) {
  SetText("Inventory");
  ShowDetail("Working");
  ngw_ActivityWinC& activity = *Progress().GetActivityWindow();
  ASSERT_TRUE(IsWindowVisible(activity.GetWindow()));
  ASSERT_TRUE(ngw_ModalWait(350));
  EXPECT_EQ(activity.GetFrameIndex(), 3);
  // The cycle has 23 frames: 0 again after 22, so 20 steps on from 3.
  ASSERT_TRUE(ngw_ModalWait(2000));
  EXPECT_EQ(activity.GetFrameIndex(), 0);
  // A dialog's mode over the progress screen: frame 0 stays.
  Progress().SetMode(2);
  Progress().Update(true);
  ASSERT_TRUE(ngw_ModalWait(500));
  EXPECT_TRUE(activity.IsStill());
  EXPECT_EQ(activity.GetShownFrame(), 0);
  EXPECT_EQ(activity.GetFrameIndex(), 5);
  // A new button face colour reloads the frames at the next paint.
  const int32_t loads = ngw_ActivityWinC::GetFrameLoads();
  const int index = COLOR_BTNFACE;
  const COLORREF face = RGB(10, 20, 30);
  SetSysColors(1, &index, &face);
  InvalidateRect(activity.GetWindow(), nullptr, 1);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(ngw_ActivityWinC::GetFrameLoads(), loads + 1);
}

TEST_F(ProgressScreenTest, TitlesCarryThePrefixAndThePercentage) {
  struct CaseT {
    int64_t minimum, maximum, position;
    const char* minimised;
  } cases[] = {
      {0, 0, 0, "0% of Inventory"},
      {50, 50, 50, "0% of Inventory"},
      {0, 3, 1, "33% of Inventory"},
      {0, 200, 200, "100% of Inventory"},
  };
  SetText("Inventory");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.minimised);
    Progress().SetMaximum(c.maximum);
    Progress().SetMinimum(c.minimum);
    Progress().SetPosition(c.position);
    Progress().Update(false);
    EXPECT_STREQ(Progress().GetMinimisedTitle(), c.minimised);
    EXPECT_STREQ(Progress().GetNormalTitle(), "Ferrowind - Inventory");
  }
  // Another text at the same percentage makes new titles.
  SetText("Security analysis");
  Progress().Update(false);
  EXPECT_STREQ(Progress().GetMinimisedTitle(), "100% of Security analysis");
  EXPECT_EQ(HeadlessBackend().Title(state_.mainWindow), "Ferrowind - Security analysis");
  SetText("Inventory");
  Progress().Update(false);
  // An empty text keeps the titles.
  SetText("");
  Progress().Update(false);
  EXPECT_STREQ(Progress().GetNormalTitle(), "Ferrowind - Inventory");
  EXPECT_EQ(HeadlessBackend().Title(state_.mainWindow), "Ferrowind - Inventory");
}

void CountCancel(ngi_ProgressInteractionI* /*progress*/);
int g_cancels = 0;
void CountCancel(ngi_ProgressInteractionI* /*progress*/) { ++g_cancels; }

TEST_F(ProgressScreenTest, CancelCallsTheCallbackOnlyWhenOneIsSet) {
  ShowWindow(state_.mainWindow, SW_SHOW);
  ShowDetail("Sending");
  ngw_ButtonWindowC* bar = manager_->GetButtonBar();
  HWND cancel = bar->GetButton(ngw_ButtonWindowC::kProgressSet, kNgwButtonCancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(IsWindowEnabled(cancel));
  // Without a callback the main window's Close entry is grayed: its close
  // box does nothing.
  const auto closeState = [this] {
    return GetMenuState(GetSystemMenu(state_.mainWindow, 0), SC_CLOSE, MF_BYCOMMAND);
  };
  EXPECT_EQ(closeState(), MF_GRAYED);
  g_cancels = 0;
  SendMessageA(Screen().GetWindow(), WM_COMMAND, kNgwButtonCancel, 0);
  HeadlessBackend().CloseBox(state_.mainWindow);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(g_cancels, 0);
  Progress().SetCallback(&CountCancel);
  Progress().Update(true);
  EXPECT_TRUE(IsWindowEnabled(cancel));
  EXPECT_EQ(closeState(), MF_ENABLED);
  // The close box acts as Escape.
  HeadlessBackend().CloseBox(state_.mainWindow);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(g_cancels, 1);
  g_cancels = 0;
  // The bar's Cancel reaches the screen.
  SendMessageA(cancel, BM_CLICK, 0, 0);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(g_cancels, 1);
  // So does Escape.
  HeadlessBackend().PressKey(VK_ESCAPE);
  ngw_PumpPendingMessages(nullptr);
  EXPECT_EQ(g_cancels, 2);
  // A screen without a callback grays Close until it goes.
  auto other = std::make_unique<ngw_StatusWinC>(&state_, &Progress());
  other->Update(ngi_OutputStringC("Sending"), 0, 0, 0, false, false, 0, false, false,
                ngi_OutputStringC(""), nullptr);
  EXPECT_EQ(closeState(), MF_GRAYED);
  other.reset();
  EXPECT_EQ(closeState(), MF_ENABLED);
}

TEST_F(ProgressScreenTest, TheSplashImageIsTheNamedFileOrTheLogo) {
  EXPECT_STREQ(Progress().GetSplashName(), "%logo");
  TempTreeC tree;
  const std::string splash = tree.WriteFile("splash.bmp", "BM");
  uitest::UiContextC named({{"SplashScreenFile", splash}});
  Progress().SetImage(nullptr);
  EXPECT_EQ(Progress().GetSplashName(), splash);
}

// The screen in the middle of a transfer, compared as decoded pixels with
// the golden picture. WY_UPDATE_GOLDEN=1 writes the picture anew; a
// mismatch leaves the picture made beside the test's output.
TEST_F(ProgressScreenTest, ItsPictureInTheMiddleOfATransferEqualsTheGoldenOne) {
  uitest::ShowGoldenTransfer(&Progress());
  ngw_PumpPendingMessages(nullptr);
  uitest::ExpectGoldenCanvas(state_.mainWindow, "progress-screen");
}

// The activity picture steps ten times a second all the while a run
// waits: each step paints that picture alone (the screen's texts are not
// drawn again), and the screen shows at each step what a whole paint
// shows, the golden picture again once the cycle is round.
TEST_F(ProgressScreenTest, AnActivityStepPaintsOnlyItsPicture) {
  uitest::ShowGoldenTransfer(&Progress());
  ngw_PumpPendingMessages(nullptr);
  const uint64_t paints = Screen().GetPaintCount();
  const int presents = HeadlessBackend().Presents(state_.mainWindow);
  ASSERT_TRUE(ngw_ModalWait(350));
  EXPECT_EQ(Screen().GetPaintCount(), paints) << "a step drew the screen's texts";
  EXPECT_GE(HeadlessBackend().Presents(state_.mainWindow), presents + 3) << "the steps went unseen";
  EXPECT_TRUE(uitest::ShowsAsAWholePaint(state_.mainWindow)) << "a whole paint shows otherwise";
  // Round the cycle of 23 frames, at the first again.
  ASSERT_TRUE(ngw_ModalWait(2000));
  ASSERT_EQ(Progress().GetActivityWindow()->GetFrameIndex(), 0);
  uitest::ExpectGoldenCanvas(state_.mainWindow, "progress-screen");
}

// The screen as a run fills it, one change at a time: after each update
// (each repainting only what changed, some parts without erasing) the
// window shows what a whole paint shows.
TEST_F(ProgressScreenTest, AfterEachUpdateTheScreenShowsWhatAWholePaintShows) {
  const auto detail = [this](const char* value) {
    const ngi_OutputStringC text(value);
    Progress().SetDetailText(&text);
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"the first text and detail",
       [&] {
         SetText("Inventory");
         detail("Collecting the hardware");
       }},
      {"three steps, the first current",
       [&] {
         const char* steps[] = {"Collect", "Write", "Send"};
         for (int i = 0; i < 3; ++i) {
           const ngi_OutputStringC step(steps[i]);
           Progress().AddItem(0, &step, i);
         }
         (void)Progress().SelectItemByKey(0, 0);
       }},
      {"a shorter detail", [&] { detail("Done"); }},
      {"the first step done, the second current",
       [&] {
         Progress().SetCurrentItemState(0, true);
         Progress().MarkCurrentItem(0);
         (void)Progress().SelectItemByKey(0, 1);
       }},
      {"the bar with amounts",
       [&] {
         Progress().SetState(1);
         Progress().ShowProgressBar(true);
         Progress().SetMaximum(10240 * 1024);
         Progress().SetPosition(1024 * 1024);
       }},
      {"the bar further", [&] { Progress().SetPosition(7168 * 1024); }},
      {"another text", [&] { SetText("Security analysis"); }},
      {"no detail", [&] { detail(""); }},
      {"the bar without amounts", [&] { Progress().ShowProgressBar(false); }},
  };
  ShowWindow(state_.mainWindow, SW_SHOW);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Progress().Update(false);
    ngw_PumpPendingMessages(nullptr);
    EXPECT_TRUE(uitest::ShowsAsAWholePaint(state_.mainWindow)) << "a whole paint shows otherwise";
  }
}

class StatusLevelTest : public ProgressScreenTest {
 protected:
  StatusLevelTest() : ProgressScreenTest(Options()) {}
  static uitest::OptionsT Options() {
    return {{"UserInteractionLevel", "Status"}, {"SplashScreenFile", "/nonexistent/splash.bmp"}};
  }
};

TEST_F(StatusLevelTest, StatusExactlyTakesNoCallbackAndAMissingSplashIsTheLogo) {
  EXPECT_TRUE(Progress().IsStatusOnly());
  Progress().SetCallback(&CountCancel);
  EXPECT_EQ(Progress().GetCallback(), nullptr);
  EXPECT_STREQ(Progress().GetSplashName(), "%logo");
}

class LowerCaseStatusTest : public ProgressScreenTest {
 protected:
  LowerCaseStatusTest() : ProgressScreenTest({{"UserInteractionLevel", "status"}}) {}
};

TEST_F(LowerCaseStatusTest, StatusInLowerCaseDoesNotCount) {
  EXPECT_FALSE(Progress().IsStatusOnly());
  Progress().SetCallback(&CountCancel);
  EXPECT_EQ(Progress().GetCallback(), &CountCancel);
}

}  // namespace
