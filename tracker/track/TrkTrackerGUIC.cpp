// The tracker's user interface: manager by level, confirmation, progress
// steps, tray icon and the cancel flag.
#include "tracker/track/TrkTrackerGUIC.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <new>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/options/TrackerOptions.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/ui/HeadlessInteractionManagerC.h"
#include "foundation/ui/ngc_InteractionManagerC.h"
#include "foundation/ui/ngi_GraphicalFront.h"
#include "foundation/ui/ngi_HelpInfoC.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/msgqueue/RegisteredMessages.h"
#include "os/process/ProcessStop.h"
#include "os/status/IgnoreStatus.h"
#include "os/window/NotifyIcon.h"
#include "os/window/WindowBackend.h"

namespace {

constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uintptr_t kScMinimize = 0xF020;
constexpr intptr_t kWmLButtonDown = 0x201;
constexpr intptr_t kWmLButtonDblClk = 0x203;
constexpr intptr_t kWmRButtonDown = 0x204;
constexpr int32_t kButtonsOkCancel = kNgiAnswerOK | kNgiAnswerCancel;

// Process globals of the user interface: the instance, the cancel flag
// and the number registered for "TaskbarCreated" (0 until first needed).
TrkTrackerGUIC* g_instance = nullptr;
std::atomic<bool> g_cancelled{false};
// The cancel was logged (once for every cancel).
std::atomic<bool> g_cancelTold{false};
std::atomic<uint32_t> g_taskbarCreated{0};

// The default shell: the program has no windows yet.
class NoWindowsShellC : public TrkTrayShellI {
 public:
  bool NotifyIcon(bool, void*, uintptr_t, uint32_t, const StringC&) override { return true; }
  TrkWindowProcT ReplaceWindowProc(void*, TrkWindowProcT) override { return nullptr; }
  intptr_t DefaultWindowProc(void*, uint32_t, uintptr_t, intptr_t) override { return 0; }
  void SetForegroundWindow(void*) override {}
  void OpenTrayMenu(void*, uint32_t, uint32_t) override {}
  void CloseTrayMenu() override {}
};

NoWindowsShellC g_noWindows;
TrkTrayShellI* g_shell = &g_noWindows;

// The progress interaction's callback: the cancel control.
void CancelCallback(ngi_ProgressInteractionI*) { TrkTrackerGUIC::SetCancelled(); }

// SIGINT, SIGTERM and SIGHUP (the terminal closed, the session ended) end
// the run as a cancel does, at every level: the handler asks the process
// to stop (every network wait and dialog of the run ends; the trackers see
// the run cancelled) and writes a byte to a pipe that the thread's message
// queue watches, so the cancel is logged, and a wait for messages woken,
// on the run's thread.
// The handler raises g_signalRaised after its byte is in the pipe, so
// that a peek for messages looks at the flag rather than polling the pipe;
// the reader lowers it before it drains the pipe, so that no byte is left
// there with the flag down.
int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_signalRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHangUp;
bool g_signalsCaught = false;

void OnSignal(int signal) {
  const char byte = 1;
  const int saved = errno;
  NoteStopSignal(signal);
  RequestProcessStop(true);
  (void)!write(g_signalPipe[1], &byte, 1);
  g_signalRaised.store(true);
  errno = saved;
}

bool SignalRaised(void*) { return g_signalRaised.load(); }

void OnSignalPipe(int fd, short, void*) {
  g_signalRaised.store(false);
  char bytes[16];
  bool signalled = false;
  while (read(fd, bytes, sizeof bytes) > 0) signalled = true;
  if (!signalled) return;
  TrkTrackerGUIC* instance = TrkTrackerGUIC::GetInstance();
  if (instance != nullptr && instance->GetProgress() != nullptr &&
      instance->GetProgress()->GetCallback() != nullptr) {
    instance->GetProgress()->InvokeCallback();
  } else {
    TrkTrackerGUIC::SetCancelled();
  }
  // Whatever loop waits for messages now looks at the request.
  (void)ThreadMessageQueue().PostMessage(nullptr, 0, 0, 0);
}

void CatchSignals() {
  if (g_signalsCaught) return;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  ThreadMessageQueue().AddInputSource(g_signalPipe[0], POLLIN, &OnSignalPipe, nullptr);
  ThreadMessageQueue().SetInputFlagged(g_signalPipe[0], &SignalRaised);
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  // A run started with hangups ignored (nohup) was asked to outlive its
  // terminal: it keeps ignoring them.
  sigaction(SIGHUP, nullptr, &g_previousHangUp);
  if (g_previousHangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  g_signalsCaught = true;
}

void ReleaseSignals() {
  if (!g_signalsCaught) return;
  RequestProcessStop(false);
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGHUP, &g_previousHangUp, nullptr);
  ThreadMessageQueue().RemoveInputSource(g_signalPipe[0]);
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
  g_signalsCaught = false;
}

void LogNoNotificationArea() {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kMsgTrkNoNotificationArea, StatusDefaultText(kMsgTrkNoNotificationArea)),
        "a log line that cannot be written has nowhere else to go");
  }
}

