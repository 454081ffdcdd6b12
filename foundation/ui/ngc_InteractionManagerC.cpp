// The combined interaction manager and its inform and query interactions.
#include "foundation/ui/ngc_InteractionManagerC.h"

#include <new>

namespace {

bool ErrorOrFlaggedForCombined(int32_t kind, uint32_t flags) {
  return kind == kNgiInformError || (flags & kNgiFlagShowCombined) != 0;
}

bool FlaggedForCombined(int32_t /*kind*/, uint32_t flags) {
  return (flags & kNgiFlagShowCombined) != 0;
}

}  // namespace

ngc_InformInteractionC::ngc_InformInteractionC(ngi_StringManagerI* stringManager,
                                               ngi_LogInteractionI* log,
                                               ngi_InteractionManagerI* graphical)
    : ngi_ForwardingInformInteractionC(stringManager, log, graphical, &ErrorOrFlaggedForCombined,
                                       false) {}

ngc_QueryInteractionC::ngc_QueryInteractionC(ngi_StringManagerI* stringManager,
                                             ngi_LogInteractionI* log,
                                             ngi_InteractionManagerI* graphical)
    : ngi_ForwardingQueryInteractionC(stringManager, log, graphical, &FlaggedForCombined, false) {}

ngc_InteractionManagerC::ngc_InteractionManagerC(ngi_InteractionManagerI* graphical,
                                                 bool quietAnswers)
    : quiet_(new (std::nothrow) ngq_InteractionManagerC(nullptr)), graphical_(graphical) {
  // The texts are the graphical manager's; without one, the quiet
  // manager's, so that messages still reach the log.
  ngi_StringManagerI* strings = graphical_ != nullptr ? graphical_->GetStringManager() : nullptr;
  if (strings == nullptr && quiet_ != nullptr) strings = quiet_->GetStringManager();
  if (quietAnswers) {
    inform_.reset(new (std::nothrow) ngq_InformInteractionC(strings, &log_, graphical_));
    query_.reset(new (std::nothrow) ngq_QueryInteractionC(strings, &log_, graphical_));
  } else {
    inform_.reset(new (std::nothrow) ngc_InformInteractionC(strings, &log_, graphical_));
    query_.reset(new (std::nothrow) ngc_QueryInteractionC(strings, &log_, graphical_));
  }
}

ngc_InteractionManagerC::~ngc_InteractionManagerC() {
  // The interactions go first: they borrow the graphical manager.
  inform_.reset();
  query_.reset();
  quiet_.reset();
  delete graphical_;
  graphical_ = nullptr;
}

ngi_InteractionI* ngc_InteractionManagerC::GetInteraction(int32_t kind) {
  switch (kind) {
    case kNgiInform:
      return inform_.get();
    case kNgiQuery:
      return query_.get();
    case kNgiAuthRequest:
    case kNgiFileSystem:
      return quiet_ != nullptr ? quiet_->GetInteraction(kind) : nullptr;
    case kNgiImage:
    case kNgiLog:
    case kNgiProgress:
    case kNgiTrayIcon:
      return graphical_ != nullptr ? graphical_->GetInteraction(kind) : nullptr;
    default:
      return nullptr;
  }
}

void ngc_InteractionManagerC::ReleaseInteraction(ngi_InteractionI* /*interaction*/) {}

ngi_ImageInteractionI* ngc_InteractionManagerC::AcquireImageDisplay(int32_t selector) {
  return graphical_ != nullptr ? graphical_->AcquireImageDisplay(selector) : nullptr;
}

void ngc_InteractionManagerC::ReleaseImageDisplay(int32_t /*selector*/) {}

ngi_StringManagerI* ngc_InteractionManagerC::GetStringManager() {
  if (graphical_ != nullptr) return graphical_->GetStringManager();
  return quiet_ != nullptr ? quiet_->GetStringManager() : nullptr;
}

int32_t ngc_InteractionManagerC::PumpMessages() {
  return graphical_ != nullptr ? graphical_->PumpMessages() : 0;
}

int32_t ngc_InteractionManagerC::GetManagerType() { return kNgiManagerCombined; }

bool ngc_InteractionManagerC::IsVisible() {
  return graphical_ != nullptr && graphical_->IsVisible();
}

void ngc_InteractionManagerC::Show(bool show) {
  if (graphical_ != nullptr) graphical_->Show(show);
}

bool ngc_InteractionManagerC::CanHide() { return true; }

void ngc_InteractionManagerC::DispatchMessage(const MsgT* message) {
  if (graphical_ != nullptr) graphical_->DispatchMessage(message);
}
