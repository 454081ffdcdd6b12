// Objects shared by the class-registry tests and their test plug-in: a
// probe interface whose Tag tells which class made the object, and a
// reference-counted probe object with its class factory.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/com/ComRuntime.h"

// {6A3C1F20-7B44-4C1D-8E55-0F1A2B3C4D5E}
constexpr GuidT kIID_ProbeI = {
    0x6A3C1F20, 0x7B44, 0x4C1D, {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
// The classes: the program's tracker stand-in, and the plug-in's tool.
constexpr GuidT kClsidTestTracker = {
    0x6A3C1F21, 0x7B44, 0x4C1D, {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}};
constexpr GuidT kClsidPluginTool = {
    0x6A3C1F22, 0x7B44, 0x4C1D, {0x8E, 0x55, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}};
constexpr int32_t kTrackerTag = 1;
constexpr int32_t kPluginToolTag = 2;

class ProbeI : public IUnknown {
 public:
  virtual int32_t Tag() = 0;

 protected:
  ~ProbeI() = default;
};

// IUnknown for a test object with one interface: the interface answers
// for itself and for IUnknown; the last Release deletes the object.
template <typename InterfaceT, GuidT kIid>
class TestObjectM : public InterfaceT {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (!(iid == kIID_IUnknown) && !(iid == kIid)) return kComNoInterface;
    *out = static_cast<InterfaceT*>(this);
    this->AddRef();
    return kComOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit TestObjectM(uint32_t references) : references_(references) {}
  virtual ~TestObjectM() = default;

 private:
  std::atomic<uint32_t> references_;
};

class ProbeObjectC final : public TestObjectM<ProbeI, kIID_ProbeI> {
 public:
  explicit ProbeObjectC(int32_t tag) : TestObjectM(0), tag_(tag) {}
  int32_t Tag() override { return tag_; }

 private:
  int32_t tag_;
};

// A heap factory of probes with one tag, made with one reference.
class ProbeFactoryC final : public TestObjectM<IClassFactory, kIID_IClassFactory> {
 public:
  explicit ProbeFactoryC(int32_t tag) : TestObjectM(1), tag_(tag) {}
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
  int32_t tag_;
};
