// ngi_TrayIconInteractionI (kind 9): the notification-area icon. The base
// keeps the listener and answers every other call with success; only the
// graphical manager has an icon.
//
// Operation order (shared with the upload library): destructor, GetKind,
// GetListener, SetListener, AddIcon, ReservedFirst, ReservedSecond,
// RemoveIcon, SetTip.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_InteractionI.h"

class ngi_TrayIconInteractionI : public ngi_InteractionI {
 public:
  ngi_TrayIconInteractionI() = default;
  ngi_TrayIconInteractionI(const ngi_TrayIconInteractionI&) = delete;
  ngi_TrayIconInteractionI& operator=(const ngi_TrayIconInteractionI&) = delete;
  ~ngi_TrayIconInteractionI() override;

  int32_t GetKind() const override;
  // Returns 0.
  [[nodiscard]] virtual int32_t GetListener(uintptr_t* listener);
  // Returns 0.
  [[nodiscard]] virtual int32_t SetListener(uintptr_t listener);
  // The rest return 1 (done).
  [[nodiscard]] virtual int32_t AddIcon(const StringC& icon, const StringC& text,
                                        int32_t identifier);
  [[nodiscard]] virtual int32_t ReservedFirst(int32_t value);
  [[nodiscard]] virtual int32_t ReservedSecond(int32_t value);
  [[nodiscard]] virtual int32_t RemoveIcon();
  [[nodiscard]] virtual int32_t SetTip(const StringC& text, int32_t value);

 private:
  uintptr_t listener_ = 0;
};
