// The record of what uploads left at their locations, read back line by
// line as the next run reads it: an entry it parses writes back to a line
// that parses to the same entry.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/LeftoverRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string text(FuzzBytes(data, size));
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    LeftoverT entry;
    if (ParseLeftoverLine(text.substr(start, end - start), &entry)) {
      LeftoverT again;
      if (!ParseLeftoverLine(LeftoverLine(entry), &again) || again.key != entry.key ||
          again.path != entry.path || again.folder != entry.folder || again.pid != entry.pid ||
          again.started != entry.started) {
        std::abort();
      }
    }
    start = end + 1;
  }
  return 0;
}
