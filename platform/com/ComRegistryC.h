// The process's class registry: ComRegistryC keeps the name tree and the
// reference count behind both faces, Win32ComRegistryC puts the runtime
// face over the COM runtime (os/com) and falls back to programmatic
// identifiers of HKEY_CLASSES_ROOT for names that are not in its tree.
//
// One registry exists per process (per module that carries these classes),
// reached through GetComRegistry; InitialiseComRegistry and
// TerminateComRegistry come in pairs around its use on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/com/ComRuntime.h"
#include "platform/com/ComNameSpaceC.h"
#include "platform/com/ComRegistryI.h"

class ComRegistryC : public ComRegistryI, public ComNameRegistryI {
 public:
  ComRegistryC();
  ComRegistryC(const ComRegistryC&) = delete;
  ComRegistryC& operator=(const ComRegistryC&) = delete;

  // IUnknown (one count for every face): AddRef and Release also move the
  // process's count of live objects (LockModule, UnlockModule); the last
  // Release deletes the object.
  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // Calls Initialize; the flags are not used.
  int32_t InitializeEx(int32_t flags) override;

  virtual ~ComRegistryC();

  // The name face.
  int32_t CreateInstanceByName(BSTR* name, const GuidT& iid, void** out) override;
  int32_t RegisterName(BSTR name, GuidT clsid) override;
  int32_t UnregisterName(BSTR name) override;
  int32_t FindName(BSTR name, GuidT* out) override;

  ComNameSpaceC& Root() { return root_; }

 private:
  std::atomic<uint32_t> references_{0};
  ComNameSpaceC root_;
};

class Win32ComRegistryC : public ComRegistryC, public Win32ComContextI {
 public:
  Win32ComRegistryC() = default;
  ~Win32ComRegistryC() override = default;

  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override { return ComRegistryC::AddRef(); }
  uint32_t Release() override { return ComRegistryC::Release(); }

  int32_t Initialize() override;
  int32_t InitializeEx(int32_t flags) override;
  int32_t Uninitialize() override;
  int32_t CreateInstance(const GuidT& clsid, const GuidT& iid, void** out) override;
  int32_t RegisterClassObject(const GuidT& clsid, IUnknown* factory, uint32_t* cookie) override;
  int32_t RevokeClassObject(uint32_t cookie) override;
  int32_t GetClassObject(const GuidT& clsid, void** out) override;

  // The tree first; when that gives no object, the name as a programmatic
  // identifier. When the tree knew the name but creating its class failed
  // and the name is no identifier either, the creation's status is kept.
  int32_t CreateInstanceByName(BSTR* name, const GuidT& iid, void** out) override;

  int32_t SetCreateContext(uint32_t value) override;
  int32_t GetCreateContext(uint32_t* out) override;
  int32_t SetRegisterContext(uint32_t value) override;
  int32_t GetRegisterContext(uint32_t* out) override;
  int32_t SetRegisterFlags(uint32_t value) override;
  int32_t GetRegisterFlags(uint32_t* out) override;

 private:
  // Initialisations of the runtime this registry made and has not undone:
  // Uninitialize undoes only those, never one another component made.
  int32_t InitializeWith(uint32_t model);

  uint32_t createContext_ = kClsCtxInprocServer;
  uint32_t registerContext_ = kClsCtxLocalServer;
  uint32_t registerFlags_ = kRegClsMultipleUse;
  int32_t initialisations_ = 0;
};

// The process registry; made (a Win32ComRegistryC holding one reference of
// its own) when there is none.
ComRegistryI* GetComRegistry();
// Installs registry as the process registry when it is not null and there
// is none yet (no reference is added), otherwise adds a reference to the
// process registry (made when needed); then initialises it for the
// calling thread with flags (see ComRegistryI::InitializeEx).
[[nodiscard]] int32_t InitialiseComRegistry(ComRegistryI* registry, int32_t flags);
// Uninitialises the process registry and releases one reference; when
// only the holder's reference is left, that goes too and the process has
// no registry. The result of Uninitialize; S_OK when there is no registry.
[[nodiscard]] int32_t TerminateComRegistry();
