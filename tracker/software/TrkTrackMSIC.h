// The installer products tracker: one package entity per product the
// installer knows ("AdvertisedPackage" for an advertised one, else
// "Package"; `Name`, `Version`, `InstallDate` "<date>T000000" and
// `Evidence` "MSI"), with the product code, a fixed list of product
// properties and the upgrade code (and with TrackProductKey the product
// identifier and "PIDKEY") of its installer database as "Property"
// children. Per-machine products are recorded for a machine inventory,
// per-user ones for a user inventory.
//
// Every installer text is read into 256 bytes: a longer one counts as
// unreadable and is left out.
#pragma once

#include <cstdint>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "os/msi/MsiApi.h"
#include "platform/msi/MsiProxyC.h"
#include "tracker/track/TrkTrackC.h"

class TrkTrackMSIC : public TrkTrackC {
 public:
  // Logs a warning when the installer library is not there.
  TrkTrackMSIC();

  // 0; 0xE0BD0104 (0xE0BD0118 when the user cancelled), posted, when the
  // assignment or the name of a product could not be read: that product
  // and every later one are left out.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // A product property as a "Property" child when it can be read. 0.
  virtual int32_t AddProductInfo(KVXWYTInventoryEntityI* entity, const StringC& productCode,
                                 const StringC& name);
  // A "Property" child, empty values kept.
  virtual int32_t AddProperty(KVXWYTInventoryEntityI* entity, const StringC& name,
                              const StringC& value);
  // The number of products the installer lists.
  virtual uint32_t CountProducts();

  // The properties names of the product's database that are not empty:
  // from the product itself (openProduct) or from its cached package.
  void AddDatabaseProperties(KVXWYTInventoryEntityI* entity, const StringC& productCode,
                             const StringArrayC& names, bool openProduct);
  // The Property table's value of name; empty when it has none.
  StringC QueryPropertyValue(MSIHANDLE database, const StringC& name);

 private:
  // A product property read into 256 bytes; false when it cannot be.
  bool ProductInfo(const std::string& code, const char* property, std::string* value);

  MsiProxyC proxy_;
};
