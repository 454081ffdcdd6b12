// The class registry over the COM runtime, and the process registry.
#include "platform/com/ComRegistryC.h"

#include "foundation/containers/ArrayGrowth.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "os/status/StatusCodes.h"

namespace {

// The process registry and the holder's reference on it. Only the main
// thread makes and drops it.
ComRegistryI* g_processRegistry = nullptr;

StringC NameOf(BSTR name) { return name != nullptr ? StringC(name) : StringC(); }

}  // namespace

ComRegistryC::ComRegistryC() : root_(StringC(), nullptr) {}

ComRegistryC::~ComRegistryC() = default;

int32_t ComRegistryC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  if (iid == kIID_IUnknown || iid == kIID_ComRegistryI) {
    *out = static_cast<ComRegistryI*>(this);
  } else if (iid == kIID_ComNameRegistryI) {
    *out = static_cast<ComNameRegistryI*>(this);
  } else {
    return kComNoInterface;
  }
  AddRef();
  return kComOk;
}

uint32_t ComRegistryC::AddRef() {
  LockModule();
  return references_.fetch_add(1) + 1;
}

uint32_t ComRegistryC::Release() {
  UnlockModule();
  const uint32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t ComRegistryC::InitializeEx(int32_t /*flags*/) { return Initialize(); }

int32_t ComRegistryC::CreateInstanceByName(BSTR* name, const GuidT& iid, void** out) {
  if (name == nullptr) return kComInvalidArg;
  GuidT clsid{};
  if (FindName(*name, &clsid) != kComOk) return kRegdbClassNotReg;
  return CreateInstance(clsid, iid, out);
}

int32_t ComRegistryC::RegisterName(BSTR name, GuidT clsid) {
  const StringC text = NameOf(name);
  root_.CreateNameSpace(text);
  ComNameSpaceC* space = root_.FindNameSpace(text);
  return space != nullptr ? space->AddClass(text, clsid) : kComFail;
}

int32_t ComRegistryC::UnregisterName(BSTR name) {
  const StringC text = NameOf(name);
  // A name whose name space does not exist is not registered: its leaf is
  // not looked for anywhere else, so no other registration is touched.
  ComNameSpaceC* space = root_.FindNameSpace(text);
  if (space != nullptr) static_cast<void>(space->RemoveClass(text));
  return kComOk;
}

int32_t ComRegistryC::FindName(BSTR name, GuidT* out) {
  if (out == nullptr) return kComInvalidArg;
  const StringC text = NameOf(name);
  ComNameSpaceC* space = root_.FindNameSpace(text);
  return (space != nullptr ? space : &root_)->FindClass(text, out);
}

int32_t Win32ComRegistryC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  if (iid == kIID_IUnknown || iid == kIID_Win32ComRegistry || iid == kIID_ComRegistryI) {
    *out = static_cast<ComRegistryI*>(this);
  } else if (iid == kIID_ComNameRegistryI) {
    *out = static_cast<ComNameRegistryI*>(this);
  } else if (iid == kIID_Win32ComContextI) {
    *out = static_cast<Win32ComContextI*>(this);
  } else {
    return kComNoInterface;
  }
  AddRef();
  return kComOk;
}

int32_t Win32ComRegistryC::InitializeWith(uint32_t model) {
  if (CoInitializeEx(nullptr, model) < 0) return kComFail;
  ++initialisations_;
  return kComOk;
}

int32_t Win32ComRegistryC::Initialize() { return InitializeWith(kCoInitApartmentThreaded); }

int32_t Win32ComRegistryC::InitializeEx(int32_t flags) {
  return InitializeWith(flags == -1 ? kCoInitApartmentThreaded : static_cast<uint32_t>(flags));
}

int32_t Win32ComRegistryC::Uninitialize() {
  if (initialisations_ > 0) {
    --initialisations_;
    CoUninitialize();
  }
  return kComOk;
}

int32_t Win32ComRegistryC::CreateInstance(const GuidT& clsid, const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return CoCreateInstance(clsid, nullptr, createContext_, iid, out);
}

int32_t Win32ComRegistryC::RegisterClassObject(const GuidT& clsid, IUnknown* factory,
                                               uint32_t* cookie) {
  return CoRegisterClassObject(clsid, factory, registerContext_, registerFlags_, cookie);
}

int32_t Win32ComRegistryC::RevokeClassObject(uint32_t cookie) {
  return CoRevokeClassObject(cookie);
}

int32_t Win32ComRegistryC::GetClassObject(const GuidT& clsid, void** out) {
  return CoGetClassObject(clsid, createContext_, nullptr, kIID_IClassFactory, out);
}

int32_t Win32ComRegistryC::CreateInstanceByName(BSTR* name, const GuidT& iid, void** out) {
  if (out == nullptr || name == nullptr) return kComInvalidArg;
  *out = nullptr;
  GuidT clsid{};
  const bool known = FindName(*name, &clsid) == kComOk;
  const int32_t created = ComRegistryC::CreateInstanceByName(name, iid, out);
  if (*out != nullptr) return created;
  const int32_t status = CLSIDFromProgID(*name != nullptr ? *name : u"", &clsid);
  if (status >= 0) return CreateInstance(clsid, iid, out);
  return known ? created : status;
}

int32_t Win32ComRegistryC::SetCreateContext(uint32_t value) {
  createContext_ = value;
  return kComOk;
}

int32_t Win32ComRegistryC::GetCreateContext(uint32_t* out) {
  if (out == nullptr) return kComInvalidArg;
  *out = createContext_;
  return kComOk;
}

int32_t Win32ComRegistryC::SetRegisterContext(uint32_t value) {
  registerContext_ = value;
  return kComOk;
}

int32_t Win32ComRegistryC::GetRegisterContext(uint32_t* out) {
  if (out == nullptr) return kComInvalidArg;
  *out = registerContext_;
  return kComOk;
}

int32_t Win32ComRegistryC::SetRegisterFlags(uint32_t value) {
  registerFlags_ = value;
  return kComOk;
}

int32_t Win32ComRegistryC::GetRegisterFlags(uint32_t* out) {
  if (out == nullptr) return kComInvalidArg;
  *out = registerFlags_;
  return kComOk;
}

ComRegistryI* GetComRegistry() {
  if (g_processRegistry == nullptr) {
    ComRegistryI* registry = new Win32ComRegistryC();
    registry->AddRef();
    g_processRegistry = registry;
  }
  return g_processRegistry;
}

int32_t InitialiseComRegistry(ComRegistryI* registry, int32_t flags) {
  if (registry != nullptr && g_processRegistry == nullptr) {
    g_processRegistry = registry;
  } else {
    GetComRegistry()->AddRef();
  }
  return g_processRegistry->InitializeEx(flags);
}

int32_t TerminateComRegistry() {
  ComRegistryI* registry = g_processRegistry;
  if (registry == nullptr) return kComOk;
  const int32_t status = registry->Uninitialize();
  const uint32_t left = registry->Release();
  if (left == 1) {
    g_processRegistry = nullptr;
    registry->Release();
  } else if (left == 0) {
    // An installed registry whose last reference was the one installed:
    // it is gone, and must not be handed out again.
    g_processRegistry = nullptr;
  }
  return status;
}
