// The decoder and encoder classes behind the encodings of TextEncoding.h.
// Callers normally reach them through TextEncodingI::CreateDecoder and
// CreateEncoder; the classes are visible for the encodings' own code and
// for tests.
#pragma once

#include "common/text/TextEncoding.h"

// Each byte below 0x80 is that code point; any other byte gives U+FFFD.
class ASCIITextDecoderC final : public TextDecoderI {
 public:
  explicit ASCIITextDecoderC(TextEncodingI* encoding) : encoding_(encoding) {}
  TextEncodingI* GetEncoding() override { return encoding_; }
  uint32_t MaxDecodedSize(uint32_t bytes) override;
  uint32_t DecodedSize(const char* in, uint32_t length) override;
  uint32_t Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                  int32_t* codePoints) override;

 private:
  TextEncodingI* encoding_;
};

// Each byte is the code point of the same value.
class Latin1TextDecoderC final : public TextDecoderI {
 public:
  explicit Latin1TextDecoderC(TextEncodingI* encoding) : encoding_(encoding) {}
  TextEncodingI* GetEncoding() override { return encoding_; }
  uint32_t MaxDecodedSize(uint32_t bytes) override;
  uint32_t DecodedSize(const char* in, uint32_t length) override;
  uint32_t Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                  int32_t* codePoints) override;

 private:
  TextEncodingI* encoding_;
};

// UTF-8 re-read code point by code point; malformed sequences give U+FFFD.
class UTF8TextDecoderC final : public TextDecoderWithUnusedBytesC {
 public:
  explicit UTF8TextDecoderC(TextEncodingI* encoding) : TextDecoderWithUnusedBytesC(encoding, 6) {}
  uint32_t SequenceLength(const char* p, uint32_t available) override;
  uint32_t RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                     uint32_t capacity, int32_t* codePoints) override;
  uint32_t MaxDecodedSize(uint32_t bytes) override;
};

// UTF-16 in the encoding's byte order. A "utf16" decoder settles its order
// at its first decoding from the first unit (the bytes FE FF mean
// big-endian) and then reports "utf16be" or "utf16le" as its encoding. A
// leading mark of its own order is skipped at the start of every call.
class UTF16TextDecoderC final : public TextDecoderWithUnusedBytesC {
 public:
  explicit UTF16TextDecoderC(TextEncodingI* encoding);
  uint32_t SequenceLength(const char* p, uint32_t available) override;
  uint32_t RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                     uint32_t capacity, int32_t* codePoints) override;
  uint32_t MaxDecodedSize(uint32_t bytes) override;
  uint32_t DecodedSize(const char* in, uint32_t length) override;
  uint32_t Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                  int32_t* codePoints) override;

 private:
  // Settles the byte order of a "utf16" decoder once two bytes are known.
  void SettleByteOrder(const char* in, uint32_t length);
  // Skips a leading mark of the decoder's own byte order.
  void SkipMark(const char** in, uint32_t* length);

  bool settled_ = false;
  bool swapBytes_ = false;  // true for big-endian input
};

// "wchar_t" text: UTF-16 little-endian without a mark.
class WCharTextDecoderC final : public TextDecoderWithUnusedBytesC {
 public:
  explicit WCharTextDecoderC(TextEncodingI* encoding) : TextDecoderWithUnusedBytesC(encoding, 4) {}
  uint32_t SequenceLength(const char* p, uint32_t available) override;
  uint32_t RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                     uint32_t capacity, int32_t* codePoints) override;
  uint32_t MaxDecodedSize(uint32_t bytes) override;
};

// The ANSI code page. UTF-8 by default (then it reads like "utf8", except
// that values above U+10FFFF, which UTF-16 cannot carry, give U+FFFD);
// another code page named by SetSystem8CodePage is converted with iconv.
class Sys8TextDecoderC final : public TextDecoderWithUnusedBytesC {
 public:
  explicit Sys8TextDecoderC(TextEncodingI* encoding);
  ~Sys8TextDecoderC() override;
  uint32_t SequenceLength(const char* p, uint32_t available) override;
  uint32_t RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                     uint32_t capacity, int32_t* codePoints) override;
  uint32_t MaxDecodedSize(uint32_t bytes) override;

 private:
  Sys8TextDecoderC(TextEncodingI* encoding, void* converter);
  uint32_t Convert(const char* in, uint32_t length, uint32_t* consumed, char* out,
                   uint32_t capacity, int32_t* codePoints);

  void* converter_;  // iconv descriptor; null for UTF-8
};

