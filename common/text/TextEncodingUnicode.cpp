// The codecs of "ascii", "iso-8859-1", "utf8", "utf16", "utf16be",
// "utf16le" and "wchar_t": plain code-point translations without any help
// from the system.
#include <limits>

#include "base/CodePoint.h"
#include "common/text/TextEncoding.h"
#include "common/text/TextEncodingCodecs.h"

namespace {

// Translates between UTF-8 text and ASCII, Latin-1, UTF-8 or UTF-16 bytes. Multi-byte decoders run
// ReadUtf8 or ReadUtf16, single-byte decoders have their own loops, and encoders feed ReadUtf8 a
// writer for the target, except the "utf8" encoder, which runs a decoder. Raw sizing calls use the
// same loops with a null output, so sizes and written bytes follow the same rules. These shared
// loops stop before cut-off input or output that does not fit and report through consumed how far
// they got. The UTF-16 decoder also carries a byte order, which must be settled before a mark is
// skipped or units are read.
constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

// Takes a 64-bit size so that the callers' products and sums cannot wrap before the clamp: 3 *
// 1431655766 is 4294967298 and comes back as 4294967295.
uint32_t Saturated(uint64_t size) {
  return size > kUnbounded ? kUnbounded : static_cast<uint32_t>(size);
}

// Writes c as UTF-8 when it fits in room (out null: only counts); returns
// its size, or 0 when it does not fit.
uint32_t PutUtf8(uint32_t c, char* out, uint32_t room) {
  uint32_t size = static_cast<uint32_t>(Utf8EncodedSize(c));
  // A code point without an encoding gives 0 just like one that does not fit, so either stops the
  // caller's loop.
  if (size == 0 || size > room) return 0;
  // Only the local copy of out moves; callers advance by the returned size.
  if (out != nullptr) Utf8Encode(&out, c);
  return size;
}

// Reads UTF-8 code point by code point and hands each to put(c, out, room,
// bool* lost), which returns the bytes it wrote (0: did not fit). Stops
// before a cut-off sequence or a code point that does not fit.
template <typename PutT>
uint32_t ReadUtf8(const char* in, uint32_t length, uint32_t* consumed, char* out, uint32_t capacity,
                  int32_t* codePoints, bool* lost, PutT&& put, bool external = false) {
  uint32_t pos = 0;
  uint32_t written = 0;
  int32_t count = 0;
  while (pos < length) {
    // The piece length, not the decoder's cursor, decides how far pos moves, so sizing, decoding
    // and SequenceLength split malformed input at the same places.
    uint32_t size = Utf8PieceLength(in + pos, length - pos);
    // The subtraction cannot wrap, because pos grows only by pieces that fit in the remainder. A
    // longer piece is cut off; its bytes stay unread and are not counted in consumed.
    if (size > length - pos) break;
    const char* cursor = in + pos;
    // The stricter read is for bytes from outside, in the "utf8" decoder; the encoders read their
    // input with plain Utf8Decode.
    uint32_t c = external ? Utf8DecodeExternal(&cursor) : Utf8Decode(&cursor);
    // The room handed on shrinks with each write, so written never passes capacity, even in a
    // sizing run bounded by kUnbounded.
    uint32_t bytes = put(c, out != nullptr ? out + written : nullptr, capacity - written, lost);
    // Leaving before pos moves keeps the code point whole for a later call with more room.
    if (bytes == 0) break;
    written += bytes;
    pos += size;
    ++count;
  }
  *consumed = pos;
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

// Reads byte by byte, so p needs no alignment and the host's byte order plays no part. The bytes
// FE FF give 0xFEFF with bigEndian and 0xFFFE without.
uint16_t LoadUnit(const char* p, bool bigEndian) {
  unsigned lo = static_cast<unsigned char>(p[bigEndian ? 1 : 0]);
  unsigned hi = static_cast<unsigned char>(p[bigEndian ? 0 : 1]);
  return static_cast<uint16_t>(lo | (hi << 8));
}

void StoreUnit(char* p, char16_t unit, bool bigEndian) {
  p[bigEndian ? 1 : 0] = static_cast<char>(unit & 0xFF);
  p[bigEndian ? 0 : 1] = static_cast<char>(unit >> 8);
}

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Bytes of the UTF-16 sequence at p; above available when it is cut off.
uint32_t Utf16PieceLength(const char* p, uint32_t available, bool bigEndian) {
  // With 0 or 1 bytes the answer 2 is above available, which marks the unit as cut off.
  if (available < 2) return 2;
  // Only a high surrogate asks for a partner. With 3 bytes available the 4 returned still says cut
  // off. Whether the next unit really is a low surrogate is not checked here.
  return IsHighSurrogate(LoadUnit(p, bigEndian)) ? 4 : 2;
}

// UTF-16 bytes to UTF-8, stopping before a cut-off unit, a high surrogate
// whose partner has not arrived, or a code point that does not fit.
uint32_t ReadUtf16(const char* in, uint32_t length, bool bigEndian, uint32_t* consumed, char* out,
                   uint32_t capacity, int32_t* codePoints) {
  uint32_t pos = 0;
  uint32_t written = 0;
  int32_t count = 0;
  // pos never passes length, so the unsigned difference cannot wrap. A single odd byte at the end
  // stays unread.
  while (length - pos >= 2) {
    // The second unit stays 0 unless the first is a high surrogate, so the read below has two
    // valid units to look at.
    char16_t units[2] = {LoadUnit(in + pos, bigEndian), 0};
    if (IsHighSurrogate(units[0])) {
      // The partner may come with the next piece, so the high surrogate is left out of consumed
      // instead of being decoded alone.
      if (length - pos < 4) break;
      units[1] = LoadUnit(in + pos + 2, bigEndian);
    }
    const char16_t* cursor = units;
    uint32_t c = ReadUTF16CodePoint(&cursor, false);
    uint32_t bytes = PutUtf8(c, out != nullptr ? out + written : nullptr, capacity - written);
    if (bytes == 0) break;
    written += bytes;
    // Moves by the units the read took, two bytes each. D83D DE00 is U+1F600: two units, so pos
    // moves 4 and 4 bytes of UTF-8 are written.
    pos += static_cast<uint32_t>(cursor - units) * 2;
    ++count;
  }
  *consumed = pos;
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

// UTF-8 to UTF-16 bytes; values above U+10FFFF become U+FFFD with loss. A
// 16-bit output counts whole units only.
uint32_t WriteUtf16(const char* in, uint32_t length, bool bigEndian, char* out, uint32_t capacity,
                    bool* lost, uint32_t* consumed) {
  // Rounding capacity down to even keeps half a unit from being written: a capacity of 5 is
  // treated as 4.
  return ReadUtf8(in, length, consumed, out, capacity & ~1u, nullptr, lost,
                  [bigEndian](uint32_t c, char* o, uint32_t room, bool* lostFlag) -> uint32_t {
                    if (!CodePointIsValid(c)) {
                      c = kReplacementCodePoint;
                      if (lostFlag != nullptr) *lostFlag = true;
                    }
                    // Two bytes for a code point of one unit, four for a surrogate pair. A pair is
                    // written whole or not at all, so U+1F600 with a room of 2 ends the run.
                    uint32_t bytes = static_cast<uint32_t>(UTF16UnitCount(c)) * 2;
                    if (bytes > room) return 0;
                    if (o != nullptr) {
                      char16_t units[2];
                      char16_t* cursor = units;
                      WriteUTF16CodePoint(&cursor, c, false);
                      for (uint32_t i = 0; i < bytes / 2; ++i)
                        StoreUnit(o + 2 * i, units[i], bigEndian);
                    }
                    return bytes;
                  });
}

// One byte for code points below limit, "~" with loss for the others.
uint32_t WriteSingleBytes(const char* in, uint32_t length, uint32_t limit, char* out,
                          uint32_t capacity, bool* lost, uint32_t* consumed) {
  return ReadUtf8(in, length, consumed, out, capacity, nullptr, lost,
                  [limit](uint32_t c, char* o, uint32_t room, bool* lostFlag) -> uint32_t {
                    // Tested before the limit, so that loss is not reported for a character that
                    // is not written.
                    if (room == 0) return 0;
                    // U+00E9 is the byte E9 under the Latin-1 limit 0x100, but "~" with loss under
                    // the ASCII limit 0x80. The flag is only ever raised here, never cleared.
                    if (c >= limit) {
                      c = '~';
                      if (lostFlag != nullptr) *lostFlag = true;
                    }
                    if (o != nullptr) *o = static_cast<char>(c);
                    return 1;
                  });
}

// Gives PutUtf8 the signature ReadUtf8 expects; the loss flag is ignored, as decoding reports no
// loss.
uint32_t PassUtf8(uint32_t c, char* out, uint32_t room, bool*) { return PutUtf8(c, out, room); }

}  // namespace

// Reads one code point from outside bytes, turning overlong forms and encoded surrogates into
// U+FFFD. The cursor stays wherever Utf8Decode left it, even when the value is replaced.
uint32_t Utf8DecodeExternal(const char** cursor) {
  const char* start = *cursor;
  uint32_t c = Utf8Decode(cursor);
  if (c == kReplacementCodePoint) return c;
  auto used = static_cast<int32_t>(*cursor - start);
  // A length other than the code point's own means it was not in shortest form: C1 81 read as
  // U+0041 takes two bytes where one is enough.
  if (used != Utf8EncodedSize(c) || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementCodePoint;
  return c;
}

// Splits bytes into pieces that are decoded as one code point each. A result above available means
// the sequence is cut off so far but not yet broken.
uint32_t Utf8PieceLength(const char* p, uint32_t available) {
  if (available == 0) return 1;
  uint32_t size = static_cast<uint32_t>(Utf8SequenceSize(p));
  for (uint32_t i = 1; i < size; ++i) {
    // E2 82 with nothing after it returns 3 for 2 available bytes, so the caller waits for the
    // third.
    if (i >= available) return size;
    // A byte that is no continuation ends the piece early and starts the next one: E2 82 41
    // returns 2, and 41 is read by itself.
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
  }
  return size;
}

// ---- "ascii" and "iso-8859-1" ----

uint32_t ASCIITextDecoderC::MaxDecodedSize(uint32_t bytes) { return Saturated(3ull * bytes); }

// Bytes from 0x80 up count 3, the UTF-8 size of the U+FFFD that Decode writes for them: 41 E9
// needs 1 + 3 = 4.
uint32_t ASCIITextDecoderC::DecodedSize(const char* in, uint32_t length) {
  if (in == nullptr) return 0;
  uint64_t size = 0;
  for (uint32_t i = 0; i < length; ++i) size += static_cast<unsigned char>(in[i]) < 0x80 ? 1 : 3;
  return Saturated(size);
}

// Holds no state between calls, as each byte is a whole character. It stops before the first
// character that does not fit and returns the bytes written.
uint32_t ASCIITextDecoderC::Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                   int32_t* codePoints) {
  if (in == nullptr) length = 0;
  // With no output there is no room, so the first character already fails to fit and both results
  // are 0.
  if (out == nullptr) capacity = 0;
  uint32_t written = 0;
  int32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    uint32_t bytes = PutUtf8(b < 0x80 ? b : kReplacementCodePoint,
                             out != nullptr ? out + written : nullptr, capacity - written);
    if (bytes == 0) break;
    written += bytes;
    ++count;
  }
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

uint32_t Latin1TextDecoderC::MaxDecodedSize(uint32_t bytes) { return Saturated(2ull * bytes); }

// Bytes from 0x80 to 0xFF are code points of the same value and take two bytes in UTF-8: E9
// becomes C3 A9.
uint32_t Latin1TextDecoderC::DecodedSize(const char* in, uint32_t length) {
  if (in == nullptr) return 0;
  uint64_t size = 0;
  for (uint32_t i = 0; i < length; ++i) size += static_cast<unsigned char>(in[i]) < 0x80 ? 1 : 2;
  return Saturated(size);
}

// Works like the ASCII decoder, but without replacement, since each byte value is a Latin-1
// character.
uint32_t Latin1TextDecoderC::Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                    int32_t* codePoints) {
  if (in == nullptr) length = 0;
  if (out == nullptr) capacity = 0;
  uint32_t written = 0;
  int32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t bytes = PutUtf8(static_cast<unsigned char>(in[i]),
                             out != nullptr ? out + written : nullptr, capacity - written);
    if (bytes == 0) break;
    written += bytes;
    ++count;
  }
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

// Counts through the writer itself: one byte per code point read, whether it is kept or becomes
// "~".
uint32_t ASCIITextEncoderC::RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return WriteSingleBytes(in, length, 0x80, nullptr, kUnbounded, nullptr, consumed);
}

