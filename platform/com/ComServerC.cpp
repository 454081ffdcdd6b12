// The program's class factories and the plug-in loader.
#include "platform/com/ComServerC.h"

#include <strings.h>

#include <string>

#include "foundation/log/log_LogDynamicProxyLoggerC.h"
#include "os/libraries/Libraries.h"
#include "platform/com/ComRegistryC.h"

namespace {

// The file name to hand the library layer: names ending in ".so" as they
// are, anything else with ".dll" appended.
std::string LibraryName(const StringC& modulePath) {
  // The length test below comes first because the comparison starts three characters before the
  // end; for "x" that would lie before the start of the string.
  std::string name = modulePath.ToStdString();
  // A directory scan hands over the name it found, in any letter case.
  if (name.size() < 3 || strcasecmp(name.c_str() + name.size() - 3, ".so") != 0) name += ".dll";
  return name;
}

}  // namespace

ComServerClassC::~ComServerClassC() {
  if (factory_ != nullptr) factory_->Release();
}

void ComServerClassC::Revoke(ComRegistryI* registry) {
  if (cookie_ != 0 && registry != nullptr) static_cast<void>(registry->RevokeClassObject(cookie_));
  // Both fields end up cleared, so a second call finds nothing to revoke or release, and a later
  // RegisterClassObjects makes a new factory and registers the class again.
  cookie_ = 0;
  if (factory_ != nullptr) factory_->Release();
  factory_ = nullptr;
}

int32_t ComServerC::RegisterClassObjects(ComRegistryI* registry) {
  if (registry == nullptr || classes_ == nullptr) return kComOk;
  for (ComServerClassC** entry = classes_; *entry != nullptr; ++entry) {
    ComServerClassC& c = **entry;
    if (c.cookie_ != 0) continue;
    // A factory left over from a failed registration is used again, so a retry does not make a
    // second one.
    if (c.factory_ == nullptr) c.factory_ = c.makeFactory_ != nullptr ? c.makeFactory_() : nullptr;
    if (c.factory_ == nullptr) continue;
    const GuidT clsid = c.clsid_;
    uint32_t cookie = 0;
    if (registry->RegisterClassObject(clsid, c.factory_, &cookie) >= 0) c.cookie_ = cookie;
  }
  return kComOk;
}

void ComServerC::RevokeClassObjects(ComRegistryI* registry) {
  if (classes_ == nullptr) return;
  for (ComServerClassC** entry = classes_; *entry != nullptr; ++entry) (*entry)->Revoke(registry);
}

ComModuleC::ComModuleC(const StringC& path) : library_(path, false, kOsLoadKeepLoaded) {
  if (!library_.IsLoaded()) return;
  initialize_ =
      reinterpret_cast<KVXComModuleInitializeT>(library_.GetSymbol("KVXComModuleInitialize"));
  finalize_ = reinterpret_cast<KVXComModuleFinalizeT>(library_.GetSymbol("KVXComModuleFinalize"));
}

int32_t LoadComModule(const StringC& modulePath, ComModuleC** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  // The ending is added before the check, so the folder test judges the very name that is loaded
  // afterwards. An empty answer means refused, and at this point nothing has been allocated.
  const std::string path = log_LogDynamicProxyLoggerC::AllowedLibraryPath(LibraryName(modulePath));
  if (path.empty()) return kComAccessDenied;
  auto* module = new ComModuleC(StringC::FromUtf8(path));
  if (!module->IsLoaded()) {
    delete module;
    return kComFail;
  }
  *out = module;
  // *out is already set here, so the caller receives the module together with E_FAIL and has to
  // delete it, just as after a failing status from the export.
  if (module->Initialize() == nullptr) return kComFail;
  ComRegistryI* registry = GetComRegistry();
  registry->AddRef();
  return module->Initialize()(registry);
}