// A progress text of the catalogue.
ngi_OutputStringC Text(ngi_InteractionManagerI* manager, uint32_t code) {
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(manager->GetStringManager(), &text, nullptr, code, StatusDefaultText(code));
  return text;
}

}  // namespace

TrkTrayShellI* TrkTrackerGUIC::SetTrayShell(TrkTrayShellI* shell) {
  TrkTrayShellI* previous = g_shell;
  g_shell = shell != nullptr ? shell : &g_noWindows;
  return previous == &g_noWindows ? nullptr : previous;
}

TrkTrackerGUIC* TrkTrackerGUIC::CreateInstance(void* instanceHandle, const StringC& title) {
  DestroyInstance();
  g_instance = new (std::nothrow) TrkTrackerGUIC(instanceHandle, title);
  return g_instance;
}

TrkTrackerGUIC* TrkTrackerGUIC::GetInstance() { return g_instance; }

void TrkTrackerGUIC::DestroyInstance() {
  TrkTrackerGUIC* instance = g_instance;
  g_instance = nullptr;
  delete instance;
}

TrkTrackerGUIC::TrkTrackerGUIC(void* instanceHandle, const StringC& title)
    : instanceHandle_(instanceHandle), title_(title) {
  const StringC level = preferences_.GetValue(trk_opt::UserInteractionLevel, true);
  showIcon_ = preferences_.GetBool(trk_opt::ShowIcon, false);
  // Levels with windows show them on the desktop when there is one (the
  // display is opened when the first window is shown; headless without).
  // At FULL the user confirms the run first, so its display is awaited; at
  // STATUS and AUTO the run's work starts at once and the display opens
  // alongside, showing the progress once it is up.
  if (EqualsIgnoringCase(level, StringC::Ascii("FULL"))) {
    RequestDesktopDisplay();
  } else if (EqualsIgnoringCase(level, StringC::Ascii("STATUS")) ||
             EqualsIgnoringCase(level, StringC::Ascii("AUTO"))) {
    RequestDesktopDisplay(true);
  }
  // The graphical manager from the installed front, else the headless one.
  front_ = ngi_MakeGraphicalFront(instanceHandle_);
  ngi_InteractionManagerI* graphical = front_ != nullptr ? front_->CreateManager(title_) : nullptr;
  if (graphical == nullptr) graphical = new (std::nothrow) HeadlessInteractionManagerC();
  if (graphical == nullptr) return;
  if (EqualsIgnoringCase(level, StringC::Ascii("FULL"))) {
    manager_ = graphical;
    displayMode_ = 1;
    showProgress_ = true;
    full_ = true;
  } else if (EqualsIgnoringCase(level, StringC::Ascii("STATUS")) ||
             EqualsIgnoringCase(level, StringC::Ascii("AUTO"))) {
    displayMode_ = showIcon_ ? 0 : 1;
    showProgress_ = !showIcon_;
    manager_ = new (std::nothrow)
        ngc_InteractionManagerC(graphical, EqualsIgnoringCase(level, StringC::Ascii("STATUS")));
    if (manager_ == nullptr) delete graphical;
    combined_ = true;
  } else if (EqualsIgnoringCase(level, StringC::Ascii("QUIET"))) {
    manager_ = new (std::nothrow) ngq_InteractionManagerC(graphical);
    if (manager_ == nullptr) delete graphical;
  } else {
    delete graphical;
  }
  if (manager_ != nullptr) {
    if (WYContextC* context = WYContextC::GetCurrent()) context->SetInteractionManager(manager_);
  }
  if (front_ != nullptr) {
    front_->SetWindowVisible(displayMode_ != 0 ? 1 : 0);
    mainWindow_ = front_->GetMainWindow();
  }
  if (showIcon_) ShowTrayIcon(title_);
  CatchSignals();
}

