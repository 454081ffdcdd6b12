// Argument lists: the typed values that travel beside a message's format.
//
// A message (error text, log line, trace line) is a printf-style format and
// an ArgListC of typed values. Because every value carries its kind, the
// formatter can honour positional conversions ("%2$s") and one list serves
// catalogue translations that use the arguments in another order.
//
// ArgListC is one pointer wide, like StringC: copies share the list and add a
// reference. A list is built once, by chained Add calls at the place of the
// message, and only read afterwards; Add changes the list every copy shares,
// so build before handing the list on. A finished list may be read from
// several threads.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/GuidT.h"
#include "common/refcount/RefCountC.h"
#include "common/text/StringC.h"

// Kinds of ArgValueT. The numbers are part of the values' shared layout.
enum ArgKindE : int32_t {
  kArgKindUInt8 = 0,
  kArgKindInt16 = 1,
  kArgKindInt32 = 2,
  kArgKindInt64 = 3,
  kArgKindUInt16 = 4,
  kArgKindUInt32 = 5,
  kArgKindUInt64 = 6,
  kArgKindDouble = 7,
  kArgKindCodePoint = 8,
  kArgKindString = 9,     // a held reference to a string implementation
  kArgKindDateTime = 10,  // 10-ns units; 1970-01-01 00:00:00 is kArgDateTimeEpoch
  kArgKindPointer = 11,
  kArgKindGuid = 14,
  kArgKindBytes = 16,  // an owned copy of NUL-terminated bytes
  kArgKindTime = 17,   // seconds since 1970 and microseconds
};

// The count of 10-nanosecond units (from 0001-01-01 as day 1) at
// 1970-01-01 00:00:00.
constexpr int64_t kArgDateTimeEpoch = 6213568320000000000LL;

// Seconds since 1970 and microseconds: the value of "%t".
struct ArgTimeT {
  int32_t seconds;
  int32_t microseconds;
};

// One typed value, owned by the list it was added to. The value follows the
// kind; 64-bit values sit 8-byte aligned.
struct ArgValueT {
  int32_t kind;
  union {
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    double dbl;
    uint32_t codePoint;
    StringImplI* text;  // kind 9: one reference held by this value
    int64_t dateTime;
    void* pointer;
    GuidT guid;
    char* bytes;  // kind 16: new[]-allocated copy, or null for a null text
    ArgTimeT time;
  };

  ArgValueT() : kind(kArgKindInt32), u64(0) {}
  // Releases the string of kind 9 and the byte copy of kind 16.
  ~ArgValueT();
  ArgValueT(const ArgValueT&) = delete;
  ArgValueT& operator=(const ArgValueT&) = delete;

  // Makers of new values; the caller owns the result until it hands it to
  // ArgListC::Add. Null only when memory runs out.
  static ArgValueT* NewUInt8(uint8_t value);
  static ArgValueT* NewInt16(int16_t value);
  static ArgValueT* NewInt32(int32_t value);
  static ArgValueT* NewInt64(int64_t value);
  static ArgValueT* NewUInt16(uint16_t value);
  static ArgValueT* NewUInt32(uint32_t value);
  static ArgValueT* NewUInt64(uint64_t value);
  static ArgValueT* NewDouble(double value);
  static ArgValueT* NewCodePoint(uint32_t codePoint);
  // Adds a reference to the text's implementation.
  static ArgValueT* NewString(const StringC& text);
  static ArgValueT* NewDateTime(int64_t count);
  static ArgValueT* NewPointer(const void* pointer);
  static ArgValueT* NewGuid(const GuidT& guid);
  // Copies the bytes; a null text stays null (it formats as "<null pointer>").
  static ArgValueT* NewBytes(const char* text);
  static ArgValueT* NewTime(int32_t seconds, int32_t microseconds);
};

class ArgListC {
 public:
  // The shared body: a growable array of owned values.
  class ArgListImplC : public RefCountC {
   public:
    ArgListImplC() = default;
    ~ArgListImplC() override;

    // Takes ownership of value; false (and the value freed) when the array
    // could not grow.
    bool Append(ArgValueT* value);
    const ArgValueT* Get(int32_t index) const {
      return index >= 0 && index < count_ ? values_[index] : nullptr;
    }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

   private:
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    ArgValueT** values_ = nullptr;
  };

  // The empty list; it holds no body until the first Add.
  constexpr ArgListC() noexcept : impl_(nullptr) {}
  // One-value lists: kind 16 (a null text becomes ""), 2, 5 and 9. They
  // convert implicitly so that a single argument can be passed as it is.
  ArgListC(const char* text);     // NOLINT(google-explicit-constructor)
  ArgListC(int value);            // NOLINT(google-explicit-constructor)
  ArgListC(unsigned value);       // NOLINT(google-explicit-constructor)
  ArgListC(const StringC& text);  // NOLINT(google-explicit-constructor)
  ArgListC(const ArgListC& other) noexcept;
  ArgListC(ArgListC&& other) noexcept;
  ArgListC& operator=(const ArgListC& other) noexcept;
  ArgListC& operator=(ArgListC&& other) noexcept;
  ~ArgListC();

