// The base progress, image and tray icon interactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/SystemInfoVersion.h"
#include "foundation/ui/ngi_ImageInteractionI.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "foundation/ui/tests/UiTestSupport.h"

namespace {

// Counts ItemsChanged, as the graphical manager's override would see it.
class CountingProgressC : public ngi_ProgressInteractionI {
 public:
  using ngi_ProgressInteractionI::ngi_ProgressInteractionI;
  void ItemsChanged(int32_t list) override { changes.push_back(list); }
  void Reset() override {
    ++resets;
    ngi_ProgressInteractionI::Reset();
  }
  std::vector<int32_t> changes;
  int resets = 0;
};

TEST(ProgressInteractionTest, PositionIsClampedMaximumFirst) {
  const struct {
    int64_t minimum, maximum, position, stored;
  } cases[] = {{0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, -5, 0},
               {10, 5, 7, 10},   {10, 5, 100, 10},   {10, 5, -100, 10}};
  ngi_ProgressInteractionI progress;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    progress.SetMinimum(c.minimum);
    progress.SetMaximum(c.maximum);
    progress.SetPosition(c.position);
    EXPECT_EQ(progress.GetPosition(), c.stored);
  }
  progress.SetMinimum(0);
  progress.SetMaximum(100);
  progress.SetPosition(90);
  progress.AdvancePosition(25);
  EXPECT_EQ(progress.GetPosition(), 100);
  progress.AdvancePosition(INT64_MAX);  // no overflow
  EXPECT_GE(progress.GetPosition(), 0);
  EXPECT_LE(progress.GetPosition(), 100);
  progress.SetPositionToMinimum();
  EXPECT_EQ(progress.GetPosition(), 0);
}

TEST(ProgressInteractionTest, ResetClearsBarCallbackAndBlanksDetail) {
  ngi_ProgressInteractionI progress;
  progress.SetMaximum(10);
  progress.SetPosition(5);
  progress.SetCallback([](ngi_ProgressInteractionI*) {});
  const ngi_OutputStringC detail("copying");
  progress.SetDetailText(&detail);
  progress.Reset();
  EXPECT_EQ(progress.GetMaximum(), 0);
  EXPECT_EQ(progress.GetPosition(), 0);
  EXPECT_EQ(progress.GetCallback(), nullptr);
  EXPECT_STREQ(progress.GetDetailText()->GetText(), " ");

  ngi_ProgressInteractionI fresh;
  fresh.Reset();
  EXPECT_STREQ(fresh.GetDetailText()->GetText(), "");  // no text stays no text
  EXPECT_EQ(fresh.SetMode(3), 0);
  EXPECT_EQ(fresh.SetMode(4), 3);
}

TEST(ProgressInteractionTest, ListsHoldTenItemsAndObeyHolds) {
  CountingProgressC progress;
  for (int i = 0; i < 11; ++i) {
    const ngi_OutputStringC text(("step " + std::to_string(i)).c_str());
    progress.AddItem(1, &text, i);
  }
  EXPECT_EQ(progress.GetItemCount(1), 10);
  EXPECT_EQ(progress.GetItemCount(0), 0);
  EXPECT_STREQ(progress.GetItemText(1, 9)->GetText(), "step 9");
  EXPECT_EQ(progress.GetItemKey(1, 9), 9);
  // An absent item has the shared empty text.
  EXPECT_STREQ(progress.GetItemText(1, 10)->GetText(), "");
  EXPECT_EQ(progress.GetItemText(1, 10), progress.GetItemText(5, 0));

  const size_t changes = progress.changes.size();
  progress.HoldItems(false);
  progress.HoldItems(false);
  const ngi_OutputStringC text("held");
  progress.AddItem(0, &text, 0);
  progress.ClearItems(1);
  EXPECT_FALSE(progress.SelectItemByKey(1, 3));
  EXPECT_FALSE(progress.MarkCurrentItem(1));
  EXPECT_EQ(progress.GetItemCount(0), 0);
  EXPECT_EQ(progress.GetItemCount(1), 10);
  EXPECT_EQ(progress.changes.size(), changes);
  progress.HoldItems(true);
  EXPECT_TRUE(progress.AreItemsHeld());  // one hold left
  progress.HoldItems(true);
  progress.ClearItems(1);
  EXPECT_EQ(progress.GetItemCount(1), 0);
  EXPECT_EQ(progress.GetCurrentItemIndex(1), -1);
}