TrkTrackerGUIC::~TrkTrackerGUIC() {
  SettleDesktopDisplay();
  if (showIcon_) RemoveTrayIcon();
  ReleaseSignals();
  if (manager_ != nullptr) {
    if (progress_ != nullptr) manager_->ReleaseInteraction(progress_);
    WYContextC* context = WYContextC::GetCurrent();
    if (context != nullptr && context->GetInteractionManager() == manager_) {
      context->SetInteractionManager(nullptr);
    }
    delete manager_;
  }
  // The GUI state and its fonts go after every manager made on them.
  delete front_;
}

bool TrkTrackerGUIC::Confirm() {
  if (manager_ == nullptr) return false;
  std::string help = GetProgramDirectory() != nullptr ? GetProgramDirectory() : "";
  if (!help.empty() && help.back() != '/' && help.back() != '\\') help += '\\';
  help += "..\\Doc\\EN\\Tessvale Online Help.chm";
  const ngi_HelpInfoC helpInfo(help.c_str(), 0, 0);
  auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(manager_, kNgiQuery);
  if (query == nullptr) return false;
  const ngi_OutputStringC message = Text(manager_, kMsgTrkConfirmText);
  const ngi_OutputStringC title = Text(manager_, kMsgTrkConfirmTitle);
  const int32_t answer = query->AskMessage(kButtonsOkCancel, kNgiAnswerOK, &message, &title,
                                           nullptr, &helpInfo, nullptr);
  manager_->ReleaseInteraction(query);
  return answer == kNgiAnswerOK;
}

void TrkTrackerGUIC::Redraw() {
  if (progress_ != nullptr) progress_->Update(showProgress_);
}

void TrkTrackerGUIC::SetUpProgress() {
  if (manager_ == nullptr) return;
  if (progress_ == nullptr) {
    progress_ = ngi_GetInteractionOf<ngi_ProgressInteractionI>(manager_, kNgiProgress);
  }
  if (progress_ == nullptr) return;
  const ngi_OutputStringC footer = Text(manager_, kMsgTrkProgressFooter);
  progress_->SetFooterText(&footer);
  uint32_t steps[] = {kMsgTrkStepInitialization, kMsgTrkStepTracking, kMsgTrkStepGenerate, 0, 0};
  int count = 3;
  if (preferences_.GetBool(trk_opt::Compress, false)) steps[count++] = kMsgTrkStepCompress;
  if (preferences_.GetBool(trk_opt::Upload, false)) steps[count++] = kMsgTrkStepUpload;
  for (int key = 0; key < count; ++key) {
    const ngi_OutputStringC text = Text(manager_, steps[key]);
    progress_->AddItem(0, &text, key);
  }
  (void)progress_->SelectItemByKey(0, 0);
  progress_->SetMinimum(0);
  progress_->SetMaximum(0);
  progress_->SetPosition(0);
  const ngi_OutputStringC blank(" ");
  progress_->SetDetailText(&blank);
  progress_->SetState(0);
  if (full_) {
    ClearCancelled();
    progress_->SetCallback(&CancelCallback);
  }
  Redraw();
}

