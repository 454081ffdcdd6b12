// The version resource of a program image found by the file scan: the
// block found in the image's sections, and the block itself parsed.
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tracker/filescan/PeVersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view image = FuzzBytes(data, size);
  const PeReadFn read = [image](uint64_t offset, size_t count, std::string* out) {
    out->clear();
    if (offset < image.size()) out->assign(image.substr(static_cast<size_t>(offset), count));
    return true;
  };
  std::string block;
  PeVersionInfoT info;
  if (ReadPeVersionBlock(read, image.size(), &block)) (void)ParsePeVersionBlock(block, &info);
  PeVersionInfoT direct;
  (void)ParsePeVersionBlock(image, &direct);
  return 0;
}
