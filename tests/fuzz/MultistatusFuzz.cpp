// A WebDAV server's multistatus document: its answer to PROPFIND, as the
// folder listing reads it whole and as the delivery's listing reads it as
// it comes (its names go to a receiver that keeps nothing),
// and its answer to a store, a claim or a move, as the reason of the
// refusal is read from it.
#include <algorithm>
#include <string>

#include "platform/listers/FileListSinkI.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/dirs/HTTPDirC.h"
#include "uploader/net/http/HTTPReason.h"

namespace {

class DroppingSinkC final : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override {
    delete name;
    return kFileListGoOn;
  }
  int32_t AddDirectory(FileNameC* name) override {
    delete name;
    return kFileListGoOn;
  }
  int32_t OnError(FileNameC* /*directory*/, int32_t /*errorNumber*/) override {
    return kFileListGoOn;
  }
};

// Takes every name, and no more after one that says so.
class NamesC final : public ListedNamesI {
 public:
  bool Listed(const std::string& name, bool /*folder*/) override {
    return name.find("stop") == std::string::npos;
  }
};

}  // namespace

// The input's first byte sets the size of the pieces the listing's scan
// reads the rest in (as a connection hands them out).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  DroppingSinkC sink;
  const std::string body(FuzzBytes(data, size));
  (void)HTTPDirC::ParseMultistatus(body, &sink);
  (void)MultiStatusFailure(body);
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  NamesC names;
  MultistatusScanC scan(&names);
  bool going = true;
  for (size_t at = 1; going && at < body.size(); at += piece) {
    going = scan.Take(body.data() + at, std::min(piece, body.size() - at));
  }
  if (going) scan.End();
  return 0;
}
