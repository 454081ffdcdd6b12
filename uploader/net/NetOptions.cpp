#include "uploader/net/NetOptions.h"

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"
#include "platform/com/ComRegistryC.h"
#include "uploader/net/streams/NetRateControllerI.h"

std::string NetOptionText(const char* option) {
  EnvPreferencesC store;
  const StringC value = store.GetValueByName(StringC(option, "system-8"), true);
  char* bytes = value.ToSystem8();
  std::string text = bytes != nullptr ? bytes : "";
  value.FreeSystem8(bytes);
  return text;
}

RefPtrM<NetRateControllerI> CreateNetRateController() {
  ComRegistryI* registry = GetComRegistry();
  RefPtrM<NetRateControllerI> controller;
  if (registry == nullptr ||
      registry->CreateInstance(kCLSID_NetRateController, kIID_NetRateController,
                               controller.OutVoid()) < 0) {
    return nullptr;
  }
  return controller;
}
