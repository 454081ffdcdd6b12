// A document for the validating parser (package descriptions and their
// document type declarations), parsed from memory; everything it made is
// freed in one go after each input.
#include "tests/fuzz/FuzzSupport.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/TextInputStreamC.h"
#include "xml/dtd/TrackedAlloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  static const bool tables = [] {
    InitPredefinedEntities();
    InitParserKeywords();
    return true;
  }();
  (void)tables;
  SetAllocationTracking(true);
  auto* document = TrackedNew<Document>(kTrackDocument);
  TextInputStreamC input(reinterpret_cast<const char*>(data), size);
  (void)document->ParseStream(&input, nullptr);
  (void)document->GetRoot();
  ClearPendingParseError();
  (void)FreeTrackedAllocations();
  SetAllocationTracking(false);
  return 0;
}
