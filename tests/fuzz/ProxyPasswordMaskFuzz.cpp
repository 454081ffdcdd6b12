// A proxy's address from the environment (any bytes) as a message shows
// it: read without fault; where anything changed, a mask stands in the
// password's place, and masking what is shown changes nothing more.
#include <cstdlib>
#include <string>

#include "os/process/LibraryEnvironment.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string shown = MaskedUrlPassword(value);
  if (shown == value) return 0;
  if (shown.find(":********@") == std::string::npos) abort();
  if (shown.size() > value.size() + 8) abort();
  if (MaskedUrlPassword(shown) != shown) abort();
  return 0;
}
