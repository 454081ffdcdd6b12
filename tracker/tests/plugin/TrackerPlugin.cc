// Plug-in libraries for the start-up tests, built from one source. The
// "tracker" variant registers a tracker class of its own under the name
// "Tracker", whose run reports the exit code kPluginTrackerExitCode; the
// "failing" variant's initialiser registers nothing and fails. A .cc file,
// so that the test program's glob of *.cpp leaves it out.
#include "tracker/tests/plugin/TrackerPlugin.h"

#include <cstdint>

#include "os/com/ComRuntime.h"
#include "platform/com/ComRegistryI.h"
#include "platform/com/tests/ComTestObjects.h"
#include "tracker/KVXWYTTrackerI.h"

#define WY_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class PluginTrackerC final : public TestObjectM<KVXWYTTrackerI, kIID_KVXWYTTrackerI> {
 public:
  PluginTrackerC() : TestObjectM(0) {}
  int32_t Run(KVXWYContextI*, int32_t* exitCode) override {
    if (exitCode != nullptr) *exitCode = kPluginTrackerExitCode;
    return kComOk;
  }
  int32_t SetContext(KVXWYContextI*) override { return kComOk; }
  int32_t TrackHardware(KVXWYTInventoryI*, KVXWYContextI*) override { return kComOk; }
  int32_t TrackRegistry(KVXWYTInventoryI*, KVXWYContextI*) override { return kComOk; }
  int32_t TrackInstallers(KVXWYTInventoryI*, KVXWYContextI*) override { return kComOk; }
  int32_t TrackFiles(KVXWYTInventoryI*, KVXWYContextI*) override { return kComOk; }
  int32_t FilterFile(KVXWYTInventoryEntityI*, intptr_t, int32_t*) override { return kComOk; }
  int32_t Generate(KVXWYTInventoryI*, BSTR, KVXWYContextI*) override { return kComOk; }
  int32_t Upload(BSTR, KVXWYContextI*) override { return kComOk; }
  int32_t SetOuter(KVXWYTTrackerI*) override { return kComOk; }
  int32_t SetClassRegistry(ComRegistryI*) override { return kComOk; }
};

class PluginFactoryC final : public TestObjectM<IClassFactory, kIID_IClassFactory> {
 public:
  PluginFactoryC() : TestObjectM(1) {}
  int32_t CreateInstance(IUnknown*, const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    auto* tracker = new PluginTrackerC();
    tracker->AddRef();
    const int32_t status = tracker->QueryInterface(iid, out);
    tracker->Release();
    return status;
  }
  int32_t LockServer(int32_t) override { return kComOk; }
};

}  // namespace

WY_PLUGIN_EXPORT int32_t KVXComModuleInitialize(ComRegistryI* registry) {
  if (registry == nullptr) return kComInvalidArg;
#ifdef WY_TEST_PLUGIN_FAILING
  registry->Release();
  return kComFail;
#else
  auto* factory = new PluginFactoryC();
  uint32_t cookie = 0;
  int32_t status = registry->RegisterClassObject(kClsidPluginTracker, factory, &cookie);
  factory->Release();  // the runtime holds it now
  if (status >= 0) {
    ComNameRegistryI* names = nullptr;
    status = registry->QueryInterface(kIID_ComNameRegistryI, reinterpret_cast<void**>(&names));
    if (status >= 0) {
      BSTR name = SysAllocString(u"Tracker");
      status = names->RegisterName(name, kClsidPluginTracker);
      SysFreeString(name);
      names->Release();
    }
  }
  // The reference the loader took for this module is given back: the test
  // process ends its registry between tests.
  registry->Release();
  return status;
#endif
}

// Looked up by the loader, never called.
WY_PLUGIN_EXPORT int32_t KVXComModuleFinalize() { return kComFail; }
