// The program's own class factories and the plug-in libraries that add
// theirs.
//
// ComServerC registers a null-terminated array of classes, each with the
// function that makes its factory; an entry whose registration failed is
// tried again by the next call. LoadComModule loads a plug-in library and
// hands the process registry to its export KVXComModuleInitialize, which
// registers the library's classes and names.
//
// A plug-in runs inside the process with its rights, so it is loaded only
// from an absolute path inside the program's folder or the plug-in folder
// (the preference PluginDirectory), as logger libraries are; the library
// layer further refuses files and folders that others could have written.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "common/system/DynLoadC.h"
#include "common/text/StringC.h"
#include "os/com/ComInterfaces.h"
#include "platform/com/ComRegistryI.h"

// One class of the program: its class id, the function that makes its
// factory (a new IUnknown with one reference), and, once registered, the
// factory and the registration cookie (0 = not registered).
class ComServerClassC {
 public:
  using MakeFactoryT = IUnknown* (*)();
  ComServerClassC(const GuidT& clsid, MakeFactoryT makeFactory)
      : clsid_(clsid), makeFactory_(makeFactory) {}
  ~ComServerClassC();
  ComServerClassC(const ComServerClassC&) = delete;
  ComServerClassC& operator=(const ComServerClassC&) = delete;

  const GuidT& ClassId() const { return clsid_; }
  uint32_t Cookie() const { return cookie_; }
  // Revokes the registration (when there is one) and releases the factory.
  void Revoke(ComRegistryI* registry);

 private:
  friend class ComServerC;
  GuidT clsid_;
  IUnknown* factory_ = nullptr;
  uint32_t cookie_ = 0;
  MakeFactoryT makeFactory_;
};

class ComServerC {
 public:
  // classes: a null-terminated array, not owned.
  explicit ComServerC(ComServerClassC** classes) : classes_(classes) {}
  virtual ~ComServerC() = default;
  ComServerC(const ComServerC&) = delete;
  ComServerC& operator=(const ComServerC&) = delete;

  // Registers every class whose cookie is 0. S_OK; failures leave the
  // class unregistered for the next call.
  int32_t RegisterClassObjects(ComRegistryI* registry);
  // Revokes every registered class.
  void RevokeClassObjects(ComRegistryI* registry);

 private:
  ComServerClassC** classes_;
};

// A loaded plug-in library and its exports (each null when missing). The
// library stays in memory for the life of the process, also after this
// object is deleted, because the classes it registered live on.
class ComModuleC {
 public:
  explicit ComModuleC(const StringC& path);
  ComModuleC(const ComModuleC&) = delete;
  ComModuleC& operator=(const ComModuleC&) = delete;

  bool IsLoaded() const { return library_.IsLoaded(); }
  const DynLoadC& Library() const { return library_; }
  KVXComModuleInitializeT Initialize() const { return initialize_; }
  KVXComModuleFinalizeT Finalize() const { return finalize_; }

 private:
  DynLoadC library_;
  KVXComModuleInitializeT initialize_ = nullptr;
  KVXComModuleFinalizeT finalize_ = nullptr;
};

// Loads the plug-in modulePath ("X" or "X.dll" is "X.so" or "libX.so" in
// its folder; a name ending in ".so", as a directory scan finds it, is
// loaded as it is) and returns KVXComModuleInitialize (process registry),
// the registry getting a reference that the module keeps. *out holds the
// module whenever the library loaded. E_FAIL when the library does not
// load or lacks KVXComModuleInitialize (the library stays loaded then);
// E_ACCESSDENIED (0x80070005), loading nothing, for a path outside the
// program's folder and the plug-in folder; E_INVALIDARG for a null out.
[[nodiscard]] int32_t LoadComModule(const StringC& modulePath, ComModuleC** out);
