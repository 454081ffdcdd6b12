// TrkMSWTrackerFactoryC: the class factory of the program's tracker, and the
// class table through which start-up's class server registers it.
//
// The table holds one entry, the tracker's class id with CreateTrackerFactory;
// it is made on first use and lives until the process ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/KVXStringC.h"
#include "os/com/ComRuntime.h"

class ComServerClassC;
class TrkMSWTrackerC;

class TrkMSWTrackerFactoryC : public IClassFactory {
 public:
  // One reference for the caller; class name "TrkMSWTracker", programmatic
  // identifier "KVX.wY.Tracker.TrkMSWTracker.1".
  TrkMSWTrackerFactoryC();
  TrkMSWTrackerFactoryC(const TrkMSWTrackerFactoryC&) = delete;
  TrkMSWTrackerFactoryC& operator=(const TrkMSWTrackerFactoryC&) = delete;

  // E_INVALIDARG for a null out; IUnknown and IClassFactory give this
  // factory with one more reference; else E_NOINTERFACE, *out null.
  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // A new tracker made with outer, asked for iid; the caller holds the only
  // reference on success, and a tracker that does not support iid is gone
  // again. E_INVALIDARG for a null out; E_OUTOFMEMORY, *out null, when the
  // tracker cannot be allocated.
  int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) override;
  // Counts (lock non-zero) or releases a lock of the module; S_OK.
  int32_t LockServer(int32_t lock) override;

  // A new tracker with one reference; null when memory runs out.
  virtual TrkMSWTrackerC* CreateTracker(IUnknown* outer);

  const KVXStringC& GetClassName() const { return className_; }
  const KVXStringC& GetProgId() const { return progId_; }
  uint32_t GetReferenceCount() const { return references_; }

 protected:
  virtual ~TrkMSWTrackerFactoryC() = default;

 private:
  std::atomic<uint32_t> references_{1};
  KVXStringC className_;
  KVXStringC progId_;
};

// A new factory as IUnknown with one reference; null when memory runs out.
IUnknown* CreateTrackerFactory();

// The program's class table: the tracker's entry, then null.
ComServerClassC** TrkTrackerClassTable();
