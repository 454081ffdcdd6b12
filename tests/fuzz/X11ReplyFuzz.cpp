// A reply of the desktop display's X server (any bytes) to the questions
// the display asks while its windows are up: read without fault, and what
// is read lies within what came.
#include <cstdlib>
#include <string>

#include "os/window/X11Replies.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view bytes = FuzzBytes(data, size);
  if (ParseMonitorsReply(bytes).size() > size / 24) abort();
  if (ParseScreensReply(bytes).size() > size / 8) abort();
  if (ParsePropertyReply(bytes, 6).size() > size / 4) abort();
  (void)ParseGrabReply(bytes);
  (void)ParseSelectionOwnerReply(bytes);
  (void)ParseQueryExtensionReply(bytes);
  (void)ParseInternAtomReply(bytes);
  int32_t x = 0;
  int32_t y = 0;
  (void)ParseQueryPointerReply(bytes, &x, &y);
  (void)ParseRandrVersionReply(bytes);
  return 0;
}