void TrkTrackerGUIC::AddSubSteps() {
  const StringC type = preferences_.GetValue(trk_opt::InventoryType, true);
  const bool machine = EqualsIgnoringCase(type, StringC::Ascii("Machine"));
  const bool user = EqualsIgnoringCase(type, StringC::Ascii("User"));
  const auto hasEntries = [this](const env_EnvOptsC& option) {
    StringArrayC* list = preferences_.GetList(option, true);
    const bool any = list != nullptr && list->Count() > 0;
    delete list;
    return any;
  };
  const struct {
    uint32_t code;
    bool shown;
  } subSteps[] = {
      {kMsgTrkStepHardware, (machine && preferences_.GetBool(trk_opt::Hardware, false)) ||
                                (user && preferences_.GetBool(trk_opt::UserHardware, false))},
      {kMsgTrkStepSearching,
       machine || (user && preferences_.GetBool(trk_opt::TrackFilesInUserInventory, false))},
      {kMsgTrkStepRegistry, hasEntries(trk_opt::IncludeRegistryKey)},
      {kMsgTrkStepInstaller, preferences_.GetBool(trk_opt::MSI, false)},
      {kMsgTrkStepPackages, preferences_.GetBool(trk_opt::TessvalePackages, false)},
      {kMsgTrkStepSecurity, preferences_.GetBool(trk_opt::Security, false)},
      {kMsgTrkStepSoftware, hasEntries(trk_opt::IncludeDirectory)},
  };
  intptr_t key = 0;
  for (const auto& step : subSteps) {
    if (!step.shown) continue;
    const ngi_OutputStringC text = Text(manager_, step.code);
    progress_->AddItem(1, &text, key++);
  }
  (void)progress_->SelectItemByKey(1, 0);
}

void TrkTrackerGUIC::CompleteStep(bool success) {
  if (progress_ == nullptr) return;
  // Selecting an item resets the interaction, callback included.
  const ngi_ProgressCallbackT callback = progress_->GetCallback();
  const int32_t subCount = progress_->GetItemCount(1);
  const int32_t sub = progress_->GetCurrentItemIndex(1);
  if (subCount > 0 && sub >= 0 && sub < subCount) {
    progress_->SetCurrentItemState(1, success);
    (void)progress_->MarkCurrentItem(1);
    if (success) {
      if (sub + 1 < subCount) {
        (void)progress_->SelectItemByKey(1, progress_->GetItemKey(1, sub + 1));
      } else {
        progress_->ClearItems(1);
      }
    } else {
      progress_->SetCurrentItemState(0, false);
      (void)progress_->MarkCurrentItem(0);
    }
  } else if (progress_->GetCurrentItemIndex(0) == kTrackingStep) {
    // A phase of tracking with no line of its own left (some runs'
    // phases complete more steps than the list shows): "Tracking" ends
    // only with CompleteMainStep, so the steps after it are not ticked
    // before they ran; a failure still marks it.
    if (!success) {
      progress_->SetCurrentItemState(0, false);
      (void)progress_->MarkCurrentItem(0);
    }
  } else {
    CompleteCurrentMainStep(success);
  }
  progress_->SetCallback(callback);
  Redraw();
}

void TrkTrackerGUIC::CompleteMainStep(bool success) {
  if (progress_ == nullptr) return;
  const ngi_ProgressCallbackT callback = progress_->GetCallback();
  // The sub-steps left (their phases did not run) go with their list.
  if (progress_->GetItemCount(1) > 0) progress_->ClearItems(1);
  CompleteCurrentMainStep(success);
  progress_->SetCallback(callback);
  Redraw();
}

void TrkTrackerGUIC::CompleteCurrentMainStep(bool success) {
  progress_->SetCurrentItemState(0, success);
  (void)progress_->MarkCurrentItem(0);
  const int32_t main = progress_->GetCurrentItemIndex(0);
  if (success && main >= 0 && main + 1 < progress_->GetItemCount(0)) {
    (void)progress_->SelectItemByKey(0, progress_->GetItemKey(0, main + 1));
    if (progress_->GetCurrentItemIndex(0) == kTrackingStep) AddSubSteps();
  }
}

void TrkTrackerGUIC::SetProgressText(const ngi_OutputStringI* text) {
  if (progress_ == nullptr) return;
  progress_->SetDetailText(text);
  Redraw();
}

void TrkTrackerGUIC::SetProgressRange(int64_t count) {
  if (progress_ == nullptr) return;
  progress_->SetMaximum(count);
  Redraw();
}

