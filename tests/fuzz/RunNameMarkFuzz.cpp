// The mark of what names a run's files, read back as the next run reads
// it: what it parses formats to a mark that parses to the same, and the
// stamp taken past it lies past it.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tracker/RunNameMark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const RunNameMarkT mark =
      ReadRunNameMark(FuzzWriteFile("tracker-run-names", FuzzBytes(data, size)));
  RunNameMarkT again;
  (void)ParseRunNameMark(FormatRunNameMark(mark), &again);
  if (again.stamped != mark.stamped || again.second != mark.second || again.wall != mark.wall) {
    std::abort();
  }
  if (mark.stamped && NextRunSecond(0, mark) <= mark.second) std::abort();
  return 0;
}
