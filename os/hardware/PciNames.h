// The names pci.ids gives the PCI devices of a machine, found in one pass
// over the file for all of them.
//
// The file (about 1.4 MB on a desktop) lists each vendor on a line of its
// own ("8086  Intel Corporation"), its devices on the tab-indented lines
// below it ("\t1237  440FX - 82441FX PMC [Natoma]"), their subsystems one
// tab deeper, and the device classes at the end ("C 03  Display
// controller"). A vendor's name is that of the first vendor line of its
// number; a device's is that of the first device line of its number
// within that block; the number's digits are lower-case hex, as the file
// writes them. Only the names asked for are kept, and the text is fed in
// pieces as it is read (a line may span two pieces), so the file is never
// held whole and its reading stops once every name asked for is settled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PciNamesC {
 public:
  // Asks for the names of a vendor and one of its devices; before the
  // first Feed.
  void Want(uint32_t vendor, uint32_t device);
  // Takes the next piece of the text. Returns false once every name asked
  // for is settled: the rest of the text would change none.
  bool Feed(std::string_view piece);
  // Ends the text: a last line without a line end counts.
  void Finish();
  // Forgets what was fed (the names asked for stay), to read another file.
  void Restart();

  // The names found for a vendor and device asked for; empty when the
  // text has none (or they were not asked for).
  void Names(uint32_t vendor, uint32_t device, std::string* vendorName,
             std::string* deviceName) const;

 private:
  struct DeviceT {
    uint32_t id = 0;
    char hex[4] = {};
    bool found = false;
    std::string name;
  };
  struct VendorT {
    uint32_t id = 0;
    char hex[4] = {};
    bool found = false;
    std::string name;
    std::vector<DeviceT> devices;
    size_t pending = 0;  // devices not found yet
  };

  void Line(std::string_view line);
  bool Settled() const;

  std::vector<VendorT> vendors_;
  size_t pending_ = 0;       // vendors not found yet
  VendorT* open_ = nullptr;  // the vendor whose block the text is in
  std::string partial_;      // a line the last piece cut short
};
