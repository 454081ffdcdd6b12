// KVXWYTTrackerI: the tracker as start-up, plug-ins and a replacing tracker
// see it, with the identities under which the program registers its own
// tracker class. A plug-in may register another class under the name
// "Tracker" and is then created in its place, so the slot order is shared
// with plug-ins: only ever append.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"

class ComRegistryI;
class KVXWYContextI;
class KVXWYTInventoryI;
class KVXWYTInventoryEntityI;

// {CCC84A81-00A1-11D4-A205-0020AF767658}
constexpr GuidT kIID_KVXWYTTrackerI = {
    0xCCC84A81, 0x00A1, 0x11D4, {0xA2, 0x05, 0x00, 0x20, 0xAF, 0x76, 0x76, 0x58}};
// The class of the program's own tracker:
// {CCC84A84-00A1-11D4-A205-0020AF767658}.
constexpr GuidT kCLSID_TrkMSWTracker = {
    0xCCC84A84, 0x00A1, 0x11D4, {0xA2, 0x05, 0x00, 0x20, 0xAF, 0x76, 0x76, 0x58}};

class KVXWYTTrackerI : public IUnknown {
 public:
  // The whole run; returns its status and writes the same value to
  // *exitCode.
  virtual int32_t Run(KVXWYContextI* context, int32_t* exitCode) = 0;
  virtual int32_t SetContext(KVXWYContextI* context) = 0;
  virtual int32_t TrackHardware(KVXWYTInventoryI* inventory, KVXWYContextI* context) = 0;
  virtual int32_t TrackRegistry(KVXWYTInventoryI* inventory, KVXWYContextI* context) = 0;
  virtual int32_t TrackInstallers(KVXWYTInventoryI* inventory, KVXWYContextI* context) = 0;
  virtual int32_t TrackFiles(KVXWYTInventoryI* inventory, KVXWYContextI* context) = 0;
  // The file scan's per-file decision hook: *decision 2 leaves the choice
  // to the scan's own rules.
  virtual int32_t FilterFile(KVXWYTInventoryEntityI* file, intptr_t contextValue,
                             int32_t* decision) = 0;
  virtual int32_t Generate(KVXWYTInventoryI* inventory, BSTR path, KVXWYContextI* context) = 0;
  virtual int32_t Upload(BSTR path, KVXWYContextI* context) = 0;
  virtual int32_t SetOuter(KVXWYTTrackerI* outer) = 0;
  virtual int32_t SetClassRegistry(ComRegistryI* registry) = 0;

 protected:
  ~KVXWYTTrackerI() = default;
};
