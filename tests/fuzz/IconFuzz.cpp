// An icon or cursor file (.ico, .cur) as the window layer decodes it. The
// first byte chooses the kind (its low bit: a cursor) and the size wanted
// (the rest of it).
#include <string>

#include "os/window/Bitmap.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  if (size == 0) return 0;
  IconImageT icon;
  std::string error;
  (void)DecodeIcon(data + 1, size - 1, (data[0] & 1) != 0, data[0] >> 1, &icon, &error);
  return 0;
}
