// Decoding a byte stream into text: blocks, byte order marks, pending text.
#include "platform/text/StreamReaderC.h"

#include <cstring>
#include <new>
#include <string_view>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileServiceC.h"
#include "platform/streams/FileStreamC.h"

namespace {

// Consumed text at the front of the pending buffer is dropped once it is
// at least this long and more than half of the buffer.
constexpr size_t kCompactThreshold = 4096;

bool IsLeadByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

StreamReaderC::StreamReaderC(InputStreamC* stream, bool detectByteOrderMark,
                             TextEncodingI* encoding, bool ownsStream)
    : stream_(stream), ownsStream_(ownsStream), markDetectionPending_(detectByteOrderMark) {
  if (encoding == nullptr) encoding = GetSystem8TextEncoding();
  byteBuffer_ = new (std::nothrow) char[kByteBufferSize];
  SetEncoding(encoding);
  int32_t markLength = 0;
  if (encoding != nullptr) (void)encoding->GetByteOrderMark(&markLength);
  preambleCheckPending_ = markLength > 0;
}

StreamReaderC::~StreamReaderC() {
  IgnoreStatus(StreamReaderC::Close(), "closing a handle only read from changes no result");
}

int32_t StreamReaderC::Close() {
  int32_t status = 0;
  if (stream_ != nullptr && ownsStream_) {
    status = stream_->Close();
    delete stream_;
  }
  stream_ = nullptr;
  delete decoder_;
  decoder_ = nullptr;
  delete[] byteBuffer_;
  byteBuffer_ = nullptr;
  delete[] decodeBuffer_;
  decodeBuffer_ = nullptr;
  decodeBufferSize_ = 0;
  pending_.clear();
  pending_.shrink_to_fit();
  pendingStart_ = 0;
  return status;
}

void StreamReaderC::SetEncoding(TextEncodingI* encoding) {
  if (encoding == nullptr) encoding = GetSystem8TextEncoding();
  if (encoding == nullptr) return;
  if (decoder_ != nullptr && decoder_->GetEncoding() == encoding) return;
  delete decoder_;
  decoder_ = encoding->CreateDecoder();
  if (decoder_ == nullptr) return;  // Read reports the shortage
  const uint32_t size = decoder_->MaxDecodedSize(kByteBufferSize) + 4;
  if (size != decodeBufferSize_ || decodeBuffer_ == nullptr) {
    delete[] decodeBuffer_;
    decodeBuffer_ = new (std::nothrow) char[size];
    decodeBufferSize_ = decodeBuffer_ != nullptr ? size : 0;
  }
}

TextEncodingI* StreamReaderC::GetEncoding() const {
  return decoder_ != nullptr ? decoder_->GetEncoding() : nullptr;
}

int32_t StreamReaderC::ReadStream(void* buffer, int32_t length) {
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  const int32_t entriesBefore = errors != nullptr ? errors->Count() : 0;
  const int32_t count = stream_->read(buffer, length);
  if (count >= 0) return count < length ? count : length;
  // The stream posted why it failed; that is the reader's status from now
  // on, in place of the end of the text.
  status_ = HresultFromWin32(kErrorReadFault);
  if (errors != nullptr && errors->Count() > entriesBefore) {
    ErrEntryI* last = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
    if (last != nullptr && last->GetOccurrence() >= mark &&
        static_cast<int32_t>(last->GetCode()) < 0) {
      status_ = static_cast<int32_t>(last->GetCode());
    }
  }
  return -1;
}

bool StreamReaderC::FillTo(uint32_t want, uint32_t* filled) {
  while (*filled < want && *filled < byteBufferSize_) {
    const int32_t count =
        ReadStream(byteBuffer_ + *filled, static_cast<int32_t>(byteBufferSize_ - *filled));
    if (count < 0) return false;
    if (count == 0) break;
    *filled += static_cast<uint32_t>(count);
  }
  return true;
}

uint32_t StreamReaderC::DetectByteOrderMark(uint32_t filled) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(byteBuffer_);
  if (filled >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    SetEncoding(GetUTF8TextEncoding());
    return 3;
  }
  if (filled >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    SetEncoding(GetUTF16LETextEncoding());
    return 2;
  }
  if (filled >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    SetEncoding(GetUTF16BETextEncoding());
    return 2;
  }
  return 0;
}

