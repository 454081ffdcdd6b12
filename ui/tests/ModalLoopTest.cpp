// The window base and the modal loop on the test clock: answers without a
// wait, the auto-answer second, the pause over a progress screen, nested
// dialogs, quit messages, and an idle loop that fails at once.
#include <gtest/gtest.h>

#include <memory>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/TestClockC.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/tests/UiTestSupport.h"

namespace {

// The same bits name buttons and answers: 8 is OK and 1 is Cancel, so RunModal returns one of the
// two for such a dialog.
constexpr uint32_t kOkCancel = 8 | 1;

// A manager on the GUI state, on the test clock.
class ModalLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
    // Taken after the manager is built, so Elapsed counts only the test's own waits.
    start_ = clock_.NowMs();
  }
  void TearDown() override {
    manager_.reset();
    state_.DeleteFonts();
  }
  // The dialog keeps to the fixture's state and manager, so it must be gone before TearDown; a
  // local of the test body is.
  std::unique_ptr<ngw_ChildDialogI> Dialog(uint32_t flags, int32_t defaultAnswer) {
    return std::make_unique<ngw_ChildDialogI>(&state_, manager_.get(), "wendMoorTestDialog", 2,
                                              flags, defaultAnswer);
  }
  uint64_t Elapsed() const { return clock_.NowMs() - start_; }

  uitest::UiContextC context_;
  uitest::StillActivityC still_;
  TestClockC clock_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
  uint64_t start_ = 0;
};

TEST_F(ModalLoopTest, ADialogWithoutButtonsAnswersOkAtOnceAndStaysShown) {
  auto dialog = Dialog(0, 2);
  // The default of 2 is passed over: with no buttons the answer is 8.
  EXPECT_EQ(dialog->RunModal(), 8);
  EXPECT_EQ(Elapsed(), 0u);
  EXPECT_TRUE(IsWindowVisible(dialog->GetWindow()));
  // The modal loop is over although the dialog is still on view in slot 3; only Close empties the
  // slot.
  EXPECT_EQ(state_.modalActive, 0u);
  EXPECT_EQ(manager_->GetMainWindow().GetSlotChild(3), dialog->GetWindow());
  dialog->Close();
  EXPECT_EQ(manager_->GetMainWindow().GetSlotChild(3), nullptr);
  EXPECT_FALSE(manager_->GetMainWindow().IsDialogShown());
}

TEST_F(ModalLoopTest, HeadlessDialogsAnswerByDefaultAfterOneSecondEachTime) {
  // The second round shows that the value left in autoAnswerSeconds by the first does not change
  // the wait.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const uint64_t before = clock_.NowMs();
    auto dialog = Dialog(kOkCancel, 1);
    EXPECT_EQ(dialog->RunModal(), 1);
    EXPECT_EQ(clock_.NowMs() - before, 1000u);
    EXPECT_EQ(state_.autoAnswerSeconds, 1);
    dialog->Close();
  }
  // Shown to a user, a time set above a minute is kept, and capped when
  // it fires.
  uitest::UserDisplayC display;
  // The wait runs the full 90 seconds, and only afterwards does the field read 60.
  state_.autoAnswerSeconds = 90;
  auto dialog = Dialog(kOkCancel, 8);
  const uint64_t before = clock_.NowMs();
  EXPECT_EQ(dialog->RunModal(), 8);
  EXPECT_EQ(clock_.NowMs() - before, 90000u);
  EXPECT_EQ(state_.autoAnswerSeconds, 60);
  dialog->Close();
}

TEST_F(ModalLoopTest, OverAProgressScreenTheDialogComesASecondLaterWhileWindowsAreServed) {
  uitest::StubT* screen = uitest::MakeStub(state_.mainWindow, 100, 50, RGB(1, 2, 3));
  state_.progressScreen = screen->window;
  // A key for the progress screen during the pause is served then.
  clock_.After(500, [&] { PostMessageA(screen->window, WM_KEYDOWN, 'Q', 0); });
  auto dialog = Dialog(kOkCancel, 8);
  EXPECT_EQ(dialog->RunModal(), 8);
  // One second of pause before the dialog comes, then one second until it answers itself. The key
  // posted at 500 ms falls into the pause.
  EXPECT_EQ(Elapsed(), 2000u);
  ASSERT_EQ(screen->keys.size(), 1u);
  dialog->Close();
  // The field points at the stub's window, so it is cleared before the teardown.
  state_.progressScreen = nullptr;
}

