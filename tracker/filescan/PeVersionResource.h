// The version resource of a Windows program file (PE image), read without
// loading it: the image's resource directory leads to the first version
// resource (type 16), whose block holds the fixed file version and the
// version strings of its first string table.
//
// Everything comes from an untrusted file: every offset, count and length is
// checked against the data it points into; a file that is not a PE image, or
// whose headers or block do not hold together, has no version resource.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the version block says.
struct PeVersionInfoT {
  uint32_t fileVersionMS = 0;  // major << 16 | minor
  uint32_t fileVersionLS = 0;  // build << 16 | revision
  // The key of the first string table: language and code page as eight
  // hexadecimal digits ("040904b0"); empty when the block has no strings.
  std::string translation;
  // The first string table's entries in order (UTF-8; values up to their
  // first NUL).
  std::vector<std::pair<std::string, std::string>> strings;
};

// Reads count bytes of the image at offset into out (fewer at its end);
// false on a read error.
using PeReadFn = std::function<bool(uint64_t offset, size_t count, std::string* out)>;

// The raw version block of the image of size bytes; false when there is
// none.
bool ReadPeVersionBlock(const PeReadFn& read, uint64_t size, std::string* block);
// Parses a version block (wide layout); false when it does not begin with
// "VS_VERSION_INFO" and the fixed file information.
bool ParsePeVersionBlock(std::string_view block, PeVersionInfoT* info);
