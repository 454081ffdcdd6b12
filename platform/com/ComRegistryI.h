// The faces of the process's class registry: ComRegistryI, a thin front over
// the COM runtime (initialise COM for the thread, create an instance of a
// class id, register and revoke class factories); ComNameRegistryI, names
// for class ids kept in a tree of name spaces ("Tracker",
// "plug.sub:tool"); Win32ComContextI, the server contexts and flags the
// registry hands the runtime.
//
// Plug-in libraries receive the registry as a ComRegistryI* in their
// export KVXComModuleInitialize, so the slot order of these interfaces is
// shared with them and only ever appended to.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"

// {FA199261-85EB-11D3-9C01-004005E12D13}
constexpr GuidT kIID_ComRegistryI = {
    0xFA199261, 0x85EB, 0x11D3, {0x9C, 0x01, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
// {81707A51-8504-11D3-9C00-004005E12D13}
constexpr GuidT kIID_ComNameRegistryI = {
    0x81707A51, 0x8504, 0x11D3, {0x9C, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
// {2F9459D1-F0B0-11D3-9A00-004005E12D13}
constexpr GuidT kIID_Win32ComContextI = {
    0x2F9459D1, 0xF0B0, 0x11D3, {0x9A, 0x00, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
// {20535216-EEB8-4F3E-87FA-FFCD5A5B1AC7}: a further id of the runtime face.
constexpr GuidT kIID_Win32ComRegistry = {
    0x20535216, 0xEEB8, 0x4F3E, {0x87, 0xFA, 0xFF, 0xCD, 0x5A, 0x5B, 0x1A, 0xC7}};

class ComRegistryI : public IUnknown {
 public:
  // Initialises COM for the calling thread (apartment model). S_OK, or
  // E_FAIL when the runtime refused.
  virtual int32_t Initialize() = 0;
  // Undoes one successful initialisation. S_OK.
  virtual int32_t Uninitialize() = 0;
  // A new object of clsid, its face iid in *out (cleared first).
  // E_INVALIDARG for a null out, else the runtime's result.
  virtual int32_t CreateInstance(const GuidT& clsid, const GuidT& iid, void** out) = 0;
  // Registers a class factory; its cookie in *cookie.
  virtual int32_t RegisterClassObject(const GuidT& clsid, IUnknown* factory, uint32_t* cookie) = 0;
  virtual int32_t RevokeClassObject(uint32_t cookie) = 0;
  // The class factory of clsid.
  virtual int32_t GetClassObject(const GuidT& clsid, void** out) = 0;
  // Initialize with a threading model; -1 stands for the apartment model.
  virtual int32_t InitializeEx(int32_t flags) = 0;

 protected:
  ~ComRegistryI() = default;
};

class ComNameRegistryI : public IUnknown {
 public:
  // A new object of the class registered under *name (or, for the
  // concrete registry, a programmatic identifier of the registry).
  // REGDB_E_CLASSNOTREG for an unknown name.
  virtual int32_t CreateInstanceByName(BSTR* name, const GuidT& iid, void** out) = 0;
  // Registers name ("space.space:leaf", or a leaf of the root) for clsid;
  // a later registration of the same name wins. S_OK.
  virtual int32_t RegisterName(BSTR name, GuidT clsid) = 0;
  // S_OK, also for a name that is not registered.
  virtual int32_t UnregisterName(BSTR name) = 0;
  // The class id of name; REGDB_E_CLASSNOTREG (with *out zero) when none.
  virtual int32_t FindName(BSTR name, GuidT* out) = 0;

 protected:
  ~ComNameRegistryI() = default;
};

class Win32ComContextI : public IUnknown {
 public:
  // Setters return S_OK; getters E_INVALIDARG for a null out, else S_OK.
  virtual int32_t SetCreateContext(uint32_t value) = 0;
  virtual int32_t GetCreateContext(uint32_t* out) = 0;
  virtual int32_t SetRegisterContext(uint32_t value) = 0;
  virtual int32_t GetRegisterContext(uint32_t* out) = 0;
  virtual int32_t SetRegisterFlags(uint32_t value) = 0;
  virtual int32_t GetRegisterFlags(uint32_t* out) = 0;

 protected:
  ~Win32ComContextI() = default;
};

// The exports of a plug-in library (C names): KVXComModuleInitialize
// registers the library's classes and names with the registry it is handed
// and returns its status; KVXComModuleFinalize is looked up but not called.
extern "C" {
using KVXComModuleInitializeT = int32_t (*)(ComRegistryI* registry);
using KVXComModuleFinalizeT = int32_t (*)();
}
