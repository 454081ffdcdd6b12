// Objects shared by the class-registry tests and their test plug-in: a
// probe interface whose Tag tells which class made the object, and a
// reference-counted probe object with its class factory.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/com/ComRuntime.h"

// {6A3C1F20-7B44-4C1D-8E55-0F1A2B3C4D5E}
constexpr GuidT kIID_ProbeI = {0x6A3C1F20, 0x7B44, 0x4C1D,
                               {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
// The classes: the program's tracker stand-in, and the plug-in's tool.
constexpr GuidT kClsidTestTracker = {0x6A3C1F21, 0x7B44, 0x4C1D,
                                     {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}};
constexpr GuidT kClsidPluginTool = {0x6A3C1F22, 0x7B44, 0x4C1D,
                                    {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}};
constexpr int32_t kTrackerTag = 1;
constexpr int32_t kPluginToolTag = 2;

class ProbeI : public IUnknown {
 public:
  virtual int32_t Tag() = 0;

 protected:
  ~ProbeI() = default;
};

class ProbeObjectC final : public ProbeI {
 public:
  explicit ProbeObjectC(int32_t tag) : tag_(tag) {}
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (!(iid == kIID_IUnknown) && !(iid == kIID_ProbeI)) return kComNoInterface;
    *out = static_cast<ProbeI*>(this);
    AddRef();
    return kComOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  int32_t Tag() override { return tag_; }

 private:
  ~ProbeObjectC() = default;
  int32_t tag_;
  std::atomic<uint32_t> references_{0};
};

// A heap factory of probes with one tag; deleted by its last Release.
class ProbeFactoryC final : public IClassFactory {
 public:
  explicit ProbeFactoryC(int32_t tag) : tag_(tag) {}
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (!(iid == kIID_IUnknown) && !(iid == kIID_IClassFactory)) return kComNoInterface;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return kComOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (outer != nullptr) return kClassNoAggregation;
    auto* probe = new ProbeObjectC(tag_);
    probe->AddRef();
    const int32_t status = probe->QueryInterface(iid, out);
    probe->Release();
    return status;
  }
  int32_t LockServer(int32_t) override { return kComOk; }

 private:
  ~ProbeFactoryC() = default;
  int32_t tag_;
  std::atomic<uint32_t> references_{1};
};
