// The older text catalogue of a package cache ("dir2pkg.txt"), read whole
// as the cache converts it.
#include <string>

#include "packages/cache/lod_PkgXmlDocC.h"
#include "packages/cache/lod_TextCatalogue.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string path = FuzzWriteFile("dir2pkg.txt", FuzzBytes(data, size));
  lod_PkgXmlDocC catalogue;
  (void)lod_ReadTextCatalogue(path.c_str(), &catalogue);
  return 0;
}
