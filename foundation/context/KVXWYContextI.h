// KVXWYContextI: the program's plug-in context object as plug-ins and the
// upload library hold it. The program hands it to them; the upload library
// installs it as its host context (WYContextC::SetHostContext) and reaches
// the program's process context through GetService. Its slot order is
// shared with them: only ever append.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "foundation/log/ComInterfaces.h"

// {3D599134-6998-11D3-9BF5-004005E12D13}
constexpr GuidT kIID_KVXWYContextI = {0x3D599134, 0x6998, 0x11D3,
                                      {0x9B, 0xF5, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class KVXAttributeCollectionI;

class KVXWYContextI : public IUnknown {
 public:
  // A new preferences face with one reference for the caller.
  virtual int32_t GetPreferences(KVXAttributeCollectionI** out) = 0;
  // The program's services by interface identifier; *out is cleared first.
  // Whether a reference comes with the answer depends on the service.
  virtual int32_t GetService(const GuidT& iid, void** out) = 0;

 protected:
  ~KVXWYContextI() = default;
};
