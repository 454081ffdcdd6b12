// String implementations: UTF-8 text with a cached code-point count and a
// remembered position, so index loops and repeated searches stay linear.
#include "common/vrdcmn/StringImplC.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/AsciiRun.h"
#include "base/CodePoint.h"
#include "common/system/ChunkStoreC.h"
#include "common/text/BstrHolderC.h"
#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "common/text/TextEncodingCodecs.h"
#include "os/text/AsciiCase.h"

namespace {

bool IsUtf8Name(const char* encoding) { return EncodingNameIs(encoding, "utf8"); }

// Whether bytes, whole UTF-16 text of the encoding enc, end in a high
// surrogate. "utf16" is big-endian after the mark FE FF, else little-endian.
bool EndsWithHighSurrogate(TextEncodingI* enc, const char* bytes, int32_t length) {
  // A text of whole 16-bit units has an even length. An odd length or fewer than two bytes leaves
  // no last unit to judge.
  if (length < 2 || length % 2 != 0) return false;
  bool bigEndian = false;
  if (enc == GetUTF16BETextEncoding()) {
    bigEndian = true;
  } else if (enc == GetUTF16TextEncoding()) {
    bigEndian = static_cast<unsigned char>(bytes[0]) == 0xFE &&
                static_cast<unsigned char>(bytes[1]) == 0xFF;
  } else if (enc != GetUTF16LETextEncoding() && enc != GetWCharTextEncoding()) {
    return false;
  }
  // Only the high byte of the last unit is needed. It is the last byte in little-endian order and
  // the one before it in big-endian: 3D D8 at the end of a little-endian text gives D8, a high
  // surrogate. The range D8 to DB leaves out the low surrogates, DC to DF.
  const unsigned char high = static_cast<unsigned char>(bytes[length - (bigEndian ? 2 : 1)]);
  return high >= 0xD8 && high <= 0xDB;
}

// Advance over one code point, never past the terminator even when a lead
// byte promises more bytes than the text still has.
const char* StepForward(const char* p) {
  int n = Utf8SequenceSize(p);
  // k starts at 1, so even a stray byte moves the pointer on and the loops end. For the same
  // reason a caller must test for the terminator first: a call on it would step past the text.
  int k = 1;
  while (k < n && p[k] != 0) ++k;
  return p + k;
}

// Goes back one byte, then over continuation bytes (10xxxxxx) to the lead byte. In 61 C3 A9, a
// step back from offset 3 passes A9 and stops on C3 at offset 1. At the start it stays where it
// is.
const char* StepBack(const char* p, const char* start) {
  if (p <= start) return start;
  --p;
  while (p > start && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  return p;
}

// Takes the pointer by value, so the caller's position stays on the code point that Utf8Decode
// moves past.
uint32_t DecodeAt(const char* p) { return Utf8Decode(&p); }

// Code points of a set, decoded once for the *Of searches.
std::vector<uint32_t> CodePointsOf(StringImplI* text) {
  // A text that gives no bytes yields an empty set. Duplicates are kept, as they do not change the
  // answer of Contains.
  std::vector<uint32_t> out;
  char* bytes = nullptr;
  if (!text->GetBytes(&bytes, "utf8") || bytes == nullptr) return out;
  const char* p = bytes;
  while (*p != 0) out.push_back(Utf8Decode(&p));
  text->FreeBytes(bytes, "utf8");
  return out;
}

bool Contains(const std::vector<uint32_t>& set, uint32_t c) {
  for (uint32_t s : set) {
    if (s == c) return true;
  }
  return false;
}

// The result points into the text's own buffer: it must not be freed, and it is good only until
// that text changes or its buffer moves. Appending code therefore has to fetch it again when both
// texts are the same object.
const char* Utf8Of(StringImplI* text, uint32_t* length) {
  char* bytes = nullptr;
  text->GetBytes(&bytes, "utf8");  // "utf8" hands out the own buffer
  *length = static_cast<uint32_t>(text->ByteLength("utf8"));
  return bytes != nullptr ? bytes : "";
}

}  // namespace

StringImplC::StringImplC(const char* bytes, int32_t length, const char* encoding) {
  Assign(bytes, length, encoding);
}

// The room must be the one given to operator new for this block, as the text is written behind the
// object up to that size. UseRoom comes before Assign so that Reserve finds the room and takes no
// heap block for a text that fits.
StringImplC::StringImplC(uint32_t room, const char* bytes, int32_t length, const char* encoding) {
  UseRoom(room);
  Assign(bytes, length, encoding);
}

// Copies without decoding or checking, so bytes must already be UTF-8 and the room must hold
// length + 1 bytes. MakeIn computes the room that way.
StringImplC::StringImplC(CheckedUtf8T, uint32_t room, const char* bytes, uint32_t length) {
  UseRoom(room);
  std::memcpy(TextAt(), bytes, length);
  byteLength_ = length;
  TextAt()[length] = 0;
}

StringImplC::StringImplC(uint32_t room, StringImplI* first, StringImplI* second) {
  UseRoom(room);
  Reset();
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  const char* a = Utf8Of(first, &n1);
  const char* b = Utf8Of(second, &n2);
  // Does nothing when the room from MakeConcat fits. With a room of 0 it takes a heap block, or
  // throws when the sum is over the limit.
  Reserve(static_cast<uint64_t>(n1) + n2 + 1);
  std::memcpy(TextAt(), a, n1);
  std::memcpy(TextAt() + n1, b, n2);
  byteLength_ = n1 + n2;
  TextAt()[byteLength_] = 0;
  count_.store(first->Length() + second->Length(), std::memory_order_relaxed);
}

// Points at text owned by someone else and copies nothing. The count equals the byte length, which
// holds for ASCII only and lets PointerAt index directly. The destructor would free the pointer,
// so a derived class has to give it up first, as BorrowedC does.
StringImplC::StringImplC(BorrowedAsciiT, const char* text, uint32_t bytes)
    : count_(static_cast<int32_t>(bytes)), byteLength_(bytes), heap_(const_cast<char*>(text)) {}

StringImplC::~StringImplC() { FreeText(); }

namespace {

// The text room of a string made from length bytes of a one-byte encoding
// (the text with its terminator, rounded up to keep blocks aligned), or 0
// when the decoded text may be of another size.
uint32_t RoomFor(int32_t length, const char* encoding) {
  if (length <= 0 || encoding == nullptr) return 0;
  if (!EncodingNameIs(encoding, "vutf8") && !IsUtf8Name(encoding) &&
      !EncodingNameIs(encoding, "ascii")) {
    return 0;
  }
  // One byte for the terminator, then up to a multiple of 8: 5 bytes need a room of 8, 7 also 8,
  // and 8 need 16. The result is only an estimate for text that is decoded, since Reserve moves to
  // the heap when the decoded form is larger.
  const uint64_t room = (static_cast<uint64_t>(length) + 1 + 7) & ~uint64_t{7};
  if (room > StringImplC::MaxBytes()) return 0;  // Reserve refuses it
  return static_cast<uint32_t>(room);
}

}  // namespace

void* StringImplC::operator new(size_t size) { return operator new(size, 0); }

// With 8-byte pointers, a room of 8 costs no more than the plain object, because it covers the
// pointer's place, and a room of 16 adds 8 bytes. A room of 0 gives the plain object, whose text
// goes to a heap block of its own.
void* StringImplC::operator new(size_t size, uint32_t room) {
  // A room of at least the pointer's size takes the pointer's place.
  void* block = std::malloc(room < sizeof(char*) ? size : kRoomOffset + room);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

namespace {

// A string of a chunk store goes back to its chunk, any other to the heap.
void FreeStringBlock(void* block) noexcept {
  if (!ChunkStoreC::FreeIfInChunk(block, sizeof(StringImplC))) std::free(block);
}

}  // namespace

void StringImplC::operator delete(void* block) noexcept { FreeStringBlock(block); }

// The counterpart of operator new with a room: the language calls it when a constructor throws
// inside such a new-expression, for example from Reserve. Without it the block would leak.
void StringImplC::operator delete(void* block, uint32_t) noexcept { FreeStringBlock(block); }

StringImplC* StringImplC::Make(const char* bytes, int32_t length, const char* encoding) {
  const uint32_t room = RoomFor(length, encoding);
  // The same room goes to operator new and to the constructor. If they differed, the string would
  // believe in space its block does not have.
  return new (room) StringImplC(room, bytes, length, encoding);
}

StringImplC* StringImplC::MakeIn(ChunkStoreC* store, const char* bytes, int32_t length) {
  // The text with its terminator, rounded up as RoomFor rounds it.
  const uint64_t room = (static_cast<uint64_t>(length) + 1 + 7) & ~uint64_t{7};
  // The cast of length is only meaningful for positive values, so length is tested before the
  // store is asked. An empty text, one over the limit and a store that gives no block all fall
  // back to an ordinary heap string.
  void* block = length > 0 && room <= MaxBytes() ? store->Cut(kRoomOffset + room) : nullptr;
  if (block == nullptr) return Make(bytes, length, "vutf8");
  // The global placement new is needed by name, since the class's own operator new hides it and
  // would allocate another block.
  return ::new (block) StringImplC(CheckedUtf8T{}, static_cast<uint32_t>(room), bytes,
                                   static_cast<uint32_t>(length));
}

StringImplC* StringImplC::MakeConcat(StringImplI* first, StringImplI* second) {
  // The sum is made in 64 bits. At the limit or above the room is 0, which avoids the narrowing
  // cast to int32_t, and Reserve in the constructor then refuses the text because its terminator
  // no longer fits.
  const uint64_t bytes = static_cast<uint64_t>(first->ByteLength("utf8")) +
                         static_cast<uint64_t>(second->ByteLength("utf8"));
  const uint32_t room = bytes >= MaxBytes() ? 0 : RoomFor(static_cast<int32_t>(bytes), "utf8");
  return new (room) StringImplC(room, first, second);
}

// Text in the room is part of the object's block and must not be freed by itself. The pointer is
// left as it was, so a caller that goes on using the string has to replace or clear it.
void StringImplC::FreeText() {
  if (!TextInRoom()) std::free(heap_);
}

void StringImplC::UseRoom(uint32_t room) {
  // Every text value pays the object once: it stays this small, and its
  // last member, the pointer a text in the room takes the place of, starts
  // at the room's offset.
  static_assert(sizeof(StringImplC) == kRoomOffset + sizeof(char*));
  if (room == 0) return;
  // The flag shares the field with the size and tells that the text lies behind the object. The
  // terminator written next makes the room a valid empty text, which Reserve may copy from at
  // once.
  capacity_ = room | kInRoom;
  TextAt()[0] = 0;
}

// Empties the string but keeps a room for the next text, while a heap buffer is given back. The
// count of -1 means not counted yet. The remembered position has to go too, because its offset
// belongs to the old text.
void StringImplC::Reset() {
  if (TextInRoom()) {
    TextAt()[0] = 0;
  } else {
    FreeText();
    heap_ = nullptr;
    capacity_ = 0;
  }
  count_.store(-1, std::memory_order_relaxed);
  byteLength_ = 0;
  Forget();
}

// Replaces the whole text. The bytes must not lie in this string's own buffer, because Reset ends
// or frees the old text before anything is copied.
void StringImplC::Assign(const char* bytes, int32_t length, const char* encoding) {
  Reset();
  TextEncodingI* enc = nullptr;
  if (bytes != nullptr && length > 0 && encoding != nullptr && !EncodingNameIs(encoding, "vutf8")) {
    // UTF-8, by far the most common source, without the lookup.
    enc = IsUtf8Name(encoding) ? GetUTF8TextEncoding() : FindTextEncoding(encoding);
  }
  if (bytes == nullptr || length <= 0 || encoding == nullptr ||
      (enc == nullptr && !EncodingNameIs(encoding, "vutf8"))) {
    // Null bytes, a length of 0 or less, a null encoding and an unknown encoding name all end here
    // as an empty text. The caller gets no sign of which it was.
    Reserve(1);
    TextAt()[0] = 0;
    count_.store(0, std::memory_order_relaxed);
    return;
  }
  if (enc == nullptr) {  // "vutf8": UTF-8 bytes taken as they are
    Reserve(static_cast<uint64_t>(length) + 1);
    std::memcpy(TextAt(), bytes, static_cast<size_t>(length));
    // The bytes are not examined, so the count stays at the -1 set by Reset until Length is first
    // asked.
    byteLength_ = static_cast<uint32_t>(length);
    TextAt()[byteLength_] = 0;
    return;
  }
  // UTF-8, by far the most common source, decodes with a decoder on the
  // stack: one heap block less for every string made.
  if (enc == GetUTF8TextEncoding()) {
    // Plain ASCII (no NUL) decodes to itself.
    if (AssignPlainAscii(bytes, length)) return;
    UTF8TextDecoderC decoder(enc);
    DecodeWith(&decoder, bytes, length);
    return;
  }
  // Plain ASCII named as such decodes to itself too, and so does plain
  // ASCII in the ANSI code page: every code page the process takes keeps
  // each byte of ASCII as it is (IsAnsiCodePage), so such a text needs no
  // codec, nor a look at the code page (the names static objects make
  // before a program's start-up gate has judged its environment).
  if ((EncodingNameIs(encoding, "ascii") || EncodingNameIs(encoding, "system-8")) &&
      AssignPlainAscii(bytes, length)) {
    return;
  }
  std::unique_ptr<TextDecoderI> decoder(enc->CreateDecoder());
  if (decoder == nullptr) throw std::bad_alloc();
  DecodeWith(decoder.get(), bytes, length);
  // A decoder keeps a high surrogate at the end of its input for the piece
  // that may bring its partner; here the text is whole, so it stands alone
  // and reads as U+FFFD, as a lone low surrogate does.
  if (EndsWithHighSurrogate(enc, bytes, length)) {
    Reserve(static_cast<uint64_t>(byteLength_) + 4);
    // The fourth byte copied is the literal's own terminator. Only the three bytes of U+FFFD add
    // to the byte length, and they count as one code point.
    std::memcpy(TextAt() + byteLength_, "\xEF\xBF\xBD", 4);
    byteLength_ += 3;
    count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
}

// All or nothing: when the ASCII run stops before the end, it returns false with the string
// untouched, and the caller goes on to a decoder. On success the count equals the byte length,
// which gives PointerAt its direct path.
bool StringImplC::AssignPlainAscii(const char* bytes, int32_t length) {
  if (AsciiRunLength(bytes, static_cast<size_t>(length), 1) != static_cast<size_t>(length)) {
    return false;
  }
  Reserve(static_cast<uint64_t>(length) + 1);
  std::memcpy(TextAt(), bytes, static_cast<size_t>(length));
  byteLength_ = static_cast<uint32_t>(length);
  TextAt()[byteLength_] = 0;
  count_.store(length, std::memory_order_relaxed);
  return true;
}

void StringImplC::DecodeWith(TextDecoderI* decoder, const char* bytes, int32_t length) {
  uint32_t size = decoder->DecodedSize(bytes, static_cast<uint32_t>(length));
  // DecodedSize sets the room to reserve, but the length comes from what Decode reports as
  // written, so an estimate that is too large does no harm.
  Reserve(static_cast<uint64_t>(size) + 1);
  int codePoints = 0;
  uint32_t written =
      decoder->Decode(bytes, static_cast<uint32_t>(length), TextAt(), size, &codePoints);
  byteLength_ = written;
  TextAt()[written] = 0;
  count_.store(codePoints, std::memory_order_relaxed);
}

namespace {

// Sixteen below 2^31, so a byte length within the limit still fits a positive int32_t.
constexpr uint32_t kMaxBytes = 0x7FFFFFF0u;
std::atomic<uint32_t> g_maxBytes{kMaxBytes};

}  // namespace

uint32_t StringImplC::MaxBytes() { return g_maxBytes.load(std::memory_order_relaxed); }

// Can lower the limit but not raise it above kMaxBytes. Strings that are already larger keep their
// buffers, since Reserve looks at the limit only when it has to grow.
void StringImplC::SetMaxBytes(uint32_t bytes) {
  g_maxBytes.store(bytes < kMaxBytes ? bytes : kMaxBytes, std::memory_order_relaxed);
}

// Makes room for n bytes, terminator included, and keeps the text. The buffer may move, so
// pointers into the text are void afterwards, while offsets stay good.
void StringImplC::Reserve(uint64_t n) {
  if (Capacity() >= n) return;
  // Lengths and offsets are 32-bit; a text that would not fit is refused
  // rather than wrapped around.
  const uint64_t limit = MaxBytes();
  if (n > limit) throw std::bad_alloc();
  uint64_t cap = Capacity();
  // Grows by half and up to a multiple of 32, so that repeated appends do not copy each time: from
  // 64, 96 becomes 127 and then 128. A string with no buffer yet gets just its rounded need, 8
  // bytes for n = 6. The cut to the limit below still leaves n bytes, as n was tested against it.
  if (cap != 0) cap = ((cap * 3 / 2) | 31) + 1;
  uint64_t rounded = (n + 7) & ~uint64_t{7};
  if (cap < rounded) cap = rounded;
  if (cap > limit) cap = limit;
  char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(cap)));
  if (grown == nullptr) throw std::bad_alloc();
  if (const char* text = TextAt(); text != nullptr) {
    // The extra byte is the terminator. FreeText has to run while capacity_ still holds its old
    // value, which tells whether the text lies in the room.
    std::memcpy(grown, text, byteLength_ + 1);
    FreeText();
  } else {
    grown[0] = 0;
  }
  // The room's first bytes become the pointer once the text has left.
  heap_ = grown;
  // Stored without the room's flag: from here on the text is on the heap. The string does not go
  // back to its room later, not even after Reset.
  capacity_ = static_cast<uint32_t>(cap);
}

void StringImplC::Forget() { remembered_.store(kNothingRemembered, std::memory_order_relaxed); }

// Index and offset travel in one 64-bit atomic value, so a reader cannot get the index of one
// position with the offset of another.
bool StringImplC::Remembered(int32_t* index, int32_t* offset) const {
  uint64_t pair = remembered_.load(std::memory_order_relaxed);
  if (pair == kNothingRemembered) return false;
  *index = static_cast<int32_t>(pair >> 32);
  *offset = static_cast<int32_t>(pair & 0xFFFFFFFFu);
  return true;
}

void StringImplC::CacheIndex(int32_t index, const char* at) {
  // The start needs no remembering. For the text "éa", index 1 lies at byte 2 and is stored as
  // 0x0000000100000002.
  if (index <= 0) return;
  uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32) |
                  static_cast<uint32_t>(at - TextAt());
  remembered_.store(pair, std::memory_order_relaxed);
}

