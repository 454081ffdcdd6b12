// The exported entry points of the upload library.
#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"

class KVXWYContextI;

extern "C" {

[[gnu::visibility("default")]] int32_t UplUpload(StringC, StringC, StringC, StringC, StringC,
                                                 StringC, StringC) {
  return kStatusNotImplemented;
}

[[gnu::visibility("default")]] int32_t UplUploadWithContext(KVXWYContextI*) {
  return kStatusNotImplemented;
}

}  // extern "C"
