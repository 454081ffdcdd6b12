// A machine folder's hive file (.reg) read as the registry store reads
// it: decoded block by block (UTF-8, UTF-16 with its byte-order mark, or a
// "REGEDIT4" file in the ANSI code page) and parsed line by line.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "os/registry/RegFileFormat.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

class DroppingSinkC final : public RegTextSinkI {
 public:
  void Key(std::string_view /*path*/, uint32_t /*line*/, bool /*remove*/) override {}
  void Value(std::u16string_view /*name*/, uint32_t /*type*/, std::string* /*data*/,
             bool /*remove*/) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string path = FuzzWriteFile("HKLM.reg", FuzzBytes(data, size));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // Small blocks, so that units and lines cut by a block's end are met.
  RegFileLinesC lines(fd, "CP1252", uint64_t{1} << 24, 64);
  DroppingSinkC sink;
  RegParseErrorT error;
  if (!ParseRegLines(&lines, &sink, &error, "CP1252")) lines.Drain();
  (void)lines.DecodeFailed(&error);
  close(fd);
  return 0;
}
