// wymkcat: writes the message catalogue the program and the upload library
// ship ("allcat.cat" in the installation's "common" folder): the default
// text of every status and message code of the system's own (the codes
// with the catalogue bit), in the catalogue file form of ErrCatalog.h.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"

namespace {

struct EntryT {
  uint32_t set;
  uint32_t message;
  std::string text;
};

void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}

void Put32(std::string* out, uint32_t value) {
  Put16(out, value >> 16);
  Put16(out, value & 0xFFFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wymkcat <catalogue file>\n");
    return 2;
  }
  std::vector<EntryT> entries;
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind != StatusKindE::kStatus && row.kind != StatusKindE::kMessage) continue;
    if ((row.value & 0x20000000u) == 0 || row.defaultText == nullptr) continue;
    entries.push_back({(row.value >> 16) & 0xFFFu, row.value & 0xFFFFu, row.defaultText});
  }
  std::sort(entries.begin(), entries.end(), [](const EntryT& a, const EntryT& b) {
    return a.set != b.set ? a.set < b.set : a.message < b.message;
  });
  std::string file = "brindlex";
  Put32(&file, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(file.size() + 12 * entries.size());
  for (const EntryT& entry : entries) {
    if (entry.text.size() > 0xFFFF) {
      std::fprintf(stderr, "wymkcat: the text of s%um%u is too long\n", entry.set, entry.message);
      return 1;
    }
    Put16(&file, entry.set);
    Put16(&file, static_cast<uint32_t>(entry.text.size()));
    Put32(&file, entry.message);
    Put32(&file, offset);
    offset += static_cast<uint32_t>(entry.text.size());
  }
  for (const EntryT& entry : entries) file += entry.text;
  const std::string temporary = std::string(argv[1]) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
      std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "wymkcat: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
