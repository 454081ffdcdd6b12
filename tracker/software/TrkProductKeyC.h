// The product identifiers of the machine and the user: once per object, a
// walk of every key below "Software\Microsoft" of HKLM, then of HKCU, that
// collects per product identifier (a REG_SZ value whose name contains
// "productid") either the product key text ("PIDKey", upper-cased and
// grouped by five) or, without one, the Base64 text of the digital product
// identifier (a REG_BINARY value whose name contains "digitalproductid").
// The first key found for an identifier wins; "none" is no identifier.
//
// The material is then attached to the entities of the same product: the
// operating system ("SerialNumber" of "Win32_OperatingSystem"), the
// entries of the uninstall keys the registry tracker recorded ("ProductID"
// values) and the installer packages ("ProductID" property; a "PIDKEY"
// property becomes "ProductKey"). Nothing else of the inventory changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/text/StringC.h"
#include "os/registry/RegistryI.h"
#include "tracker/inventory/TrkInventoryEntityC.h"
#include "tracker/inventory/TrkInventoryInterfaces.h"

class ConfRegistryI;

class TrkProductKeyC {
 public:
  TrkProductKeyC() = default;
  virtual ~TrkProductKeyC() = default;
  TrkProductKeyC(const TrkProductKeyC&) = delete;
  TrkProductKeyC& operator=(const TrkProductKeyC&) = delete;

  // Each collects the identifiers first (once per object) and returns 0.
  int32_t TrackOperatingSystem(KVXWYTInventoryI* inventory);
  // Looks at the keys recorded under the given uninstall paths, in order.
  int32_t TrackUninstallKeys(KVXWYTInventoryI* inventory);
  int32_t TrackInstallerPackages(KVXWYTInventoryI* inventory);

 private:
  struct LessIgnoringCaseT {
    bool operator()(const StringC& a, const StringC& b) const { return a.CompareIgnoreCase(b) < 0; }
  };
  using MapT = std::map<StringC, StringC, LessIgnoringCaseT>;

  void CollectProductIds();
  void WalkHive(HKEY root);
  void WalkKey(ConfRegistryI* registry, HKEY parent, const StringC& path, const StringC& display);
  void ProcessKey(ConfRegistryI* registry, HKEY key, const StringC& display);
  // The label ("DigitalProductID" or "ProductKey") and the material of pid.
  bool Lookup(const StringC& pid, StringC* label, StringC* data) const;
  void TrackUninstallKey(TrkInventoryEntityC* root, const StringC& path);

  std::optional<MapT> digitalIds_;
  std::optional<MapT> productKeys_;
};

// The key in upper case; without a "-", a "-" before every fifth character
// but the first and the last.
StringC TrkFormatProductKey(const StringC& text);
