// A process's status file (/proc/<pid>/status), whose name line the
// process chose: any text is read without fault, and a status read whole
// holds numbers of its fields' forms.
#include <cstdlib>
#include <string_view>

#include "os/process/ProcessAncestry.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzBytes(data, size);
  const ProcessStatusT status = ParseProcessStatus(text);
  if (status.complete && (status.pid < 0 || status.parent < 0 || status.session < 0)) abort();
  if (status.name.size() > 64) abort();
  return 0;
}
