// An X server's answer to the connection set-up (any bytes), as the
// display's probe reads it while they arrive: read without fault, and once
// the bytes tell, more bytes behind them tell the same.
#include <cstdlib>
#include <string>

#include "os/window/X11Connection.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view bytes = FuzzBytes(data, size);
  const X11SetupAnswerT whole = ReadX11SetupAnswer(bytes);
  if (whole.reason.size() > 255) abort();
  for (size_t length = 0; length < bytes.size(); ++length) {
    const X11SetupAnswerT part = ReadX11SetupAnswer(bytes.substr(0, length));
    if (part.kind == X11SetupAnswerT::KindE::kIncomplete) continue;
    if (part.kind != whole.kind || part.reason != whole.reason) abort();
    break;
  }
  return 0;
}
