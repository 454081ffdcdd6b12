// The encoding objects and their lookup by name, the pending-byte machinery
// shared by the codecs, and the UTF-16 unit helpers.
#include "common/text/TextEncoding.h"

#include <bit>
#include <limits>
#include <new>
#include <utility>

#include "common/text/TextEncodingCodecs.h"

// Hands out one lasting object per encoding, converts text piece by piece for the codecs, and
// reads and writes UTF-16 units. A name goes through FindTextEncoding to a getter, which builds
// its object on the first call. Sizing and converting both run through ProcessPiece with a codec's
// raw step: sizing passes no output and puts the pending bytes back afterwards, while converting
// leaves a cut sequence pending for the next call. A codec therefore carries state between pieces
// and serves one text at a time, in order.
static_assert(std::endian::native == std::endian::little,
              "\"wchar_t\" text is little-endian UTF-16, the order of the machine");

namespace {

// Holds a process-wide object that is never destroyed, so that code running
// in static destructors (strings released at exit) still finds its encoding.
// The storage belongs to the module, so unloading a library frees it.
template <typename T>
class EverlastingM {
 public:
  template <typename... ArgsT>
  explicit EverlastingM(ArgsT&&... args) {
    object_ = new (storage_) T(std::forward<ArgsT>(args)...);
  }
  // Const, yet gives a mutable pointer, because the getters keep their holders as static const
  // while the interface's methods are not const.
  T* Get() const { return object_; }

 private:
  // Placement new needs storage aligned for T. As a plain byte array it also has no destructor
  // that would run T's at exit.
  alignas(T) unsigned char storage_[sizeof(T)];
  T* object_;
};

// The encodings keep only a pointer to their mark and take its length from the last template
// argument, so a mark and that argument must be changed together.
const char kNoMark[] = "";
const char kUTF8Mark[] = "\xEF\xBB\xBF";
const char kUTF16BEMark[] = "\xFE\xFF";
const char kUTF16LEMark[] = "\xFF\xFE";

using ASCIIEncodingC = TextEncodingM<ASCIITextDecoderC, ASCIITextEncoderC, 1, 0>;
using System8EncodingC = TextEncodingM<Sys8TextDecoderC, Sys8TextEncoderC, 1, 0>;
using Latin1EncodingC = TextEncodingM<Latin1TextDecoderC, Latin1TextEncoderC, 1, 0>;
using UTF8EncodingC = TextEncodingM<UTF8TextDecoderC, UTF8TextEncoderC, 1, 3>;
using UTF16EncodingC = TextEncodingM<UTF16TextDecoderC, UTF16TextEncoderC, 2, 2>;
using WCharEncodingC = TextEncodingM<WCharTextDecoderC, WCharTextEncoderC, 2, 0>;

constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

}  // namespace

TextEncodingI* GetASCIITextEncoding() {
  // A function-local static is initialized once even when several threads make the first call
  // together; the other getters rely on this too.
  static const EverlastingM<ASCIIEncodingC> encoding(kNoMark);
  return encoding.Get();
}

TextEncodingI* GetSystem8TextEncoding() {
  static const EverlastingM<System8EncodingC> encoding(kNoMark);
  return encoding.Get();
}

TextEncodingI* GetLatin1TextEncoding() {
  static const EverlastingM<Latin1EncodingC> encoding(kNoMark);
  return encoding.Get();
}

TextEncodingI* GetUTF8TextEncoding() {
  static const EverlastingM<UTF8EncodingC> encoding(kUTF8Mark);
  return encoding.Get();
}

TextEncodingI* GetUTF16TextEncoding() {
  // A separate object from "utf16le" although class and mark are the same: codecs compare object
  // addresses, and this one means that the order is still open.
  static const EverlastingM<UTF16EncodingC> encoding(kUTF16LEMark);
  return encoding.Get();
}

TextEncodingI* GetUTF16BETextEncoding() {
  static const EverlastingM<UTF16EncodingC> encoding(kUTF16BEMark);
  return encoding.Get();
}

TextEncodingI* GetUTF16LETextEncoding() {
  static const EverlastingM<UTF16EncodingC> encoding(kUTF16LEMark);
  return encoding.Get();
}

TextEncodingI* GetWCharTextEncoding() {
  static const EverlastingM<WCharEncodingC> encoding(kNoMark);
  return encoding.Get();
}

bool EncodingNameEquals(const char* a, const char* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    // XOR leaves the differing bits and the mask drops the case bit: 'U' (0x55) and 'u' (0x75)
    // differ by 0x20 and pass.
    if (((*a ^ *b) & ~0x20) != 0) return false;
    // A space against the terminator also passes the mask (0x20 ^ 0x00), so the ends are compared
    // exactly: "utf8 " does not equal "utf8". Stopping here also keeps both pointers inside their
    // strings.
    if (*a == '\0' || *b == '\0') return *a == *b;
  }
}

