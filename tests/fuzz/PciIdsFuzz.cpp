// pci.ids (and usb.ids) text, fed to the names of many devices in two
// pieces (cut where the first byte says) as the reader feeds the file; the
// devices asked for are the numbers of the next eight bytes. The names
// found must be those of the text fed whole.
#include <cstdlib>
#include <string>

#include "os/hardware/PciNames.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  if (size < 9) return 0;
  const std::string_view text = FuzzBytes(data + 9, size - 9);
  const size_t cut = std::min<size_t>(data[0], text.size());
  PciNamesC pieces;
  PciNamesC whole;
  uint32_t numbers[4];
  for (int i = 0; i < 4; ++i) {
    numbers[i] = static_cast<uint32_t>(data[1 + 2 * i]) << 8 | data[2 + 2 * i];
  }
  for (int i = 0; i < 4; i += 2) {
    pieces.Want(numbers[i], numbers[i + 1]);
    whole.Want(numbers[i], numbers[i + 1]);
  }
  if (pieces.Feed(text.substr(0, cut))) (void)pieces.Feed(text.substr(cut));
  pieces.Finish();
  (void)whole.Feed(text);
  whole.Finish();
  for (int i = 0; i < 4; i += 2) {
    std::string vendorA, deviceA, vendorB, deviceB;
    pieces.Names(numbers[i], numbers[i + 1], &vendorA, &deviceA);
    whole.Names(numbers[i], numbers[i + 1], &vendorB, &deviceB);
    if (vendorA != vendorB || deviceA != deviceB) std::abort();
  }
  return 0;
}
