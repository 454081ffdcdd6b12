// The installer functions by name.
#include "platform/msi/MsiProxyC.h"

#include "common/system/DynLoadC.h"
#include "platform/msi/MsiLibrary.h"

// Looks up each listed name once, at construction; without a library it returns early and the
// fields keep their null initializers.
MsiProxyC::MsiProxyC() {
  DynLoadC* library = MsiLibrary();
  if (library == nullptr) return;
#define WY_MSI_PROXY_LOOKUP(name) name = library->GetSymbol(#name);
  WY_MSI_PROXY_NAMES(WY_MSI_PROXY_LOOKUP)
#undef WY_MSI_PROXY_LOOKUP
}

bool MsiProxyC::IsLoaded() const { return MsiLibrary() != nullptr; }