bool StreamReaderC::DecodeBlock() {
  for (;;) {
    if (status_ != 0 || stream_ == nullptr) return false;
    if (decoder_ == nullptr || byteBuffer_ == nullptr || decodeBuffer_ == nullptr) {
      status_ = HresultFromWin32(kErrorNotEnoughMemory);
      return false;
    }
    const int32_t count = ReadStream(byteBuffer_, static_cast<int32_t>(byteBufferSize_));
    if (count <= 0) return false;
    uint32_t filled = static_cast<uint32_t>(count);
    uint32_t skip = 0;
    if (markDetectionPending_) {
      // With detection the given encoding's own mark is never looked for
      // separately.
      markDetectionPending_ = false;
      preambleCheckPending_ = false;
      if (!FillTo(3, &filled)) return false;
      skip = DetectByteOrderMark(filled);
      if (decoder_ == nullptr || decodeBuffer_ == nullptr) continue;  // reported above
    } else if (preambleCheckPending_) {
      preambleCheckPending_ = false;
      int32_t markLength = 0;
      const char* mark = decoder_->GetEncoding()->GetByteOrderMark(&markLength);
      if (markLength > 0) {
        if (!FillTo(static_cast<uint32_t>(markLength), &filled)) return false;
        if (filled >= static_cast<uint32_t>(markLength) &&
            std::memcmp(byteBuffer_, mark, static_cast<size_t>(markLength)) == 0) {
          skip = static_cast<uint32_t>(markLength);
        }
      }
    }
    if (skip >= filled) continue;
    const uint32_t written = decoder_->Decode(byteBuffer_ + skip, filled - skip, decodeBuffer_,
                                              decodeBufferSize_, nullptr);
    pending_.append(decodeBuffer_, written);
    return true;
  }
}

StringC* StreamReaderC::Read(int32_t count) {
  try {
    // About one and a half times the bytes that count one-byte code points
    // need, so that a request for one code point still finds the next one
    // decoded when there is one.
    const uint64_t wanted = count > 0 ? static_cast<uint64_t>(count) : 0;
    while (static_cast<uint64_t>(pending_.size() - pendingStart_) * 2 / 3 < wanted) {
      if (!DecodeBlock()) break;
    }
    if (pendingStart_ >= pending_.size()) return nullptr;
    size_t end = pendingStart_;
    int32_t taken = 0;
    for (; end < pending_.size(); ++end) {
      if (IsLeadByte(pending_[end])) {
        if (taken == count) break;
        ++taken;
      }
    }
    auto* result = new (std::nothrow) StringC(
        StringC::FromUtf8(std::string_view(pending_).substr(pendingStart_, end - pendingStart_)));
    if (result == nullptr) {
      status_ = HresultFromWin32(kErrorNotEnoughMemory);
      return nullptr;
    }
    pendingStart_ = end;
    if (pendingStart_ == pending_.size()) {
      pending_.clear();
      pendingStart_ = 0;
    } else if (pendingStart_ >= kCompactThreshold && pendingStart_ > pending_.size() / 2) {
      pending_.erase(0, pendingStart_);
      pendingStart_ = 0;
    }
    return result;
  } catch (...) {
    status_ = HresultFromWin32(kErrorNotEnoughMemory);
    return nullptr;
  }
}

void StreamReaderC::PutBack(const StringC& text) {
  try {
    const std::string bytes = text.ToStdString();
    if (bytes.empty()) return;
    // What goes back is usually what was just taken, so the consumed front
    // has room for it.
    if (pendingStart_ >= bytes.size()) {
      pendingStart_ -= bytes.size();
      pending_.replace(pendingStart_, bytes.size(), bytes);
    } else {
      pending_.insert(pendingStart_, bytes);
    }
  } catch (...) {
    status_ = HresultFromWin32(kErrorNotEnoughMemory);
  }
}

StreamReaderC* OpenTextReader(const FileNameC& name, bool detectByteOrderMark,
                              TextEncodingI* encoding, int32_t share, bool flag) {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return nullptr;
  FileStreamC* stream = service->OpenStream(name, kOpenExisting, kAccessRead, share, flag);
  if (stream == nullptr) return nullptr;
  auto* reader = new (std::nothrow) StreamReaderC(stream, detectByteOrderMark, encoding, true);
  if (reader == nullptr) {
    IgnoreStatus(stream->Close(), "closing a handle only read from changes no result");
    delete stream;
  }
  return reader;
}
