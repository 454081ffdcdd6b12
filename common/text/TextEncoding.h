// Text encodings: translation between the UTF-8 held inside every string and
// the byte forms met outside (7-bit ASCII, ISO 8859-1, the ANSI code page
// "system-8", UTF-8, UTF-16 in either byte order and the 16-bit "wchar_t"
// text of the Windows-shaped interfaces, which is UTF-16 little-endian here).
//
// Each encoding is one process-wide object, found by name, that makes
// decoders (bytes to UTF-8) and encoders (UTF-8 to bytes). Codecs work on
// pieces: a sequence cut at the end of one piece waits in the codec and is
// completed by the next. Malformed input decodes to U+FFFD; characters an
// encoding cannot hold are written as "~" (or U+FFFD for UTF-16) and
// reported as a loss. No output operation ever writes past its capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

class TextDecoderI;
class TextEncoderI;

class TextEncodingI {
 public:
  virtual ~TextEncodingI() = default;
  // A new decoder or encoder owned by the caller (delete it through the
  // interface); null only when memory is exhausted.
  virtual TextDecoderI* CreateDecoder() = 0;
  virtual TextEncoderI* CreateEncoder() = 0;
  // The byte order mark of the encoding and its length (0, 2 or 3) in
  // *length. Never null: an encoding without a mark gives "" and 0.
  virtual const char* GetByteOrderMark(int32_t* length) = 0;
  // Bytes in one code unit: 1 or 2.
  virtual int32_t GetUnitSize() = 0;
};

class TextDecoderI {
 public:
  virtual ~TextDecoderI() = default;
  virtual TextEncodingI* GetEncoding() = 0;
  // Upper bound of the UTF-8 bytes that many input bytes give (bytes
  // waiting in the decoder from earlier pieces can add up to 4 more).
  virtual uint32_t MaxDecodedSize(uint32_t bytes) = 0;
  // The UTF-8 bytes Decode of this input would write now. Changes nothing.
  virtual uint32_t DecodedSize(const char* in, uint32_t length) = 0;
  // Writes the input as UTF-8 without terminator into out, at most
  // capacity bytes; returns the bytes written and sets *codePoints (when
  // not null) to the code points written. An incomplete final sequence
  // waits for the next piece. Size the output with DecodedSize: when it is
  // too small the input that does not fit is dropped.
  virtual uint32_t Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                          int32_t* codePoints) = 0;
};

class TextEncoderI {
 public:
  virtual ~TextEncoderI() = default;
  virtual TextEncodingI* GetEncoding() = 0;
  // The bytes Encode of this UTF-8 input would write now. Changes nothing.
  virtual uint32_t EncodedSize(const char* utf8, uint32_t length) = 0;
  // Writes the UTF-8 input in the encoding into out, at most capacity
  // bytes; returns the bytes written. *lost (when not null) becomes true
  // when a character had to be replaced, false otherwise.
  virtual uint32_t Encode(const char* utf8, uint32_t length, char* out, uint32_t capacity,
                          bool* lost) = 0;
};

// The encoding object for one decoder class and one encoder class. It holds
// only its byte order mark; codecs are made with a pointer back to it.
template <typename DecoderT, typename EncoderT, int32_t kUnitSize, int32_t kMarkLength>
class TextEncodingM final : public TextEncodingI {
 public:
  explicit TextEncodingM(const char* byteOrderMark) : byteOrderMark_(byteOrderMark) {}

  TextDecoderI* CreateDecoder() override { return new (std::nothrow) DecoderT(this); }
  TextEncoderI* CreateEncoder() override { return new (std::nothrow) EncoderT(this); }
  const char* GetByteOrderMark(int32_t* length) override {
    if (length != nullptr) *length = kMarkLength;
    return byteOrderMark_;
  }
  int32_t GetUnitSize() override { return kUnitSize; }

 private:
  const char* byteOrderMark_;
};

// The pending bytes of a codec: the start of an input sequence that the end
// of one piece cut off, kept until the next piece completes it.
class UnusedByteBufferC {
 public:
  static constexpr uint32_t kMaxSize = 8;

  explicit UnusedByteBufferC(uint32_t size);
  virtual ~UnusedByteBufferC() = default;
  UnusedByteBufferC(const UnusedByteBufferC&) = delete;
  UnusedByteBufferC& operator=(const UnusedByteBufferC&) = delete;

