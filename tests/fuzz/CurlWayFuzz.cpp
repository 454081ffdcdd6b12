// What the libcurl upload path reads of libcurl's answer about its proxy:
// a line of libcurl's text (any bytes, up to the first NUL), and the proxy
// it names (the environment's value, any bytes after the NUL) on the way
// to a server, read by libcurl's URL parser without fault. A way names at
// most two hosts to look up, and none of them is empty.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/UplCurlRoute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  (void)CurlProxyTold(text.substr(0, split));
  const std::string proxy = split == std::string::npos ? text : text.substr(split + 1);
  for (const char* url : {"http://fuzz.example:8080/in", "ftp://[::1]/in", "https://127.1/"}) {
    const CurlWayT way = CurlWayThrough(proxy, url);
    if (way.names.size() + static_cast<size_t>(way.literals) > 2) abort();
    for (const CurlWayT::NameT& name : way.names) {
      if (name.host.empty()) abort();
    }
  }
  return 0;
}