uint32_t ASCIITextEncoderC::RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                      bool* lost, uint32_t* consumed) {
  return WriteSingleBytes(in, length, 0x80, out, capacity, lost, consumed);
}

uint32_t Latin1TextEncoderC::RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return WriteSingleBytes(in, length, 0x100, nullptr, kUnbounded, nullptr, consumed);
}

uint32_t Latin1TextEncoderC::RawEncode(const char* in, uint32_t length, char* out,
                                       uint32_t capacity, bool* lost, uint32_t* consumed) {
  return WriteSingleBytes(in, length, 0x100, out, capacity, lost, consumed);
}

// ---- "utf8" ----

uint32_t UTF8TextDecoderC::SequenceLength(const char* p, uint32_t available) {
  return Utf8PieceLength(p, available);
}

uint32_t UTF8TextDecoderC::RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return ReadUtf8(in, length, consumed, nullptr, kUnbounded, nullptr, nullptr, PassUtf8, true);
}

uint32_t UTF8TextDecoderC::RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                                     uint32_t capacity, int32_t* codePoints) {
  return ReadUtf8(in, length, consumed, out, capacity, codePoints, nullptr, PassUtf8, true);
}

uint32_t UTF8TextDecoderC::MaxDecodedSize(uint32_t bytes) { return Saturated(3ull * bytes); }