  // Byte length of the input sequence starting at p, of which available
  // bytes are at hand. A value above available means the sequence is not
  // complete yet.
  virtual uint32_t SequenceLength(const char* p, uint32_t available) = 0;

 protected:
  void Append(const char* in, uint32_t length);
  void Drop(uint32_t n);
  void Save();
  void Restore();

  // Runs one piece through a raw operation, first completing the sequence
  // the pending bytes begin, then converting the rest, and keeping an
  // incomplete final sequence as the new pending bytes.
  //   raw(in, length, uint32_t* consumed, char* out, uint32_t capacity)
  // returns the bytes written and stops before a sequence that is not
  // complete or does not fit. out is null when only sizes are wanted.
  template <typename RawT>
  uint32_t ProcessPiece(const char* in, uint32_t length, char* out, uint32_t capacity, RawT&& raw);

  char buffer_[kMaxSize] = {};
  uint32_t count_ = 0;
  uint32_t size_;
  char saved_[kMaxSize] = {};
  uint32_t savedCount_ = 0;
  bool hasSaved_ = false;
};

template <typename RawT>
uint32_t UnusedByteBufferC::ProcessPiece(const char* in, uint32_t length, char* out,
                                         uint32_t capacity, RawT&& raw) {
  uint32_t written = 0;
  while (count_ > 0 && length > 0) {
    char joined[2 * kMaxSize];
    const uint32_t old = count_;
    const uint32_t take = length < size_ - old ? length : size_ - old;
    for (uint32_t i = 0; i < old; ++i) joined[i] = buffer_[i];
    for (uint32_t i = 0; i < take; ++i) joined[old + i] = in[i];
    const uint32_t available = old + take;
    const uint32_t needed = SequenceLength(joined, available);
    if (needed > available) {
      if (take == length) {
        Append(in, length);
        return written;
      }
      // A sequence the buffer cannot hold never completes; give up its
      // first byte so that the rest can be read.
      Drop(1);
      continue;
    }
    // The raw step sees all joined bytes, so that it judges the first
    // sequence on the same bytes as SequenceLength did; whatever it takes
    // beyond the pending bytes is skipped in the input.
    uint32_t consumed = 0;
    written += raw(joined, available, &consumed, out != nullptr ? out + written : nullptr,
                   capacity - written);
    if (consumed == 0) {
      // The output is full: the rest of this piece cannot be delivered.
      count_ = 0;
      return written;
    }
    if (consumed <= old) {
      Drop(consumed);
    } else {
      count_ = 0;
      in += consumed - old;
      length -= consumed - old;
    }
  }
  if (length == 0) return written;
  uint32_t consumed = 0;
  written +=
      raw(in, length, &consumed, out != nullptr ? out + written : nullptr, capacity - written);
  const uint32_t rest = length - consumed;
  if (rest > 0 && rest <= size_ && SequenceLength(in + consumed, rest) > rest) {
    Append(in + consumed, rest);
  }
  // Any other rest did not fit in the output and is dropped.
  return written;
}

// Decoders whose input sequences can be longer than one byte.
class TextDecoderWithUnusedBytesC : public UnusedByteBufferC, public TextDecoderI {
 public:
  TextDecoderWithUnusedBytesC(TextEncodingI* encoding, uint32_t pendingSize)
      : UnusedByteBufferC(pendingSize), encoding_(encoding) {}

  // Both stop before an input sequence that is not complete (or, for
  // RawDecode, does not fit in capacity) and report the input bytes used.
  virtual uint32_t RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) = 0;
  virtual uint32_t RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                             uint32_t capacity, int32_t* codePoints) = 0;

  TextEncodingI* GetEncoding() override { return encoding_; }
  uint32_t DecodedSize(const char* in, uint32_t length) override;
  uint32_t Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                  int32_t* codePoints) override;

 protected:
  // One piece through the pending bytes and the raw operations, without
  // saving or restoring the pending bytes.
  uint32_t SizePiece(const char* in, uint32_t length);
  uint32_t DecodePiece(const char* in, uint32_t length, char* out, uint32_t capacity,
                       int32_t* codePoints);

  TextEncodingI* encoding_;
};