TEST_F(ModalLoopTest, ANestedDialogRunsInsideTheOuterLoop) {
  auto outer = Dialog(kOkCancel, 8);
  auto inner = Dialog(kOkCancel, 1);
  int innerAnswer = 0;
  bool outerRunning = false;
  // Runs from within the outer dialog's loop, once that has nothing left to do. The two defaults
  // differ, 8 and 1, so neither answer can be mistaken for the other.
  clock_.WhenIdle([&] {
    outerRunning = state_.modalActive != 0;
    innerAnswer = inner->RunModal();
    inner->Close();
  });
  EXPECT_EQ(outer->RunModal(), 8);
  EXPECT_TRUE(outerRunning);
  EXPECT_EQ(innerAnswer, 1);
  // The two one-second waits overlap; one after the other they would take 2000 ms.
  EXPECT_EQ(Elapsed(), 1000u);
  outer->Close();
}

TEST_F(ModalLoopTest, AQuitEndsTheLoopWithTheDefaultAndTheModalWaitPostsItAgain) {
  uitest::UserDisplayC display;  // no auto-answer: only the quit ends it
  clock_.WhenIdle([] { PostQuitMessage(0); });
  auto dialog = Dialog(kOkCancel, 1);
  EXPECT_EQ(dialog->RunModal(), 1);
  EXPECT_EQ(Elapsed(), 0u);
  dialog->Close();

  clock_.After(300, [] { PostQuitMessage(0); });
  // The quit comes at 300 ms and cuts the wait short. Had the dialog's quit above still been
  // queued, this wait would have ended at 0 ms and the total below would be 1000.
  EXPECT_FALSE(ngw_ModalWait(1000));
  MSG msg;
  // Taking the quit out of the queue is what lets the next wait run its full time: 300 + 1000 =
  // 1300.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  // The quit was posted with 0, so the 1 marks the one posted again by the wait.
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_TRUE(ngw_ModalWait(1000));
  EXPECT_EQ(Elapsed(), 1300u);
}

TEST_F(ModalLoopTest, AnIdleLoopWithNothingScheduledFailsAtOnce) {
  uitest::UserDisplayC display;  // a user could answer: no auto-answer timer
  int idle = 0;
  // The handler counts but schedules nothing, so the loop could never wake. It is asked once, then
  // RunModal gives up with the default answer and leaves the reason in the last error.
  clock_.SetIdleHandler([&](uint64_t) { ++idle; });
  auto dialog = Dialog(kOkCancel, 1);
  EXPECT_EQ(dialog->RunModal(), 1);
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(GetLastError(), kErrorPossibleDeadlock);
  EXPECT_EQ(state_.autoAnswerSeconds, 0);
  dialog->Close();
}

TEST(SharedWindowProc, EarlyMessagesGoToTheDefaultAndTheLastOwnerWins) {
  uitest::UiContextC context;
  ngw_GUIStateC state;
  // Answers WM_USER with its mark, which shows which owner a message reached. A mark of 0 would
  // look like the default procedure's answer, so both owners get other values.
  struct OwnerC : ngw_MSWindowBaseC {
    using ngw_MSWindowBaseC::ngw_MSWindowBaseC;
    LRESULT WindowProc(HWND, uint32_t message, WPARAM, LPARAM) override {
      return message == WM_USER ? mark : 0;
    }
    LRESULT mark = 0;
  };
  WNDCLASSA wc;
  wc.lpfnWndProc = &ngw_SharedWindowProc;
  wc.lpszClassName = "wendMoorSharedTest";
  RegisterClassA(&wc);
  // WM_NCCREATE reaches DefWindowProcA before any Attach: creation works.
  HWND window = CreateWindowExA(0, "wendMoorSharedTest", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto first = std::make_unique<OwnerC>(&state);
  auto second = std::make_unique<OwnerC>(&state);
  first->mark = 1;
  second->mark = 2;
  first->Attach(window);
  second->Attach(window);
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 2);
  // Detaching the later owner gives the window back to the earlier one, which was still attached
  // underneath.
  second->Detach(window);
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 1);
  // A deleted owner is never reached.
  first.reset();
  // The owner was deleted without a Detach, so its destruction alone must take it off the window;
  // the 0 is the default procedure's answer.
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
  DestroyWindow(window);
  // There is no fixture here, so the test deletes the fonts itself.
  state.DeleteFonts();
}

}  // namespace
