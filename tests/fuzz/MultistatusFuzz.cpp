// A WebDAV server's answer to PROPFIND (a multistatus document), as the
// folder listing reads it: its names go to a receiver that keeps nothing.
#include <string>

#include "platform/listers/FileListSinkI.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/dirs/HTTPDirC.h"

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
  (void)HTTPDirC::ParseMultistatus(std::string(FuzzBytes(data, size)), &sink);
  return 0;
}
