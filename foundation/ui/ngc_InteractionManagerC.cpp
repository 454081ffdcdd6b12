// The combined interaction manager and its inform and query interactions.
#include "foundation/ui/ngc_InteractionManagerC.h"

#include <new>

int32_t ngc_InformInteractionC::Inform(int32_t kind, uint32_t code,
                                       const ngi_OutputStringI* message,
                                       const ngi_OutputStringI* title, uint32_t flags,
                                       const char* webAddress, const ngi_HelpInfoC* help,
                                       const char* text) {
  if (kind == kNgiInformError || (flags & kNgiFlagShowCombined) != 0) {
    auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(graphical_, kNgiInform);
    if (inform != nullptr) {
      const int32_t result =
          inform->Inform(kind, code, message, title, flags, webAddress, help, text);
      graphical_->ReleaseInteraction(inform);
      return result;
    }
  }
  return ngi_InformInteractionI::Inform(kind, code, message, title, flags, webAddress, help,
                                        text);
}

int32_t ngc_QueryInteractionC::AskMessage(uint32_t flags, int32_t defaultAnswer,
                                          const ngi_OutputStringI* message,
                                          const ngi_OutputStringI* title, const char* webAddress,
                                          const ngi_HelpInfoC* help, const char* text) {
  if ((flags & kNgiFlagShowCombined) != 0) {
    auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(graphical_, kNgiQuery);
    if (query != nullptr) {
      const int32_t answer =
          query->AskMessage(flags, defaultAnswer, message, title, webAddress, help, text);
      graphical_->ReleaseInteraction(query);
      return answer;
    }
  }
  return ngi_QueryInteractionI::AskMessage(flags, defaultAnswer, message, title, webAddress, help,
                                           text);
}

int32_t ngc_QueryInteractionC::AskTable(uint32_t flags, int32_t defaultAnswer,
                                        ngi_QueryTableC* table, const ngi_OutputStringI* message,
                                        const ngi_OutputStringI* title,
                                        ngi_TableCallbackT activate,
                                        ngi_TableCallbackT rightClick, void* callbackContext,
                                        const char* webAddress, const ngi_HelpInfoC* help,
                                        const char* text) {
  if ((flags & kNgiFlagShowCombined) != 0) {
    auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(graphical_, kNgiQuery);
    if (query != nullptr) {
      const int32_t answer =
          query->AskTable(flags, defaultAnswer, table, message, title, activate, rightClick,
                          callbackContext, webAddress, help, text);
      graphical_->ReleaseInteraction(query);
      return answer;
    }
  }
  return ngi_QueryInteractionI::AskTable(flags, defaultAnswer, table, message, title, activate,
                                         rightClick, callbackContext, webAddress, help, text);
}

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
