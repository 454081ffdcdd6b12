// The main window: slot rectangles, displacements, titles, the close box,
// and its picture with stub children against a golden PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "os/msgqueue/TestClockC.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngImage.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/tests/GoldenScenes.h"
#include "ui/tests/UiTestSupport.h"

namespace {

// Drives a real main window by messages on the test clock. Each test gets a fresh manager, puts
// stub children into slots by sending kNgwSetSlot, and reads the result back through the window
// object, the Win32 calls or the headless backend. Steps that wait for a person are scheduled on
// clock_ before the blocking call, and backend actions are followed by a pump before their effect
// is checked.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
  }
  // The manager was built on a pointer to state_, so it goes first, while the fonts still exist;
  // only then are the fonts deleted.
  void TearDown() override {
    manager_.reset();
    state_.DeleteFonts();
  }
  ngw_MainWindowC& Main() { return manager_->GetMainWindow(); }
  HWND MainWindow() { return Main().GetWindow(); }
  std::string Title() {
    // GetWindowTextA cuts a longer title to 127 characters and the terminator, so titles compared
    // here must stay below that.
    char text[128];
    GetWindowTextA(MainWindow(), text, sizeof text);
    return text;
  }
  // The window travels in wParam and the slot bits in lParam. In the tests below bit n picks slot
  // n, so 0x08 is slot 3 and 0x10 is slot 4; 0x100 and 0x200 add a frame to slots 0 and 3.
  void Place(uitest::StubT* stub, uint32_t bits) {
    SendMessageA(MainWindow(), kNgwSetSlot, reinterpret_cast<WPARAM>(stub->window), bits);
  }

  // Members are destroyed in reverse order, so the context outlives the clock, the GUI state and
  // the manager declared after it.
  uitest::UiContextC context_;
  // A running animation would keep the test clock from ever finding the
  // queue idle.
  uitest::StillActivityC still_;
  TestClockC clock_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Line height 13: slot 3 ends 2 x 13 + 3 above slot 0's bottom.
