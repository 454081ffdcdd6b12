// The small XML library over a file written by others (the package
// catalogue): loaded, saved as the catalogue's reorder saves it, and the
// saved file loaded again.
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "xml/mini/MiniXmlDocumentC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string path = FuzzWriteFile("mini.xml", FuzzBytes(data, size));
  const std::string saved = FuzzFolder() + "/saved.xml";
  MiniXmlDocumentC document(path.c_str());
  if (document.IsWhole() && document.Save(saved.c_str(), true, kMiniXmlByteName) == 1) {
    MiniXmlDocumentC again(saved.c_str());
  }
  return 0;
}
