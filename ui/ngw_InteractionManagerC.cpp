// The graphical interaction manager.
#include "ui/ngw_InteractionManagerC.h"

#include "foundation/context/WYContextC.h"
#include "foundation/text/System8ViewC.h"
#include "os/window/Window.h"
#include "ui/ngw_AuthRequestInteractionC.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_ImageInteractionC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_QueryInteractionC.h"
#include "ui/ngw_TrayIconInteractionC.h"

// Owns the main window and the interactions of the graphical interface and hands them out by kind.
// The constructor opens the text catalogue and publishes the string manager and dialog holder in
// the shared GUI state before it builds the interactions, then creates the progress windows last.
// Picture displays are counted, so several users can share one: the first acquisition resets it
// and the last release hides it. The destructor hides the main window, closes the current dialog,
// deletes the interactions and withdraws the published pointers.
ngw_InteractionManagerC::ngw_InteractionManagerC(ngw_GUIStateC* state, const char* title)
    : state_(state), mainWindow_(state, title), holder_(state) {
  // The catalogue of the user-interface texts.
  const System8ViewC path(WYContextC::GetCurrentOptionValue(StringC("UIMsgCatPath", "ascii")));
  strings_.SetCatalogPath(path.Bytes());
  (void)strings_.OpenCatalog();
  state_->stringManager = &strings_;
  state_->dialogHolder = &holder_;
  auto* progress = new ngw_ProgressInteractionC(state_, this);
  progress_ = progress;
  imageDisplay1_ = new ngw_ImageInteractionC(state_, 0x12);
  imageDisplay2_ = new ngw_ImageInteractionC(state_, 0x01);
  buttonBar_ = new ngw_ButtonWindowC(state_);
  trayIcon_ = new ngw_TrayIconInteractionC();
  inform_ = new ngw_InformInteractionC(state_, &log_, this);
  authRequest_ = new ngw_AuthRequestInteractionC(state_, &log_, this, &passwords_);
  query_ = new ngw_QueryInteractionC(state_, &log_, this);
  fileSystem_ = new ngw_FileSystemInteractionC(state_, &log_, this);
  progress_->ShowBanner(&strings_);
  state_->buttonBar = buttonBar_;
  // Needs the second picture display, so it runs after that has been made.
  progress->CreateWindows(imageDisplay2_);
  (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

ngw_InteractionManagerC::~ngw_InteractionManagerC() {
  if (mainWindow_.GetWindow() != nullptr) (void)ShowWindow(mainWindow_.GetWindow(), SW_HIDE);
  // The current dialog is closed while the interactions still exist.
  holder_.CloseCurrent();
  delete progress_;
  delete inform_;
  delete authRequest_;
  delete query_;
  delete fileSystem_;
  delete imageDisplay1_;
  delete imageDisplay2_;
  delete trayIcon_;
  // The state outlives this manager and may already point to another one's objects, so only this
  // manager's own pointers are cleared.
  if (state_->stringManager == &strings_) state_->stringManager = nullptr;
  if (state_->dialogHolder == &holder_) state_->dialogHolder = nullptr;
  // The bar's window is a child of the main window: it goes first.
  if (state_->buttonBar == buttonBar_) state_->buttonBar = nullptr;
  delete buttonBar_;
}

// The pointers stay the manager's property and last as long as it does; callers must not delete
// them. An unknown kind gives null.
ngi_InteractionI* ngw_InteractionManagerC::GetInteraction(int32_t kind) {
  switch (kind) {
    case kNgiInform:
      return inform_;
    case kNgiQuery:
      return query_;
    case kNgiAuthRequest:
      return authRequest_;
    case kNgiFileSystem:
      return fileSystem_;
    case kNgiLog:
      return &log_;
    case kNgiProgress:
      return progress_;
    case kNgiTrayIcon:
      return trayIcon_;
    default:
      return nullptr;
  }
}

// Nothing to do: interactions are not counted, and the destructor deletes them.
void ngw_InteractionManagerC::ReleaseInteraction(ngi_InteractionI* /*interaction*/) {}

ngi_ImageInteractionI* ngw_InteractionManagerC::AcquireImageDisplay(int32_t type) {
  ngi_ImageInteractionI* display = type == 1   ? imageDisplay1_
                                   : type == 2 ? imageDisplay2_
                                               : nullptr;
  if (display == nullptr) return nullptr;
  int32_t& uses = type == 1 ? imageUses1_ : imageUses2_;
  // Only the first user gets a reset display. Two acquisitions take the count from 0 to 1 with a
  // reset, then from 1 to 2 without one, so the second does not disturb the first.
  if (uses <= 0) {
    uses = 0;
    display->Reset();
  }
  ++uses;
  return display;
}

void ngw_InteractionManagerC::ReleaseImageDisplay(int32_t type) {
  ngi_ImageInteractionI* display = type == 1   ? imageDisplay1_
                                   : type == 2 ? imageDisplay2_
                                               : nullptr;
  if (display == nullptr) return;
  int32_t& uses = type == 1 ? imageUses1_ : imageUses2_;
  // After two acquisitions the first release leaves the display shown and the second hides it. A
  // release too many is held at 0, so it cannot upset the next acquisition.
  if (--uses <= 0) {
    uses = 0;
    display->Show(false);
  }
}

int32_t ngw_InteractionManagerC::GetImageUseCount(int32_t type) const {
  return type == 1 ? imageUses1_ : type == 2 ? imageUses2_ : 0;
}

ngi_StringManagerI* ngw_InteractionManagerC::GetStringManager() { return &strings_; }

int32_t ngw_InteractionManagerC::PumpMessages() {
  ngw_PumpPendingMessages(nullptr);
  return 0;
}

int32_t ngw_InteractionManagerC::GetManagerType() { return kNgiManagerGraphical; }

// Asks the window itself, not the windowVisible flag in the state, which SetWindowVisible can
// change on its own.
bool ngw_InteractionManagerC::IsVisible() { return IsWindowVisible(mainWindow_.GetWindow()) != 0; }

// Showing always goes ahead, but hiding is refused while modalActive is set; windowVisible then
// keeps its value, and the caller is not told.
void ngw_InteractionManagerC::Show(bool show) {
  if (show) {
    (void)ShowWindow(mainWindow_.GetWindow(), SW_SHOW);
    state_->windowVisible = 1;
  } else if (CanHide()) {
    (void)ShowWindow(mainWindow_.GetWindow(), SW_HIDE);
    state_->windowVisible = 0;
  }
}

bool ngw_InteractionManagerC::CanHide() { return state_->modalActive == 0; }

void ngw_InteractionManagerC::DispatchMessage(const MsgT* message) {
  ngw_DispatchOneMessage(message);
}
