// ArgListC::FromVaList: turns a C variable argument list into typed values,
// for callers that still pass C arguments with a printf-style format.
//
// The format is scanned first, so every position is read with va_arg of
// the very type its conversion names: on this platform long and pointers
// are 8 bytes, and reading a slot by a guessed size would shift every
// later argument.
#include <algorithm>
#include <new>

#include "common/text/ArgListC.h"
#include "common/text/FormatConversion.h"

namespace {

// The C type a position is read as. Positions no conversion names are int.
enum VaTypeE : uint8_t {
  kVaInt = 0,
  kVaShort,
  kVaSignedByte,
  kVaUnsignedByte,
  kVaLong,
  kVaLongLong,
  kVaUnsigned,
  kVaUnsignedShort,
  kVaUnsignedLong,
  kVaUnsignedLongLong,
  kVaCodePoint,
  kVaBytes,
  kVaString,
  kVaPointer,
  kVaTime,
};

constexpr int kVaPositions = 128;

// The type a conversion reads, or false when it records none (a length
// modifier the conversion does not take).
bool TypeOf(const FormatConversionT& conv, VaTypeE* type) {
  bool anyLength = conv.hCount > 0 || conv.lCount > 0 || conv.wide64;
  bool wide = conv.wide64 || conv.lCount >= 2;
  switch (conv.conversion) {
    case 'd':
    case 'i':
      *type = wide               ? kVaLongLong
              : conv.lCount == 1 ? kVaLong
              : conv.hCount == 2 ? kVaSignedByte
              : conv.hCount == 1 ? kVaShort
                                 : kVaInt;
      return true;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'b':
      *type = wide               ? kVaUnsignedLongLong
              : conv.lCount == 1 ? kVaUnsignedLong
              : conv.hCount == 2 ? kVaUnsignedByte
              : conv.hCount == 1 ? kVaUnsignedShort
                                 : kVaUnsigned;
      return true;
    case 'p':
      if (conv.hCount > 0) return false;
      *type = kVaPointer;
      return true;
    case 'c':
      *type = kVaInt;
      return !anyLength;
    case 'C':
      *type = kVaCodePoint;
      return !anyLength;
    case 's':
      *type = kVaBytes;
      return !anyLength;
    case 'S':
      *type = kVaString;
      return !anyLength;
    case 't':
      *type = kVaTime;
      return !anyLength;
    default:
      return false;
  }
}

ArgValueT* ReadValue(VaTypeE type, va_list& ap) {
  switch (type) {
    case kVaShort:
      return ArgValueT::NewInt16(static_cast<int16_t>(va_arg(ap, int)));
    case kVaSignedByte:
      return ArgValueT::NewInt32(static_cast<signed char>(va_arg(ap, int)));
    case kVaUnsignedByte:
      return ArgValueT::NewInt32(static_cast<unsigned char>(va_arg(ap, int)));
    case kVaLong: {
      long value = va_arg(ap, long);
      if constexpr (sizeof(long) == 8) return ArgValueT::NewInt64(value);
      return ArgValueT::NewInt32(static_cast<int32_t>(value));
    }
    case kVaLongLong:
      return ArgValueT::NewInt64(va_arg(ap, long long));
    case kVaUnsigned:
      return ArgValueT::NewUInt32(va_arg(ap, unsigned int));
    case kVaUnsignedShort:
      return ArgValueT::NewUInt16(static_cast<uint16_t>(va_arg(ap, int)));
    case kVaUnsignedLong: {
      unsigned long value = va_arg(ap, unsigned long);
      if constexpr (sizeof(long) == 8) return ArgValueT::NewUInt64(value);
      return ArgValueT::NewUInt32(static_cast<uint32_t>(value));
    }
    case kVaUnsignedLongLong:
      return ArgValueT::NewUInt64(va_arg(ap, unsigned long long));
    case kVaCodePoint:
      return ArgValueT::NewCodePoint(va_arg(ap, unsigned int));
    case kVaBytes:
      return ArgValueT::NewBytes(va_arg(ap, const char*));
    case kVaString: {
      const StringC* text = va_arg(ap, const StringC*);
      if (text != nullptr) return ArgValueT::NewString(*text);
      ArgValueT* value = new (std::nothrow) ArgValueT;
      if (value != nullptr) {
        value->kind = kArgKindString;
        value->text = nullptr;  // formats as the empty text
      }
      return value;
    }
    case kVaPointer:
      return ArgValueT::NewPointer(va_arg(ap, void*));
    case kVaTime: {
      const ArgTimeT* time = va_arg(ap, const ArgTimeT*);
      return time != nullptr ? ArgValueT::NewTime(time->seconds, time->microseconds)
                             : ArgValueT::NewTime(0, 0);
    }
    case kVaInt:
    default:
      return ArgValueT::NewInt32(va_arg(ap, int));
  }
}

}  // namespace

ArgListC ArgListC::FromVaList(const StringC& format, va_list args) {
  ArgListC list;
  try {
    VaTypeE types[kVaPositions] = {};
    int highest = -1;
    int64_t next = 0;

    // Records the type of one position; false ends the scan, because a
    // position past the table would have every argument before it read.
    auto use = [&](int64_t index, bool typed, VaTypeE type) {
      if (index < 0) return true;  // "%0$": names no argument
      if (index >= kVaPositions) return false;
      if (typed) types[index] = type;
      highest = std::max(highest, static_cast<int>(index));
      return true;
    };

    const char* p = format.ToUtf8();
    bool scanning = true;
    while (scanning && *p != 0) {
      // "%" is one byte and never part of a longer UTF-8 sequence.
      if (*p++ != '%') continue;
      FormatConversionT conv;
      ParseFormatConversion(&p, &conv);
      if (conv.position >= 0) next = static_cast<int64_t>(conv.position) - 1;
      if (conv.widthStar) {
        int64_t index = conv.widthPosition >= 0 ? conv.widthPosition - 1 : next++;
        scanning = use(index, true, kVaInt);
      }
      if (scanning && conv.precisionStar) {
        int64_t index = conv.precisionPosition >= 0 ? conv.precisionPosition - 1 : next++;
        scanning = use(index, true, kVaInt);
      }
      if (scanning && FormatConversionTakesArgument(conv.conversion)) {
        VaTypeE type = kVaInt;
        bool typed = TypeOf(conv, &type);
        scanning = use(next++, typed, type);
      }
    }

    va_list ap;
    va_copy(ap, args);
    for (int i = 0; i <= highest; ++i) list.Add(ReadValue(types[i], ap));
    va_end(ap);
  } catch (...) {
    // Nothing here is expected to throw; a partial list is still a list.
  }
  return list;
}
