// A package cache's catalogue ("dir2pkg.xml") as the cache loads it: the
// XML loader with the catalogue's document type, then every record's
// directory checked as the cache checks it before use.
#include "common/text/StringC.h"
#include "packages/cache/lod_PkgXmlDocC.h"
#include "platform/FileNameC.h"
#include "tests/fuzz/FuzzSupport.h"
#include "xml/XmlBinderC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const FileNameC file(StringC::FromUtf8(FuzzWriteFile("dir2pkg.xml", FuzzBytes(data, size))));
  lod_PackageTypeHandlerC handler;
  XmlDocumentI* loaded = nullptr;
  if (LoadXmlDocument(&file, &handler, true, &loaded, nullptr, nullptr) == 0 && loaded != nullptr) {
    if (auto* catalogue = dynamic_cast<lod_PkgXmlDocC*>(loaded)) {
      for (uint32_t i = 0; lod_XmlPkgC* record = catalogue->RecordAt(i); ++i) {
        (void)lod_IsPackageDirectoryName(record->GetDirectory());
      }
    }
    delete loaded;
  }
  return 0;
}
