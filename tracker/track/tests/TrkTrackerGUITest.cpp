// The tracker's user interface: the manager each level chooses, the
// confirmation, the two lists of progress steps, the cancel request (the
// progress window's control and SIGINT in "FULL" mode) and the tray icon's
// window procedure with synthetic messages.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/msgqueue/RegisteredMessages.h"
#include "os/window/NotifyIcon.h"
#include "tests/support/TestLogC.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

using OptionsT = std::vector<std::pair<std::string, std::string>>;

// A process context holding the options, and the user interface made in it.
class GuiC {
 public:
  explicit GuiC(const OptionsT& options) {
    for (const auto& [name, value] : options) envtest::Put(&environment_, name, value);
    context_ = std::make_unique<envtest::ScopedContextC>(&environment_);
    gui_ = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  }
  ~GuiC() {
    TrkTrackerGUIC::DestroyInstance();
    TrkTrackerGUIC::ClearCancelled();
  }
  TrkTrackerGUIC* operator->() const { return gui_; }
  TrkTrackerGUIC* Get() const { return gui_; }

 private:
  env_EnvironmentC environment_;
  std::unique_ptr<envtest::ScopedContextC> context_;
  TrkTrackerGUIC* gui_;
};

std::string Items(ngi_ProgressInteractionI* progress, int32_t list) {
  std::string out;
  for (int32_t i = 0; i < progress->GetItemCount(list); ++i) {
    if (!out.empty()) out += ", ";
    out += std::to_string(progress->GetItemKey(list, i)) + ":" +
           progress->GetItemText(list, i)->GetText();
  }
  return out;
}

TEST(TrkTrackerGUITest, ChoosesTheManagerByLevel) {
  struct CaseT {
    const char* level;
    const char* showIcon;
    int32_t managerType;  // 0: none
    int32_t displayMode;
    bool progressShown;
  };
  const CaseT cases[] = {
      {"FULL", "False", kNgiManagerGraphical, 1, true},
      {"Status", "False", kNgiManagerCombined, 1, true},
      {"STATUS", "True", kNgiManagerCombined, 0, false},
      {"auto", "False", kNgiManagerCombined, 1, true},
      {"quiet", "False", kNgiManagerQuiet, 0, false},
      {"LOUD", "False", 0, 0, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " ShowIcon=" + c.showIcon);
    GuiC gui({{"UserInteractionLevel", c.level}, {"ShowIcon", c.showIcon}});
    ASSERT_NE(gui.Get(), nullptr);
    EXPECT_EQ(TrkTrackerGUIC::GetInstance(), gui.Get());
    ngi_InteractionManagerI* manager = gui->GetManager();
    EXPECT_EQ(manager != nullptr ? manager->GetManagerType() : 0, c.managerType);
    EXPECT_EQ(gui->GetDisplayMode(), c.displayMode);
    EXPECT_EQ(gui->IsProgressShown(), c.progressShown);
    EXPECT_EQ(WYContextC::GetCurrent()->GetInteractionManager(), manager);
    // Every manager answers the question from its default (OK); without
    // one the confirmation counts as refused.
    EXPECT_EQ(gui->Confirm(), manager != nullptr);
  }
  EXPECT_EQ(TrkTrackerGUIC::GetInstance(), nullptr);
}

TEST(TrkTrackerGUITest, WalksTheMainStepsAndTheSubStepsOfTracking) {
  GuiC gui({{"UserInteractionLevel", "FULL"},
            {"Compress", "False"},
            {"Upload", "True"},
            {"InventoryType", "machine"},
            {"Hardware", "True"},
            {"MSI", "False"},
            {"IncludeRegistryKey", "HKLM\\Software\\"},
            {"TessvalePackages", "True"}});
  gui->SetUpProgress();
  ngi_ProgressInteractionI* progress = gui->GetProgress();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(Items(progress, 0),
            "0:Initialization, 1:Tracking, 2:Generate inventory, 3:Upload inventory");
  EXPECT_EQ(progress->GetCurrentItemIndex(0), 0);
  EXPECT_STREQ(progress->GetFooterText()->GetText(), "Gathering inventory");
  ASSERT_NE(progress->GetCallback(), nullptr);

  gui->CompleteStep(true);
  EXPECT_EQ(progress->GetCurrentItemIndex(0), 1);
  EXPECT_TRUE(progress->GetItemState(0, 0));
  EXPECT_EQ(Items(progress, 1),
            "0:Hardware, 1:Searching for software, 2:Windows registry, 3:Ferrowind packages");
  EXPECT_EQ(progress->GetCurrentItemIndex(1), 0);
  // Selecting keeps the cancel control.
  EXPECT_NE(progress->GetCallback(), nullptr);

  gui->CompleteStep(true);
  EXPECT_EQ(progress->GetCurrentItemIndex(1), 1);
  gui->CompleteStep(false);  // a failed sub-step marks the main step failed
  EXPECT_FALSE(progress->GetItemState(0, 1));
  EXPECT_EQ(progress->GetCurrentItemIndex(1), 1);
  gui->CompleteStep(true);
  gui->CompleteStep(true);
  gui->CompleteStep(true);
  EXPECT_EQ(progress->GetItemCount(1), 0);  // the last sub-step clears them
  // A phase that completes a step beyond them leaves "Tracking" under way.
  gui->CompleteStep(true);
  EXPECT_EQ(progress->GetCurrentItemIndex(0), 1);
  gui->CompleteMainStep(true);
  EXPECT_EQ(progress->GetCurrentItemIndex(0), 2);
  EXPECT_NE(progress->GetCallback(), nullptr);

  gui->SetProgressRange(4);
  gui->StepProgress();
  EXPECT_EQ(progress->GetMaximum(), 4);
  EXPECT_EQ(progress->GetPosition(), 1);
}

