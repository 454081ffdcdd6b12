// Network adapters, video controllers, sound devices and Plug and Play
// devices.
#include <cstdio>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "os/gdi/ScreenContext.h"
#include "os/setupapi/SetupApi.h"
#include "tracker/hardware/SnmpAdapterReaderC.h"
#include "tracker/hardware/TrkHardwareText.h"
#include "tracker/hardware/TrkTrackHardwareC.h"

namespace {

// {4D36E968-E325-11CE-BFC1-08002BE10318} and {4D36E96C-E325-11CE-BFC1-08002BE10318}
constexpr GuidT kDisplayClass = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GuidT kMediaClass = {
    0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string Dotted(const uint8_t bytes[4]) {
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

}  // namespace

int32_t TrkTrackMSWHardwareC::TrackNetworkAdapters(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  SnmpAdapterReaderC reader;
  int32_t status = reader.Initialize() < 0 ? kComFail : 0;
  uint32_t count = 0;
  const SnmpAdapterRecordT* adapters = nullptr;
  const SnmpAddressRecordT* addresses = nullptr;
  if (status == 0) {
    count = reader.Read(true, false);
    adapters = reader.GetAdapters();
    addresses = reader.GetAddresses();
    if (adapters == nullptr) status = kComFail;
  }
  const uint32_t addressCount = reader.GetAddressCount();
  // The position in the address table; both tables are sorted by interface
  // index, so it only moves forward.
  uint32_t j = 0;
  for (uint32_t i = 0; i < count && status >= 0; ++i) {
    const SnmpAdapterRecordT& adapter = adapters[i];
    const StringC description(adapter.description, "system-8");
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(parent, StringC::Ascii("Win32_NetworkAdapterConfiguration"), description,
                          StringC::Ascii("Windows API"));
    if (entity == nullptr) {
      status = kComFail;
      break;
    }
    TrkAddProperty(entity.Get(), "Caption", description);
    TrkAddProperty(entity.Get(), "Index",
                   TrkFormat("%lu", static_cast<unsigned long>(adapter.ifIndex)));
    std::string ipAddresses, ipSubnets;
    while (j < addressCount && addresses[j].ifIndex < adapter.ifIndex) ++j;
    while (j < addressCount && addresses[j].ifIndex == adapter.ifIndex) {
      if (!ipAddresses.empty()) {
        ipAddresses += ",";
        ipSubnets += ",";
      }
      ipAddresses += Dotted(addresses[j].address);
      ipSubnets += Dotted(addresses[j].mask);
      ++j;
    }
    TrkAddProperty(entity.Get(), "IPAddress", TrkText(ipAddresses));
    TrkAddProperty(entity.Get(), "IPSubnet", TrkText(ipSubnets));
    std::string mac;
    for (uint32_t b = 0; b < adapter.physAddressLength && b < sizeof adapter.physAddress; ++b) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", adapter.physAddress[b]);
      if (!mac.empty()) mac += ":";
      mac += hex;
    }
    TrkAddProperty(entity.Get(), "MACAddress", TrkText(mac));
    TrkAddProperty(entity.Get(), "Name", description);
  }
  return status;
}

StringC TrkTrackMSWHardwareC::GetDevicePropertyText(void* list, SpDevInfoDataT* record,
                                                    uint32_t code) {
  if (getDeviceRegistryProperty_ == nullptr) return StringC();
  uint32_t type = 0, size = 0;
  (void)getDeviceRegistryProperty_(list, record, code, &type, nullptr, 0, &size);
  if (size == 0) return StringC();
  std::vector<uint8_t> buffer(size + 1, 0);
  if (!getDeviceRegistryProperty_(list, record, code, &type, buffer.data(), size, &size)) {
    return StringC();
  }
  // Up to the first NUL: of a multi-string only its first string.
  return StringC(reinterpret_cast<const char*>(buffer.data()), "system-8");
}

StringC TrkTrackMSWHardwareC::GetDeviceName(void* list, SpDevInfoDataT* record,
                                            StringC* description) {
  *description = GetDevicePropertyText(list, record, kSpdrpDeviceDesc);
  const StringC friendly = GetDevicePropertyText(list, record, kSpdrpFriendlyName);
  return friendly.IsEmpty() ? *description : friendly;
}

template <typename AddT>
int32_t TrkTrackMSWHardwareC::EachSetupDevice(const GuidT* classGuid, uint32_t flags, AddT add) {
  if (getClassDevs_ == nullptr || destroyDeviceInfoList_ == nullptr || enumDeviceInfo_ == nullptr ||
      getDeviceRegistryProperty_ == nullptr) {
    return kComFail;
  }
  void* list = getClassDevs_(classGuid, nullptr, nullptr, flags);
  if (list == kInvalidDeviceList) return kComFail;
  int32_t status = 0;
  SpDevInfoDataT record{};
  record.cbSize = sizeof record;
  for (uint32_t i = 0; status >= 0 && enumDeviceInfo_(list, i, &record); ++i) {
    status = add(list, &record, i);
    record.cbSize = sizeof record;
  }
  (void)destroyDeviceInfoList_(list);
  return status;
}

int32_t TrkTrackMSWHardwareC::TrackVideoControllers(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  // The screen's values are the same for every controller.
  HdcT screen = GetDC(nullptr);
  const int32_t status = EachSetupDevice(
      &kDisplayClass, kDigcfPresent,
      [&](void* list, SpDevInfoDataT* record, uint32_t i) -> int32_t {
        StringC description;
        const StringC name = GetDeviceName(list, record, &description);
        if (description.IsEmpty()) return 0;
        const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
            parent, StringC::Ascii("Win32_VideoController"), name, StringC::Ascii("Windows API"));
        if (entity == nullptr) return kComFail;
        TrkAddProperty(entity.Get(), "Caption", name);
        TrkAddProperty(entity.Get(), "CurrentBitsPerPixel",
                       TrkFormat("%d", GetDeviceCaps(screen, kBitsPixel)));
        TrkAddProperty(entity.Get(), "CurrentHorizontalResolution",
                       TrkFormat("%d", GetDeviceCaps(screen, kHorzRes)));
        TrkAddProperty(entity.Get(), "CurrentVerticalResolution",
                       TrkFormat("%d", GetDeviceCaps(screen, kVertRes)));
        TrkAddProperty(entity.Get(), "Description", description);
        TrkAddProperty(entity.Get(), "DeviceID",
                       TrkFormat("VideoController%d", static_cast<int>(i) + 1));
        TrkAddProperty(entity.Get(), "Name", name);
        TrkAddProperty(entity.Get(), "PNPDeviceID",
                       GetDevicePropertyText(list, record, kSpdrpHardwareId));
        return 0;
      });
  (void)ReleaseDC(nullptr, screen);
  return status;
}