TextEncodingI* FindTextEncoding(const char* name) {
  if (name == nullptr) return nullptr;
  // The first byte picks the few names it can be (a letter and its other
  // case differ only in bit 0x20, as EncodingNameEquals ignores).
  switch (name[0] | 0x20) {
    case 'a':
      return EncodingNameIs(name, "ascii") ? GetASCIITextEncoding() : nullptr;
    case 's':
      return EncodingNameIs(name, "system-8") ? GetSystem8TextEncoding() : nullptr;
    case 'i':
      return EncodingNameIs(name, "iso-8859-1") ? GetLatin1TextEncoding() : nullptr;
    case 'u':
      // The order of these tests does not matter, since each also checks the end: "utf16be" fails
      // against "utf16" because its sixth byte is not NUL.
      if (EncodingNameIs(name, "utf8")) return GetUTF8TextEncoding();
      if (EncodingNameIs(name, "utf16")) return GetUTF16TextEncoding();
      if (EncodingNameIs(name, "utf16be")) return GetUTF16BETextEncoding();
      if (EncodingNameIs(name, "utf16le")) return GetUTF16LETextEncoding();
      return nullptr;
    case 'w':
      return EncodingNameIs(name, "wchar_t") ? GetWCharTextEncoding() : nullptr;
    // An empty name ends here as well, as 0x00 | 0x20 matches no case.
    default:
      return nullptr;
  }
}

void InitTextEncodings() {
  // The UTF-16 codecs tell the byte orders apart by these two objects, so
  // they exist before any codec is made.
  static const bool done = [] {
    GetUTF16BETextEncoding();
    GetUTF16LETextEncoding();
    return true;
  }();
  (void)done;
}

// ---- Pending bytes ----

UnusedByteBufferC::UnusedByteBufferC(uint32_t size) : size_(size <= kMaxSize ? size : kMaxSize) {}

// Bytes beyond size_ are ignored. ProcessPiece appends only what fits, so there the limit cuts
// nothing.
void UnusedByteBufferC::Append(const char* in, uint32_t length) {
  for (uint32_t i = 0; i < length && count_ < size_; ++i) buffer_[count_++] = in[i];
}

// Removes the first n bytes and moves the rest down; copying upwards from the front is right for
// this overlap. Drop(1) on E2 82 41 leaves 82 41.
void UnusedByteBufferC::Drop(uint32_t n) {
  if (n >= count_) {
    count_ = 0;
    return;
  }
  for (uint32_t i = n; i < count_; ++i) buffer_[i - n] = buffer_[i];
  count_ -= n;
}

// There is one snapshot, not a stack: a second Save before Restore replaces the first.
void UnusedByteBufferC::Save() {
  for (uint32_t i = 0; i < count_; ++i) saved_[i] = buffer_[i];
  savedCount_ = count_;
  hasSaved_ = true;
}

void UnusedByteBufferC::Restore() {
  if (!hasSaved_) return;
  for (uint32_t i = 0; i < savedCount_; ++i) buffer_[i] = saved_[i];
  count_ = savedCount_;
  hasSaved_ = false;
}

// Changes the pending bytes as a real decode would, so a caller that only wants the size brackets
// it with Save and Restore.
uint32_t TextDecoderWithUnusedBytesC::SizePiece(const char* in, uint32_t length) {
  return ProcessPiece(in, length, nullptr, kUnbounded,
                      [this](const char* p, uint32_t n, uint32_t* consumed, char*, uint32_t) {
                        return RawDecodedSize(p, n, consumed);
                      });
}

uint32_t TextDecoderWithUnusedBytesC::DecodePiece(const char* in, uint32_t length, char* out,
                                                  uint32_t capacity, int32_t* codePoints) {
  int32_t total = 0;
  // With no room the raw step has nothing it may write through the null pointer.
  if (out == nullptr) capacity = 0;
  uint32_t written = ProcessPiece(
      in, length, out, capacity,
      [this, &total](const char* p, uint32_t n, uint32_t* consumed, char* o, uint32_t room) {
        int32_t count = 0;
        uint32_t bytes = RawDecode(p, n, consumed, o, room, &count);
        // ProcessPiece may call the raw step several times for one piece, on the joined bytes and
        // then on the rest, so the counts are added up.
        total += count;
        return bytes;
      });
  if (codePoints != nullptr) *codePoints = total;
  return written;
}