TEST(TrkTrackerGUITest, TheUserCancelsThroughTheWindowOrAnInterrupt) {
  GuiC gui(OptionsT{{"UserInteractionLevel", "FULL"}});
  gui->SetUpProgress();
  EXPECT_FALSE(TrkTrackerGUIC::IsCancelled());
  gui->GetProgress()->InvokeCallback();
  EXPECT_TRUE(TrkTrackerGUIC::IsCancelled());
  gui->SetUpProgress();
  EXPECT_FALSE(TrkTrackerGUIC::IsCancelled());
  // The handler only queues the request; it is seen when messages run.
  ASSERT_EQ(std::raise(SIGINT), 0);
  TrkTrackerGUIC::ProcessMessages();
  EXPECT_TRUE(TrkTrackerGUIC::IsCancelled());
}

// One stop, one line: an interrupt that came before the progress window
// was set up (which clears the user's cancel) is told once, however the
// run's end asks again.
TEST(TrkTrackerGUITest, AStopIsToldOnceWhateverComesAfterIt) {
  CapturedLogC log;
  GuiC gui(OptionsT{{"UserInteractionLevel", "FULL"}});
  ASSERT_EQ(std::raise(SIGINT), 0);
  TrkTrackerGUIC::ProcessMessages();
  gui->SetUpProgress();
  EXPECT_TRUE(TrkTrackerGUIC::IsCancelled());
  TrkTrackerGUIC::TellCancelled();
  EXPECT_EQ(log.Count(kMsgTrkTerminatedByUser), 1) << log.All();
}

// A hangup (the terminal closed, the session ended) ends the run as an
// interrupt does, unless the run was started with hangups ignored, as
// nohup starts it: that run was asked to outlive its terminal.
TEST(TrkTrackerGUITest, AHangupCancelsTheRunUnlessItWasStartedToIgnoreOne) {
  const struct {
    const char* name;
    void (*disposition)(int);
    bool cancelled;
  } cases[] = {
      {"hangups as by default", SIG_DFL, true},
      {"hangups ignored (nohup)", SIG_IGN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(std::signal(SIGHUP, c.disposition), SIG_ERR);
    {
      GuiC gui(OptionsT{{"UserInteractionLevel", "QUIET"}});
      gui->SetUpProgress();
      ASSERT_EQ(std::raise(SIGHUP), 0);
      TrkTrackerGUIC::ProcessMessages();
      EXPECT_EQ(TrkTrackerGUIC::IsCancelled(), c.cancelled);
      EXPECT_EQ(TrkTrackerGUIC::IsStopRequested(), c.cancelled);
    }
    // The run's end gives the hangup back as it found it.
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, c.disposition);
  }
  (void)std::signal(SIGHUP, SIG_DFL);
}

class RecordingShellC : public TrkTrayShellI {
 public:
  bool NotifyIcon(bool add, void*, uintptr_t, uint32_t callbackMessage,
                  const StringC& tip) override {
    calls.push_back(std::string(add ? "add " : "delete ") + std::to_string(callbackMessage) +
                    (add ? " " + tip.ToStdString() : ""));
    return !refuse;
  }
  TrkWindowProcT ReplaceWindowProc(void*, TrkWindowProcT procedure) override {
    calls.push_back(procedure != nullptr ? "subclass" : "restore");
    return nullptr;
  }
  intptr_t DefaultWindowProc(void*, uint32_t message, uintptr_t, intptr_t) override {
    calls.push_back("default " + std::to_string(message));
    return 7;
  }
  void SetForegroundWindow(void*) override { calls.push_back("foreground"); }
  void OpenTrayMenu(void*, uint32_t defaultItem, uint32_t greyedItem) override {
    calls.push_back("menu default " + std::to_string(defaultItem) + " greyed " +
                    std::to_string(greyedItem));
  }
  void CloseTrayMenu() override { calls.push_back("close menu"); }
  std::string Take() {
    std::string out;
    for (const std::string& call : calls) out += call + "; ";
    calls.clear();
    return out;
  }
  std::vector<std::string> calls;
  // The desktop has no notification area.
  bool refuse = false;
};

