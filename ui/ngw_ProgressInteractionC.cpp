// The graphical progress interaction.
#include "ui/ngw_ProgressInteractionC.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "foundation/context/WYContextC.h"
#include "foundation/text/System8ViewC.h"
#include "foundation/ui/ngi_ImageInteractionI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "ui/ngw_ActivityWinC.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_DialogHolderC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_HeadingWinC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressBarWinC.h"
#include "ui/ngw_ProgressTexts.h"
#include "ui/ngw_StatusWinC.h"

namespace {

constexpr char kLogo[] = "%logo";

// True when name (Windows-shaped or Linux) names an existing file.
bool FileExists(const char* name) {
  std::string path;
  if (Platform().PathMapper().MapName(name, &path) != 0) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string OptionValue(const char* name) {
  const System8ViewC value(WYContextC::GetCurrentOptionValue(StringC(name, "ascii")));
  return value.Bytes();
}

}  // namespace

ngw_ProgressInteractionC::ngw_ProgressInteractionC(ngw_GUIStateC* state,
                                                   ngi_InteractionManagerI* manager)
    : ngi_ProgressInteractionI(manager), state_(state) {
  LoadSplashImage();
  (void)SetMode(0);
  statusOnly_ = OptionValue("UserInteractionLevel") == "Status";
}

ngw_ProgressInteractionC::~ngw_ProgressInteractionC() {
  ngi_FreeText(titles_[0]);
  ngi_FreeText(titles_[1]);
  if (status_ != nullptr) {
    if (state_->progressScreen == status_->GetWindow()) state_->progressScreen = nullptr;
    if (status_->GetWindow() != nullptr) (void)ShowWindow(status_->GetWindow(), SW_HIDE);
    delete status_;
    status_ = nullptr;
  }
  if (heading_ != nullptr && heading_->GetWindow() != nullptr) {
    (void)ShowWindow(heading_->GetWindow(), SW_HIDE);
  }
  delete heading_;
  heading_ = nullptr;
  if (activity_ != nullptr && activity_->GetWindow() != nullptr) {
    (void)ShowWindow(activity_->GetWindow(), SW_HIDE);
  }
  delete activity_;
  activity_ = nullptr;
  if (image_ != nullptr) image_->Show(false);
  delete splash_;
}

void ngw_ProgressInteractionC::CreateWindows(ngi_ImageInteractionI* image) {
  image_ = image;
  if (status_ == nullptr) status_ = new ngw_StatusWinC(state_, this);
  if (heading_ == nullptr) heading_ = new ngw_HeadingWinC(state_);
  if (activity_ == nullptr) activity_ = new ngw_ActivityWinC(state_, status_);
  if (image_ != nullptr) {
    image_->SetImage(splash_);
    image_->Show(true);
  }
}

const char* ngw_ProgressInteractionC::GetSplashName() const {
  return splash_ != nullptr ? splash_->GetImageName() : nullptr;
}

void ngw_ProgressInteractionC::LoadSplashImage() {
  std::string name = OptionValue("SplashScreenFile");
  if (name.empty() || !FileExists(name.c_str())) name = kLogo;
  const char* current = GetSplashName();
  if (splash_ != nullptr && current != nullptr && name == current) return;
  delete splash_;
  splash_ = new ngi_ImageSpecC(name.c_str(), nullptr);
  if (image_ != nullptr) {
    image_->SetImage(splash_);
    image_->Show(true);
  }
}

void ngw_ProgressInteractionC::Reset() {
  if (status_ != nullptr) status_->ResetProgressBar();
  ngi_ProgressInteractionI::Reset();
}

void ngw_ProgressInteractionC::Update(bool redraw) {
  // The rate base: the start time (seconds since 1970) and the position
  // then, each as a low and a high half.
  const auto half = [this](int32_t index) {
    return static_cast<uint64_t>(static_cast<uint32_t>(GetRateValue(index)));
  };
  const auto baseTime = static_cast<int64_t>(half(0) | half(1) << 32);
  const auto basePosition = static_cast<int64_t>(half(2) | half(3) << 32);
  const auto now = static_cast<int64_t>(std::time(nullptr));
  rate_ = 0;
  if (baseTime > 0 && GetPosition() > basePosition && now > baseTime) {
    rate_ = static_cast<double>(GetPosition() - basePosition) / static_cast<double>(now - baseTime);
  }
  const ngi_OutputStringC* detail = GetDetailText();
  const bool hasDetail = detail->HasText() && detail->GetText()[0] != '\0';
  // The screen is made by the first update with something to show, so a
  // question asked before any work (the confirmation) comes without an
  // empty screen behind it.
  const bool screenMade = status_ != nullptr && status_->GetWindow() != nullptr;
  if (screenMade) state_->progressScreen = hasDetail ? status_->GetWindow() : nullptr;
  if (status_ != nullptr && (screenMade || hasDetail)) {
    status_->Update(*detail, GetPosition(), GetMinimum(), GetMaximum(), IsProgressBarShown(),
                    GetState() == 1, rate_, listChanged_[0], listChanged_[1], *GetFooterText(),
                    GetCallback());
    listChanged_[0] = listChanged_[1] = false;
    // The screen is made by its first update: from then on the button
    // bar's progress set serves it.
    if (hasDetail && status_->GetWindow() != nullptr &&
        state_->progressScreen != status_->GetWindow()) {
      state_->progressScreen = status_->GetWindow();
      if (state_->buttonBar != nullptr && !state_->buttonBar->IsDialogSetShown()) {
        state_->buttonBar->SetTarget(false);
      }
    }
  }
  // The answered dialog goes once the screen stands in its place: the
  // window never shows itself without either (closing pumps messages,
  // which paint).
  if (state_->dialogHolder != nullptr && hasDetail && redraw) state_->dialogHolder->CloseCurrent();
  if (heading_ != nullptr) heading_->Show(*GetTitle(), *GetSubtitle());
  if (activity_ != nullptr) activity_->SetState(GetMode());
  UpdateTitles();
  // The window shows once it holds the screen or a dialog: a dialog about
  // to be placed (the confirmation) shows it itself, at its whole size.
  if (state_->windowVisible != 0 && state_->mainWindow != nullptr &&
      IsWindowVisible(state_->mainWindow) == 0 &&
      (state_->progressScreen != nullptr || state_->currentDialog != nullptr)) {
    (void)ShowWindow(state_->mainWindow, SW_SHOW);
    // The animation starts once its window can be seen.
    if (activity_ != nullptr) activity_->SetState(GetMode());
  }
  ngw_PumpPendingMessages(nullptr);
}

void ngw_ProgressInteractionC::UpdateTitles() {
  const ngi_OutputStringC* text = GetText();
  if (!text->HasText() || text->GetText()[0] == '\0') return;
  const int32_t percent = ngw_TitlePercent(GetMinimum(), GetMaximum(), GetPosition());
  // The same text at the same percentage makes the same titles: the main
  // window keeps the ones it has.
  if (titles_[0] != nullptr && titles_[1] != nullptr && percent == titledPercent_ &&
      titledWindow_ == state_->mainWindow && titledText_ == text->GetText()) {
    return;
  }
  const std::string normal = ngw_UiText(state_->stringManager, kMsgUiTitlePrefix) + text->GetText();
  const std::string minimised =
      ngw_UiText(state_->stringManager, kMsgUiMinimisedTitle, percent, text->GetText());
  ngw_TraceProgress("Progress titles: '%s', minimised '%s'\n", normal.c_str(), minimised.c_str());
  titledText_ = text->GetText();
  titledPercent_ = percent;
  titledWindow_ = state_->mainWindow;
  ngi_FreeText(titles_[0]);
  ngi_FreeText(titles_[1]);
  titles_[0] = ngi_CopyText(minimised.c_str());
  titles_[1] = ngi_CopyText(normal.c_str());
  if (state_->mainWindow != nullptr) {
    (void)SendMessageA(state_->mainWindow, kNgwSetTitles, 0, reinterpret_cast<LPARAM>(titles_));
  }
}

void ngw_ProgressInteractionC::Enable(bool enable) {
  ngw_PumpPendingMessages(nullptr);
  if (state_->mainWindow != nullptr) (void)EnableWindow(state_->mainWindow, enable ? 1 : 0);
}

void ngw_ProgressInteractionC::SetCallback(ngi_ProgressCallbackT callback) {
  if (statusOnly_) return;
  ngi_ProgressInteractionI::SetCallback(callback);
  if (status_ != nullptr && status_->IsCancelEnabled()) (void)status_->EnableCancel(true);
}

void ngw_ProgressInteractionC::MoveBar(bool toMaximum) {
  ngw_ProgressBarWinC* bar = status_ != nullptr ? status_->GetProgressBar() : nullptr;
  if (bar == nullptr || bar->GetWindow() == nullptr) return;
  bar->Show(status_->GetWindow(), false, 0, 0);
  const int32_t position = toMaximum ? bar->GetMaximum() : bar->GetMinimum();
  (void)SendMessageA(bar->GetWindow(), kNgwPbmSetPos, static_cast<WPARAM>(position), 0);
}

void ngw_ProgressInteractionC::SetCurrentItemState(int32_t list, bool state) {
  ngi_ProgressInteractionI::SetCurrentItemState(list, state);
  if (list == 1) subStepFailed_ = !state;
}

bool ngw_ProgressInteractionC::SelectItemByKey(int32_t list, intptr_t key) {
  if (list == 1) subStepFailed_ = false;
  const bool selected = ngi_ProgressInteractionI::SelectItemByKey(list, key);
  if (list == 1 && selected) MoveBar(false);
  return selected;
}

bool ngw_ProgressInteractionC::MarkCurrentItem(int32_t list) {
  const bool marked = ngi_ProgressInteractionI::MarkCurrentItem(list);
  if (list == 1 && !subStepFailed_) MoveBar(true);
  return marked;
}

void ngw_ProgressInteractionC::SetImage(const ngi_ImageSpecC* /*image*/) { LoadSplashImage(); }

void ngw_ProgressInteractionC::ItemsChanged(int32_t list) {
  if (list == 0 || list == 1) listChanged_[list] = true;
}