void TrkTrackerGUIC::StepProgress() {
  if (progress_ == nullptr) return;
  progress_->AdvancePosition(1);
  Redraw();
}

void TrkTrackerGUIC::ShowSuccess() {
  if (manager_ == nullptr) return;
  auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(manager_, kNgiInform);
  if (inform == nullptr) return;
  const ngi_OutputStringC message = Text(manager_, kMsgTrkSuccessText);
  const ngi_OutputStringC title = Text(manager_, kMsgTrkSuccessTitle);
  (void)inform->Inform(kNgiInformMessage, kMsgTrkSuccessText, &message, &title, 0, nullptr, nullptr,
                       nullptr);
  manager_->ReleaseInteraction(inform);
}

void TrkTrackerGUIC::ShowError() {
  if (manager_ == nullptr) return;
  auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(manager_, kNgiInform);
  if (inform == nullptr) return;
  (void)inform->ShowErrors(nullptr, 0, nullptr, nullptr, nullptr);
  manager_->ReleaseInteraction(inform);
}

void TrkTrackerGUIC::ShowCancelled() {
  if (ErrBufI* buffer = getErrBuf(2)) {
    std::string earlier;
    for (int32_t i = 0; i < buffer->Count(); ++i) {
      ErrEntryI* entry = buffer->GetEntry(static_cast<uint32_t>(i));
      if (entry == nullptr || entry->GetCode() == static_cast<uint32_t>(kStatusTrackingCancelled) ||
          entry->GetSeverity() <= 1) {
        continue;
      }
      if (!earlier.empty()) earlier += '\n';
      earlier += entry->GetText().ToStdString();
    }
    int32_t severity = 0;
    (void)buffer->TakeReport(&severity);
    log_LogManagerI* log = log_GetLogManager();
    if (!earlier.empty() && log != nullptr) {
      IgnoreStatus(log->Log('G', 0, kMsgTrkFailuresBeforeCancel,
                            StatusDefaultText(kMsgTrkFailuresBeforeCancel), earlier.c_str()),
                   "a log line that cannot be written has nowhere else to go");
    }
  }
  // The message the run's end shows: this one alone.
  (void)PostError(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled));
  ShowError();
}

void TrkTrackerGUIC::ShowProgress(bool show) {
  if (!combined_ || manager_ == nullptr) return;
  showProgress_ = show;
  manager_->Show(show);
  Redraw();
}

void TrkTrackerGUIC::ToggleProgressWindow() {
  ShowProgress(!showProgress_);
  if (showProgress_) g_shell->SetForegroundWindow(mainWindow_);
}

void TrkTrackerGUIC::ShowTrayIcon(const StringC& title) {
  if (!showIcon_) return;
  if (!AddTrayIcon(title) && combined_) {
    // Nobody would see the run: the window shows as without the icon
    // (whose minimise and menu have nothing to bring it back with).
    showIcon_ = false;
    displayMode_ = 1;
    showProgress_ = true;
    if (front_ != nullptr) front_->SetWindowVisible(1);
    LogNoNotificationArea();
    return;
  }
  previousWindowProc_ = g_shell->ReplaceWindowProc(mainWindow_, &TrkTrackerGUIC::TrayWindowProc);
}

void TrkTrackerGUIC::TrayGone() {
  g_shell->CloseTrayMenu();
  if (!combined_) return;
  // The run would go on unseen: the window shows in the icon's place (the
  // icon, and with it the window procedure that answers it, stays for the
  // next notification area).
  displayMode_ = 1;
  if (!showProgress_) ShowProgress(true);
  LogNoNotificationArea();
}

bool TrkTrackerGUIC::AddTrayIcon(const StringC& title) {
  if (!showIcon_) return false;
  const StringC tip = title.Length() > static_cast<int32_t>(kTipLength)
                          ? title.Left(static_cast<int32_t>(kTipLength))
                          : title;
  return g_shell->NotifyIcon(true, mainWindow_, reinterpret_cast<uintptr_t>(this), kTrayMessage,
                             tip);
}

