// The in-process COM runtime: per-thread initialisation with its threading
// model, the process's table of class objects (class factories registered
// by class id, found again by creation), and programmatic identifiers
// looked up in HKEY_CLASSES_ROOT of the process's registry.
//
// There is no out-of-process or DLL-server activation: a class exists when
// some module of this process registered its factory, or when it is one of
// the os library's built-in classes (os/com/BuiltInClasses.h: the WMI
// locator), which a registration of the same class id hides. Registration and
// creation contexts are checked for validity only: a class registered in
// this process is found whichever server context (in-process, handler,
// local) the creator asks for, since every one of them is this process.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/ComInterfaces.h"
#include "os/status/StatusCodes.h"

// {00000001-0000-0000-C000-000000000046}
constexpr GuidT kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IClassFactory : public IUnknown {
 public:
  // A new object of the class, its face iid in *out; CLASS_E_NOAGGREGATION
  // for a non-null outer object when the class cannot be aggregated.
  virtual int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) = 0;
  // Keeps the server's module in memory (lock non-zero) or lets it go.
  virtual int32_t LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Threading models of CoInitializeEx.
constexpr uint32_t kCoInitMultithreaded = 0x0;
constexpr uint32_t kCoInitApartmentThreaded = 0x2;
// Server contexts.
constexpr uint32_t kClsCtxInprocServer = 0x1;
constexpr uint32_t kClsCtxInprocHandler = 0x2;
constexpr uint32_t kClsCtxLocalServer = 0x4;
constexpr uint32_t kClsCtxRemoteServer = 0x10;
constexpr uint32_t kClsCtxAll = 0x17;
// Registration flags.
constexpr uint32_t kRegClsSingleUse = 0x0;
constexpr uint32_t kRegClsMultipleUse = 0x1;

// Initialises COM for the calling thread with a threading model (bit 0x2:
// apartment, else multithreaded; other bits are ignored). S_OK the first
// time, S_FALSE when the thread already is in that model (the count still
// goes up and needs its CoUninitialize), RPC_E_CHANGED_MODE when it is in
// the other model (nothing is counted).
[[nodiscard]] int32_t CoInitializeEx(void* reserved, uint32_t coInit);
// CoInitializeEx with the apartment model.
[[nodiscard]] int32_t CoInitialize(void* reserved);
// Undoes one successful initialisation of the calling thread; nothing when
// there is none.
void CoUninitialize();
// True when the calling thread is initialised.
bool CoIsThreadInitialized();

// Registers a class object (a reference is added) and gives its cookie
// (never 0). E_INVALIDARG for a null factory or cookie or a context naming
// no server; CO_E_NOTINITIALIZED on a thread that is not initialised. A
// later registration of the same class id is found first.
[[nodiscard]] int32_t CoRegisterClassObject(const GuidT& clsid, IUnknown* factory, uint32_t context,
                                            uint32_t flags, uint32_t* cookie);
// Takes a registration back and releases its class object;
// CO_E_OBJNOTREG for an unknown cookie.
[[nodiscard]] int32_t CoRevokeClassObject(uint32_t cookie);
// The face iid of the class object of clsid. E_INVALIDARG for a null out
// or a context naming no server; CO_E_NOTINITIALIZED; REGDB_E_CLASSNOTREG
// when the class is neither registered nor built in; else the class
// object's QueryInterface.
[[nodiscard]] int32_t CoGetClassObject(const GuidT& clsid, uint32_t context, void* serverInfo,
                                       const GuidT& iid, void** out);
// A new object of clsid through its class factory: the errors of
// CoGetClassObject, else the factory's CreateInstance.
[[nodiscard]] int32_t CoCreateInstance(const GuidT& clsid, IUnknown* outer, uint32_t context,
                                       const GuidT& iid, void** out);

// The class id of a text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces
// required, hex digits of either case). E_INVALIDARG for null arguments,
// CO_E_CLASSSTRING for any other text.
[[nodiscard]] int32_t CLSIDFromString(const char16_t* text, GuidT* out);
// The class id of a programmatic identifier: the default value of
// HKEY_CLASSES_ROOT\<progId>\CLSID in the process's registry (machine and
// user classes merged). E_INVALIDARG for null arguments; CO_E_CLASSSTRING
// for an unknown identifier or a value that is not a class id. *out is
// cleared on failure.
[[nodiscard]] int32_t CLSIDFromProgID(const char16_t* progId, GuidT* out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as Windows writes
// class ids into the registry; 39 units with the terminator.
void StringFromGuid(const GuidT& guid, char16_t (&text)[39]);
