// A text writer onto a byte stream: line ends made the writer's own, the
// text encoded in any encoding of common/text/TextEncoding.h, optionally after
// the encoding's byte order mark.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "platform/streams/OutputStreamC.h"
#include "platform/text/TextWriterC.h"

class StreamWriterC : public TextWriterC {
 public:
  // encoding null means "system-8". With writeByteOrderMark the encoding's
  // mark (if it has one) goes before the first text actually written. With
  // ownsStream, Close closes and deletes the stream.
  StreamWriterC(OutputStreamC* stream, TextEncodingI* encoding, bool writeByteOrderMark,
                bool ownsStream);
  // Closes.
  ~StreamWriterC() override;

  TextEncodingI* GetEncoding() override;
  // The stream's Close status when the writer owns it, else 0.
  int32_t Close() override;
  // The stream's Flush status; 0 without a stream.
  int32_t Flush() override;
  // Nothing is written for a text that is empty after the line-end rule
  // (not even a pending mark). Returns 0 or the status of the stream's
  // write (the stream posts its own failures; encoding losses are not
  // reported); 0x80070006 after Close and 0x8007000E when memory runs out.
  int32_t Write(const StringC& text) override;

 private:
  int32_t WriteBytes(const char* bytes, size_t length);

  OutputStreamC* stream_;
  bool ownsStream_;
  TextEncodingI* encoding_;
  TextEncoderI* encoder_ = nullptr;
  bool markPending_;
  uint32_t encodeBufferSize_ = 0;
  char* encodeBuffer_ = nullptr;
};
