// A package description ("pkg.osd") as the package caches load it.
#include <string>

#include "packages/describe/osd_DocumentFactoryC.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string path = FuzzWriteFile("pkg.osd", FuzzBytes(data, size));
  osd_DocumentFactoryC factory;
  if (osd_DocumentI* document = factory.Load(path.c_str(), nullptr)) factory.Release(document);
  return 0;
}