TEST(ProgressInteractionTest, SelectingAnotherStepResetsTheBar) {
  CountingProgressC progress;
  for (int i = 0; i < 3; ++i) {
    const ngi_OutputStringC text("step");
    progress.AddItem(0, &text, i);
  }
  const int resetsBefore = progress.resets;
  progress.SetMaximum(50);
  EXPECT_TRUE(progress.SelectItemByKey(0, 1));
  EXPECT_EQ(progress.resets, resetsBefore + 1);
  EXPECT_EQ(progress.GetMaximum(), 0);
  EXPECT_EQ(progress.GetCurrentItemIndex(0), 1);

  EXPECT_TRUE(progress.MarkCurrentItem(0));
  EXPECT_TRUE(progress.GetCurrentItemMark(0));
  progress.SetCurrentItemState(0, true);
  EXPECT_TRUE(progress.GetItemState(0, 1));
  EXPECT_FALSE(progress.GetItemState(0, 0));

  // The same key again: no reset, the mark is cleared.
  progress.SetMaximum(50);
  EXPECT_TRUE(progress.SelectItemByKey(0, 1));
  EXPECT_EQ(progress.GetMaximum(), 50);
  EXPECT_FALSE(progress.GetCurrentItemMark(0));

  EXPECT_FALSE(progress.SelectItemByKey(0, 7));
  progress.ClearItems(0);
  EXPECT_FALSE(progress.MarkCurrentItem(0));
  EXPECT_FALSE(progress.GetCurrentItemMark(0));
}

TEST(ProgressInteractionTest, TitleBecomesTheTrayTipAndUpdatePumps) {
  ui_test::RecordingInteractionManagerC manager;
  ngi_ProgressInteractionI progress(&manager);
  const ngi_OutputStringC title(std::string(80, 'x').c_str());
  progress.SetTitle(&title);
  const std::vector<std::string> tips = manager.CallsStartingWith("SetTip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], "SetTip Tessvale - " + std::string(63 - 11, 'x') + " 1");
  EXPECT_TRUE(manager.Called("ReleaseInteraction 9"));

  manager.calls.clear();
  const ngi_OutputStringC empty;
  progress.SetTitle(&empty);
  EXPECT_TRUE(manager.CallsStartingWith("SetTip").empty());

  progress.Update(true);
  EXPECT_TRUE(manager.Called("PumpMessages"));
}

std::string g_branding[16];
StringC ReadTestBranding(int32_t index) {
  return index >= 0 && index < 16 ? StringC(g_branding[index].c_str()) : StringC();
}

TEST(ProgressInteractionTest, BannerFromTheVersionStrings) {
  const ngi_BrandingReaderT previous = ngi_SetBrandingReader(&ReadTestBranding);
  const struct {
    const char* name;
    const char* version;
    const char* build;
    const char* copyright;
    std::string title;
    std::string subtitle;
  } cases[] = {
      {"Agent", "2.0", "1234", "(c) Us", "Agent 2.0", "Build 1234\n(c) Us"},
      {"", "", "Unbranded 77", "(c) Us", "Quillmark 11.4", "Unbranded Build\n(c) Us"},
      {"Agent", "2.0", "", "", "Agent 2.0", BuiltInNoticeText()},
  };
  ngi_StringManagerC strings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    g_branding[kVersionProductName] = c.name;
    g_branding[kVersionProductVersion] = c.version;
    g_branding[kVersionBuildNumber] = c.build;
    g_branding[kVersionLegalCopyright] = c.copyright;
    ngi_ProgressInteractionI progress;
    progress.ShowBanner(&strings);
    EXPECT_EQ(progress.GetTitle()->GetText(), c.title);
    EXPECT_EQ(progress.GetSubtitle()->GetText(), c.subtitle);
  }
  ngi_SetBrandingReader(previous);
}

TEST(ImageInteractionTest, SetImageCopiesAndResetForgets) {
  ngi_ImageInteractionI image;
  EXPECT_EQ(image.GetKind(), 6);
  EXPECT_EQ(image.GetImage(), nullptr);
  {
    const ngi_ImageSpecC spec("logo", nullptr);
    image.SetImage(&spec);
  }
  ASSERT_NE(image.GetImage(), nullptr);
  EXPECT_STREQ(image.GetImage()->GetImageName(), "logo");
  EXPECT_EQ(image.GetImage()->GetModuleName(), nullptr);
  EXPECT_EQ(image.GetCurrentIndex(), -1);
  EXPECT_TRUE(image.ReservedFirst());
  EXPECT_TRUE(image.ReservedSecond());
  image.SetImage(nullptr);
  EXPECT_EQ(image.GetImage(), nullptr);
  const ngi_ImageSpecC spec("banner", "module");
  image.SetImage(&spec);
  image.Reset();
  EXPECT_EQ(image.GetImage(), nullptr);
  EXPECT_EQ(image.GetImageCount(), 0);
}

TEST(TrayIconInteractionTest, BaseKeepsTheListenerAndAcceptsTheRest) {
  ngi_TrayIconInteractionI tray;
  uintptr_t listener = 1;
  EXPECT_EQ(tray.GetListener(&listener), 0);
  EXPECT_EQ(listener, 0u);
  EXPECT_EQ(tray.SetListener(0x1234), 0);
  EXPECT_EQ(tray.GetListener(&listener), 0);
  EXPECT_EQ(listener, 0x1234u);
  EXPECT_EQ(tray.AddIcon(StringC("icon"), StringC("tip"), 1), 1);
  EXPECT_EQ(tray.SetTip(StringC("tip"), 1), 1);
  EXPECT_EQ(tray.RemoveIcon(), 1);
  EXPECT_EQ(tray.GetKind(), 9);
}

}  // namespace
