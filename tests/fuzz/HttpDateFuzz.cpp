// The dates a server sends (Date, Last-Modified), parsed and, when they
// parse, written back as the client writes them.
#include <memory>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/url/HTTPDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string text(FuzzBytes(data, size));
  std::unique_ptr<TimeStampC> stamp(ParseHTTPDate(text.c_str()));
  if (stamp != nullptr) (void)FormatHTTPDate(stamp.get());
  return 0;
}