// encoding_ keeps the encoding passed in, while decoder_ is always made for the UTF-8 encoding.
UTF8TextEncoderC::UTF8TextEncoderC(TextEncodingI* encoding)
    : encoding_(encoding), decoder_(GetUTF8TextEncoding()) {}

UTF8TextEncoderC::~UTF8TextEncoderC() = default;

// Output and input are both UTF-8, so the encoded size is what decoder_ would produce for the same
// bytes.
uint32_t UTF8TextEncoderC::EncodedSize(const char* utf8, uint32_t length) {
  return decoder_.DecodedSize(utf8, length);
}

uint32_t UTF8TextEncoderC::Encode(const char* utf8, uint32_t length, char* out, uint32_t capacity,
                                  bool* lost) {
  // The decoder has no way to report loss, so the flag is cleared here and stays false.
  if (lost != nullptr) *lost = false;
  return decoder_.Decode(utf8, length, out, capacity, nullptr);
}

// ---- "utf16", "utf16be", "utf16le" ----

UTF16TextDecoderC::UTF16TextDecoderC(TextEncodingI* encoding)
    : TextDecoderWithUnusedBytesC(encoding, 4) {
  // The two encodings with a fixed order start out settled, so SettleByteOrder leaves them alone.
  // Any other encoding keeps the fields' initial values.
  if (encoding == GetUTF16BETextEncoding()) {
    settled_ = true;
    swapBytes_ = true;
  } else if (encoding == GetUTF16LETextEncoding()) {
    settled_ = true;
  }
}

