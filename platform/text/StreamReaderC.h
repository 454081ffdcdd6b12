// A text reader over a byte stream: decodes the stream in any encoding of
// common/text/TextEncoding.h, optionally recognising a leading byte order mark,
// and hands the text out in pieces of code points.
//
// Bytes are read in blocks of 1024 and decoded block by block; a sequence
// cut at the end of one block is completed by the next. A failed read of
// the stream stops reading for good: the text decoded before it is still
// handed out, and where the end would come the reader reports the failure
// (GetStatus), never the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "platform/FileNameC.h"
#include "platform/streams/InputStreamC.h"
#include "platform/text/TextReaderC.h"

class StreamReaderC : public TextReaderC {
 public:
  // encoding null means "system-8". With detectByteOrderMark the first
  // bytes are examined for a UTF-8 or UTF-16 mark, which then selects the
  // encoding and is skipped; without it the encoding's own mark, when it
  // has one, is skipped when the stream starts with it. With ownsStream,
  // Close closes and deletes the stream.
  StreamReaderC(InputStreamC* stream, bool detectByteOrderMark, TextEncodingI* encoding,
                bool ownsStream);
  // Closes.
  ~StreamReaderC() override;

  // The stream's Close status when the reader owns it, else 0. Afterwards
  // the reader answers as at its end.
  int32_t Close() override;
  StringC* Read(int32_t count) override;
  void PutBack(const StringC& text) override;
  int32_t GetStatus() override { return status_; }

  // Decodes the bytes still to come with encoding (nothing changes when it
  // is the current one). Text already decoded stays as it is.
  void SetEncoding(TextEncodingI* encoding);
  // The encoding being decoded; null after Close.
  TextEncodingI* GetEncoding() const;

 private:
  static constexpr uint32_t kByteBufferSize = 1024;

  // One more block decoded into the pending text; false at the end of the
  // stream or after a failure.
  bool DecodeBlock();
  // Reads until the byte buffer holds at least want bytes or the stream
  // ends; false after a failure (status_ is then set).
  bool FillTo(uint32_t want, uint32_t* filled);
  int32_t ReadStream(void* buffer, int32_t length);
  // The byte order mark at the start of the buffer: switches the encoding
  // and returns the mark's length, 0 when there is none.
  uint32_t DetectByteOrderMark(uint32_t filled);
  uint32_t PendingBytes() const { return static_cast<uint32_t>(pending_.size() - pendingStart_); }

  InputStreamC* stream_;
  bool ownsStream_;
  bool markDetectionPending_;
  bool preambleCheckPending_ = false;
  TextDecoderI* decoder_ = nullptr;
  uint32_t byteBufferSize_ = kByteBufferSize;
  char* byteBuffer_ = nullptr;
  uint32_t decodeBufferSize_ = 0;
  char* decodeBuffer_ = nullptr;
  // Decoded text not yet handed out, as UTF-8 from pendingStart_ on; the
  // consumed front is reused by PutBack and dropped now and then.
  std::string pending_;
  size_t pendingStart_ = 0;
  int32_t status_ = 0;
};

// Opens name for reading through the file service (an existing file, read
// access, the given share mode and flag) and returns a new reader that owns
// the stream, or null when the file cannot be opened (the failure stays
// posted).
StreamReaderC* OpenTextReader(const FileNameC& name, bool detectByteOrderMark,
                              TextEncodingI* encoding, int32_t share, bool flag);
