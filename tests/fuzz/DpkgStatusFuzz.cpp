// The dpkg status file, fed to the parser in two pieces (cut where the
// first byte says) as the reader feeds it block by block.
#include "os/pkgdb/DpkgStatus.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  if (size == 0) return 0;
  const std::string_view text = FuzzBytes(data + 1, size - 1);
  const size_t cut = std::min<size_t>(data[0], text.size());
  DpkgStatusParserC parser([](DpkgRecordT&& record) {
    (void)DpkgBinaryName(record, "amd64");
    (void)DpkgPublisher(record.maintainer);
  });
  parser.Feed(text.substr(0, cut));
  parser.Feed(text.substr(cut));
  parser.Finish();
  return 0;
}
