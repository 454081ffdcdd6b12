// A message catalogue file ("allcat.%L.cat"): opened, and the texts of
// the codes its first index records name looked up and read.
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/text/StringC.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string path = FuzzWriteFile("allcat.cat", FuzzBytes(data, size));
  ErrCatalogC catalogue(StringC::FromUtf8(path));
  const StringC selector = StringC::FromUtf8("A");
  // The index begins after the magic (8 bytes) and the count (4 bytes).
  for (size_t at = 12; at + 12 <= size && at < 12 + 16 * 12; at += 12) {
    const uint32_t set = (uint32_t{data[at]} << 8 | data[at + 1]) & 0xFFFu;
    const uint32_t message = uint32_t{data[at + 6]} << 8 | data[at + 7];
    const uint32_t code = 0xE0000000u | kErrCodeCatalogBit | set << 16 | message;
    StringC text;
    int32_t severity = 0;
    (void)catalogue.GetMessage(&text, &severity, code, "default", &selector);
    std::string entry;
    (void)catalogue.LookupRaw(code, &entry);
  }
  return 0;
}