int32_t TrkTrackMSWHardwareC::TrackSoundDevices(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  return EachSetupDevice(
      &kMediaClass, kDigcfPresent, [&](void* list, SpDevInfoDataT* record, uint32_t) -> int32_t {
        // A device without a location is a software device, not a sound card.
        if (GetDevicePropertyText(list, record, kSpdrpLocationInformation).IsEmpty()) return 0;
        StringC description;
        const StringC name = GetDeviceName(list, record, &description);
        if (description.IsEmpty()) return 0;
        const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
            parent, StringC::Ascii("Win32_SoundDevice"), name, StringC::Ascii("Windows API"));
        if (entity == nullptr) return kComFail;
        const StringC hardwareId = GetDevicePropertyText(list, record, kSpdrpHardwareId);
        TrkAddProperty(entity.Get(), "Caption", name);
        TrkAddProperty(entity.Get(), "Description", description);
        TrkAddProperty(entity.Get(), "DeviceID", hardwareId);
        TrkAddProperty(entity.Get(), "Manufacturer",
                       GetDevicePropertyText(list, record, kSpdrpMfg));
        TrkAddProperty(entity.Get(), "Name", name);
        TrkAddProperty(entity.Get(), "PNPDeviceID", hardwareId);
        return 0;
      });
}

int32_t TrkTrackMSWHardwareC::TrackPnpEntities(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  return EachSetupDevice(
      nullptr, kDigcfPresent | kDigcfAllClasses,
      [&](void* list, SpDevInfoDataT* record, uint32_t) -> int32_t {
        StringC description;
        const StringC name = GetDeviceName(list, record, &description);
        if (description.IsEmpty()) return 0;
        const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
            parent, StringC::Ascii("Win32_PnPEntity"), name, StringC::Ascii("Windows API"));
        if (entity == nullptr) return kComFail;
        TrkAddProperty(entity.Get(), "Caption", name);
        TrkAddProperty(entity.Get(), "ClassGuid",
                       GetDevicePropertyText(list, record, kSpdrpClassGuid));
        TrkAddProperty(entity.Get(), "Description", description);
        TrkAddProperty(entity.Get(), "DeviceID",
                       GetDevicePropertyText(list, record, kSpdrpHardwareId));
        TrkAddProperty(entity.Get(), "Manufacturer",
                       GetDevicePropertyText(list, record, kSpdrpMfg));
        TrkAddProperty(entity.Get(), "Name", name);
        TrkAddProperty(entity.Get(), "Service", GetDevicePropertyText(list, record, kSpdrpService));
        return 0;
      });
}
