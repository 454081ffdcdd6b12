// The string implementations behind StringC, made only by the string
// factory of vrdcmn.
//
// StringImplC holds NUL-terminated UTF-8 and remembers its code-point count
// and the last index it located, so sequential index access and repeated
// searches stay linear. Made through Make, a string keeps its text in the
// same heap block as itself while the text fits the room it was made with
// (one allocation a string instead of two); text that outgrows it moves to
// a block of its own. The object is kept to 40 bytes (its own reference
// count, the room marked by a bit of the capacity), and a text in the room
// starts where the pointer to a text of its own would be, so such a string
// takes 32 bytes besides its text: every text value of the system pays it,
// a loaded document once a value that is not plain ASCII (its strings, made
// through MakeIn, are cut from the load's chunks instead of the heap).
// StoreTextImplC holds a loaded ASCII value in 16 bytes besides its text.
// StaticStringImplC ignores reference counting and is never changed in
// place (the one-byte ASCII strings); EmptyStringImplC is the one empty
// string.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/text/StringImplI.h"

class ChunkStoreC;
class TextDecoderI;

class StringImplC : public StringImplI {
 public:
  StringImplC(const char* bytes, int32_t length, const char* encoding);
  virtual ~StringImplC();
  StringImplC(const StringImplC&) = delete;
  StringImplC& operator=(const StringImplC&) = delete;

  // The string of bytes in encoding, with room for the text of a one-byte
  // encoding in its own block; the concatenation of first and second in
  // one block. Raise std::bad_alloc when memory runs out.
  static StringImplC* Make(const char* bytes, int32_t length, const char* encoding);
  static StringImplC* MakeConcat(StringImplI* first, StringImplI* second);
  // Well-formed UTF-8 taken as it is, in a block cut from store; from the
  // heap when the store has no room for it.
  static StringImplC* MakeIn(ChunkStoreC* store, const char* bytes, int32_t length);

