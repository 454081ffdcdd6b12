// What the libcurl upload path reads of the fields libcurl tells of a
// server's certificate (any bytes, fields between NULs): the names it is
// for, read without fault, in a list that holds no NUL.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/UplFailureCause.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\0', at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (const char* host : {"fuzz.example", "127.0.0.1", "::1", ""}) {
    const std::string names = UplCertificateNamesNotFor(fields, host);
    if (names.find('\0') != std::string::npos) abort();
  }
  return 0;
}
