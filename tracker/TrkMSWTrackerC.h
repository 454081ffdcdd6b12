// TrkMSWTrackerC: the program's own tracker, the object start-up creates by
// the name "Tracker" unless a plug-in registered another class under it.
//
// This is the tracker's shell: identity, reference count and the outer
// object its run calls the phases on. The run itself answers 0 without
// tracking anything until the inventory run is built on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "tracker/KVXWYTTrackerI.h"

class TrkMSWTrackerC : public KVXWYTTrackerI {
 public:
  // outer: when it answers QueryInterface for KVXWYTTrackerI, the run calls
  // its phases on that answer (a reference is kept); otherwise on this
  // object. One reference for the caller.
  explicit TrkMSWTrackerC(IUnknown* outer);
  TrkMSWTrackerC(const TrkMSWTrackerC&) = delete;
  TrkMSWTrackerC& operator=(const TrkMSWTrackerC&) = delete;

  // E_INVALIDARG for a null out; IUnknown and KVXWYTTrackerI give this
  // object with one more reference; else E_NOINTERFACE with *out null.
  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  int32_t Run(KVXWYContextI* context, int32_t* exitCode) override;
  int32_t SetContext(KVXWYContextI* context) override;
  int32_t TrackHardware(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackRegistry(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackInstallers(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackFiles(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t FilterFile(KVXWYTInventoryEntityI* file, intptr_t contextValue,
                     int32_t* decision) override;
  int32_t Generate(KVXWYTInventoryI* inventory, BSTR path, KVXWYContextI* context) override;
  int32_t Upload(BSTR path, KVXWYContextI* context) override;
  int32_t SetOuter(KVXWYTTrackerI* outer) override;
  int32_t SetClassRegistry(ComRegistryI* registry) override;

  KVXWYTTrackerI* GetOuter() const { return outer_; }

 protected:
  virtual ~TrkMSWTrackerC();

 private:
  std::atomic<uint32_t> references_{1};
  KVXWYTTrackerI* outer_ = this;
  // The reference taken on an outer object's answer; null for this object.
  KVXWYTTrackerI* heldOuter_ = nullptr;
};
