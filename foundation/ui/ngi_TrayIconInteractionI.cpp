// The base tray icon: a listener and nothing else.
#include "foundation/ui/ngi_TrayIconInteractionI.h"

// Keeps one listener value, stored by SetListener and read back by GetListener, and answers each
// icon operation with 1 without looking at its arguments. Code written for a real icon can
// therefore run where none is shown.
ngi_TrayIconInteractionI::~ngi_TrayIconInteractionI() = default;

int32_t ngi_TrayIconInteractionI::GetKind() const { return kNgiTrayIcon; }

int32_t ngi_TrayIconInteractionI::GetListener(uintptr_t* listener) {
  // A null pointer is skipped and the call still returns 0.
  if (listener != nullptr) *listener = listener_;
  return 0;
}

int32_t ngi_TrayIconInteractionI::SetListener(uintptr_t listener) {
  listener_ = listener;
  return 0;
}

int32_t ngi_TrayIconInteractionI::AddIcon(const StringC& /*icon*/, const StringC& /*text*/,
                                          int32_t /*identifier*/) {
  return 1;
}

int32_t ngi_TrayIconInteractionI::ReservedFirst(int32_t /*value*/) { return 1; }

int32_t ngi_TrayIconInteractionI::ReservedSecond(int32_t /*value*/) { return 1; }

int32_t ngi_TrayIconInteractionI::RemoveIcon() { return 1; }

int32_t ngi_TrayIconInteractionI::SetTip(const StringC& /*text*/, int32_t /*value*/) { return 1; }
