// The previous inventory as the delta reads it: the digests of its
// top-level entities, and the entities the current inventory lacks.
#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tracker/inventory/TrkDigestC.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const FileNameC file(StringC::FromUtf8(FuzzWriteFile("previous.xml", FuzzBytes(data, size))));
  TrkDigestSetC current;
  current.Seal();
  TrkPreviousInventoryC previous;
  (void)previous.Read(file, &current);
  return 0;
}