// Finds the byte position of a code point by walking from the nearest known place: the start, the
// remembered position or, when the count is known, the end. A negative index means 0, and one past
// the end gives the terminator. The place found is remembered, so an index loop walks one step per
// call.
const char* StringImplC::PointerAt(int32_t index) {
  if (index < 0) index = 0;
  int32_t count = count_.load(std::memory_order_relaxed);
  // As many code points as bytes means each takes one byte, so the index is the offset.
  if (count >= 0 && static_cast<uint32_t>(count) == byteLength_) {
    return static_cast<uint32_t>(index) >= byteLength_ ? TextAt() + byteLength_ : TextAt() + index;
  }
  int32_t fwdIndex = 0;
  const char* fwd = TextAt();
  int32_t rIndex = 0;
  int32_t rOffset = 0;
  bool haveRemembered = Remembered(&rIndex, &rOffset) && rOffset >= 0 &&
                        static_cast<uint32_t>(rOffset) <= byteLength_;
  if (haveRemembered && rIndex > 0 && rIndex <= index) {
    fwdIndex = rIndex;
    fwd = TextAt() + rOffset;
  }
  // A known point after the index to walk back from.
  int32_t backIndex = -1;
  const char* back = nullptr;
  if (haveRemembered && index < rIndex) {
    backIndex = rIndex;
    back = TextAt() + rOffset;
  } else if (count >= 0 && index <= count) {
    backIndex = count;
    back = TextAt() + byteLength_;
  }
  const char* p;
  // A step back is weighed as two steps forward. With 100 code points and nothing remembered,
  // index 70 is reached from the end (70 against 2 * 30), but index 60 from the start (60 against
  // 2 * 40).
  if (back != nullptr &&
      static_cast<int64_t>(index) - fwdIndex >= 2 * (static_cast<int64_t>(backIndex) - index)) {
    p = back;
    for (int32_t i = backIndex; i > index; --i) p = StepBack(p, TextAt());
  } else {
    p = fwd;
    for (int32_t i = fwdIndex; i < index; ++i) {
      if (*p == 0) return p;  // past the end: not remembered
      p = StepForward(p);
    }
  }
  if (*p != 0) CacheIndex(index, p);
  return p;
}

