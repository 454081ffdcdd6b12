// Encoding text onto a byte stream.
#include "platform/text/StreamWriterC.h"

#include <limits>
#include <new>

#include "os/errors/Win32Error.h"

namespace {

// The stream's write takes a signed 32-bit length.
constexpr size_t kMaxWrite = 1u << 30;

}  // namespace

StreamWriterC::StreamWriterC(OutputStreamC* stream, TextEncodingI* encoding,
                             bool writeByteOrderMark, bool ownsStream)
    : stream_(stream),
      ownsStream_(ownsStream),
      encoding_(encoding != nullptr ? encoding : GetSystem8TextEncoding()),
      markPending_(writeByteOrderMark) {
  if (encoding_ != nullptr) encoder_ = encoding_->CreateEncoder();
}

StreamWriterC::~StreamWriterC() { (void)StreamWriterC::Close(); }

TextEncodingI* StreamWriterC::GetEncoding() {
  return encoder_ != nullptr ? encoder_->GetEncoding() : encoding_;
}

int32_t StreamWriterC::Close() {
  int32_t status = 0;
  if (stream_ != nullptr && ownsStream_) {
    status = stream_->Close();
    delete stream_;
  }
  stream_ = nullptr;
  delete encoder_;
  encoder_ = nullptr;
  delete[] encodeBuffer_;
  encodeBuffer_ = nullptr;
  encodeBufferSize_ = 0;
  return status;
}

int32_t StreamWriterC::Flush() { return stream_ != nullptr ? stream_->Flush() : 0; }

int32_t StreamWriterC::WriteBytes(const char* bytes, size_t length) {
  while (length > 0) {
    const size_t piece = length < kMaxWrite ? length : kMaxWrite;
    const int32_t status = stream_->write(bytes, static_cast<int32_t>(piece));
    if (status != 0) return status;
    bytes += piece;
    length -= piece;
  }
  return 0;
}

int32_t StreamWriterC::Write(const StringC& text) {
  try {
    const std::string bytes = NormalizeLineEndBytes(text.ToStdString());
    if (bytes.empty()) return 0;
    if (stream_ == nullptr) return HresultFromWin32(kErrorInvalidHandle);
    if (encoder_ == nullptr) return HresultFromWin32(kErrorNotEnoughMemory);
    TextEncodingI* encoding = encoder_->GetEncoding();
    if (markPending_) {
      markPending_ = false;
      int32_t markLength = 0;
      const char* mark = encoding->GetByteOrderMark(&markLength);
      if (markLength > 0) {
        const int32_t status = WriteBytes(mark, static_cast<size_t>(markLength));
        if (status != 0) return status;
      }
    }
    if (encoding == GetUTF8TextEncoding()) return WriteBytes(bytes.data(), bytes.size());
    if (bytes.size() > std::numeric_limits<uint32_t>::max() / 4) {
      return HresultFromWin32(kErrorNotEnoughMemory);
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    const uint32_t needed = encoder_->EncodedSize(bytes.data(), length);
    if (encodeBufferSize_ < needed) {
      // Half again as large, so a run of growing texts reallocates rarely.
      const uint64_t grown = static_cast<uint64_t>(needed) * 3 / 2;
      const uint32_t size =
          grown > std::numeric_limits<uint32_t>::max() ? needed : static_cast<uint32_t>(grown);
      delete[] encodeBuffer_;
      encodeBuffer_ = new (std::nothrow) char[size];
      encodeBufferSize_ = encodeBuffer_ != nullptr ? size : 0;
      if (encodeBuffer_ == nullptr) return HresultFromWin32(kErrorNotEnoughMemory);
    }
    const uint32_t written =
        encoder_->Encode(bytes.data(), length, encodeBuffer_, encodeBufferSize_, nullptr);
    return WriteBytes(encodeBuffer_, written);
  } catch (...) {
    return HresultFromWin32(kErrorNotEnoughMemory);
  }
}