// Encoders from UTF-8; the pending bytes hold a cut UTF-8 sequence.
class FromUTF8TextEncoderC : public UnusedByteBufferC, public TextEncoderI {
 public:
  explicit FromUTF8TextEncoderC(TextEncodingI* encoding)
      : UnusedByteBufferC(6), encoding_(encoding) {}

  // The UTF-8 lead byte's sequence length, shortened to the bytes actually
  // read when a non-continuation byte comes early (a malformed sequence).
  uint32_t SequenceLength(const char* p, uint32_t available) override;
  // Both stop before a UTF-8 sequence that is cut off (or, for RawEncode,
  // whose bytes do not fit in capacity) and report the input bytes used.
  // RawEncode sets *lost (when not null) when it replaced a character and
  // leaves it alone otherwise, so the flags of several steps join.
  virtual uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) = 0;
  virtual uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity,
                             bool* lost, uint32_t* consumed) = 0;

  TextEncodingI* GetEncoding() override { return encoding_; }
  uint32_t EncodedSize(const char* utf8, uint32_t length) override;
  uint32_t Encode(const char* utf8, uint32_t length, char* out, uint32_t capacity,
                  bool* lost) override;

 protected:
  TextEncodingI* encoding_;
};

// Finds an encoding by name: "ascii", "system-8", "iso-8859-1", "utf8",
// "utf16", "utf16be", "utf16le", "wchar_t" (compared by EncodingNameEquals).
// Null for any other name (also "utf-8") and for null.
TextEncodingI* FindTextEncoding(const char* name);

// Equal when both pointers are the same; otherwise byte by byte with bit
// 0x20 of every byte ignored, and both must end together.
bool EncodingNameEquals(const char* a, const char* b);

// EncodingNameEquals(name, known) for a known name given as a literal
// without a NUL or a space in it, made inline: the known bytes are
// constants, so the test is a few byte compares with no call, cheap enough
// for every UTF-8 read of a string.
template <size_t N>
inline bool EncodingNameIs(const char* name, const char (&known)[N]) {
  if (name == nullptr) return false;
  for (size_t i = 0; i + 1 < N; ++i) {
    if (((name[i] ^ known[i]) & ~0x20) != 0) return false;
  }
  return name[N - 1] == '\0';
}

// The single encodings, each made on its first call and kept for the process.
TextEncodingI* GetASCIITextEncoding();
TextEncodingI* GetSystem8TextEncoding();
TextEncodingI* GetLatin1TextEncoding();
TextEncodingI* GetUTF8TextEncoding();
TextEncodingI* GetUTF16TextEncoding();
TextEncodingI* GetUTF16BETextEncoding();
TextEncodingI* GetUTF16LETextEncoding();
TextEncodingI* GetWCharTextEncoding();

// Start-up of the encodings, called once by the library's ordered start-up:
// makes the "utf16be" and "utf16le" objects. Later calls do nothing. The
// "system-8" code pages stand for the process's ANSI code page, which the
// setting WY_ANSI_CODEPAGE names (an iconv name; unset: UTF-8) and which
// is read when the first "system-8" codec is made, never while a library
// loads: a program's start-up gate judges its environment first, and may
// take the setting out as another account's.
void InitTextEncodings();

// Names the code page of "system-8" codecs made from now on, as an iconv
// name ("CP1252", "CP932"), in place of the setting; null or "" gives back
// the default, UTF-8. A name iconv does not know makes the next codec fall
// back to UTF-8 for good.
void SetSystem8CodePage(const char* iconvName);

// UTF-16 code units in memory order; swapBytes reads or writes the other
// byte order. An unpaired surrogate reads as U+FFFD; a value above U+10FFFF
// is written as U+FFFD.
uint32_t ReadUTF16CodePoint(const char16_t** cursor, bool swapBytes);
void WriteUTF16CodePoint(char16_t** cursor, uint32_t codePoint, bool swapBytes);
uint16_t ByteSwap16(uint16_t unit);
// 2 for U+10000 to U+10FFFF, else 1.
int32_t UTF16UnitCount(uint32_t codePoint);
// Units of the sequence starting at p: 2 for a high surrogate, else 1.
int32_t UTF16SequenceLength(const char16_t* p, bool swapBytes);