uint32_t TextDecoderWithUnusedBytesC::DecodedSize(const char* in, uint32_t length) {
  if (in == nullptr) length = 0;
  Save();
  uint32_t size = SizePiece(in, length);
  Restore();
  return size;
}

// Nothing is flushed here: a sequence still cut after the last piece stays pending and gives no
// output.
uint32_t TextDecoderWithUnusedBytesC::Decode(const char* in, uint32_t length, char* out,
                                             uint32_t capacity, int32_t* codePoints) {
  if (in == nullptr) length = 0;
  return DecodePiece(in, length, out, capacity, codePoints);
}

// For E2 82 the result is 3 with 2 available, which makes ProcessPiece keep both bytes for the
// next piece.
uint32_t FromUTF8TextEncoderC::SequenceLength(const char* p, uint32_t available) {
  return Utf8PieceLength(p, available);
}

uint32_t FromUTF8TextEncoderC::EncodedSize(const char* utf8, uint32_t length) {
  if (utf8 == nullptr) length = 0;
  Save();
  uint32_t size = ProcessPiece(utf8, length, nullptr, kUnbounded,
                               [this](const char* p, uint32_t n, uint32_t* consumed, char*,
                                      uint32_t) { return RawEncodedSize(p, n, consumed); });
  Restore();
  return size;
}

uint32_t FromUTF8TextEncoderC::Encode(const char* utf8, uint32_t length, char* out,
                                      uint32_t capacity, bool* lost) {
  if (utf8 == nullptr) length = 0;
  if (out == nullptr) capacity = 0;
  bool anyLost = false;
  uint32_t written = ProcessPiece(
      utf8, length, out, capacity,
      [this, &anyLost](const char* p, uint32_t n, uint32_t* consumed, char* o, uint32_t room) {
        return RawEncode(p, n, o, room, &anyLost, consumed);
      });
  // Written even when nothing was lost, so the caller's old value never survives.
  if (lost != nullptr) *lost = anyLost;
  return written;
}

// ---- UTF-16 units ----

uint16_t ByteSwap16(uint16_t unit) { return static_cast<uint16_t>((unit << 8) | (unit >> 8)); }

int32_t UTF16UnitCount(uint32_t codePoint) {
  // Values above U+10FFFF count as one unit because WriteUTF16CodePoint replaces them with U+FFFD;
  // the two must agree or sizes and output differ.
  return codePoint >= 0x10000 && codePoint <= 0x10FFFF ? 2 : 1;
}

int32_t UTF16SequenceLength(const char16_t* p, bool swapBytes) {
  uint16_t unit = static_cast<uint16_t>(*p);
  if (swapBytes) unit = ByteSwap16(unit);
  return unit >= 0xD800 && unit <= 0xDBFF ? 2 : 1;
}

uint32_t ReadUTF16CodePoint(const char16_t** cursor, bool swapBytes) {
  const char16_t* p = *cursor;
  uint16_t unit = static_cast<uint16_t>(p[0]);
  if (swapBytes) unit = ByteSwap16(unit);
  if (unit < 0xD800 || unit > 0xDFFF) {
    *cursor = p + 1;
    return unit;
  }
  if (unit < 0xDC00) {
    // Reads a second unit without a length check, so after a high surrogate the caller must have
    // one at hand; a NUL terminator will do and is not consumed.
    uint16_t next = static_cast<uint16_t>(p[1]);
    if (swapBytes) next = ByteSwap16(next);
    if (next >= 0xDC00 && next <= 0xDFFF) {
      *cursor = p + 2;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      return 0x10000 + (static_cast<uint32_t>(unit - 0xD800) << 10) + (next - 0xDC00u);
    }
  }
  *cursor = p + 1;
  // Only one unit is used up, so what follows is read on its own: D83D 0041 gives U+FFFD, then
  // "A".
  return 0xFFFD;
}

void WriteUTF16CodePoint(char16_t** cursor, uint32_t codePoint, bool swapBytes) {
  uint16_t units[2];
  int32_t count = 1;
  if (codePoint < 0x10000) {
    // A surrogate value is written unchanged, though reading it back unpaired gives U+FFFD.
    units[0] = static_cast<uint16_t>(codePoint);
  } else if (codePoint <= 0x10FFFF) {
    // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a subtraction: U+1F600 gives 0xD7C0 + 0x7D
    // = D83D, and its low ten bits give DE00.
    units[0] = static_cast<uint16_t>(0xD7C0 + (codePoint >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 | (codePoint & 0x3FF));
    count = 2;
  } else {
    units[0] = 0xFFFD;
  }
  for (int32_t i = 0; i < count; ++i) {
    **cursor = static_cast<char16_t>(swapBytes ? ByteSwap16(units[i]) : units[i]);
    ++*cursor;
  }
}
