// The interfaces the process context and the log manager share with
// plug-ins and the upload library (the plug-in context KVXWYContextI and
// the logger face KVXWYLoggerI), built on IUnknown (os/com/ComInterfaces.h).
//
// Beside them lives the module's count of live COM-style objects, which
// every AddRef and Release of the module's objects moves, so the module can
// tell whether anything of it is still in use.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"

// {3D599134-6998-11D3-9BF5-004005E12D13}
constexpr GuidT kIID_KVXWYContextI = {0x3D599134, 0x6998, 0x11D3,
                                      {0x9B, 0xF5, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

class KVXAttributeCollectionI;

// The program's plug-in context object as plug-ins and the upload library
// hold it.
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

// The automation face of the log manager: plain text in, catalogue texts
// out.
class KVXWYLoggerI : public IUnknown {
 public:
  // Logs text with category 'G', level 0.
  virtual int32_t LogText(BSTR text) = 0;
  // The catalogue text of code as a new automation string for the caller.
  virtual int32_t GetMessageText(uint32_t code, BSTR* text) = 0;

 protected:
  ~KVXWYLoggerI() = default;
};

// The module's count of live COM-style objects (references held on them).
int32_t ComModuleAddObject();
int32_t ComModuleReleaseObject();
int32_t ComModuleObjectCount();
