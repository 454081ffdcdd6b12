// A bitmap file (.bmp) as the window layer decodes it.
#include <string>

#include "os/window/Bitmap.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  CanvasT image;
  std::string error;
  (void)DecodeBmp(data, size, &image, &error);
  return 0;
}
