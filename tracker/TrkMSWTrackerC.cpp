// The program's own tracker: identity and reference counting.
#include "tracker/TrkMSWTrackerC.h"

#include "foundation/system/ModuleLockCount.h"
#include "os/status/StatusCodes.h"

TrkMSWTrackerC::TrkMSWTrackerC(IUnknown* outer) {
  (void)LockModule();
  if (outer != nullptr) {
    void* face = nullptr;
    if (outer->QueryInterface(kIID_KVXWYTTrackerI, &face) >= 0 && face != nullptr) {
      heldOuter_ = static_cast<KVXWYTTrackerI*>(face);
      outer_ = heldOuter_;
    }
  }
  Construct();
}

TrkMSWTrackerC::~TrkMSWTrackerC() {
  Destruct();
  if (heldOuter_ != nullptr) heldOuter_->Release();
  (void)UnlockModule();
}

int32_t TrkMSWTrackerC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_KVXWYTTrackerI) {
    *out = static_cast<KVXWYTTrackerI*>(this);
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t TrkMSWTrackerC::AddRef() { return ++references_; }

uint32_t TrkMSWTrackerC::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

int32_t TrkMSWTrackerC::SetContext(KVXWYContextI* /*context*/) { return kComOk; }

int32_t TrkMSWTrackerC::FilterFile(KVXWYTInventoryEntityI*, intptr_t, int32_t* decision) {
  if (decision != nullptr) *decision = 2;
  return kComOk;
}

int32_t TrkMSWTrackerC::SetOuter(KVXWYTTrackerI* outer) {
  outer_ = outer;
  return kComOk;
}

int32_t TrkMSWTrackerC::SetClassRegistry(ComRegistryI* /*registry*/) { return kComOk; }