  // Every string implementation lives in a block of malloc or of a chunk
  // store (MakeIn), so the text room and the object are freed as one.
  static void* operator new(size_t size);
  static void* operator new(size_t size, uint32_t room);
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, uint32_t room) noexcept;

  // The count starts at 0: the first StringC adds the first reference; the
  // last release deletes the string.
  int32_t AddRef() override {
    return std::atomic_ref<int32_t>(references_).fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  int32_t Release() override {
    const int32_t left =
        std::atomic_ref<int32_t>(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  int32_t RefCount() const { return references_; }
  bool IsShared() override;
  StringImplFactoryI* GetFactory() override;
  int32_t Length() override;
  bool IsEmpty() override;
  int32_t Compare(StringImplI* other) override;
  int32_t CompareNatural(StringImplI* other, bool ignoreCase) override;
  int32_t CompareIgnoreCase(StringImplI* other) override;
  int32_t FindString(StringImplI* sub, int32_t after) override;
  int32_t FindChar(uint32_t codePoint, int32_t after) override;
  int32_t FindLastString(StringImplI* sub, int32_t before) override;
  int32_t FindLastChar(uint32_t codePoint, int32_t before) override;
  int32_t FindFirstOf(StringImplI* set, int32_t after) override;
  int32_t FindLastOf(StringImplI* set, int32_t before) override;
  int32_t FindFirstNotOf(StringImplI* set, int32_t after) override;
  int32_t FindLastNotOf(StringImplI* set, int32_t before) override;
  uint32_t CharAt(int32_t index) override;
  int32_t ByteLength(const char* encoding) override;
  bool GetBytes(char** out, const char* encoding) override;
  void FreeBytes(char* bytes, const char* encoding) override;
  bool CopyBytes(char* buffer, uint32_t* size, const char* encoding) override;
  BstrHolderC* ToBstr() override;
  StringImplI* Substring(int32_t start, int32_t count) override;
  void Erase(int32_t start, int32_t count) override;
  void AppendChar(uint32_t codePoint) override;
  void Append(StringImplI* other) override;
  void Insert(int32_t index, StringImplI* other) override;
  void ToLower() override;
  void ToUpper() override;

  // The largest text a string holds in any of its forms, in bytes: just
  // under 2 GiB, what 32-bit lengths and offsets reach. Growing past it
  // throws std::bad_alloc, which StringC turns into E_OUTOFMEMORY. Tests
  // lower it to reach the limit without allocating gigabytes.
  static uint32_t MaxBytes();
  static void SetMaxBytes(uint32_t bytes);

  const char* Text() const { return TextAt(); }
  uint32_t Bytes() const { return byteLength_; }
  uint32_t Capacity() const { return capacity_ & ~kInRoom; }
  // For tests: whether the code-point count is currently known.
  bool CountKnown() const { return count_.load(std::memory_order_relaxed) >= 0; }

 protected:
  void Assign(const char* bytes, int32_t length, const char* encoding);
  // Replaces the (reset) text with the decoding of bytes.
  // Takes length bytes as they are when all are ASCII other than NUL;
  // false, with nothing changed, otherwise.
  bool AssignPlainAscii(const char* bytes, int32_t length);
  void DecodeWith(TextDecoderI* decoder, const char* bytes, int32_t length);
  // Empties the text, keeping the room of a string made with one.
  void Reset();
  void Reserve(uint64_t bytes);
  // Address of the code point at index; the terminator for an index past
  // the end.
  const char* PointerAt(int32_t index);
  void CacheIndex(int32_t index, const char* at);
  void MapCase(uint32_t (*mapping)(uint32_t));

  // A string that reads bytes bytes of ASCII text (NUL-terminated) it does
  // not own: StoreTextImplC runs the operations that only read through one
  // on the stack. Disown drops the text before the destructor would free
  // it.
  struct BorrowedAsciiT {};
  StringImplC(BorrowedAsciiT, const char* text, uint32_t bytes);
  void Disown() { heap_ = nullptr; }

 private:
  // Made by Make with room bytes of text storage in the object's block.
  StringImplC(uint32_t room, const char* bytes, int32_t length, const char* encoding);
  StringImplC(uint32_t room, StringImplI* first, StringImplI* second);
  // Made by MakeIn: length bytes of well-formed UTF-8 that fit the room
  // (length + 1 <= room), taken as they are.
  struct CheckedUtf8T {};
  StringImplC(CheckedUtf8T, uint32_t room, const char* bytes, uint32_t length);
  // Puts the (empty) text into the room, which starts at heap_ (the last
  // member) and runs room bytes from there.
  void UseRoom(uint32_t room);
  static constexpr size_t kRoomOffset = 32;
  bool TextInRoom() const { return (capacity_ & kInRoom) != 0; }
  // The text: in the room, in a block of its own, or null before any.
  char* TextAt() const {
    return TextInRoom() ? reinterpret_cast<char*>(const_cast<StringImplC*>(this)) + kRoomOffset
                        : heap_;
  }
  // Frees the text's own block, if it has one.
  void FreeText();

  // Search helpers over a decoded set of code points.
  int32_t FindInSet(StringImplI* set, int32_t after, bool wantMember);
  int32_t FindLastInSet(StringImplI* set, int32_t before, bool wantMember);
  void Forget();
  // The remembered index and byte offset change together as one word, so
  // readers on several threads never mix the halves of two updates.
  bool Remembered(int32_t* index, int32_t* offset) const;

  int32_t references_ = 0;
  std::atomic<int32_t> count_{-1};
  uint32_t byteLength_ = 0;
  // Bytes the text may take; kInRoom set while the text is in the room
  // (capacities stay below 2 GiB, so the bit is free).
  uint32_t capacity_ = 0;
  std::atomic<uint64_t> remembered_{kNothingRemembered};
  // The text's own block while it is not in the room; the room's first
  // bytes while it is. Last, at kRoomOffset.
  char* heap_ = nullptr;

  static constexpr uint64_t kNothingRemembered = ~0ull;
  static constexpr uint32_t kInRoom = 0x80000000u;
};

// Plain ASCII text (no NUL) cut from a chunk store, 16 bytes besides its
// text and its terminator: a loaded document holds millions of such values
// (names, numbers, digests, paths). Its code-point count is its byte count,
// so it needs nothing remembered. It is never changed in place: it reports
// itself shared, so StringC copies it into a string of the heap before any
// change (as it does the static strings); its changing operations leave it
// as it is. The operations that only read run StringImplC's own code on
// the text.
class StoreTextImplC final : public StringImplI {
 public:
  // The string of length bytes of ASCII in a block cut from store; null
  // when the store has no room for it (the caller then takes the heap).
  static StoreTextImplC* MakeIn(ChunkStoreC* store, const char* bytes, uint32_t length);

  int32_t AddRef() override {
    return std::atomic_ref<int32_t>(references_).fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  int32_t Release() override;
  bool IsShared() override { return true; }
  StringImplFactoryI* GetFactory() override;
  int32_t Length() override { return static_cast<int32_t>(byteLength_); }
  bool IsEmpty() override { return byteLength_ == 0; }
  int32_t Compare(StringImplI* other) override;
  int32_t CompareNatural(StringImplI* other, bool ignoreCase) override;
  int32_t CompareIgnoreCase(StringImplI* other) override;
  int32_t FindString(StringImplI* sub, int32_t after) override;
  int32_t FindChar(uint32_t codePoint, int32_t after) override;
  int32_t FindLastString(StringImplI* sub, int32_t before) override;
  int32_t FindLastChar(uint32_t codePoint, int32_t before) override;
  int32_t FindFirstOf(StringImplI* set, int32_t after) override;
  int32_t FindLastOf(StringImplI* set, int32_t before) override;
  int32_t FindFirstNotOf(StringImplI* set, int32_t after) override;
  int32_t FindLastNotOf(StringImplI* set, int32_t before) override;
  uint32_t CharAt(int32_t index) override;
  int32_t ByteLength(const char* encoding) override;
  bool GetBytes(char** out, const char* encoding) override;
  void FreeBytes(char* bytes, const char* encoding) override;
  bool CopyBytes(char* buffer, uint32_t* size, const char* encoding) override;
  BstrHolderC* ToBstr() override;
  StringImplI* Substring(int32_t start, int32_t count) override;
  void Erase(int32_t, int32_t) override {}
  void AppendChar(uint32_t) override {}
  void Append(StringImplI*) override {}
  void Insert(int32_t, StringImplI*) override {}
  void ToLower() override {}
  void ToUpper() override {}

  // For tests: the reference count.
  int32_t RefCount() const { return references_; }

 private:
  StoreTextImplC(const char* bytes, uint32_t length);
  ~StoreTextImplC() = default;
  // The text, right behind the object.
  char* Text() { return reinterpret_cast<char*>(this + 1); }

  int32_t references_ = 0;
  uint32_t byteLength_;
};

class StaticStringImplC : public StringImplC {
 public:
  using StringImplC::StringImplC;
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool IsShared() override { return true; }
};

class EmptyStringImplC : public StaticStringImplC {
 public:
  EmptyStringImplC() : StaticStringImplC(nullptr, 0, "utf8") {}
  int32_t Length() override { return 0; }
  bool IsEmpty() override { return true; }
  int32_t Compare(StringImplI* other) override { return other->IsEmpty() ? 0 : -1; }
  int32_t CompareIgnoreCase(StringImplI* other) override { return other->IsEmpty() ? 0 : -1; }
  int32_t CompareNatural(StringImplI* other, bool) override { return other->IsEmpty() ? 0 : -1; }
  int32_t FindString(StringImplI*, int32_t) override { return -1; }
  int32_t FindChar(uint32_t, int32_t) override { return -1; }
  int32_t FindLastString(StringImplI*, int32_t) override { return -1; }
  int32_t FindLastChar(uint32_t, int32_t) override { return -1; }
  int32_t FindFirstOf(StringImplI*, int32_t) override { return -1; }
  int32_t FindLastOf(StringImplI*, int32_t) override { return -1; }
  int32_t FindFirstNotOf(StringImplI*, int32_t) override { return -1; }
  int32_t FindLastNotOf(StringImplI*, int32_t) override { return -1; }
  uint32_t CharAt(int32_t) override { return 0; }
  int32_t ByteLength(const char*) override { return 0; }
  StringImplI* Substring(int32_t, int32_t) override { return this; }
};

// The process's string factory.
class StringImplFactoryC : public StringImplFactoryI {
 public:
  StringImplI* CreateFromBstr(BstrHolderC* holder) override;
  StringImplI* CreateConcat(StringImplI* first, StringImplI* second) override;
  StringImplI* CreateFromUtf16(const char16_t* text) override;
  StringImplI* CreateFromChar(uint32_t codePoint) override;
  StringImplI* Create(const char* bytes, int32_t length, const char* encoding) override;
  StringImplI* CreateFromText(const char* text, const char* encoding) override;
  StringImplI* Substring(StringImplI* text, int32_t start, int32_t count) override;
  void Format(FormatOutputFn output, void* context, StringImplI* format,
              const ArgListC& args) override;
  StringImplI* FormatToString(StringImplI* format, const ArgListC& args) override;
  StringImplI* CreateShared(const char* bytes, int32_t length, const char* encoding) override;
  void* OpenTextStore() override;
  void* OpenLargeTextStore() override;
  void CloseTextStore(void* store) override;
  StringImplI* CreateInTextStore(void* store, const char* bytes, int32_t length) override;
  size_t TextStoreBytes() override;
  virtual ~StringImplFactoryC() = default;

  static StringImplFactoryC* Instance();
  static StringImplI* Empty();
};
