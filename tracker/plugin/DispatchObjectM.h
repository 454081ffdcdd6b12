// DispatchObjectM: what the plug-in objects share: their two faces (the
// object's own interface MainI at its address, then IDispatch), the
// atomic reference count that also counts in the module's live objects,
// and the type-information answers of the dispatch face. No type library
// describing them is registered on this platform, so the three operations
// that need one answer TYPE_E_LIBNOTREGISTERED, as they would on a machine
// without it; the count still says 1 and the objects' own interfaces keep
// working.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/GuidT.h"
#include "foundation/system/ModuleLockCount.h"
#include "os/com/ComInterfaces.h"

// Derived names its main face's identifier: static GuidT MainIid().
template <typename Derived, typename MainI>
class DispatchObjectM : public MainI, public IDispatch {
 public:
  // E_INVALIDARG for a null out; IUnknown and MainI give the main face,
  // IDispatch the second one, each with a reference added.
  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (iid == kIID_IUnknown || iid == Derived::MainIid()) {
      *out = static_cast<MainI*>(this);
    } else if (iid == kIID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return kComNoInterface;
    }
    AddRef();
    return kComOk;
  }
  uint32_t AddRef() override {
    LockModule();
    return static_cast<uint32_t>(++references_);
  }
  // Deletes the object at 0.
  uint32_t Release() override {
    UnlockModule();
    const int32_t left = --references_;
    if (left == 0) {
      delete static_cast<Derived*>(this);
      return 0;
    }
    return static_cast<uint32_t>(left);
  }

  [[nodiscard]] int32_t GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return kComInvalidArg;
    *count = 1;
    return kComOk;
  }
  // DISP_E_BADINDEX for an index other than 0, without looking for the
  // library.
  [[nodiscard]] int32_t GetTypeInfo(uint32_t index, uint32_t, ITypeInfo** info) override {
    if (info == nullptr) return kComInvalidArg;
    *info = nullptr;
    return index != 0 ? kDispBadIndex : kTypeLibNotRegistered;
  }
  [[nodiscard]] int32_t GetIDsOfNames(const GuidT&, char16_t**, uint32_t, uint32_t,
                                      int32_t*) override {
    return kTypeLibNotRegistered;
  }
  [[nodiscard]] int32_t Invoke(int32_t, const GuidT&, uint32_t, uint16_t, DISPPARAMS*, VARIANT*,
                               EXCEPINFO*, uint32_t*) override {
    return kTypeLibNotRegistered;
  }

 protected:
  // Count 0: the creator takes the first reference.
  DispatchObjectM() = default;
  ~DispatchObjectM() = default;

 private:
  std::atomic<int32_t> references_{0};
};
