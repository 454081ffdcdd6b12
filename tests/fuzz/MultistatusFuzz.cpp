// A WebDAV server's multistatus document: its answer to PROPFIND, as the
// folder listing reads it (its names go to a receiver that keeps nothing),
// and its answer to a store, a claim or a move, as the reason of the
// refusal is read from it.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  DroppingSinkC sink;
  const std::string body(FuzzBytes(data, size));
  (void)HTTPDirC::ParseMultistatus(body, &sink);
  (void)MultiStatusFailure(body);
  return 0;
}