void TrkTrackerGUIC::RemoveTrayIcon() {
  if (!showIcon_) return;
  g_shell->CloseTrayMenu();
  (void)g_shell->ReplaceWindowProc(mainWindow_, previousWindowProc_);
  previousWindowProc_ = nullptr;
  (void)g_shell->NotifyIcon(false, mainWindow_, reinterpret_cast<uintptr_t>(this), kTrayMessage,
                            StringC());
  ProcessMessages();
}

intptr_t TrkTrackerGUIC::TrayWindowProc(void* window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
  uint32_t taskbarCreated = g_taskbarCreated.load();
  if (taskbarCreated == 0) {
    taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    g_taskbarCreated.store(taskbarCreated);
  }
  TrkTrackerGUIC* instance = g_instance;
  // The notification area was rebuilt: the icon comes back.
  if (taskbarCreated != 0 && message == taskbarCreated && instance != nullptr) {
    (void)instance->AddTrayIcon(instance->title_);
  }
  if (message == kTrayMessage && instance != nullptr) {
    switch (lParam) {
      case kWmLButtonDown:
        if (instance->showProgress_) g_shell->SetForegroundWindow(instance->mainWindow_);
        break;
      case kWmLButtonDblClk:
        if (instance->combined_) instance->ShowProgress(!instance->showProgress_);
        if (instance->showProgress_) g_shell->SetForegroundWindow(instance->mainWindow_);
        break;
      case kWmRButtonDown:
        if (instance->combined_) {
          const bool shown = instance->showProgress_;
          g_shell->SetForegroundWindow(instance->mainWindow_);
          g_shell->OpenTrayMenu(instance->mainWindow_, shown ? kMenuHide : kMenuShow,
                                shown ? kMenuShow : kMenuHide);
        }
        break;
      case NIN_TRAYGONE:
        instance->TrayGone();
        break;
      default:
        break;
    }
    return 0;
  }
  // The menu's command: the window as the item says (the toggle of when
  // the menu opened).
  const uintptr_t command = wParam & 0xFFFF;
  if (message == kWmCommand && lParam == 0 && (command == kMenuShow || command == kMenuHide) &&
      instance != nullptr) {
    if (instance->showProgress_ != (command == kMenuShow)) {
      instance->ToggleProgressWindow();
    } else if (instance->showProgress_) {
      g_shell->SetForegroundWindow(instance->mainWindow_);
    }
    return 0;
  }
  // Minimising hides the window where the icon brings it back; at "FULL"
  // the window minimises as any does (the window manager may have
  // iconified it already), and a double click on the icon restores it.
  if (message == kWmSysCommand && (wParam & 0xFFF0) == kScMinimize && instance != nullptr &&
      instance->combined_) {
    instance->ShowProgress(false);
    return 0;
  }
  if (instance != nullptr && instance->previousWindowProc_ != nullptr) {
    return instance->previousWindowProc_(window, message, wParam, lParam);
  }
  return g_shell->DefaultWindowProc(window, message, wParam, lParam);
}

bool TrkTrackerGUIC::IsCancelled() { return g_cancelled.load() || ProcessStopRequested(); }

bool TrkTrackerGUIC::IsStopRequested() { return ProcessStopRequested(); }

void TrkTrackerGUIC::SetCancelled() {
  // Whatever the run waits on outside (the network, a child program) ends
  // now, as on a stop.
  RequestProcessCancel(true);
  // Told once: a second signal or click adds nothing.
  if (g_cancelled.exchange(true)) return;
  TellCancelled();
}

void TrkTrackerGUIC::TellCancelled() {
  if (g_cancelTold.exchange(true)) return;
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kMsgTrkTerminatedByUser, StatusDefaultText(kMsgTrkTerminatedByUser)),
        "a log line that cannot be written has nowhere else to go");
  }
}

void TrkTrackerGUIC::ClearCancelled() {
  g_cancelled.store(false);
  // A stop stays (a signal that came before the progress window did was
  // told already).
  if (!ProcessStopRequested()) g_cancelTold.store(false);
  RequestProcessCancel(false);
}

void TrkTrackerGUIC::ProcessMessages() {
  if (g_instance != nullptr && g_instance->manager_ != nullptr) {
    (void)g_instance->manager_->PumpMessages();
  }
}
