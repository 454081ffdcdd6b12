// The image display: the program's bitmaps, a library's bitmaps read
// without loading the library, files that cannot be shown, clipping, and
// links that open only web addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "foundation/ui/ngi_ImageInteractionI.h"
#include "os/libraries/Libraries.h"
#include "os/msgqueue/TestClockC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_ImageInteractionC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/tests/UiTestSupport.h"

namespace {

// A 24-bit BMP of one colour.
std::string SolidBmp(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  const int32_t stride = (width * 3 + 3) / 4 * 4;
  const auto pixels = static_cast<uint32_t>(stride * height);
  std::string file(54 + pixels, '\0');
  auto put32 = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * stride + x * 3);
      file[at] = static_cast<char>(b);
      file[at + 1] = static_cast<char>(g);
      file[at + 2] = static_cast<char>(r);
    }
  }
  return file;
}

class ImageDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    // The program's resources: a folder of our own stands for the
    // program's module, with its logo.
    program_ = tree_.Path("bin/wytrack");
    tree_.WriteFile("bin/wytrack", "");
    tree_.WriteFile("bin/wytrack.res/logo.bmp", SolidBmp(40, 30, 0, 0, 200));
    state_.instance = ResourceModuleOfFile(program_);
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
    image_ = manager_->AcquireImageDisplay(1);
  }
  void TearDown() override {
    manager_->ReleaseImageDisplay(1);
    manager_.reset();
    state_.DeleteFonts();
  }
  ngw_ImageDisplayImpC* Show(const char* name, const char* link = nullptr) {
    const ngi_ImageSpecC spec(name, link);
    image_->SetImage(&spec);
    image_->Show(true);
    ShowWindow(state_.mainWindow, SW_SHOW);
    ngw_PumpPendingMessages(nullptr);
    return static_cast<ngw_ImageInteractionC*>(image_)->GetDisplay();
  }
  COLORREF PixelAt(HWND window, int32_t x, int32_t y) {
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
  }

  uitest::UiContextC context_;
  TestClockC clock_;
  TempTreeC tree_;
  std::string program_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
  ngi_ImageInteractionI* image_ = nullptr;
};

