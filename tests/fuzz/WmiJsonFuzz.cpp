// A captured WMI class of a machine folder (the JSON of one class file).
#include <vector>

#include "os/wmi/fixture/JsonWmiProvider.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  std::vector<WmiObjectT> objects;
  (void)ParseWmiJson(FuzzBytes(data, size), u"Win32_Fuzz", u"root/cimv2", u"FUZZ", &objects);
  return 0;
}