  // Appending; each returns the list so that calls chain. Integers keep
  // their own width: short and unsigned short give kinds 1 and 4, int and
  // unsigned int 2 and 5, and the 64-bit types (long and long long on this
  // platform) 3 and 6, so no value is cut.
  ArgListC& Add(const char* text);     // kind 16; null becomes ""
  ArgListC& Add(const StringC& text);  // kind 9
  ArgListC& Add(unsigned char value);  // kind 0
  ArgListC& Add(short value);
  ArgListC& Add(unsigned short value);
  ArgListC& Add(int value);
  ArgListC& Add(unsigned int value);
  ArgListC& Add(long value);
  ArgListC& Add(unsigned long value);
  ArgListC& Add(long long value);
  ArgListC& Add(unsigned long long value);
  ArgListC& Add(double value);       // kind 7
  ArgListC& Add(const GuidT& guid);  // kind 14
  // Kinds without a natural C++ type of their own get named builders.
  ArgListC& AddCodePoint(uint32_t codePoint);         // kind 8
  ArgListC& AddDateTime(int64_t count);               // kind 10
  ArgListC& AddPointer(const void* pointer);          // kind 11
  ArgListC& AddTime(int32_t seconds, int32_t micro);  // kind 17
  // Takes ownership of a value the caller made (see ArgValueT::New*);
  // null is ignored.
  ArgListC& Add(ArgValueT* value);

  // The value at index; null when the index is outside the list.
  const ArgValueT* Get(int32_t index) const;
  int32_t Count() const;
  // Slots allocated; the array grows in steps of 16.
  int32_t Capacity() const;

  // The values a C variable argument list holds, typed by the conversions
  // of format (the formatter's grammar). Each position is read with
  // va_arg of the C type its conversion names: int for d, i, c, "*" and
  // positions no conversion names; long for "l"; long long for "ll"
  // ("j", "z", "q" and "L" also read 64 bits); the unsigned types for u, x,
  // X, o and b; unsigned int for C; const char* for s; void* for p; a
  // pointer to an ArgTimeT for t. S takes a pointer to a StringC
  // (const StringC*), because a StringC cannot travel through "..." by
  // value. At most 128 positions are read.
  static ArgListC FromVaList(const StringC& format, va_list args);

 private:
  ArgListImplC* Body();

  ArgListImplC* impl_;
};

// Makes the first value of a list; the message's further arguments follow
// as chained ArgListC::Add calls: Args("file").Add(size).
class ArgListMakerC {
 public:
  ArgListC operator()(const char* text) const { return ArgListC().Add(text); }
  ArgListC operator()(const StringC& text) const { return ArgListC().Add(text); }
  ArgListC operator()(unsigned char value) const { return ArgListC().Add(value); }
  ArgListC operator()(short value) const { return ArgListC().Add(value); }
  ArgListC operator()(unsigned short value) const { return ArgListC().Add(value); }
  ArgListC operator()(int value) const { return ArgListC().Add(value); }
  ArgListC operator()(unsigned int value) const { return ArgListC().Add(value); }
  ArgListC operator()(long value) const { return ArgListC().Add(value); }
  ArgListC operator()(unsigned long value) const { return ArgListC().Add(value); }
  ArgListC operator()(long long value) const { return ArgListC().Add(value); }
  ArgListC operator()(unsigned long long value) const { return ArgListC().Add(value); }
  ArgListC operator()(double value) const { return ArgListC().Add(value); }
  ArgListC operator()(const GuidT& guid) const { return ArgListC().Add(guid); }
};

inline constexpr ArgListMakerC Args{};

// The process's empty list, for messages without arguments. It needs no
// start-up step: it is constant-initialised and holds no body.
extern const ArgListC NoArgs;
// The same list, for code that runs in static initialisers of other files.
const ArgListC& NoArgsList();

// Readers; each accepts null and reads the value at its own width.
int32_t ArgValueAsInt(const ArgValueT* value);
int64_t ArgValueAsInt64(const ArgValueT* value);
uint64_t ArgValueAsUInt64(const ArgValueT* value);
// A code point: the low byte of kinds 0 to 4 and 6, all 32 bits of kinds 5
// and 8, a blank otherwise.
uint32_t ArgValueAsChar(const ArgValueT* value);
// Kind 8 as one code point, kind 9, kind 14 in braced upper-case form,
// kind 16 read as "utf8"; otherwise the empty string.
StringC ArgValueAsString(const ArgValueT* value);
// Kind 9, or the bytes of kind 16 read as "system-8"; otherwise empty.
StringC ArgValueTextAsString(const ArgValueT* value);
// The bytes of kind 16 (null for a null text), "" for anything else.
const char* ArgValueAsBytes(const ArgValueT* value);
// Kind 17 as stored, kind 10 converted with signed division; {0, 0}
// otherwise.
ArgTimeT ArgValueAsTime(const ArgValueT* value);
// The pointer of kind 11 or the bytes of kind 16; null otherwise.
const void* ArgValueAsPointer(const ArgValueT* value);
