// The hardware trackers. TrkTrackHardwareC is the common base (its own Track
// adds nothing); TrkTrackMSWHardwareC is the program's own reader of the
// machine's hardware, one "Hardware" entity per item with the WMI class
// name that describes the same kind of item as its `Class` and one
// "Property" child per non-empty value, in a fixed order.
//
// Built on the processor topology of the platform: the constructor builds
// it (pinning the calling thread to each processor in turn), the destructor
// gives the thread back every processor of the process mask.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/system/DynLoadC.h"
#include "common/text/StringC.h"
#include "os/setupapi/SetupApi.h"
#include "os/version/OsVersion.h"
#include "tracker/hardware/TrkTrackDrives.h"
#include "tracker/track/TrkTrackC.h"

class TrkTrackHardwareC : public TrkTrackC {
 public:
  // E_NOTIMPL; adds nothing.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;
};

class TrkTrackMSWHardwareC : public TrkTrackHardwareC {
 public:
  TrkTrackMSWHardwareC();
  ~TrkTrackMSWHardwareC() override;

  // The hardware run on the inventory's root entity. 0 in every case but a
  // null inventory (E_INVALIDARG).
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // The sections: 0, E_FAIL when the entity could not be made, E_INVALIDARG
  // for a null parent.
  int32_t TrackComputerSystem(KVXWYTInventoryEntityI* parent);
  int32_t TrackOperatingSystem(KVXWYTInventoryEntityI* parent);
  int32_t TrackBios(KVXWYTInventoryEntityI* parent);
  int32_t TrackProcessors(KVXWYTInventoryEntityI* parent);
  // The drive letters of the drive table (TrkTrackDrives.cpp).
  int32_t TrackLogicalDisks(KVXWYTInventoryEntityI* parent);
  // Network adapters through the SNMP extension agent; video controllers,
  // sound devices and Plug and Play devices through "setupapi.dll", E_FAIL
  // at once when it or one of its four functions is missing
  // (TrkTrackDevices.cpp).
  int32_t TrackNetworkAdapters(KVXWYTInventoryEntityI* parent);
  int32_t TrackVideoControllers(KVXWYTInventoryEntityI* parent);
  int32_t TrackSoundDevices(KVXWYTInventoryEntityI* parent);
  int32_t TrackPnpEntities(KVXWYTInventoryEntityI* parent);

  // The value the system identification tool printed for key (exact
  // case); empty when it printed none. The tool runs once per object, at
  // the first lookup; a tool that hangs is stopped after 30 s and its
  // output is cut at 64 KiB.
  StringC GetSystemIdValue(const std::string& key);

 private:
  void RunSystemIdTool();
  // A set-up property of a device as text (the first string of a
  // multi-string); empty when it cannot be read.
  StringC GetDevicePropertyText(void* list, SpDevInfoDataT* record, uint32_t code);
  // A device's name: its friendly name, else its description (which is
  // also handed back; a device without one is not reported).
  StringC GetDeviceName(void* list, SpDevInfoDataT* record, StringC* description);
  // Calls add(list, record, position) for each device of the list made
  // with classGuid and flags while it returns no failure; E_FAIL when the
  // set-up functions are missing or the list cannot be made.
  template <typename AddT>
  int32_t EachSetupDevice(const GuidT* classGuid, uint32_t flags, AddT add);

  using GetClassDevsT = void* (*)(const GuidT*, const char*, void*, uint32_t);
  using DestroyDeviceInfoListT = int (*)(void*);
  using EnumDeviceInfoT = int (*)(void*, uint32_t, SpDevInfoDataT*);
  using GetDeviceRegistryPropertyT = int (*)(void*, SpDevInfoDataT*, uint32_t, uint32_t*, uint8_t*,
                                             uint32_t, uint32_t*);
  std::unique_ptr<DynLoadC> setupApi_;
  GetClassDevsT getClassDevs_ = nullptr;
  DestroyDeviceInfoListT destroyDeviceInfoList_ = nullptr;
  EnumDeviceInfoT enumDeviceInfo_ = nullptr;
  GetDeviceRegistryPropertyT getDeviceRegistryProperty_ = nullptr;

  OsVersionInfoT osVersion_{};
  bool systemIdToolRun_ = false;
  std::map<std::string, std::string> systemIdValues_;
};

// The operating-system caption from the version record when the registry
// gives no "ProductName" (productName empty): the text of the message that
// the platform, version, product type and suite bits select; the last
// resort "Microsoft Windows" when none does. ntProductType is the
// "ProductType" text of the product options key, asked for 4.x NT only.
StringC TrkOsCaptionFromVersion(const OsVersionInfoT& version, const StringC& ntProductType);

// The operating system's name from the registry's "ProductName" and
// "CurrentBuild" texts. Windows 11 (build 22000 and later) still writes its
// product name as "Windows 10" and the edition: such a name says
// "Windows 11" with the same edition. Any other name, and a build that is
// not a number, leave the product name as it is.
StringC TrkOsNameOfProduct(const StringC& productName, const StringC& currentBuild);

// A BIOS date as the CIM date-time with the time left as asterisks:
// MM/DD/YY (years below 70 are 20xx, below 100 19xx) and MM/DD/YYYY; any
// other length unchanged.
StringC TrkConvertBiosDate(const StringC& date);

// The clock properties of a processor: whether "MaxClockSpeed" takes the
// measured clock (the registry's rating is trusted unless the measurement
// is more than about 11 % higher).
bool TrkUseMeasuredClock(uint32_t registryMHz, int32_t measuredMHz);
