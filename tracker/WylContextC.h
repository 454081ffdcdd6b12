// WylContextC: the plug-in context object start-up hands the tracker.
//
// For now it is the object's identity only: reference counting and the
// context interface. It offers no preferences face and no services yet, so
// both lookups answer E_NOTIMPL (GetService with E_NOINTERFACE).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/context/KVXWYContextI.h"

class WylContextC : public KVXWYContextI {
 public:
  // One reference for the caller.
  WylContextC();
  WylContextC(const WylContextC&) = delete;
  WylContextC& operator=(const WylContextC&) = delete;

  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  int32_t GetPreferences(KVXAttributeCollectionI** out) override;
  int32_t GetService(const GuidT& iid, void** out) override;

 protected:
  virtual ~WylContextC();

 private:
  std::atomic<uint32_t> references_{1};
};
