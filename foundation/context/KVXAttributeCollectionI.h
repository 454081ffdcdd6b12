// KVXAttributeCollectionI: a collection of named text attributes reached
// through automation strings. Inventory entities, the plug-in context's
// preferences face and the attribute container all answer it, and plug-ins
// call it across module boundaries, so its slot order is shared: only ever
// append.
#pragma once

#include <cstdint>

#include "foundation/log/ComInterfaces.h"
#include "os/com/AutomationString.h"

class KVXAttributeCollectionI : public IUnknown {
 public:
  // *value: a new automation string the caller frees.
  [[nodiscard]] virtual int32_t GetAttribute(BSTR name, BSTR* value) = 0;
  [[nodiscard]] virtual int32_t EnumAttributes(IUnknown** out) = 0;
  [[nodiscard]] virtual int32_t GetAttributeCount(int32_t* count) = 0;
  [[nodiscard]] virtual int32_t SetAttribute(BSTR name, BSTR value) = 0;
  [[nodiscard]] virtual int32_t ExistsAttribute(BSTR name, bool* exists) = 0;

 protected:
  ~KVXAttributeCollectionI() = default;
};