TEST(TrkTrackerGUITest, TheTrayIconShowsAndHidesTheProgressWindow) {
  RecordingShellC shell;
  TrkTrackerGUIC::SetTrayShell(&shell);
  const std::string longTitle(140, 'T');
  {
    env_EnvironmentC environment;
    envtest::Put(&environment, "UserInteractionLevel", "STATUS");
    envtest::Put(&environment, "ShowIcon", "True");
    envtest::ScopedContextC context(&environment);
    TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC::FromUtf8(longTitle));
    EXPECT_EQ(shell.Take(), "add 5591 " + longTitle.substr(0, 127) + "; subclass; ");
    EXPECT_FALSE(gui->IsProgressShown());

    const auto send = [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
      return TrkTrackerGUIC::TrayWindowProc(nullptr, message, wParam, lParam);
    };
    EXPECT_EQ(send(TrkTrackerGUIC::kTrayMessage, 0, 0x203), 0);  // double-click
    EXPECT_TRUE(gui->IsProgressShown());
    EXPECT_EQ(shell.Take(), "foreground; ");
    // The right button opens the menu, which returns at once; its choice
    // comes later as the menu's command.
    EXPECT_EQ(send(TrkTrackerGUIC::kTrayMessage, 0, 0x204), 0);  // right button
    EXPECT_EQ(shell.Take(), "foreground; menu default 1001 greyed 1000; ");
    EXPECT_TRUE(gui->IsProgressShown());
    EXPECT_EQ(send(0x0111, TrkTrackerGUIC::kMenuHide, 0), 0);
    EXPECT_FALSE(gui->IsProgressShown());
    EXPECT_EQ(send(TrkTrackerGUIC::kTrayMessage, 0, 0x204), 0);
    EXPECT_EQ(shell.Take(), "foreground; menu default 1000 greyed 1001; ");
    EXPECT_EQ(send(0x0111, TrkTrackerGUIC::kMenuShow, 0), 0);
    EXPECT_EQ(shell.Take(), "foreground; ");
    EXPECT_TRUE(gui->IsProgressShown());
    EXPECT_EQ(send(0x0112, 0xF020, 0), 0);  // minimise
    EXPECT_FALSE(gui->IsProgressShown());
    // The notification area was rebuilt.
    const uint32_t taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_EQ(send(taskbarCreated, 0, 0), 7);
    EXPECT_EQ(shell.Take(), "add 5591 " + longTitle.substr(0, 127) + "; default " +
                                std::to_string(taskbarCreated) + "; ");
    EXPECT_EQ(send(0x0010, 0, 0), 7);
    shell.Take();
    TrkTrackerGUIC::DestroyInstance();
    EXPECT_EQ(shell.Take(), "close menu; restore; delete 5591; ");
  }
  TrkTrackerGUIC::SetTrayShell(nullptr);
}

// A run cancelled after its trackers left warnings (a machine whose WMI
// answers lack properties): the message says the run was cancelled and
// nothing else; the warnings go to the log.
TEST(TrkTrackerGUITest, ACancelledRunSaysSoAndLogsTheWarningsBefore) {
  CapturedLogC log;
  GuiC gui(OptionsT{{"UserInteractionLevel", "QUIET"}});
  const char* const properties[] = {"Name", "Manufacturer", "CSDVersion"};
  // As the WMI layer posts them.
  for (const char* property : properties) {
    ArgListC args;
    args.Add(StringC(property, "ascii")).Add(StringC("Not found", "ascii")).Add(0x80041002u);
    (void)PostError(kErrWmiGetProperty, StatusDefaultText(kErrWmiGetProperty), args);
  }
  (void)PostError(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled));
  gui->ShowCancelled();
  // The message (the quiet manager writes it to the log as it would show
  // it): its heading, a separator and the text.
  std::string shown;
  for (const TestLogC::LineT& line : log.lines) {
    if (line.code == kNgiCodeLogLine) shown += line.text + "|";
  }
  EXPECT_NE(shown.find("Inventory tracking was cancelled."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("WMI"), std::string::npos) << shown;
  ASSERT_EQ(log.Count(kMsgTrkFailuresBeforeCancel), 1) << log.All();
  for (const TestLogC::LineT& line : log.lines) {
    if (line.code != kMsgTrkFailuresBeforeCancel) continue;
    for (const char* property : properties) {
      EXPECT_NE(line.text.find(std::string("Failed to get WMI property '") + property + "'"),
                std::string::npos)
          << line.text;
    }
    EXPECT_EQ(line.text.find("cancelled."), std::string::npos) << line.text;
  }
  // The buffer is empty: nothing is shown twice.
  EXPECT_EQ(getErrBuf(2)->Count(), 0);
}

