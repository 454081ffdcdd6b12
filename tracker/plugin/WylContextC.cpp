// The plug-in context object: reference counting, faces and the service
// lookup.
#include "tracker/plugin/WylContextC.h"

#include <new>

#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "platform/com/ComRegistryC.h"
#include "platform/com/ComRegistryI.h"
#include "tracker/plugin/AttributeContainerC.h"
#include "tracker/plugin/WylUserDialogC.h"

WylContextC::WylContextC() : container_(new AttributeContainerC()) {}

WylContextC::~WylContextC() = default;

int32_t WylContextC::GetPreferences(KVXAttributeCollectionI** out) {
  if (out == nullptr) return kComInvalidArg;
  auto* preferences = new (std::nothrow) PreferencesC(container_.Get());
  if (preferences == nullptr) {
    *out = nullptr;
    return kComOutOfMemory;
  }
  preferences->AddRef();
  *out = preferences;
  return kComOk;
}

int32_t WylContextC::GetService(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  WYContextC* current = WYContextC::GetCurrent();
  if (iid == kIID_ComRegistryI || iid == kIID_ComNameRegistryI) {
    ComRegistryI* registry = GetComRegistry();
    return registry != nullptr ? registry->QueryInterface(iid, out) : kComNoInterface;
  }
  if (iid == kIID_InteractionManagerService) {
    *out = current != nullptr ? current->GetInteractionManager() : nullptr;
    return kComOk;
  }
  if (iid == kIID_log_LogManagerI || iid == kIID_KVXWYLoggerI) {
    log_LogManagerI* manager = log_GetLogManager();
    return manager != nullptr ? manager->QueryInterface(iid, out) : kComNoInterface;
  }
  if (iid == kIID_WYContext) {
    *out = current;
    return kComOk;
  }
  if (iid == kIID_KVXWYUserDialogI) {
    auto* dialog = new (std::nothrow) WylUserDialogC();
    if (dialog == nullptr) return kComOutOfMemory;
    dialog->AddRef();
    *out = static_cast<KVXWYUserDialogI*>(dialog);
    return kComOk;
  }
  if (iid == kIID_ContextServiceObject) {
    *out = current != nullptr ? current->GetServiceObject() : nullptr;
    return kComOk;
  }
  return kComNoInterface;
}
