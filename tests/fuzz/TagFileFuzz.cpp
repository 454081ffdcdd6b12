// Software tag files found by the file scan: the two older tag forms read
// for their name and version, and the check of a SWID tag.
#include <string>

#include "common/text/StringC.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tracker/filescan/TrkTagFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const StringC path = StringC::FromUtf8(FuzzWriteFile("product.tag", FuzzBytes(data, size)));
  SWTAGC software;
  (void)software.Parse(path);
  CMPTAGC component;
  (void)component.Parse(path);
  (void)ValidateSwidTag(path);
  return 0;
}
