// An inventory document read back from disk, as the agent reads its last
// inventory: the XML loader with the inventory's document type.
#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tracker/inventory/TrkInventoryC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const FileNameC file(StringC::FromUtf8(FuzzWriteFile("inventory.xml", FuzzBytes(data, size))));
  TrkInventoryC* inventory = nullptr;
  if (TrkLoadInventory(file, &inventory) == 0 && inventory != nullptr) inventory->Release();
  return 0;
}
