// What the dialog tests share: a graphical manager on the test clock,
// shown to a user (so dialogs wait for keys and clicks), the user's steps
// scripted for when a dialog's loop is idle, and a probe dialog whose
// controls a test makes and whose commands it records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/msgqueue/TestClockC.h"
#include "os/window/WindowBackend.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_ChildDialogWithButtonsC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/tests/UiTestSupport.h"

namespace uitest {

class ProbeDialogC : public ngw_ChildDialogWithButtonsC {
 public:
  using ContentsT = std::function<void(ProbeDialogC&)>;
  ProbeDialogC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags,
               int32_t defaultAnswer, ContentsT contents, const char* webAddress = nullptr,
               const ngi_HelpInfoC* help = nullptr)
      : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorProbeDialog", 2, flags, defaultAnswer,
                                    webAddress, help, nullptr),
        contents_(std::move(contents)) {}
  void CreateContents() override {
    if (contents_) contents_(*this);
    ngw_ChildDialogWithButtonsC::CreateContents();
  }
  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
  }
  // An edit of the dialog, registered with flags.
  HWND AddEdit(uint16_t id, const char* text, uint32_t flags) {
    HWND edit =
        CreateWindowExA(0, "edit", text, WS_CHILD | WS_VISIBLE, 0, 0, 120, 20, GetWindow(),
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    AddControl(edit, id, 0, flags);
    return edit;
  }

  std::vector<uint16_t> commands;

 private:
  ContentsT contents_;
};

class DialogTestBase : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
  }
  void TearDown() override {
    manager_.reset();
    state_.DeleteFonts();
  }
  // A step of the user, taken when the dialog's loop is next idle.
  void User(std::function<void()> step) { clock_.WhenIdle(std::move(step)); }
  void Press(uint16_t key, bool shift = false, bool alt = false) {
    User([=] { HeadlessBackend().PressKey(key, shift, false, alt); });
  }
  static void Type(const std::string& text) {
    for (const char c : text) {
      HeadlessBackend().PressKey(static_cast<uint16_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
    }
  }
  // A left click on the middle of a control of the main window.
  void ClickOn(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(state_.mainWindow, &p);
    HeadlessBackend().Click(state_.mainWindow, p.x, p.y);
  }
  ngw_ButtonWindowC& Bar() { return *manager_->GetButtonBar(); }
  HWND BarButton(uint16_t id) { return Bar().GetButton(ngw_ButtonWindowC::kDialogSet, id); }
  // Runs the dialog with the manager's holder, which keeps it afterwards.
  int32_t Run(ngw_ChildDialogI* dialog) { return manager_->GetDialogHolder().Run(dialog); }
  template <class InteractionT>
  InteractionT* Interaction(int32_t kind) {
    return static_cast<InteractionT*>(manager_->GetInteraction(kind));
  }
  static std::string Text(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

  UiContextC context_;
  StillActivityC still_;
  TestClockC clock_;
  UserDisplayC display_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
};

}  // namespace uitest
