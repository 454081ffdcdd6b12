// The plug-in context object's identity.
#include "tracker/WylContextC.h"

#include "foundation/system/ModuleLockCount.h"
#include "os/status/StatusCodes.h"

// Pairs with UnlockModule in the destructor, so the module's count covers this object's whole
// lifetime.
WylContextC::WylContextC() { (void)LockModule(); }

WylContextC::~WylContextC() { (void)UnlockModule(); }

int32_t WylContextC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_KVXWYContextI) {
    *out = static_cast<KVXWYContextI*>(this);
    // The caller owns this reference and must balance it with Release.
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t WylContextC::AddRef() { return ++references_; }

uint32_t WylContextC::Release() {
  // Keeps the decrement's own result, because references_ must not be read after the delete. A new
  // object goes from 1 to 0 here and is destroyed.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

int32_t WylContextC::GetPreferences(KVXAttributeCollectionI** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return kStatusNotImplemented;
}

int32_t WylContextC::GetService(const GuidT& /*iid*/, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return kComNoInterface;
}