TEST_F(MainWindowTest, SlotsAreLaidOutAroundTheirChildren) {
  struct ChildT {
    int32_t width, height;
    // A frame takes two pixels on each side: the image sits at 7,7 with 0x101 but at 5,5 with
    // plain 0x01.
    uint32_t bits;
  };
  struct CaseT {
    const char* name;
    std::vector<ChildT> children;
    // In the first case slot 3 starts at 45 + 5 + 2 = 52 and ends at 322 - 29 - 2 = 291, so the
    // dialog is stretched from its own 150 pixels to 239. The bar ends level with the frames, at
    // 475 + 2 = 477 and 322 + 2 = 324, which leaves it 27 pixels high, not the 30 of its child.
    std::vector<std::pair<int, RECT>> rects;
    // A margin of five pixels follows the outermost edge: 477 + 5 = 482 and 324 + 5 = 329 in the
    // first case.
    SIZE client;
  } cases[] = {
      {"image, heading, framed dialog, bar",
       {{115, 315, 0x101}, {200, 40, 0x02}, {344, 150, 0x208}, {300, 30, 0x10}},
       {{0, {7, 7, 122, 322}},
        {1, {129, 5, 329, 45}},
        {3, {131, 52, 475, 291}},
        {4, {173, 291 + 6, 477, 324}}},
       {482, 329}},
      {"no image: the dialog keeps its height, the bar goes below it",
       {{344, 150, 0x208}, {300, 30, 0x10}},
       {{3, {7, 7, 351, 157}}, {4, {49, 163, 353, 193}}},
       {358, 198}},
      {"no frames",
       {{100, 100, 0x01}, {200, 50, 0x08}},
       {{0, {5, 5, 105, 105}}, {3, {110, 5, 310, 76}}},
       {315, 110}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uitest::StubT*> stubs;
    for (const ChildT& child : c.children) {
      stubs.push_back(uitest::MakeStub(MainWindow(), child.width, child.height, RGB(200, 0, 0)));
      // All children are placed before a rectangle is read, because a later child can move or
      // stretch an earlier one.
      Place(stubs.back(), child.bits);
    }
    for (const auto& [slot, expected] : c.rects) {
      EXPECT_TRUE(SameRect(Main().GetSlotRect(slot), expected))
          << "slot " << slot << ": " << Show(Main().GetSlotRect(slot)) << " not " << Show(expected);
    }
    RECT client;
    GetClientRect(MainWindow(), &client);
    EXPECT_EQ(client.right, c.client.cx);
    EXPECT_EQ(client.bottom, c.client.cy);
    // Anchored at the top-right corner of a 1024 x 768 screen.
    RECT window;
    GetWindowRect(MainWindow(), &window);
    // The right edge stays at 756 and the top at 207 whatever the children are, so a wider client
    // area moves the left edge: the first case is 482 + 6 = 488 wide and starts at 268.
    EXPECT_EQ(window.right, 1024 / 2 + 244);
    EXPECT_EQ(window.top, 768 / 2 - 177);
    EXPECT_EQ(window.right - window.left, c.client.cx + 6);
    EXPECT_EQ(window.bottom - window.top, c.client.cy + 6 + 18);
    // The cases share one main window, so each must empty its slots or its children would take
    // part in the next layout.
    for (uitest::StubT* stub : stubs) {
      SendMessageA(MainWindow(), kNgwRemoveChild, reinterpret_cast<WPARAM>(stub->window), 0);
    }
    // With no child left the main window hides.
    EXPECT_FALSE(IsWindowVisible(MainWindow()));
  }
}

// Four children go into slot 3 in turn, each hiding the one before. Removing the fourth brings
// back the third, with the focus, while the first two stay hidden.
TEST_F(MainWindowTest, OnlyTheLastDisplacedChildComesBack) {
  // IsWindowVisible is false for a child of a hidden parent, so the checks below would prove
  // nothing with the main window hidden.
  ShowWindow(MainWindow(), SW_SHOW);
  uitest::StubT* children[4];
  for (int i = 0; i < 4; ++i) {
    children[i] = uitest::MakeStub(MainWindow(), 100 + i, 50, RGB(0, 0, 200));
    Place(children[i], 0x208);
  }
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(IsWindowVisible(children[i]->window)) << i;
  SendMessageA(MainWindow(), kNgwRemoveChild, reinterpret_cast<WPARAM>(children[3]->window), 0);
  EXPECT_EQ(Main().GetSlotChild(3), children[2]->window);
  EXPECT_TRUE(IsWindowVisible(children[2]->window));
  EXPECT_EQ(GetFocus(), children[2]->window);
  EXPECT_FALSE(IsWindowVisible(children[0]->window));
  EXPECT_FALSE(IsWindowVisible(children[1]->window));
  // A child in no slot changes nothing.
  SendMessageA(MainWindow(), kNgwRemoveChild, reinterpret_cast<WPARAM>(children[0]->window), 0);
  EXPECT_EQ(Main().GetSlotChild(3), children[2]->window);
}

TEST_F(MainWindowTest, TheMinimisedWindowShowsTheOtherTitle) {
  uitest::StubT* child = uitest::MakeStub(MainWindow(), 100, 50, RGB(0, 0, 200));
  Place(child, 0x08);
  ShowWindow(MainWindow(), SW_SHOW);
  // The first string is the title while minimised, the second the title otherwise.
  const char* first[] = {"10% of Inventory", "Ferrowind - Inventory"};
  SendMessageA(MainWindow(), kNgwSetTitles, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(Title(), "Ferrowind - Inventory");
  HeadlessBackend().Minimise(MainWindow());
  // The minimising has to be pumped through before the window knows of it; IsMinimised is read
  // only after that.
  ngw_PumpPendingMessages(nullptr);
  EXPECT_TRUE(Main().IsMinimised());
  const char* second[] = {"50% of Inventory", "Ferrowind - Inventory"};
  SendMessageA(MainWindow(), kNgwSetTitles, 0, reinterpret_cast<LPARAM>(second));
  EXPECT_EQ(Title(), "50% of Inventory");
  EXPECT_EQ(HeadlessBackend().Title(MainWindow()), "50% of Inventory");
  // No titles are sent after this, so the window must still know the normal title from the last
  // pair.
  HeadlessBackend().Restore(MainWindow());
  ngw_PumpPendingMessages(nullptr);
  EXPECT_FALSE(Main().IsMinimised());
  EXPECT_EQ(Title(), "Ferrowind - Inventory");
}

TEST_F(MainWindowTest, TheCloseBoxIsTheEscapeKeyOfTheFocusedWindow) {
  uitest::StubT* child = uitest::MakeStub(MainWindow(), 100, 50, RGB(0, 0, 200));
  Place(child, 0x08);
  ShowWindow(MainWindow(), SW_SHOW);
  // The close box is turned into a key for the window with the focus, so the stub must have it to
  // record the Escape.
  SetFocus(child->window);
  HeadlessBackend().CloseBox(MainWindow());
  ngw_PumpPendingMessages(nullptr);
  // A fatal check, since the next line indexes the vector.
  ASSERT_EQ(child->keys.size(), 1u);
  EXPECT_EQ(child->keys[0], VK_ESCAPE);
  EXPECT_TRUE(IsWindow(MainWindow()));

  // A Yes/No question shown to a user: the close box answers No.
  uitest::UserDisplayC display;
  // AskMessage returns only once it is answered, so the click has to be scheduled beforehand; it
  // comes when the question's loop has nothing left to do.
  clock_.WhenIdle([this] { HeadlessBackend().CloseBox(MainWindow()); });
  auto* query = static_cast<ngi_QueryInteractionI*>(manager_->GetInteraction(1));
  const ngi_OutputStringC text("Start the inventory?");
  const ngi_OutputStringC title("Inventory");
  // The buttons are 4 and 2 and the default is 4, so an answer of 2 can only come from the close
  // box.
  EXPECT_EQ(query->AskMessage(4 | 2, 4, &text, &title, nullptr, nullptr, nullptr), 2);
}

// The display goes away while a question waits for its user: the session
// ends, and the question answers its default as one shown without a user.
TEST_F(MainWindowTest, LosingTheDisplayLetsTheWaitingQuestionAnswerItsDefault) {
  uitest::UserDisplayC display;
  clock_.WhenIdle([] { DesktopDisplayLost(); });
  auto* query = static_cast<ngi_QueryInteractionI*>(manager_->GetInteraction(1));
  const ngi_OutputStringC text("Start the inventory?");
  const ngi_OutputStringC title("Inventory");
  // The same question as in the close box test gives 4 here, the default, which tells a lost
  // display apart from a user's No.
  EXPECT_EQ(query->AskMessage(4 | 2, 4, &text, &title, nullptr, nullptr, nullptr), 4);
  EXPECT_FALSE(IsInputDesktopCurrent());
}

// The context's manager, whose tray icon counts its removals.
class TrayCountingManagerC : public ngq_InteractionManagerC {
 public:
  class TrayC : public ngi_TrayIconInteractionI {
   public:
    int32_t RemoveIcon() override {
      ++removed;
      return 1;
    }
    int removed = 0;
  };
  // Only the tray icon kind is replaced; every other kind is still answered by the base class.
  ngi_InteractionI* GetInteraction(int32_t kind) override {
    return kind == kNgiTrayIcon ? &tray : ngq_InteractionManagerC::GetInteraction(kind);
  }
  TrayC tray;
};

TEST_F(MainWindowTest, LoggingOffRemovesTheTrayIconsAndShuttingDownDoesNot) {
  TrayCountingManagerC counting;
  WYContextC* context = WYContextC::GetCurrent();
  // The counting manager lives on this test's stack, so the previous one must be back in the
  // context before the test ends.
  ngi_InteractionManagerI* previous = context->GetInteractionManager();
  context->SetInteractionManager(&counting);
  // An lParam of 0 means shutdown or restart, and the answer 1 lets the session end. The count
  // must still be 0 after both messages.
  EXPECT_EQ(SendMessageA(MainWindow(), WM_QUERYENDSESSION, 0, 0), 1);
  SendMessageA(MainWindow(), WM_ENDSESSION, 1, 0);
  EXPECT_EQ(counting.tray.removed, 0);
  EXPECT_EQ(SendMessageA(MainWindow(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 1);
  SendMessageA(MainWindow(), WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
  // Counted over the query and the end message together, starting from the 0 checked above.
  EXPECT_EQ(counting.tray.removed, 2);
  context->SetInteractionManager(previous);
  // Its destruction posts the quit that ends the thread's loops.
  DestroyWindow(MainWindow());
  MSG msg;
  // The queue is drained to its end and the flag only ever gets set, so the quit is found whatever
  // other messages surround it.
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
}

// The main window with stub children in its slots, compared as decoded
// pixels with the golden picture. WY_UPDATE_GOLDEN=1 writes the picture
// anew; a mismatch leaves the picture made beside the test's output.
TEST_F(MainWindowTest, ItsPictureEqualsTheGoldenOne) {
  uitest::PlaceGoldenStubs(MainWindow());
  ShowWindow(MainWindow(), SW_SHOW);
  // The painting has to be done before the canvas is read.
  ngw_PumpPendingMessages(nullptr);
  const CanvasT* canvas = HeadlessBackend().Canvas(MainWindow());
  ASSERT_NE(canvas, nullptr);
  PngImageT made{canvas->width, canvas->height, canvas->rgb};
  const std::string golden = FixturePath("ui/main-window.png");
  // Only the first character counts, so an empty value or "0" leaves the golden file alone. After
  // an update the file is still read back and compared, which also checks that writing and reading
  // keep the pixels.
  if (const char* update = std::getenv("WY_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    ASSERT_TRUE(WritePng(golden, made));
  }
  PngImageT expected;
  ASSERT_TRUE(ReadPng(golden, &expected)) << golden;
  const bool same =
      expected.width == made.width && expected.height == made.height && expected.rgb == made.rgb;
  if (!same) {
    const std::string out = std::string(WY_BINARY_DIR) + "/main-window.actual.png";
    (void)WritePng(out, made);
    ADD_FAILURE() << "the main window differs from " << golden << "; see " << out;
  }
}

}  // namespace
