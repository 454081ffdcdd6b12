// The tracker's class factory and the program's class table.
#include "tracker/TrkMSWTrackerFactoryC.h"

#include <new>

#include "common/refcount/RefPtrM.h"
#include "foundation/system/ModuleLockCount.h"
#include "os/status/StatusCodes.h"
#include "platform/com/ComServerC.h"
#include "tracker/KVXWYTTrackerI.h"
#include "tracker/TrkMSWTrackerC.h"

// Turns a class id into running trackers: the class table pairs the id with CreateTrackerFactory,
// the factory that function makes builds trackers through CreateInstance, and each tracker is then
// asked for the caller's interface. Factories start with one reference and delete themselves when
// the last is released.
TrkMSWTrackerFactoryC::TrkMSWTrackerFactoryC()
    : className_("TrkMSWTracker"), progId_("KVX.wY.Tracker.TrkMSWTracker.1") {}

int32_t TrkMSWTrackerFactoryC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t TrkMSWTrackerFactoryC::AddRef() { return ++references_; }

uint32_t TrkMSWTrackerFactoryC::Release() {
  // The count is kept in a local because the object may be gone by the return: from 2 it gives 1
  // and the factory stays, from 1 it gives 0 and deletes it.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

int32_t TrkMSWTrackerFactoryC::CreateInstance(IUnknown* outer, const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  // The constructor's reference, dropped after QueryInterface took the
  // caller's.
  RefPtrM<TrkMSWTrackerC> tracker;
  tracker.Attach(CreateTracker(outer));
  if (!tracker) return kComOutOfMemory;
  // If the tracker refuses iid, the local reference is the last one, so returning destroys it.
  return tracker->QueryInterface(iid, out);
}

int32_t TrkMSWTrackerFactoryC::LockServer(int32_t lock) {
  if (lock != 0) {
    (void)LockModule();
  } else {
    (void)UnlockModule();
  }
  return kComOk;
}

TrkMSWTrackerC* TrkMSWTrackerFactoryC::CreateTracker(IUnknown* outer) {
  return new (std::nothrow) TrkMSWTrackerC(outer);
}

IUnknown* CreateTrackerFactory() {
  // A failed allocation stays null through the cast.
  return static_cast<IClassFactory*>(new (std::nothrow) TrkMSWTrackerFactoryC());
}

ComServerClassC** TrkTrackerClassTable() {
  // Never freed: the class server and the registry refer to the entry until
  // the process ends.
  static ComServerClassC** table = new ComServerClassC* [2] {
    // The null ends the table, as no count is returned with it.
    new ComServerClassC(kCLSID_TrkMSWTracker, &CreateTrackerFactory), nullptr
  };
  return table;
}