// Code points below 128 as one byte; others as "~" with loss.
class ASCIITextEncoderC final : public FromUTF8TextEncoderC {
 public:
  explicit ASCIITextEncoderC(TextEncodingI* encoding) : FromUTF8TextEncoderC(encoding) {}
  uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                     uint32_t* consumed) override;
};

// Code points below 256 as one byte; others as "~" with loss.
class Latin1TextEncoderC final : public FromUTF8TextEncoderC {
 public:
  explicit Latin1TextEncoderC(TextEncodingI* encoding) : FromUTF8TextEncoderC(encoding) {}
  uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                     uint32_t* consumed) override;
};

// The ANSI code page: characters it cannot hold become "~" with loss; a
// value of 0x110000 or above is always a loss (written as U+FFFD when the
// code page is UTF-8).
class Sys8TextEncoderC final : public FromUTF8TextEncoderC {
 public:
  explicit Sys8TextEncoderC(TextEncodingI* encoding);
  ~Sys8TextEncoderC() override;
  uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                     uint32_t* consumed) override;

 private:
  uint32_t Convert(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                   uint32_t* consumed);

  void* converter_;  // iconv descriptor; null for UTF-8
};

// UTF-8 to UTF-8: the input re-read through a UTF8TextDecoderC, so
// malformed input becomes U+FFFD. Never reports a loss.
class UTF8TextEncoderC final : public TextEncoderI {
 public:
  explicit UTF8TextEncoderC(TextEncodingI* encoding);
  ~UTF8TextEncoderC() override;
  UTF8TextEncoderC(const UTF8TextEncoderC&) = delete;
  UTF8TextEncoderC& operator=(const UTF8TextEncoderC&) = delete;
  TextEncodingI* GetEncoding() override { return encoding_; }
  uint32_t EncodedSize(const char* utf8, uint32_t length) override;
  uint32_t Encode(const char* utf8, uint32_t length, char* out, uint32_t capacity,
                  bool* lost) override;

 private:
  TextEncodingI* encoding_;
  UTF8TextDecoderC decoder_;
};

// Code points as 16-bit units, big-endian for "utf16be" and little-endian
// otherwise; values above U+10FFFF become U+FFFD with loss. No mark.
class UTF16TextEncoderC final : public FromUTF8TextEncoderC {
 public:
  explicit UTF16TextEncoderC(TextEncodingI* encoding);
  uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                     uint32_t* consumed) override;

 private:
  bool swapBytes_;
};

// "wchar_t" text: UTF-16 little-endian; values above U+10FFFF become U+FFFD
// with loss.
class WCharTextEncoderC final : public FromUTF8TextEncoderC {
 public:
  explicit WCharTextEncoderC(TextEncodingI* encoding) : FromUTF8TextEncoderC(encoding) {}
  uint32_t RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) override;
  uint32_t RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity, bool* lost,
                     uint32_t* consumed) override;
};

// Byte length of the UTF-8 sequence at p as Utf8Decode reads it: the lead
// byte's length, or fewer when a non-continuation byte comes early. A value
// above available means the sequence is cut off.
uint32_t Utf8PieceLength(const char* p, uint32_t available);

// Utf8Decode for bytes that come from outside ("utf8" and UTF-8 "system-8"
// decoders): an overlong form ("C0 AF" for "/", "C0 80" for NUL) or an
// encoded surrogate (CESU-8) is U+FFFD, as Unicode requires, so no check
// made on the bytes can be passed by a second spelling of a character.
// (Strings inside the program keep unpaired surrogates in three bytes;
// their readers use Utf8Decode.)
uint32_t Utf8DecodeExternal(const char** cursor);
