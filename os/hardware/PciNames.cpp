// One pass over pci.ids (or usb.ids, of the same form) for many devices.
#include "os/hardware/PciNames.h"

#include <cstring>

#include "os/machine/MachineIni.h"

namespace {

// The four lower-case hex digits the file writes a number with; false for
// a number of more digits, which no line of the file names.
bool Hex4(uint32_t value, char* hex) {
  if (value > 0xFFFF) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 3; i >= 0; --i) {
    hex[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return true;
}

}  // namespace

void PciNamesC::Want(uint32_t vendor, uint32_t device) {
  VendorT* entry = nullptr;
  for (VendorT& known : vendors_) {
    if (known.id == vendor) entry = &known;
  }
  if (entry == nullptr) entry = &vendors_.emplace_back();
  entry->id = vendor;
  for (const DeviceT& known : entry->devices) {
    if (known.id == device) return;
  }
  entry->devices.emplace_back().id = device;
  Restart();
}

void PciNamesC::Line(std::string_view line) {
  if (line.empty() || line[0] == '#') return;
  if (line[0] != '\t') {
    // Any other line ends the open block, the class list's "C 03" lines
    // among them.
    open_ = nullptr;
    if (line.size() <= 6 || line[4] != ' ') return;
    for (VendorT& vendor : vendors_) {
      if (vendor.found || std::memcmp(line.data(), vendor.hex, 4) != 0) continue;
      vendor.found = true;
      --pending_;
      vendor.name = TrimBlanks(line.substr(4));
      open_ = &vendor;
      return;
    }
    return;
  }
  if (open_ == nullptr || line.size() <= 7 || line[1] == '\t' || line[5] != ' ') return;
  for (DeviceT& device : open_->devices) {
    if (device.found || std::memcmp(line.data() + 1, device.hex, 4) != 0) continue;
    device.found = true;
    --open_->pending;
    device.name = TrimBlanks(line.substr(5));
    return;
  }
}

bool PciNamesC::Settled() const {
  return pending_ == 0 && (open_ == nullptr || open_->pending == 0);
}

bool PciNamesC::Feed(std::string_view piece) {
  if (Settled()) return false;
  size_t pos = 0;
  if (!partial_.empty()) {
    const size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(piece);
      return true;
    }
    partial_.append(piece.substr(0, end));
    Line(partial_);
    partial_.clear();
    pos = end + 1;
  }
  const char* data = piece.data();
  while (pos < piece.size() && !Settled()) {
    const void* found = std::memchr(data + pos, '\n', piece.size() - pos);
    if (found == nullptr) {
      partial_.assign(piece.substr(pos));
      break;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(found) - data);
    Line(piece.substr(pos, end - pos));
    pos = end + 1;
  }
  return !Settled();
}

void PciNamesC::Finish() {
  if (!partial_.empty() && !Settled()) Line(partial_);
  partial_.clear();
  open_ = nullptr;
}

void PciNamesC::Restart() {
  pending_ = 0;
  for (VendorT& vendor : vendors_) {
    // A number the file cannot name is settled from the start.
    vendor.found = !Hex4(vendor.id, vendor.hex);
    if (!vendor.found) ++pending_;
    vendor.name.clear();
    vendor.pending = 0;
    for (DeviceT& device : vendor.devices) {
      device.found = !Hex4(device.id, device.hex);
      if (!device.found) ++vendor.pending;
      device.name.clear();
    }
  }
  open_ = nullptr;
  partial_.clear();
}

void PciNamesC::Names(uint32_t vendor, uint32_t device, std::string* vendorName,
                      std::string* deviceName) const {
  vendorName->clear();
  deviceName->clear();
  for (const VendorT& known : vendors_) {
    if (known.id != vendor) continue;
    *vendorName = known.name;
    for (const DeviceT& entry : known.devices) {
      if (entry.id == device) *deviceName = entry.name;
    }
  }
}
