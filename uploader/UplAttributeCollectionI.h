// The attribute-collection face shared by the server locations, the server
// rules and the plug-in context's preferences: named texts read and written
// as automation strings, in this slot order (only ever append).
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"

// {B6B615A1-9245-11D3-9C08-004005E12D13}
constexpr GuidT kIID_UplAttributeCollectionI = {0xB6B615A1, 0x9245, 0x11D3,
                                                {0x9C, 0x08, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class UplAttributeCollectionI : public IUnknown {
 public:
  // *value: a new string of the attribute's text, empty when never set.
  virtual int32_t GetAttribute(BSTR name, BSTR* value) = 0;
  virtual int32_t EnumAttributes(void** out) = 0;
  virtual int32_t GetAttributeCount(int32_t* count) = 0;
  virtual int32_t SetAttribute(BSTR name, BSTR value) = 0;
  virtual int32_t ExistsAttribute(BSTR name, int32_t* exists) = 0;

 protected:
  ~UplAttributeCollectionI() = default;
};
