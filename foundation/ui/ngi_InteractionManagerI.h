// ngi_InteractionManagerI: what every interaction manager (quiet, combined,
// graphical) answers. The current manager is held in the process context;
// the upload library reaches it there and calls it directly, so the order
// of the operations below is shared by both deliverables and only ever
// appended to.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_InteractionI.h"

class ngi_StringManagerI;
class ngi_ImageInteractionI;
struct MsgT;

// An object a manager may own beside its interactions; the base destructor
// deletes it. No manager of the agent sets one.
class ngi_ManagerAuxiliaryI {
 public:
  virtual ~ngi_ManagerAuxiliaryI() = default;
};

class ngi_InteractionManagerI {
 public:
  ngi_InteractionManagerI() = default;
  ngi_InteractionManagerI(const ngi_InteractionManagerI&) = delete;
  ngi_InteractionManagerI& operator=(const ngi_InteractionManagerI&) = delete;

  virtual ~ngi_InteractionManagerI();
  // The interaction of a kind, or null (unknown kinds, 7 and 8 included);
  // the manager keeps ownership. Hand it back with ReleaseInteraction.
  virtual ngi_InteractionI* GetInteraction(int32_t kind) = 0;
  virtual void ReleaseInteraction(ngi_InteractionI* interaction) = 0;
  // An image interaction used as a display.
  virtual ngi_ImageInteractionI* AcquireImageDisplay(int32_t selector) = 0;
  virtual void ReleaseImageDisplay(int32_t selector) = 0;
  virtual ngi_StringManagerI* GetStringManager() = 0;
  // Does nothing in every manager.
  virtual void Reserved();
  // Removes the thread's pending window messages and dispatches each
  // through DispatchMessage. Returns 0.
  [[nodiscard]] virtual int32_t PumpMessages() = 0;
  virtual int32_t GetManagerType() = 0;
  // The manager's window: false, nothing, true in the base.
  virtual bool IsVisible();
  virtual void Show(bool show);
  virtual bool CanHide();
  // Handles one window message.
  virtual void DispatchMessage(const MsgT* message) = 0;

 protected:
  ngi_ManagerAuxiliaryI* auxiliary_ = nullptr;
};

// GetInteraction of a kind, typed: null when the manager is null, answers
// null, or answers an interaction of another kind.
template <typename T>
T* ngi_GetInteractionOf(ngi_InteractionManagerI* manager, int32_t kind) {
  if (manager == nullptr) return nullptr;
  ngi_InteractionI* interaction = manager->GetInteraction(kind);
  if (interaction == nullptr) return nullptr;
  if (interaction->GetKind() != kind) {
    manager->ReleaseInteraction(interaction);
    return nullptr;
  }
  return static_cast<T*>(interaction);
}
