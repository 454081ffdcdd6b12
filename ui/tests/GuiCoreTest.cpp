// The GUI core: wrapped text on paths and URLs, the GUI state's fonts and
// dialog size, the manager's interactions and image displays, and the
// tracker's front choosing the graphical manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/ui/ngi_GraphicalFront.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/tests/UiTestSupport.h"

namespace {

// Breaks after single separators, never after a drive's colon or inside a
// doubled separator; a trailing blank that does not fit makes no line.
TEST(DrawWrappedText, BreaksPathsAndUrlsBetweenTheirLevels) {
  uitest::UiContextC context;
  HDC dc = GetDC(GetDesktopWindow());
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));  // 6 pixels a character, 13 a line
  struct CaseT {
    const char* text;
    int32_t width;
    const char* wrapped;
  } cases[] = {
      {"C:\\Program Files\\Tessvale\\Tracker\\wytrack.exe", 120,
       "C:\\Program Files\\\nTessvale\\Tracker\\\nwytrack.exe"},
      {"http://server.example/upload/inventories/machine.xml", 120,
       "http://server.example/\nupload/inventories/\nmachine.xml"},
      {"\\\\server\\share\\folder\\file.txt", 72, "\\\\server\\\nshare\\\nfolder\\\nfile.txt"},
      {"one/two three ", 36, "one/\ntwo\nthree"},
      {"one/two three ", 48, "one/two\nthree "},
      {"C:\\short", 120, "C:\\short"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    std::string wrapped;
    RECT rect{10, 20, 10 + c.width, 20};
    const int height = ngw_DrawWrappedText(dc, c.text, &rect, true, false, &wrapped);
    EXPECT_EQ(wrapped, c.wrapped);
    const int lines = 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
    EXPECT_EQ(height, 13 * lines);
    EXPECT_EQ(rect.bottom, 20 + 13 * lines);
  }
  // Without separators and without wrapped output the word break of
  // DrawTextA decides alone.
  RECT rect{0, 0, 60, 0};
  EXPECT_EQ(ngw_DrawWrappedText(dc, "alpha beta gamma", &rect, true, false, nullptr), 26);
  ReleaseDC(GetDesktopWindow(), dc);
}

TEST(GUIState, FontsAndTheDialogSizeFollowTheFacesPresent) {
  struct CaseT {
    bool tahoma;
    int32_t charWidth;
    int32_t dialogWidth;
    const char* face;
  } cases[] = {
      {false, 5, 344, "MS Sans Serif"},
      {false, 6, 408, "MS Sans Serif"},
      {true, 6, 408, "Tahoma"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.dialogWidth);
    uitest::UiContextC context;
    AddFontFace("MS Sans Serif", 13, c.charWidth, 1);
    if (c.tahoma) AddFontFace("Tahoma", 13, c.charWidth, 1);
    ngw_GUIStateC state;
    EXPECT_EQ(ngw_GetGUIState(), &state);
    EXPECT_EQ(state.normalCharWidth, c.charWidth);
    EXPECT_EQ(state.normalLineHeight, 14);
    EXPECT_EQ(state.largeLineHeight, 13 * 9 / 8 + 1);
    EXPECT_EQ(state.dialogWidth, c.dialogWidth);
    EXPECT_EQ(state.dialogHeight, 17 * 14);
    HDC dc = GetDC(GetDesktopWindow());
    SelectObject(dc, state.boldFont);
    char face[32];
    GetTextFaceA(dc, sizeof face, face);
    EXPECT_STREQ(face, c.face);
    ReleaseDC(GetDesktopWindow(), dc);
    state.DeleteFonts();
    EXPECT_EQ(state.normalFont, nullptr);
  }
}

TEST(GUIInteractionManager, HandsOutAnInteractionForEveryKindItHas) {
  uitest::UiContextC context;
  ngw_GUIStateC state;
  {
    ngw_InteractionManagerC manager(&state, "Inventory");
    for (int32_t kind = -1; kind <= 10; ++kind) {
      SCOPED_TRACE(kind);
      ngi_InteractionI* interaction = manager.GetInteraction(kind);
      const bool present = (kind >= 0 && kind <= 5) || kind == 9;
      ASSERT_EQ(interaction != nullptr, present);
      if (present) {
        EXPECT_EQ(interaction->GetKind(), kind);
      }
    }
    EXPECT_EQ(manager.GetInteraction(4), manager.GetInteraction(4));
    EXPECT_EQ(manager.GetManagerType(), 0x101);
    EXPECT_NE(manager.GetStringManager(), nullptr);

    // Two acquisitions and a release keep a display; the count never goes
    // below 0.
    ngi_ImageInteractionI* display = manager.AcquireImageDisplay(1);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(manager.AcquireImageDisplay(1), display);
    EXPECT_NE(manager.AcquireImageDisplay(2), display);
    EXPECT_EQ(manager.AcquireImageDisplay(3), nullptr);
    manager.ReleaseImageDisplay(1);
    EXPECT_EQ(manager.GetImageUseCount(1), 1);
    manager.ReleaseImageDisplay(1);
    manager.ReleaseImageDisplay(1);
    EXPECT_EQ(manager.GetImageUseCount(1), 0);

    // The main window exists hidden; Show shows it, and hiding waits
    // while a dialog's loop runs.
    EXPECT_NE(state.mainWindow, nullptr);
    EXPECT_FALSE(manager.IsVisible());
    manager.Show(true);
    EXPECT_TRUE(manager.IsVisible());
    state.modalActive = 1;
    EXPECT_FALSE(manager.CanHide());
    manager.Show(false);
    EXPECT_TRUE(manager.IsVisible());
    state.modalActive = 0;
    manager.Show(false);
    EXPECT_FALSE(manager.IsVisible());
    EXPECT_EQ(state.windowVisible, 0u);
  }
  EXPECT_EQ(state.mainWindow, nullptr);
  state.DeleteFonts();
}

TEST(GUIInteractionManager, TheTrackerFrontBuildsItAtTheFullLevel) {
  uitest::UiContextC context(uitest::OptionsT{{"UserInteractionLevel", "FULL"}});
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui, nullptr);
  auto* manager = dynamic_cast<ngw_InteractionManagerC*>(gui->GetManager());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(gui->GetMainWindow(), manager->GetMainWindow().GetWindow());
  EXPECT_EQ(manager->GetGUIState()->windowVisible, 1u);
  TrkTrackerGUIC::DestroyInstance();
  // Without the ui layer's maker the headless stand-in is used.
  auto maker = ngi_SetGraphicalFrontMaker(nullptr);
  gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(dynamic_cast<ngw_InteractionManagerC*>(gui->GetManager()), nullptr);
  EXPECT_EQ(gui->GetManager()->GetManagerType(), 0x101);
  TrkTrackerGUIC::DestroyInstance();
  ngi_SetGraphicalFrontMaker(maker);
}

}  // namespace