// A desktop whose notification area takes no icon: at the levels that
// would show only the icon, the progress window shows as without
// `ShowIcon` (its window procedure left alone: minimising it hides
// nothing that an icon would bring back) and the log says why, once; at "FULL" the window is shown
// anyway and nothing more is said.
TEST(TrkTrackerGUITest, WithoutANotificationAreaTheProgressWindowShowsInPlaceOfTheIcon) {
  RecordingShellC shell;
  shell.refuse = true;
  TrkTrackerGUIC::SetTrayShell(&shell);
  const struct {
    const char* level;
    bool logged;
  } cases[] = {{"STATUS", true}, {"auto", true}, {"FULL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    CapturedLogC log;
    {
      GuiC gui(OptionsT{{"UserInteractionLevel", c.level}, {"ShowIcon", "True"}});
      EXPECT_EQ(shell.Take(), std::string("add 5591 Inventory; ") + (c.logged ? "" : "subclass; "));
      EXPECT_TRUE(gui->IsProgressShown());
      EXPECT_EQ(gui->GetDisplayMode(), 1);
    }
    // Nothing to take away where nothing was put.
    EXPECT_EQ(shell.Take(), c.logged ? "" : "close menu; restore; delete 5591; ");
    EXPECT_EQ(log.Count(kMsgTrkNoNotificationArea), c.logged ? 1 : 0);
  }
  TrkTrackerGUIC::SetTrayShell(nullptr);
}

// The notification area that showed the icon goes away (its panel ends):
// at the levels that show only the icon the progress window shows in its
// place, the icon's menu closes and the log says why, each time; at
// "FULL" the window is there already. A notification area that comes
// again takes the icon back ("TaskbarCreated"), the window staying as the
// user then has it.
TEST(TrkTrackerGUITest, WhenTheNotificationAreaGoesTheWindowShowsAndTheIconDocksWithTheNext) {
  RecordingShellC shell;
  TrkTrackerGUIC::SetTrayShell(&shell);
  const uint32_t taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  const auto send = [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return TrkTrackerGUIC::TrayWindowProc(nullptr, message, wParam, lParam);
  };
  for (const char* level : {"STATUS", "FULL"}) {
    SCOPED_TRACE(level);
    const bool status = std::string(level) == "STATUS";
    CapturedLogC log;
    {
      GuiC gui(OptionsT{{"UserInteractionLevel", level}, {"ShowIcon", "True"}});
      shell.Take();
      EXPECT_EQ(gui->IsProgressShown(), !status);
      EXPECT_EQ(send(TrkTrackerGUIC::kTrayMessage, 0, NIN_TRAYGONE), 0);
      EXPECT_EQ(shell.Take(), "close menu; ");
      EXPECT_TRUE(gui->IsProgressShown());
      EXPECT_EQ(gui->GetDisplayMode(), 1);
      EXPECT_EQ(log.Count(kMsgTrkNoNotificationArea), status ? 1 : 0);
      EXPECT_EQ(send(taskbarCreated, 0, 0), 7);
      EXPECT_EQ(shell.Take(),
                "add 5591 Inventory; default " + std::to_string(taskbarCreated) + "; ");
      EXPECT_TRUE(gui->IsProgressShown());
      // Hidden from the icon's menu, it shows again when the area goes again.
      if (status) {
        EXPECT_EQ(send(0x0111, TrkTrackerGUIC::kMenuHide, 0), 0);
        EXPECT_FALSE(gui->IsProgressShown());
        EXPECT_EQ(send(TrkTrackerGUIC::kTrayMessage, 0, NIN_TRAYGONE), 0);
        EXPECT_TRUE(gui->IsProgressShown());
        EXPECT_EQ(log.Count(kMsgTrkNoNotificationArea), 2);
      }
    }
    shell.Take();
  }
  TrkTrackerGUIC::SetTrayShell(nullptr);
}

}  // namespace