bool StringImplC::IsShared() { return RefCount() > 1; }

StringImplFactoryI* StringImplC::GetFactory() { return StringImplFactoryC::Instance(); }

// Counts once and keeps the result. When a position is remembered, counting resumes there, so
// after an append only the part behind it is walked.
int32_t StringImplC::Length() {
  int32_t count = count_.load(std::memory_order_relaxed);
  if (count >= 0) return count;
  int32_t n = 0;
  const char* p = TextAt();
  int32_t rIndex = 0;
  int32_t rOffset = 0;
  if (Remembered(&rIndex, &rOffset) && rOffset >= 0 &&
      static_cast<uint32_t>(rOffset) <= byteLength_) {
    n = rIndex;
    p = TextAt() + rOffset;
  }
  while (*p != 0) {
    p = StepForward(p);
    ++n;
  }
  count_.store(n, std::memory_order_relaxed);
  return n;
}

bool StringImplC::IsEmpty() { return byteLength_ == 0; }

// Compares bytes as unsigned values, which for UTF-8 gives the order of the code points. When one
// text begins with the other, the shorter is the lesser: "ab" against "abc" gives 2 - 3 = -1. Only
// the sign of the result has a meaning.
int32_t StringImplC::Compare(StringImplI* other) {
  if (other == this) return 0;
  uint32_t n2 = 0;
  const char* b = Utf8Of(other, &n2);
  uint32_t n = byteLength_ < n2 ? byteLength_ : n2;
  for (uint32_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(TextAt()[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int32_t>(byteLength_) - static_cast<int32_t>(n2);
}

int32_t StringImplC::CompareIgnoreCase(StringImplI* other) {
  if (other == this) return 0;
  uint32_t n2 = 0;
  const char* b = Utf8Of(other, &n2);
  uint32_t shorter = byteLength_ < n2 ? byteLength_ : n2;
  const char* p = TextAt();
  const char* q = b;
  while (static_cast<uint32_t>(p - TextAt()) < shorter) {
    const auto ours = static_cast<unsigned char>(*p);
    const auto theirs = static_cast<unsigned char>(*q);
    if (ours < 0x80 && theirs < 0x80) {
      // ASCII on both sides folds without the case tables.
      const uint32_t c1 = static_cast<unsigned char>(AsciiToLower(static_cast<char>(ours)));
      const uint32_t c2 = static_cast<unsigned char>(AsciiToLower(static_cast<char>(theirs)));
      // The difference is made unsigned and reads as signed after the cast: 'a' against 'b' gives
      // 0xFFFFFFFF, which is -1.
      if (c1 != c2) return static_cast<int32_t>(c1 - c2);
      ++p;
      if (theirs != 0) ++q;
      continue;
    }
    uint32_t c1 = CodePointToLower(Utf8Decode(&p));
    // A second text that has already ended counts as code point 0, so its pointer does not run
    // past the terminator.
    uint32_t c2 = *q != 0 ? CodePointToLower(Utf8Decode(&q)) : 0;
    if (c1 != c2) return static_cast<int32_t>(c1 - c2);
  }
  return static_cast<int32_t>(byteLength_) - static_cast<int32_t>(n2);
}

// Compares runs of digits by their value and the rest by code point, so "file2" comes before
// "file10", where Compare has it the other way round. Leading zeros do not count: "a01" and "a1"
// are equal here.
int32_t StringImplC::CompareNatural(StringImplI* other, bool ignoreCase) {
  if (other == this) return 0;
  uint32_t n2 = 0;
  const char* p = TextAt();
  const char* q = Utf8Of(other, &n2);
  for (;;) {
    if (*p == 0 || *q == 0) {
      if (*p == 0 && *q == 0) return 0;
      // The text that ends first is the lesser.
      return *q == 0 ? 1 : -1;
    }
    const char* pStart = p;
    const char* qStart = q;
    uint32_t a = Utf8Decode(&p);
    uint32_t b = Utf8Decode(&q);
    bool da = CodePointIsDigit(a);
    bool db = CodePointIsDigit(b);
    if (da && db) {
      uint32_t va = 0;
      uint32_t vb = 0;
      // Back to the first digit, which the decoding above has already passed, so that the loops
      // below read the whole run on each side.
      p = pStart;
      q = qStart;
      for (;;) {
        const char* next = p;
        uint32_t c = *next != 0 ? Utf8Decode(&next) : 0;
        if (*p == 0 || !CodePointIsDigit(c)) break;
        va = va * 10 + static_cast<uint32_t>(CodePointDigitValue(c));
        p = next;
      }
      for (;;) {
        const char* next = q;
        uint32_t c = *next != 0 ? Utf8Decode(&next) : 0;
        if (*q == 0 || !CodePointIsDigit(c)) break;
        vb = vb * 10 + static_cast<uint32_t>(CodePointDigitValue(c));
        q = next;
      }
      if (va != vb) return va < vb ? -1 : 1;
      continue;
    }
    // A digit comes before anything that is not one, whatever their code points: "a1" is less than
    // "a-", although '-' has the smaller code.
    if (da != db) return da ? -1 : 1;
    if (ignoreCase) {
      a = CodePointToLower(a);
      b = CodePointToLower(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
}

// The search starts behind after, so -1 or less searches from the beginning, and passing the last
// result finds the next match. -1 means not found.
int32_t StringImplC::FindChar(uint32_t codePoint, int32_t after) {
  int32_t index = after < -1 ? 0 : after + 1;
  const char* p = PointerAt(index);
  while (*p != 0) {
    const char* next = p;
    uint32_t c = Utf8Decode(&next);
    if (c == codePoint) {
      // Remembers the place behind the match, where a call with this index as after will start, so
      // a loop over all matches walks the text once.
      if (*next != 0) CacheIndex(index + 1, next);
      return index;
    }
    p = StepForward(p);
    ++index;
  }
  return -1;
}

int32_t StringImplC::FindString(StringImplI* sub, int32_t after) {
  uint32_t subBytes = 0;
  const char* s = Utf8Of(sub, &subBytes);
  // An empty text is never found, forward or backward.
  if (subBytes == 0) return -1;
  int32_t index = after < -1 ? 0 : after + 1;
  const char* p = PointerAt(index);
  while (*p != 0) {
    // With fewer bytes left than the sought text has, no later place can match either. The test
    // also keeps memcmp inside the text.
    if (static_cast<uint32_t>(TextAt() + byteLength_ - p) < subBytes) return -1;
    if (std::memcmp(p, s, subBytes) == 0) {
      const char* end = p + subBytes;
      // The index counts code points, so it moves on by the sought text's Length, while the
      // pointer moved by its bytes.
      if (*end != 0) CacheIndex(index + sub->Length(), end);
      return index;
    }
    p = StepForward(p);
    ++index;
  }
  return -1;
}

// Looks only at positions below before. A negative value or one past the end means the whole text.
// In "abcabc", 'a' with before = 3 is found at 0, as the one at 3 is excluded.
int32_t StringImplC::FindLastChar(uint32_t codePoint, int32_t before) {
  int32_t length = Length();
  int32_t index = (before < 0 || before >= length) ? length : before;
  const char* p = PointerAt(index);
  while (index > 0) {
    p = StepBack(p, TextAt());
    --index;
    if (DecodeAt(p) == codePoint) {
      CacheIndex(index, p);
      return index;
    }
  }
  return -1;
}

int32_t StringImplC::FindLastString(StringImplI* sub, int32_t before) {
  uint32_t subBytes = 0;
  const char* s = Utf8Of(sub, &subBytes);
  if (subBytes == 0) return -1;
  int32_t length = Length();
  int32_t start = (before < 0 || before >= length) ? length : before;
  // The match must end at or below start. For "bc" in "abcabc" the first place tried is 6 - 2 = 4,
  // a match. Asked again with before = 4, it tries 2 and then finds 1.
  int32_t index = start - sub->Length();
  if (index < 0) return -1;
  const char* p = PointerAt(index);
  for (;;) {
    // Enough code points may still be too few bytes when the sought text has longer sequences, so
    // the byte count is tested before memcmp reads.
    if (static_cast<uint32_t>(TextAt() + byteLength_ - p) >= subBytes &&
        std::memcmp(p, s, subBytes) == 0) {
      CacheIndex(index, p);
      return index;
    }
    if (index == 0) return -1;
    p = StepBack(p, TextAt());
    --index;
  }
}

// Serves both FindFirstOf and FindFirstNotOf through wantMember. With an empty set the first finds
// nothing and the second the first code point after the start.
int32_t StringImplC::FindInSet(StringImplI* set, int32_t after, bool wantMember) {
  std::vector<uint32_t> members = CodePointsOf(set);
  int32_t index = after < -1 ? 0 : after + 1;
  const char* p = PointerAt(index);
  while (*p != 0) {
    const char* next = p;
    uint32_t c = Utf8Decode(&next);
    if (Contains(members, c) == wantMember) {
      if (*next != 0) CacheIndex(index + 1, next);
      return index;
    }
    p = StepForward(p);
    ++index;
  }
  return -1;
}

// The backward counterpart, with before excluded as in FindLastChar.
int32_t StringImplC::FindLastInSet(StringImplI* set, int32_t before, bool wantMember) {
  std::vector<uint32_t> members = CodePointsOf(set);
  int32_t length = Length();
  int32_t index = (before < 0 || before >= length) ? length : before;
  const char* p = PointerAt(index);
  while (index > 0) {
    p = StepBack(p, TextAt());
    --index;
    if (Contains(members, DecodeAt(p)) == wantMember) {
      CacheIndex(index, p);
      return index;
    }
  }
  return -1;
}

int32_t StringImplC::FindFirstOf(StringImplI* set, int32_t after) {
  return FindInSet(set, after, true);
}
int32_t StringImplC::FindFirstNotOf(StringImplI* set, int32_t after) {
  return FindInSet(set, after, false);
}
int32_t StringImplC::FindLastOf(StringImplI* set, int32_t before) {
  return FindLastInSet(set, before, true);
}
int32_t StringImplC::FindLastNotOf(StringImplI* set, int32_t before) {
  return FindLastInSet(set, before, false);
}

// Returns 0 for an index outside the text on either side.
uint32_t StringImplC::CharAt(int32_t index) {
  if (index < 0) return 0;
  const char* p = PointerAt(index);
  return *p == 0 ? 0 : DecodeAt(p);
}

namespace {

// The conversions to another encoding, kept out of line so the UTF-8 answers
// of ByteLength and GetBytes stay a few instructions with nothing to save.
[[gnu::noinline]] int32_t EncodedLength(const char* text, uint32_t length, const char* encoding) {
  TextEncodingI* enc = FindTextEncoding(encoding);
  if (enc == nullptr) return 0;
  TextEncoderI* encoder = enc->CreateEncoder();
  uint32_t size = encoder->EncodedSize(text, length);
  delete encoder;
  // A form longer than 32-bit lengths reach has no length to give.
  if (size > StringImplC::MaxBytes()) return kComOutOfMemory;
  return static_cast<int32_t>(size);
}

// Returns false for an unknown encoding, leaving out untouched, and also when characters were
// lost. In the second case out does hold a buffer, which the caller still has to free.
[[gnu::noinline]] bool Encode(const char* text, uint32_t length, char** out, const char* encoding) {
  TextEncodingI* enc = FindTextEncoding(encoding);
  if (enc == nullptr) return false;
  TextEncoderI* encoder = enc->CreateEncoder();
  uint32_t size = encoder->EncodedSize(text, length);
  uint32_t unit = static_cast<uint32_t>(enc->GetUnitSize());
  if (size > StringImplC::MaxBytes()) {
    delete encoder;
    throw std::bad_alloc();
  }
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + unit));
  if (buffer == nullptr) {
    delete encoder;
    throw std::bad_alloc();
  }
  bool lost = false;
  uint32_t written = encoder->Encode(text, length, buffer, size, &lost);
  delete encoder;
  // The terminator is as wide as one unit of the encoding, which is why the buffer was allocated
  // with unit bytes more than the text needs.
  std::memset(buffer + written, 0, unit);
  *out = buffer;
  return !lost;
}

}  // namespace

int32_t StringImplC::ByteLength(const char* encoding) {
  if (encoding == nullptr) return 0;
  if (IsUtf8Name(encoding)) return static_cast<int32_t>(byteLength_);
  return EncodedLength(TextAt(), byteLength_, encoding);
}

// For UTF-8 the caller gets the string's own buffer, good until the string changes. Other
// encodings give a new heap buffer. Both go back through FreeBytes with the same encoding name.
bool StringImplC::GetBytes(char** out, const char* encoding) {
  *out = nullptr;
  if (encoding == nullptr) return false;
  if (IsUtf8Name(encoding)) {
    *out = TextAt();
    return true;
  }
  return Encode(TextAt(), byteLength_, out, encoding);
}

void StringImplC::FreeBytes(char* bytes, const char* encoding) {
  if (bytes == nullptr || bytes == TextAt()) return;
  // The name is tested besides the pointer, because a buffer handed out as UTF-8 no longer equals
  // TextAt once the text has moved.
  if (encoding != nullptr && IsUtf8Name(encoding)) return;
  std::free(bytes);
}

// On entry size is the buffer's room, on return the full length without terminator, even if less
// was copied. For "hello" in UTF-8 with a size of 3, "hel" is copied without a terminator and size
// becomes 5. The result tells only whether the conversion lost characters, not whether the text
// was cut. A null buffer just measures.
bool StringImplC::CopyBytes(char* buffer, uint32_t* size, const char* encoding) {
  TextEncodingI* enc = nullptr;
  if (encoding != nullptr && !IsUtf8Name(encoding)) enc = FindTextEncoding(encoding);
  if (encoding == nullptr || (enc == nullptr && !IsUtf8Name(encoding))) {
    *size = 0;
    return false;
  }
  uint32_t unit = enc != nullptr ? static_cast<uint32_t>(enc->GetUnitSize()) : 1;
  uint32_t full;
  bool lost = false;
  char* converted = nullptr;
  if (enc == nullptr) {
    full = byteLength_ + 1;
    converted = TextAt();
  } else {
    TextEncoderI* encoder = enc->CreateEncoder();
    uint32_t bytes = encoder->EncodedSize(TextAt(), byteLength_);
    if (bytes > MaxBytes()) {
      delete encoder;
      throw std::bad_alloc();
    }
    full = bytes + unit;
    converted = static_cast<char*>(std::malloc(full));
    if (converted == nullptr) {
      delete encoder;
      throw std::bad_alloc();
    }
    uint32_t written = encoder->Encode(TextAt(), byteLength_, converted, bytes, &lost);
    delete encoder;
    std::memset(converted + written, 0, unit);
  }
  uint32_t copy = *size < full ? *size : full;
  if (buffer != nullptr && copy > 0) std::memcpy(buffer, converted, copy);
  if (converted != TextAt()) std::free(converted);
  *size = full - unit;
  return !lost;
}

BstrHolderC* StringImplC::ToBstr() {
  uint32_t units = static_cast<uint32_t>(ByteLength("wchar_t")) / 2;
  BSTR text = SysAllocStringLen(nullptr, units);
  if (text == nullptr) return nullptr;
  // Two bytes for each unit and two for the terminator, so 3 units give 8 and CopyBytes writes the
  // terminator too.
  uint32_t size = units * 2 + 2;
  CopyBytes(reinterpret_cast<char*>(text), &size, "wchar_t");
  BstrHolderC* holder = new (std::nothrow) BstrHolderC(text);
  if (holder == nullptr) {
    // No holder exists to own the text yet, so it has to be freed here.
    SysFreeString(text);
    return nullptr;
  }
  holder->AddRef();
  return holder;
}

StringImplI* StringImplC::Substring(int32_t start, int32_t count) {
  // The whole text is answered with this object, not a copy, so a caller must not take the result
  // for a string of its own to change.
  if (start == 0 && count < 0) return this;
  if (start < 0) start = 0;
  const char* from = PointerAt(start);
  if (*from == 0) return StringImplFactoryC::Empty();
  const char* to = from;
  if (count < 0) {
    to = TextAt() + byteLength_;
  } else {
    for (int32_t i = 0; i < count && *to != 0; ++i) to = StepForward(to);
  }
  // The cut falls between code points, so the bytes are UTF-8 already and need no decoding.
  return Make(from, static_cast<int32_t>(to - from), "vutf8");
}

void StringImplC::Erase(int32_t start, int32_t count) {
  if (count == 0) return;
  if (start < 0) start = 0;
  char* from = const_cast<char*>(PointerAt(start));
  if (*from == 0) return;
  char* to = from;
  int32_t removed = 0;
  if (count < 0) {
    to = TextAt() + byteLength_;
  } else {
    while (removed < count && *to != 0) {
      to = const_cast<char*>(StepForward(to));
      ++removed;
    }
  }
  // The regions may overlap, hence memmove. The extra byte brings the terminator along.
  std::memmove(from, to, static_cast<size_t>(TextAt() + byteLength_ - to) + 1);
  byteLength_ -= static_cast<uint32_t>(to - from);
  int32_t known = count_.load(std::memory_order_relaxed);
  count_.store((known >= 0 && count != -1) ? known - removed : -1, std::memory_order_relaxed);
  // Positions behind the cut have shifted. The place of the cut itself is known and is remembered
  // instead, unless it is now the end.
  Forget();
  if (*from != 0) CacheIndex(start, from);
}

void StringImplC::AppendChar(uint32_t codePoint) {
  int size = Utf8EncodedSize(codePoint);
  // A code point that has no UTF-8 form adds nothing.
  if (size == 0) return;
  Reserve(static_cast<uint64_t>(byteLength_) + static_cast<uint64_t>(size) + 1);
  char* cursor = TextAt() + byteLength_;
  Utf8Encode(&cursor, codePoint);
  byteLength_ += static_cast<uint32_t>(size);
  TextAt()[byteLength_] = 0;
  int32_t known = count_.load(std::memory_order_relaxed);
  if (known >= 0) count_.store(known + 1, std::memory_order_relaxed);
}

void StringImplC::Append(StringImplI* other) {
  uint32_t n = 0;
  const char* bytes = Utf8Of(other, &n);
  if (n == 0) return;
  Reserve(static_cast<uint64_t>(byteLength_) + n + 1);
  if (other == this) bytes = TextAt();  // the buffer may have moved
  std::memmove(TextAt() + byteLength_, bytes, n);
  byteLength_ += n;
  TextAt()[byteLength_] = 0;
  // Not counted here. The remembered position stays good, since it is an offset into the part that
  // did not change, and Length goes on from it.
  count_.store(-1, std::memory_order_relaxed);
}

void StringImplC::Insert(int32_t index, StringImplI* other) {
  uint32_t n = 0;
  Utf8Of(other, &n);
  if (n == 0) return;
  if (index < 0) index = 0;
  // Kept as an offset because Reserve may move the buffer. An index past the end gives the end, so
  // the text is appended.
  uint32_t offset = static_cast<uint32_t>(PointerAt(index) - TextAt());
  // Copy first: the other text may be this one, whose buffer moves.
  std::vector<char> copy(n);
  std::memcpy(copy.data(), Utf8Of(other, &n), n);
  Reserve(static_cast<uint64_t>(byteLength_) + n + 1);
  // Opens the gap, terminator included. For "XY" at index 1 of "abcd", the 4 bytes from offset 1
  // move to offset 3, which gives "aXYbcd" once the copy is in.
  std::memmove(TextAt() + offset + n, TextAt() + offset, byteLength_ - offset + 1);
  std::memcpy(TextAt() + offset, copy.data(), n);
  byteLength_ += n;
  count_.store(-1, std::memory_order_relaxed);
  int32_t rIndex = 0;
  int32_t rOffset = 0;
  // A position up to the insertion point still holds. One behind it has moved.
  if (Remembered(&rIndex, &rOffset) && rIndex > index) Forget();
}

// Writes to a new buffer, as a mapped code point may take another number of bytes than its source.
// The string itself changes only after the last possible throw.
void StringImplC::MapCase(uint32_t (*mapping)(uint32_t)) {
  uint64_t cap = static_cast<uint64_t>(byteLength_) + 8;
  if (cap > MaxBytes()) throw std::bad_alloc();
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(cap)));
  if (out == nullptr) throw std::bad_alloc();
  uint64_t used = 0;
  int32_t n = 0;
  const char* p = TextAt();
  while (*p != 0) {
    uint32_t c = mapping(Utf8Decode(&p));
    // Eight spare bytes cover the longest UTF-8 sequence, 4 bytes, and the terminator. As the
    // buffer starts with 8 more than the text, mappings that keep the size never make it grow.
    if (cap - used < 8) {
      uint64_t grown = cap + cap / 2 + 8;
      if (grown > MaxBytes()) {
        std::free(out);
        throw std::bad_alloc();
      }
      char* bigger = static_cast<char*>(std::realloc(out, static_cast<size_t>(grown)));
      if (bigger == nullptr) {
        std::free(out);
        throw std::bad_alloc();
      }
      out = bigger;
      cap = grown;
    }
    char* cursor = out + used;
    Utf8Encode(&cursor, c);
    used = static_cast<uint64_t>(cursor - out);
    ++n;
  }
  out[used] = 0;
  // The old text was the source until here. It must be freed before the pointer is set, for the
  // two share their place when the text lies in the room.
  FreeText();
  heap_ = out;
  byteLength_ = static_cast<uint32_t>(used);
  capacity_ = static_cast<uint32_t>(cap);
  count_.store(n, std::memory_order_relaxed);
  Forget();
}

void StringImplC::ToLower() { MapCase(&CodePointToLower); }
void StringImplC::ToUpper() { MapCase(&CodePointToUpper); }

namespace {

// StringImplC's reading operations over a store text, on the stack.
class BorrowedC final : public StringImplC {
 public:
  // Neither copies the text nor holds a reference to its owner, so it may live only as long as the
  // store text does.
  BorrowedC(const char* text, uint32_t bytes) : StringImplC(BorrowedAsciiT{}, text, bytes) {}
  // Runs before the base destructor, which would otherwise free memory that belongs to a chunk.
  ~BorrowedC() override { Disown(); }
};

// The block of a store text of length bytes: the object, the text and its
// terminator.
size_t StoreTextBlock(uint32_t length) { return sizeof(StoreTextImplC) + size_t{length} + 1; }

}  // namespace

// The text is copied right behind the object, into the same block. It must be plain ASCII, as
// CharAt and the borrowed strings take each byte for one code point.
StoreTextImplC::StoreTextImplC(const char* bytes, uint32_t length) : byteLength_(length) {
  static_assert(sizeof(StoreTextImplC) == 16);
  std::memcpy(Text(), bytes, length);
  Text()[length] = 0;
}

// Returns null when the text is too long or the store gives no block, so the caller needs another
// way to make the string. A text of 5 bytes takes 16 + 5 + 1 = 22.
StoreTextImplC* StoreTextImplC::MakeIn(ChunkStoreC* store, const char* bytes, uint32_t length) {
  if (length >= StringImplC::MaxBytes()) return nullptr;
  void* block = store->Cut(StoreTextBlock(length));
  return block != nullptr ? ::new (block) StoreTextImplC(bytes, length) : nullptr;
}

int32_t StoreTextImplC::Release() {
  const int32_t left =
      std::atomic_ref<int32_t>(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // The size has to be read before the destructor ends the object it is kept in.
    const size_t block = StoreTextBlock(byteLength_);
    this->~StoreTextImplC();
    // Made only in a chunk: FreeIfInChunk always takes it back.
    static_cast<void>(ChunkStoreC::FreeIfInChunk(this, block));
  }
  return left;
}

StringImplFactoryI* StoreTextImplC::GetFactory() { return StringImplFactoryC::Instance(); }

// A text compared with itself is equal at once, as a heap string's is: the
// borrowed copy the comparisons go through is another object.
int32_t StoreTextImplC::Compare(StringImplI* other) {
  if (other == this) return 0;
  return BorrowedC(Text(), byteLength_).Compare(other);
}
int32_t StoreTextImplC::CompareNatural(StringImplI* other, bool ignoreCase) {
  if (other == this) return 0;
  return BorrowedC(Text(), byteLength_).CompareNatural(other, ignoreCase);
}
int32_t StoreTextImplC::CompareIgnoreCase(StringImplI* other) {
  if (other == this) return 0;
  return BorrowedC(Text(), byteLength_).CompareIgnoreCase(other);
}
int32_t StoreTextImplC::FindString(StringImplI* sub, int32_t after) {
  return BorrowedC(Text(), byteLength_).FindString(sub, after);
}
int32_t StoreTextImplC::FindChar(uint32_t codePoint, int32_t after) {
  return BorrowedC(Text(), byteLength_).FindChar(codePoint, after);
}
int32_t StoreTextImplC::FindLastString(StringImplI* sub, int32_t before) {
  return BorrowedC(Text(), byteLength_).FindLastString(sub, before);
}
int32_t StoreTextImplC::FindLastChar(uint32_t codePoint, int32_t before) {
  return BorrowedC(Text(), byteLength_).FindLastChar(codePoint, before);
}
int32_t StoreTextImplC::FindFirstOf(StringImplI* set, int32_t after) {
  return BorrowedC(Text(), byteLength_).FindFirstOf(set, after);
}
int32_t StoreTextImplC::FindLastOf(StringImplI* set, int32_t before) {
  return BorrowedC(Text(), byteLength_).FindLastOf(set, before);
}
int32_t StoreTextImplC::FindFirstNotOf(StringImplI* set, int32_t after) {
  return BorrowedC(Text(), byteLength_).FindFirstNotOf(set, after);
}
int32_t StoreTextImplC::FindLastNotOf(StringImplI* set, int32_t before) {
  return BorrowedC(Text(), byteLength_).FindLastNotOf(set, before);
}

uint32_t StoreTextImplC::CharAt(int32_t index) {
  return index >= 0 && static_cast<uint32_t>(index) < byteLength_
             ? static_cast<unsigned char>(Text()[index])
             : 0;
}

int32_t StoreTextImplC::ByteLength(const char* encoding) {
  if (encoding != nullptr && IsUtf8Name(encoding)) return static_cast<int32_t>(byteLength_);
  return BorrowedC(Text(), byteLength_).ByteLength(encoding);
}

bool StoreTextImplC::GetBytes(char** out, const char* encoding) {
  if (encoding != nullptr && IsUtf8Name(encoding)) {
    *out = Text();
    return true;
  }
  return BorrowedC(Text(), byteLength_).GetBytes(out, encoding);
}

void StoreTextImplC::FreeBytes(char* bytes, const char* encoding) {
  // The borrowed string has the same text address, so it recognises the buffer that GetBytes
  // handed out and leaves it alone.
  BorrowedC(Text(), byteLength_).FreeBytes(bytes, encoding);
}

bool StoreTextImplC::CopyBytes(char* buffer, uint32_t* size, const char* encoding) {
  return BorrowedC(Text(), byteLength_).CopyBytes(buffer, size, encoding);
}

BstrHolderC* StoreTextImplC::ToBstr() { return BorrowedC(Text(), byteLength_).ToBstr(); }

StringImplI* StoreTextImplC::Substring(int32_t start, int32_t count) {
  // The whole text is this string itself, as StringImplC answers it.
  if (start == 0 && count < 0) return this;
  // The borrowed string would answer a request for the whole text with itself, an object that is
  // gone after this statement, so that case has to be settled above. Any other part is copied into
  // a string of its own or is the shared empty one.
  return BorrowedC(Text(), byteLength_).Substring(start, count);
}
