// A no_proxy list and a host (any bytes, split at the first NUL) as the
// libcurl upload path matches them: read without fault, and "*" alone
// sends every host around the proxy.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/UplCurlRoute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  const std::string list = text.substr(0, split);
  const std::string host = split == std::string::npos ? "" : text.substr(split + 1);
  (void)CurlNoProxyMatches(list, host);
  if (!CurlNoProxyMatches("*", host)) abort();
  return 0;
}
