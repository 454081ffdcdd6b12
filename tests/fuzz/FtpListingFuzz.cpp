// An FTP server's LIST output, as a look at one name scans it: the input's
// first byte sets the size of the pieces it comes in (as a data connection
// hands them out), the first line of the rest is the name looked for, and
// the rest, that line included, is the listing.
#include <algorithm>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/dirs/FTPDirC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const std::string listing(FuzzBytes(data + 1, size - 1));
  const size_t feed = listing.find('\n');
  FtpListingScanC scan(listing.substr(0, feed == std::string::npos ? 0 : feed));
  bool going = true;
  for (size_t at = 0; going && at < listing.size(); at += piece) {
    going = scan.Take(listing.data() + at, std::min(piece, listing.size() - at));
  }
  if (going) scan.End();
  return 0;
}
