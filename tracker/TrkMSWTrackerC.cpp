// The program's own tracker: identity and reference counting.
#include "tracker/TrkMSWTrackerC.h"

#include <utility>

#include "common/refcount/RefPtrM.h"
#include "foundation/system/ModuleLockCount.h"
#include "os/status/StatusCodes.h"
#include "tracker/inventory/TrkInventoryC.h"

// Ties the tracker's life to its reference count, the module's lock and an optional outer object.
// The constructor locks the module, keeps a reference on the outer object's tracker interface when
// it answers for one, and then calls Construct; without such an answer outer_ stays this object.
// The destructor undoes these steps in reverse.
TrkMSWTrackerC::TrkMSWTrackerC(IUnknown* outer) {
  (void)LockModule();
  if (outer != nullptr) {
    RefPtrM<KVXWYTTrackerI> face;
    if (outer->QueryInterface(kIID_KVXWYTTrackerI, face.OutVoid()) >= 0 && face) {
      heldOuter_ = std::move(face);
      outer_ = heldOuter_.Get();
    }
  }
  Construct();
}

TrkMSWTrackerC::~TrkMSWTrackerC() {
  Destruct();
  // The outer object goes before the module's lock, as it came after it.
  heldOuter_.Reset();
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
  // The new count is kept in a local, because the member is gone once delete has run.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

int32_t TrkMSWTrackerC::SetContext(KVXWYContextI* /*context*/) { return kComOk; }

int32_t TrkMSWTrackerC::FilterFile(KVXWYTInventoryEntityI*, intptr_t, int32_t* decision) {
  if (decision != nullptr) *decision = 2;
  return kComOk;
}

// Takes no reference, so the caller must keep outer alive while it is in use; heldOuter_ is left
// as it was.
int32_t TrkMSWTrackerC::SetOuter(KVXWYTTrackerI* outer) {
  outer_ = outer;
  return kComOk;
}

int32_t TrkMSWTrackerC::SetClassRegistry(ComRegistryI* /*registry*/) { return kComOk; }
