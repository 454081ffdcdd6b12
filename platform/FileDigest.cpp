// Whole-file MD5 digests, read in 16 KiB pieces.
#include "platform/FileDigest.h"

#include <memory>

#include "common/ErrBufI.h"
#include "base/MD5C.h"
#include "common/StringC.h"
#include "common/Vrdcmn.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/streams/FileStreamC.h"

namespace {

constexpr int32_t kPieceBytes = 16384;
constexpr int32_t kShareRead = 1;

// Rolls the calling thread's error buffer back when the digest is done.
class ErrBufRollBackC {
 public:
  ErrBufRollBackC() : buffer_(getErrBuf(2)), mark_(buffer_->GetMark()) {}
  ~ErrBufRollBackC() { buffer_->RecoverTo(mark_); }
  ErrBufRollBackC(const ErrBufRollBackC&) = delete;
  ErrBufRollBackC& operator=(const ErrBufRollBackC&) = delete;

 private:
  ErrBufI* buffer_;
  uint32_t mark_;
};

}  // namespace

int GetFileMD5Hex(const char* fileName, char hex[33]) {
  ErrBufRollBackC rollBack;
  MD5C md5;
  FileNameC name(StringC(fileName, "system-8"));
  FileStreamC* stream =
      GetFileService()->OpenStream(name, kOpenExisting, kAccessRead, kShareRead, false);
  if (stream == nullptr) {
    md5.GetHexDigest(hex);
    return 1;
  }
  std::unique_ptr<FileStreamC> owned(stream);
  std::unique_ptr<char[]> piece(new char[kPieceBytes]);
  int32_t count;
  while ((count = stream->read(piece.get(), kPieceBytes)) > 0) {
    md5.Update(piece.get(), static_cast<uint32_t>(count));
  }
  stream->Close();
  if (count < 0) {
    md5.GetHexDigest(hex);
    return 1;
  }
  md5.Finish();
  md5.GetHexDigest(hex);
  return 0;
}
