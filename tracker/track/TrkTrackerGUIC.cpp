// The tracker's user interface.
#include "tracker/track/TrkTrackerGUIC.h"

#include <atomic>

#include "common/errors/ErrCatalog.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"

namespace {

TrkTrackerGUIC* g_instance = nullptr;
std::atomic<bool> g_cancelled{false};

}  // namespace

TrkTrackerGUIC* TrkTrackerGUIC::GetInstance() { return g_instance; }

void TrkTrackerGUIC::DestroyInstance() {
  TrkTrackerGUIC* instance = g_instance;
  g_instance = nullptr;
  delete instance;
}

TrkTrackerGUIC::~TrkTrackerGUIC() = default;

bool TrkTrackerGUIC::IsCancelled() { return g_cancelled.load(); }

void TrkTrackerGUIC::SetCancelled() {
  g_cancelled.store(true);
  if (log_LogManagerI* log = log_GetLogManager()) {
    (void)log->Log('G', 0, kMsgTrkTerminatedByUser, StatusDefaultText(kMsgTrkTerminatedByUser));
  }
}

void TrkTrackerGUIC::ClearCancelled() { g_cancelled.store(false); }

void TrkTrackerGUIC::ProcessMessages() {
  if (g_instance != nullptr && g_instance->manager_ != nullptr) {
    (void)g_instance->manager_->PumpMessages();
  }
}