// swapBytes_ true means big-endian input, whatever the host's order.
uint32_t UTF16TextDecoderC::SequenceLength(const char* p, uint32_t available) {
  return Utf16PieceLength(p, available, swapBytes_);
}

uint32_t UTF16TextDecoderC::RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return ReadUtf16(in, length, swapBytes_, consumed, nullptr, kUnbounded, nullptr);
}

uint32_t UTF16TextDecoderC::RawDecode(const char* in, uint32_t length, uint32_t* consumed,
                                      char* out, uint32_t capacity, int32_t* codePoints) {
  return ReadUtf16(in, length, swapBytes_, consumed, out, capacity, codePoints);
}

uint32_t UTF16TextDecoderC::MaxDecodedSize(uint32_t bytes) { return Saturated(2ull * bytes); }

// Decides the byte order once, from the first two bytes of the text, which may be spread over the
// held bytes in buffer_ and the new piece. With fewer than two in all it waits.
void UTF16TextDecoderC::SettleByteOrder(const char* in, uint32_t length) {
  if (settled_ || count_ + length < 2) return;
  // With FE held and FF arriving, first comes from buffer_[0] and second from in[0]. When two
  // bytes are held, in is not read, so it may be null.
  unsigned char first = static_cast<unsigned char>(count_ > 0 ? buffer_[0] : in[0]);
  unsigned char second =
      static_cast<unsigned char>(count_ > 1 ? buffer_[1] : in[count_ > 0 ? 0 : 1]);
  // Only FE FF selects big-endian; FF FE and text without a mark are both read as little-endian.
  swapBytes_ = first == 0xFE && second == 0xFF;
  // From here on the decoder carries the encoding of the order it found instead of the one it was
  // made with.
  encoding_ = swapBytes_ ? GetUTF16BETextEncoding() : GetUTF16LETextEncoding();
  settled_ = true;
}

