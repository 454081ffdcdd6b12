// Argument lists: building, sharing and reading typed values.
//
// Nothing here reports a failure: a value that cannot be stored because
// memory ran out is dropped, and the readers give 0, a blank or the empty
// text for what they do not convert.
#include "common/text/ArgListC.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "common/system/Atomic.h"

namespace {

// Builds reference-counted lists of kind-tagged values and converts single values to the type a
// reader asks for. An Add overload picks a maker, the maker allocates a value and sets its kind,
// and the pointer overload of Add passes it to the shared body, which owns it from then on. The
// first Add on an empty handle creates that body; handles copied after that point to the same one
// and see later additions. The body's destructor frees its values. The readers switch on the kind,
// because it alone tells which union member holds the value.
ArgValueT* NewValue(int32_t kind) {
  ArgValueT* value = new (std::nothrow) ArgValueT;
  if (value != nullptr) value->kind = kind;
  return value;
}

// The copy includes the terminating NUL, hence length + 1. The caller owns the new[] array, and
// text must not be null because strlen reads it at once.
char* CopyBytes(const char* text) {
  size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// A double cut to an integer type: values outside its range saturate and
// NaN gives 0, where a plain conversion would be undefined.
template <typename IntT>
IntT CutDouble(double value) {
  // NaN compares false with everything, so it would slip past both range checks below and reach
  // the cast.
  if (std::isnan(value)) return 0;
  // For an unsigned IntT the minimum is 0, so every negative value gives 0 here.
  if (value <= static_cast<double>(std::numeric_limits<IntT>::min())) {
    return std::numeric_limits<IntT>::min();
  }
  // The maximum of a 64-bit type has no exact double and rounds up, for int64_t to 2^63. Comparing
  // with >= therefore also catches 2^63 itself, which the cast could not represent.
  if (value >= static_cast<double>(std::numeric_limits<IntT>::max())) {
    return std::numeric_limits<IntT>::max();
  }
  // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<IntT>(value);
}

}  // namespace

// With constinit the build fails if this object ever needs a run-time constructor, so static
// initialisers elsewhere can use it in any order.
constinit const ArgListC NoArgs;

const ArgListC& NoArgsList() { return NoArgs; }

// ---------------------------------------------------------------- values

ArgValueT::~ArgValueT() {
  // Only these two kinds own something outside the value. A new kind that owns memory or a
  // reference needs its own branch here.
  if (kind == kArgKindString) {
    if (text != nullptr) text->Release();
  } else if (kind == kArgKindBytes) {
    delete[] bytes;
  }
}

ArgValueT* ArgValueT::NewUInt8(uint8_t value) {
  ArgValueT* v = NewValue(kArgKindUInt8);
  if (v != nullptr) v->u8 = value;
  return v;
}

ArgValueT* ArgValueT::NewInt16(int16_t value) {
  ArgValueT* v = NewValue(kArgKindInt16);
  if (v != nullptr) v->i16 = value;
  return v;
}

ArgValueT* ArgValueT::NewInt32(int32_t value) {
  ArgValueT* v = NewValue(kArgKindInt32);
  if (v != nullptr) v->i32 = value;
  return v;
}

ArgValueT* ArgValueT::NewInt64(int64_t value) {
  ArgValueT* v = NewValue(kArgKindInt64);
  if (v != nullptr) v->i64 = value;
  return v;
}

ArgValueT* ArgValueT::NewUInt16(uint16_t value) {
  ArgValueT* v = NewValue(kArgKindUInt16);
  if (v != nullptr) v->u16 = value;
  return v;
}

ArgValueT* ArgValueT::NewUInt32(uint32_t value) {
  ArgValueT* v = NewValue(kArgKindUInt32);
  if (v != nullptr) v->u32 = value;
  return v;
}

ArgValueT* ArgValueT::NewUInt64(uint64_t value) {
  ArgValueT* v = NewValue(kArgKindUInt64);
  if (v != nullptr) v->u64 = value;
  return v;
}

ArgValueT* ArgValueT::NewDouble(double value) {
  ArgValueT* v = NewValue(kArgKindDouble);
  if (v != nullptr) v->dbl = value;
  return v;
}

ArgValueT* ArgValueT::NewCodePoint(uint32_t codePoint) {
  ArgValueT* v = NewValue(kArgKindCodePoint);
  if (v != nullptr) v->codePoint = codePoint;
  return v;
}

ArgValueT* ArgValueT::NewString(const StringC& text) {
  ArgValueT* v = NewValue(kArgKindString);
  if (v != nullptr) {
    // The value stores the bare implementation pointer, so it takes its own reference, which the
    // destructor gives back. A null implementation is stored as null, and both places check for
    // it.
    v->text = text.Impl();
    if (v->text != nullptr) v->text->AddRef();
  }
  return v;
}

ArgValueT* ArgValueT::NewDateTime(int64_t count) {
  ArgValueT* v = NewValue(kArgKindDateTime);
  if (v != nullptr) v->dateTime = count;
  return v;
}

ArgValueT* ArgValueT::NewPointer(const void* pointer) {
  ArgValueT* v = NewValue(kArgKindPointer);
  if (v != nullptr) v->pointer = const_cast<void*>(pointer);
  return v;
}

ArgValueT* ArgValueT::NewGuid(const GuidT& guid) {
  ArgValueT* v = NewValue(kArgKindGuid);
  if (v != nullptr) v->guid = guid;
  return v;
}

ArgValueT* ArgValueT::NewBytes(const char* text) {
  ArgValueT* v = NewValue(kArgKindBytes);
  if (v != nullptr) {
    // Null is a valid content of this kind, so a value with null bytes means a null text, while a
    // null result means that memory ran out.
    v->bytes = nullptr;
    if (text != nullptr) {
      v->bytes = CopyBytes(text);
      if (v->bytes == nullptr) {
        // The destructor sees the bytes kind with a null pointer, and delete[] on null does
        // nothing.
        delete v;
        return nullptr;
      }
    }
  }
  return v;
}

ArgValueT* ArgValueT::NewTime(int32_t seconds, int32_t microseconds) {
  ArgValueT* v = NewValue(kArgKindTime);
  if (v != nullptr) {
    v->time.seconds = seconds;
    v->time.microseconds = microseconds;
  }
  return v;
}

// ------------------------------------------------------------ the body

ArgListC::ArgListImplC::~ArgListImplC() {
  // Only slots below count_ hold values; the rest of the array is uninitialised and must not be
  // deleted.
  for (int32_t i = 0; i < count_; ++i) delete values_[i];
  delete[] values_;
}

bool ArgListC::ArgListImplC::Append(ArgValueT* value) {
  if (count_ == capacity_) {
    // Steps of 16 slots: (capacity + 16) rounded down to a multiple of 16.
    if (capacity_ > std::numeric_limits<int32_t>::max() - 16) {
      // Ownership passed to this method on entry, so every failing path frees the value. The limit
      // check keeps capacity_ + 16 from overflowing int32_t.
      delete value;
      return false;
    }
    // The first append gives (0 + 16) & ~15 = 16 slots, and the 17th gives 32.
    int32_t capacity = (capacity_ + 16) & ~15;
    ArgValueT** values = new (std::nothrow) ArgValueT*[static_cast<size_t>(capacity)];
    // The old array is still in place at this point, so a failed growth leaves the list as it was.
    if (values == nullptr) {
      delete value;
      return false;
    }
    // Only the pointers move, so a value obtained through Get keeps its address when the array
    // grows.
    for (int32_t i = 0; i < count_; ++i) values[i] = values_[i];
    delete[] values_;
    values_ = values;
    capacity_ = capacity;
  }
  values_[count_++] = value;
  return true;
}

// ------------------------------------------------------------ the handle

ArgListC::ArgListC(const char* text) : impl_(nullptr) { Add(text); }
// The handle must be null before Add runs, because Body reads impl_ to decide whether to create a
// body.
ArgListC::ArgListC(int value) : impl_(nullptr) { Add(value); }
ArgListC::ArgListC(unsigned value) : impl_(nullptr) { Add(value); }
ArgListC::ArgListC(const StringC& text) : impl_(nullptr) { Add(text); }

ArgListC::ArgListC(const ArgListC& other) noexcept : impl_(other.impl_) {
  if (impl_ != nullptr) impl_->AddRef();
}

ArgListC::ArgListC(ArgListC&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

ArgListC& ArgListC::operator=(const ArgListC& other) noexcept {
  // Reference the new body before releasing the old: they may be the same.
  ArgListImplC* impl = other.impl_;
  if (impl != nullptr) impl->AddRef();
  if (impl_ != nullptr) impl_->Release();
  impl_ = impl;
  return *this;
}

ArgListC& ArgListC::operator=(ArgListC&& other) noexcept {
  // Without this check a self-move would release the list and then set its own pointer to null.
  if (this != &other) {
    if (impl_ != nullptr) impl_->Release();
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

ArgListC::~ArgListC() {
  if (impl_ != nullptr) impl_->Release();
}

// Returns the shared body, creating it on first use; null means that memory ran out and the handle
// is still empty.
ArgListC::ArgListImplC* ArgListC::Body() {
  if (impl_ == nullptr) {
    ArgListImplC* impl = new (std::nothrow) ArgListImplC;
    if (impl == nullptr) return nullptr;
    // This is the handle's own reference, taken before the body is stored in impl_ and given back
    // by the destructor or an assignment.
    impl->AddRef();
    void* previous = AtomicExchange(reinterpret_cast<void**>(&impl_), impl);
    if (previous != nullptr) static_cast<ArgListImplC*>(previous)->Release();
  }
  return impl_;
}

// Every other Add overload and named builder ends here. A null value comes from a maker that ran
// out of memory; it is skipped and the chain goes on.
ArgListC& ArgListC::Add(ArgValueT* value) {
  if (value == nullptr) return *this;
  ArgListImplC* body = Body();
  if (body == nullptr) {
    delete value;
    return *this;
  }
  // The result can be ignored because Append has already freed a value it could not store.
  body->Append(value);
  return *this;
}

ArgListC& ArgListC::Add(const char* text) {
  // A null text is replaced here, while NewBytes keeps it null. A list holds a null text only when
  // a value made by NewBytes(nullptr) is added directly.
  return Add(ArgValueT::NewBytes(text != nullptr ? text : ""));
}
ArgListC& ArgListC::Add(const StringC& text) { return Add(ArgValueT::NewString(text)); }
ArgListC& ArgListC::Add(unsigned char value) { return Add(ArgValueT::NewUInt8(value)); }
ArgListC& ArgListC::Add(short value) { return Add(ArgValueT::NewInt16(value)); }
ArgListC& ArgListC::Add(unsigned short value) { return Add(ArgValueT::NewUInt16(value)); }
ArgListC& ArgListC::Add(int value) { return Add(ArgValueT::NewInt32(value)); }
ArgListC& ArgListC::Add(unsigned int value) { return Add(ArgValueT::NewUInt32(value)); }

// The two overloads below treat any long that is not 8 bytes as 32 bits wide; this check keeps
// that assumption true.
static_assert(sizeof(long) == 8 || sizeof(long) == 4, "long is 32 or 64 bits");

ArgListC& ArgListC::Add(long value) {
  if constexpr (sizeof(long) == 8) return Add(ArgValueT::NewInt64(value));
  return Add(ArgValueT::NewInt32(static_cast<int32_t>(value)));
}

ArgListC& ArgListC::Add(unsigned long value) {
  if constexpr (sizeof(long) == 8) return Add(ArgValueT::NewUInt64(value));
  return Add(ArgValueT::NewUInt32(static_cast<uint32_t>(value)));
}

ArgListC& ArgListC::Add(long long value) { return Add(ArgValueT::NewInt64(value)); }
ArgListC& ArgListC::Add(unsigned long long value) { return Add(ArgValueT::NewUInt64(value)); }
ArgListC& ArgListC::Add(double value) { return Add(ArgValueT::NewDouble(value)); }
ArgListC& ArgListC::Add(const GuidT& guid) { return Add(ArgValueT::NewGuid(guid)); }

ArgListC& ArgListC::AddCodePoint(uint32_t codePoint) {
  return Add(ArgValueT::NewCodePoint(codePoint));
}
ArgListC& ArgListC::AddDateTime(int64_t count) { return Add(ArgValueT::NewDateTime(count)); }
ArgListC& ArgListC::AddPointer(const void* pointer) { return Add(ArgValueT::NewPointer(pointer)); }
ArgListC& ArgListC::AddTime(int32_t seconds, int32_t micro) {
  return Add(ArgValueT::NewTime(seconds, micro));
}

// The pointer is borrowed: it stays valid only while some handle keeps the body alive.
const ArgValueT* ArgListC::Get(int32_t index) const {
  return impl_ != nullptr ? impl_->Get(index) : nullptr;
}

int32_t ArgListC::Count() const { return impl_ != nullptr ? impl_->Count() : 0; }

int32_t ArgListC::Capacity() const { return impl_ != nullptr ? impl_->Capacity() : 0; }

// -------------------------------------------------------------- readers

int32_t ArgValueAsInt(const ArgValueT* value) {
  if (value == nullptr) return 0;
  switch (value->kind) {
    case kArgKindUInt8:
      return value->u8;
    case kArgKindInt16:
      return value->i16;
    case kArgKindUInt16:
      return value->u16;
    case kArgKindInt32:
      return value->i32;
    case kArgKindUInt32:
      // Wider or unsigned integers keep their low 32 bits: 4294967295 reads as -1, and a 64-bit
      // 0x100000005 reads as 5.
      return static_cast<int32_t>(value->u32);
    case kArgKindCodePoint:
      return static_cast<int32_t>(value->codePoint);
    case kArgKindInt64:
      return static_cast<int32_t>(value->i64);
    case kArgKindUInt64:
      return static_cast<int32_t>(value->u64);
    case kArgKindDouble:
      // Doubles saturate instead of wrapping: 1e10 gives 2147483647.
      return CutDouble<int32_t>(value->dbl);
    default:
      return 0;
  }
}

int64_t ArgValueAsInt64(const ArgValueT* value) {
  if (value == nullptr) return 0;
  switch (value->kind) {
    case kArgKindUInt8:
      return value->u8;
    case kArgKindInt16:
      return value->i16;
    case kArgKindUInt16:
      // Unsigned 16-bit and 32-bit values are reinterpreted as signed at their own width before
      // widening, so 65535 gives -1 here, while ArgValueAsInt gives 65535 for the same value.
      return static_cast<int16_t>(value->u16);
    case kArgKindInt32:
      return value->i32;
    case kArgKindUInt32:
      return static_cast<int32_t>(value->u32);
    case kArgKindInt64:
      return value->i64;
    case kArgKindUInt64:
      return static_cast<int64_t>(value->u64);
    case kArgKindDouble:
      return CutDouble<int64_t>(value->dbl);
    case kArgKindCodePoint:
      // A code point is widened as unsigned and never turns negative.
      return value->codePoint;
    default:
      return 0;
  }
}

uint64_t ArgValueAsUInt64(const ArgValueT* value) {
  if (value == nullptr) return 0;
  switch (value->kind) {
    case kArgKindUInt8:
      return value->u8;
    case kArgKindInt16:
      // The mirror of ArgValueAsInt64: a signed value becomes unsigned at its own width first. An
      // int16_t of -1 gives 65535, not 2^64 - 1, which hexadecimal output would show as sixteen F
      // digits.
      return static_cast<uint16_t>(value->i16);
    case kArgKindUInt16:
      return value->u16;
    case kArgKindInt32:
      return static_cast<uint32_t>(value->i32);
    case kArgKindUInt32:
      return value->u32;
    case kArgKindCodePoint:
      return value->codePoint;
    case kArgKindInt64:
      return static_cast<uint64_t>(value->i64);
    case kArgKindUInt64:
      return value->u64;
    case kArgKindDouble:
      return CutDouble<uint64_t>(value->dbl);
    default:
      return 0;
  }
}

uint32_t ArgValueAsChar(const ArgValueT* value) {
  if (value == nullptr) return 0x20;
  switch (value->kind) {
    case kArgKindUInt8:
    case kArgKindInt16:
    case kArgKindInt32:
    case kArgKindInt64:
    case kArgKindUInt16:
    case kArgKindUInt64:
      // The widening does not affect the low byte: 0x141 gives 0x41, and -1 gives 0xFF at every
      // signed width.
      return static_cast<uint32_t>(ArgValueAsUInt64(value) & 0xFF);
    case kArgKindUInt32:
      return value->u32;
    case kArgKindCodePoint:
      return value->codePoint;
    default:
      return 0x20;
  }
}

StringC ArgValueAsString(const ArgValueT* value) {
  if (value == nullptr) return StringC();
  switch (value->kind) {
    case kArgKindCodePoint:
      return StringC(value->codePoint);
    case kArgKindString:
      return value->text != nullptr ? StringC(value->text) : StringC();
    case kArgKindGuid: {
      const GuidT& g = value->guid;
      // The braced form takes 32 digits, 4 hyphens and 2 braces, so 38 characters and the NUL fit
      // in 40 bytes.
      char text[40];
      std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                    static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                    g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      return StringC(text, "ascii");
    }
    case kArgKindBytes:
      return StringC(value->bytes, "utf8");
    // Numbers, pointers and times are not written out as digits here; they give the empty string.
    default:
      return StringC();
  }
}

StringC ArgValueTextAsString(const ArgValueT* value) {
  // Only the string kind takes this path. ArgValueAsString would read bytes as "utf8", while the
  // line below reads the same bytes as "system-8".
  if (value != nullptr && value->kind == kArgKindString) return ArgValueAsString(value);
  return StringC(ArgValueAsBytes(value), "system-8");
}

const char* ArgValueAsBytes(const ArgValueT* value) {
  // This is the value's own buffer, not a copy, so it lives only as long as the value. It can be
  // null, which callers must allow for.
  if (value != nullptr && value->kind == kArgKindBytes) return value->bytes;
  return "";
}

ArgTimeT ArgValueAsTime(const ArgValueT* value) {
  if (value == nullptr) return ArgTimeT{0, 0};
  if (value->kind == kArgKindTime) return value->time;
  if (value->kind == kArgKindDateTime) {
    // Signed division on purpose: a count before 1970 gives a negative
    // second and a negative microsecond part, as the value's users expect.
    int64_t since = 0;
    // The epoch is positive, so the subtraction can overflow only downward, for a count near the
    // int64_t minimum; that minimum is then used.
    if (__builtin_sub_overflow(value->dateTime, kArgDateTimeEpoch, &since)) {
      since = std::numeric_limits<int64_t>::min();
    }
    // One second is 100000000 units of 10 ns, and 100 units make a microsecond. A difference of
    // 150000000 gives {1, 500000}, and -150000000 gives {-1, -500000}.
    return ArgTimeT{static_cast<int32_t>(since / 100000000),
                    static_cast<int32_t>((since % 100000000) / 100)};
  }
  return ArgTimeT{0, 0};
}

const void* ArgValueAsPointer(const ArgValueT* value) {
  if (value == nullptr) return nullptr;
  if (value->kind == kArgKindPointer) return value->pointer;
  // Bytes give the address of the value's own copy, not of the text the caller passed in.
  if (value->kind == kArgKindBytes) return value->bytes;
  return nullptr;
}
