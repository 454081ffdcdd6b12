// A plug-in library for the class-registry tests: its
// KVXComModuleInitialize registers the tool class with the registry it is
// handed and names it "Plug.Sub:Tool". Built a second time without that
// export, to show that such a library is refused but stays loaded. Its
// version note (5.2.3790.1830) is read by the version-text tests. A .cc
// file, so that the test programs' globs of *.cpp leave it out.
#include "foundation/system/ElfVersionNote.h"
#include "platform/com/ComRegistryI.h"
#include "platform/com/tests/ComTestObjects.h"

#define WY_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[gnu::section(".note.tessvale.version"), gnu::used,
  gnu::aligned(4)]] constexpr auto kPluginVersionNote = MakeElfVersionNote(5, 2, 3790, 1830,
                                                                           "FileVersion\0"
                                                                           "5.2.3790.1830\0");

}  // namespace

#ifndef WY_TEST_PLUGIN_NO_INIT
WY_PLUGIN_EXPORT int32_t KVXComModuleInitialize(ComRegistryI* registry) {
  if (registry == nullptr) return kComInvalidArg;
  auto* factory = new ProbeFactoryC(kPluginToolTag);
  uint32_t cookie = 0;
  int32_t status = registry->RegisterClassObject(kClsidPluginTool, factory, &cookie);
  factory->Release();  // the runtime holds it now
  if (status < 0) return status;
  ComNameRegistryI* names = nullptr;
  status = registry->QueryInterface(kIID_ComNameRegistryI, reinterpret_cast<void**>(&names));
  if (status < 0) return status;
  BSTR name = SysAllocString(u"Plug.Sub:Tool");
  status = names->RegisterName(name, kClsidPluginTool);
  SysFreeString(name);
  names->Release();
  return status;
}
#endif

// Looked up by the loader, never called.
WY_PLUGIN_EXPORT int32_t KVXComModuleFinalize() { return kComFail; }