TEST_F(ImageDisplayTest, NamesSelectTheProgramsALibrarysOrAFilesBitmapAndFallBackToTheLogo) {
  tree_.WriteFile("pictures.bmp", SolidBmp(20, 10, 0, 200, 0));
  tree_.WriteFile("broken.bmp", SolidBmp(20, 10, 0, 200, 0).substr(0, 60));
  ASSERT_EQ(mkfifo(tree_.Path("fifo.bmp").c_str(), 0600), 0);
  struct CaseT {
    std::string name;
    std::string loaded;
    int32_t width;
    bool logged;
  } cases[] = {
      {"%logo", "%logo", 40, false},
      {"%LOGO", "%LOGO", 40, false},
      {tree_.Path("pictures.bmp"), tree_.Path("pictures.bmp"), 20, false},
      {tree_.Path("missing.bmp"), "%logo", 40, true},
      {tree_.Path("broken.bmp"), "%logo", 40, true},
      {tree_.Path("fifo.bmp"), "%logo", 40, true},
      {tree_.Root(), "%logo", 40, true},
      {"%nothing", "%logo", 40, true},
      {"%x@" + tree_.Path("nolib.so"), "%logo", 40, true},
      {"%../bin/wytrack.res/logo", "%logo", 40, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLogC log;
    ngw_ImageDisplayImpC* display = Show(c.name.c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetLoadedName(), c.loaded);
    EXPECT_EQ(display->GetWidth(), c.width);
    EXPECT_EQ(log.Contains(kMsgUiImageNotLoaded, c.name.c_str()), c.logged) << log.All();
  }
  // Shown twice, one window; hidden, none.
  HWND window = Show("%logo")->GetWindow();
  EXPECT_EQ(Show("%logo")->GetWindow(), window);
  EXPECT_EQ(PixelAt(window, 5, 5), RGB(0, 0, 200));
  image_->Show(false);
  EXPECT_EQ(static_cast<ngw_ImageInteractionC*>(image_)->GetDisplay(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

// Without the program's logo nothing can stand in: the log says once, and
// only, that no image is shown.
TEST_F(ImageDisplayTest, WithoutTheLogoTheLogSaysOnceThatNoImageIsShown) {
  ASSERT_EQ(std::remove(tree_.Path("bin/wytrack.res/logo.bmp").c_str()), 0);
  for (const std::string& name : {std::string("%logo"), tree_.Path("missing.bmp")}) {
    SCOPED_TRACE(name);
    CapturedLogC log;
    ngw_ImageDisplayImpC* display = Show(name.c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetLoadedName(), "");
    EXPECT_EQ(log.Count(kMsgUiImageNotShown), 1) << log.All();
    EXPECT_TRUE(log.Contains(kMsgUiImageNotShown, name)) << log.All();
    EXPECT_EQ(log.Count(kMsgUiImageNotLoaded), 0) << log.All();
  }
}

TEST_F(ImageDisplayTest, ALibrarysBitmapIsReadWithoutLoadingTheLibrary) {
  const std::string library = tree_.Path("lib/libwymarker.so");
  tree_.WriteFile("lib/libwymarker.so", ReadWholeFile(WY_MARKERLIB_PATH));
  tree_.WriteFile("lib/libwymarker.so.res/banner.bmp", SolidBmp(60, 20, 200, 0, 0));
  const std::string marker = tree_.Path("loaded");
  setenv("WY_MARKER_FILE", marker.c_str(), 1);
  for (const std::string& name :
       {"%banner@" + library, "%banner@" + tree_.Path("lib/wymarker.dll")}) {
    SCOPED_TRACE(name);
    ngw_ImageDisplayImpC* display = Show(name.c_str());
    EXPECT_EQ(display->GetLoadedName(), name);
    EXPECT_EQ(display->GetWidth(), 60);
    EXPECT_EQ(PixelAt(display->GetWindow(), 3, 3), RGB(200, 0, 0));
    EXPECT_FALSE(tree_.Exists("loaded"));
  }
  // The library does mark a real load.
  OsLibraryT* loaded = OsLoadLibrary(library.c_str());
  ASSERT_NE(loaded, nullptr) << OsLibraryError();
  EXPECT_TRUE(tree_.Exists("loaded"));
  OsFreeLibrary(loaded);
  unsetenv("WY_MARKER_FILE");
  // A library open to other accounts is not trusted with its pictures
  // either.
  ASSERT_EQ(chmod(library.c_str(), 0666), 0);
  EXPECT_EQ(Show(("%banner@" + library).c_str())->GetLoadedName(), "%logo");
}

TEST_F(ImageDisplayTest, ALargeImageIsClippedTo115By315) {
  tree_.WriteFile("large.bmp", SolidBmp(400, 400, 0, 150, 0));
  ngw_ImageDisplayImpC* display = Show(tree_.Path("large.bmp").c_str());
  HWND window = display->GetWindow();
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(PixelAt(window, 114, 314), RGB(0, 150, 0));
  EXPECT_EQ(PixelAt(window, 115, 10), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(window, 10, 315), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ImageDisplayTest, ALinkOpensOnlyAWebAddressAndShowsItsTip) {
  const std::string opened = tree_.Path("opened");
  std::ofstream(tree_.Path("xdg-open"))
      << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << opened << "\nexit 0\n";
  ASSERT_EQ(chmod(tree_.Path("xdg-open").c_str(), 0755), 0);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (tree_.Root() + ":" + oldPath).c_str(), 1);
  struct CaseT {
    const char* link;
    bool opens;
  } cases[] = {
      {"https://inventory.example/agent?id=1&x=2", true},
      {"touch /tmp/owned", false},
      {"file:///etc/passwd", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.link);
    std::remove(opened.c_str());
    CapturedLogC log;
    ngw_ImageDisplayImpC* display = Show("%logo", c.link);
    HWND window = display->GetWindow();
    ASSERT_NE(display->GetToolTip(), nullptr);
    // The tip shows while the mouse rests over the image.
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(IsWindowVisible(display->GetToolTip()));
    char tip[128] = {};
    GetWindowTextA(display->GetToolTip(), tip, sizeof tip);
    EXPECT_STREQ(tip, c.link);
    SendMessageA(window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(IsWindowVisible(display->GetToolTip()));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    if (c.opens) {
      std::string got;
      for (int i = 0; i < 200 && got.empty(); ++i) {
        std::ifstream in(opened);
        std::getline(in, got, '\0');
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(got, std::string(c.link) + "|");
    } else {
      EXPECT_TRUE(log.Contains(kMsgUiWebAddressRefused, c.link)) << log.All();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(tree_.Exists("opened"));
    }
    image_->Show(false);
  }
  setenv("PATH", oldPath.c_str(), 1);
  // Without a link: no tip, and a click opens nothing.
  ngw_ImageDisplayImpC* display = Show("%logo");
  EXPECT_EQ(display->GetToolTip(), nullptr);
}

}  // namespace
