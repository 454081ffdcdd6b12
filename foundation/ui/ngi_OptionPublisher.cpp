// Publishing options changed by interactions.
#include "foundation/ui/ngi_OptionPublisher.h"

#include <atomic>

#include "foundation/context/WYContextC.h"
#include "foundation/system/StartupHooks.h"

namespace {

std::atomic<ngi_OptionPublisherT> g_publisher{nullptr};

}  // namespace

ngi_OptionPublisherT ngi_SetOptionPublisher(ngi_OptionPublisherT publisher) {
  return g_publisher.exchange(publisher);
}

void ngi_PublishOption(const StringC& name) {
  if (const ngi_OptionPublisherT publisher = g_publisher.load(); publisher != nullptr) {
    publisher(name);
  } else {
    ReportMissingStartupHook("the option publisher of the interactions");
  }
  WYContextC* context = WYContextC::GetCurrent();
  WYOptionListenerI* listener = context != nullptr ? context->GetOptionListener() : nullptr;
  if (listener != nullptr) listener->OptionChanged(name);
}
