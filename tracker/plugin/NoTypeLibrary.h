// The type-information answers of the dispatch faces of the plug-in objects.
// No type library describing them is registered on this platform, so the
// three operations that need one answer TYPE_E_LIBNOTREGISTERED, as they
// would on a machine without it; the count still says 1, and the objects'
// own interfaces keep working.
#pragma once

#include <cstdint>

#include "os/com/ComInterfaces.h"

namespace plugin_dispatch {

inline int32_t GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return kComInvalidArg;
  *count = 1;
  return kComOk;
}

// DISP_E_BADINDEX for an index other than 0, without looking for the
// library.
inline int32_t GetTypeInfo(uint32_t index, ITypeInfo** info) {
  if (info == nullptr) return kComInvalidArg;
  *info = nullptr;
  if (index != 0) return kDispBadIndex;
  return kTypeLibNotRegistered;
}

inline int32_t NoTypeLibrary() { return kTypeLibNotRegistered; }

}  // namespace plugin_dispatch
