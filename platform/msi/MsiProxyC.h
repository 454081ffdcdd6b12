// The installer functions looked up by name in the system directory's
// "msi.dll", loaded once per process and kept; each entry is null when the
// library is missing or lacks the function. Callers test IsLoaded first.
#pragma once

#include "os/msi/MsiApi.h"

class MsiProxyC {
 public:
  MsiProxyC();

  // The library exists and is loaded.
  bool IsLoaded() const;

#define WY_MSI_PROXY_FIELD(name) void* name = nullptr;
  WY_MSI_PROXY_NAMES(WY_MSI_PROXY_FIELD)
#undef WY_MSI_PROXY_FIELD
};