// Drops a byte order mark of the settled order by moving the caller's pointer and length past it.
// It applies to each piece, not only the first.
void UTF16TextDecoderC::SkipMark(const char** in, uint32_t* length) {
  // Without a settled order there is no telling which two bytes would be the mark.
  if (!settled_) return;
  const unsigned char mark0 = swapBytes_ ? 0xFE : 0xFF;
  const unsigned char mark1 = swapBytes_ ? 0xFF : 0xFE;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*in);
  // The length tests come before the reads, so a null piece of length 0 is not touched. With two
  // or more bytes held, the new bytes do not start a unit sequence and are left as they are.
  if (count_ == 0 && *length >= 2 && p[0] == mark0 && p[1] == mark1) {
    *in += 2;
    *length -= 2;
  } else if (count_ == 1 && *length >= 1 && static_cast<unsigned char>(buffer_[0]) == mark0 &&
             p[0] == mark1) {
    // A mark split between the previous piece and this one.
    Drop(1);
    *in += 1;
    *length -= 1;
  }
}

// Runs the same steps as Decode and then puts the state back, so that asking for a size does not
// change what the next Decode does.
uint32_t UTF16TextDecoderC::DecodedSize(const char* in, uint32_t length) {
  if (in == nullptr) length = 0;
  // These three fields are changed by SettleByteOrder and are put back by hand after Restore. A
  // new field changed by the steps below needs the same care.
  const bool settled = settled_;
  const bool swapBytes = swapBytes_;
  TextEncodingI* encoding = encoding_;
  // Must come before SkipMark, which may drop a held byte.
  Save();
  SettleByteOrder(in, length);
  SkipMark(&in, &length);
  uint32_t size = SizePiece(in, length);
  Restore();
  settled_ = settled;
  swapBytes_ = swapBytes;
  encoding_ = encoding;
  return size;
}

uint32_t UTF16TextDecoderC::Decode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                   int32_t* codePoints) {
  if (in == nullptr) length = 0;
  // The order of the three steps matters: the mark can be recognised only once the order is
  // settled, and must be gone before DecodePiece turns the bytes into text.
  SettleByteOrder(in, length);
  SkipMark(&in, &length);
  return DecodePiece(in, length, out, capacity, codePoints);
}

// Only the big-endian encoding writes the high byte first; plain "utf16" comes out little-endian.
UTF16TextEncoderC::UTF16TextEncoderC(TextEncodingI* encoding)
    : FromUTF8TextEncoderC(encoding), swapBytes_(encoding == GetUTF16BETextEncoding()) {}

// Counts code units only; no byte order mark is added.
uint32_t UTF16TextEncoderC::RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return WriteUtf16(in, length, swapBytes_, nullptr, kUnbounded, nullptr, consumed);
}

uint32_t UTF16TextEncoderC::RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                      bool* lost, uint32_t* consumed) {
  return WriteUtf16(in, length, swapBytes_, out, capacity, lost, consumed);
}

// ---- "wchar_t" ----

uint32_t WCharTextDecoderC::SequenceLength(const char* p, uint32_t available) {
  // The units are 16-bit and little-endian whatever the size of the platform's own wchar_t.
  return Utf16PieceLength(p, available, false);
}

// The order is fixed, so unlike "utf16" there is no settling step here.
uint32_t WCharTextDecoderC::RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return ReadUtf16(in, length, false, consumed, nullptr, kUnbounded, nullptr);
}

uint32_t WCharTextDecoderC::RawDecode(const char* in, uint32_t length, uint32_t* consumed,
                                      char* out, uint32_t capacity, int32_t* codePoints) {
  return ReadUtf16(in, length, false, consumed, out, capacity, codePoints);
}

uint32_t WCharTextDecoderC::MaxDecodedSize(uint32_t bytes) { return Saturated(3ull * bytes); }

// Same output as the little-endian UTF-16 encoder: two bytes per unit, four for a surrogate pair.
uint32_t WCharTextEncoderC::RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return WriteUtf16(in, length, false, nullptr, kUnbounded, nullptr, consumed);
}

uint32_t WCharTextEncoderC::RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                      bool* lost, uint32_t* consumed) {
  return WriteUtf16(in, length, false, out, capacity, lost, consumed);
}
