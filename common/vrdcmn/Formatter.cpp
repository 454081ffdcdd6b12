// The formatting engine. It reads the format as UTF-8 code points, parses
// each conversion with the grammar shared with ArgListC::FromVaList, reads
// the argument the conversion asks for from the ArgListC and hands every
// produced code point to the output function.
//
// Nothing is reported and no exception leaves: a missing argument reads as
// a null value, a conversion character the engine does not know prints
// itself, and an exception from an output function ends the text there.
#include "common/vrdcmn/Formatter.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/CodePoint.h"
#include "common/text/ArgListC.h"
#include "common/text/FormatConversion.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

constexpr uint32_t kBlank = 0x20;
constexpr int kDigitsMax = 64;
constexpr int kPointerDigits = 8;
// strftime's buffer; a date's precision is at most one less.
constexpr int kDateBufferSize = 272;
constexpr int64_t kDatePrecisionMax = kDateBufferSize - 1;
constexpr int64_t kDatePrecisionMaxD = 10;

// One conversion's resolved layout.
struct FieldT {
  int64_t width = 0;
  bool left = false;
  int64_t precision = -1;  // -1 when none applies
  uint32_t pad = kBlank;
  bool plusSign = false;
  bool blankSign = false;
  bool alternate = false;
};

// GNU and XSI strerror_r differ in their result; both end up as a text.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

void AppendCodePointToImpl(void* context, uint32_t codePoint) {
  static_cast<StringImplI*>(context)->AppendChar(codePoint);
}

class EngineC {
 public:
  EngineC(FormatOutputFn output, void* context, const ArgListC& args, int savedErrno)
      : output_(output), context_(context), args_(args), savedErrno_(savedErrno) {}

  void Run(const char* format) {
    const char* p = format;
    while (*p != 0) {
      uint32_t c = Utf8Decode(&p);
      if (c != '%') {
        Put(c);
        continue;
      }
      FormatConversionT conv;
      ParseFormatConversion(&p, &conv);
      if (conv.conversion == 0) break;  // the format ended inside a conversion
      Convert(conv);
    }
  }

 private:
  const ArgValueT* Arg(int64_t index) const {
    return index >= 0 && index <= INT32_MAX ? args_.Get(static_cast<int32_t>(index)) : nullptr;
  }

  // The next argument; every conversion that reads one moves on by one.
  const ArgValueT* Next() { return Arg(next_++); }

  // The argument of a "*": the one "*n$" names, else the next one.
  const ArgValueT* StarArg(int32_t position) {
    return position >= 0 ? Arg(static_cast<int64_t>(position) - 1) : Next();
  }

  void Put(uint32_t c) { output_(context_, c); }

  void Pad(uint32_t c, int64_t count) {
    for (; count > 0; --count) Put(c);
  }

  void Convert(const FormatConversionT& conv) {
    if (conv.position >= 0) next_ = static_cast<int64_t>(conv.position) - 1;

    FieldT f;
    f.left = conv.leftAlign;
    f.pad = conv.padChar;
    f.plusSign = conv.plusSign;
    f.blankSign = conv.blankSign;
    f.alternate = conv.alternate;
    int64_t width = std::max<int64_t>(conv.width, 0);
    if (conv.widthStar) {
      width = ArgValueAsInt(StarArg(conv.widthPosition));
      if (width < 0) {
        f.left = true;
        width = -width;
      }
    }
    f.width = std::min(width, kFormatMaxWidth);
    if (conv.hasPrecision) {
      int64_t precision = conv.precision;
      if (conv.precisionStar)
        precision = std::max(ArgValueAsInt(StarArg(conv.precisionPosition)), 0);
      f.precision = precision;
    }

    switch (conv.conversion) {
      case 'd':
      case 'i': {
        int64_t value = ArgValueAsInt64(Next());
        uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        char sign = value < 0 ? '-' : f.plusSign ? '+' : f.blankSign ? ' ' : 0;
        Number(f, magnitude, 10, false, sign, "", false);
        break;
      }
      case 'u':
        Number(f, ArgValueAsUInt64(Next()), 10, false, 0, "", false);
        break;
      case 'x':
      case 'X': {
        uint64_t value = ArgValueAsUInt64(Next());
        bool upper = conv.conversion == 'X';
        const char* prefix = f.alternate && value != 0 ? (upper ? "0X" : "0x") : "";
        Number(f, value, 16, upper, 0, prefix, false);
        break;
      }
      case 'o': {
        uint64_t value = ArgValueAsUInt64(Next());
        Number(f, value, 8, false, 0, f.alternate && value != 0 ? "0" : "", false);
        break;
      }
      case 'b': {
        uint64_t value = ArgValueAsUInt64(Next());
        Number(f, value, 2, false, 0, f.alternate && value != 0 ? "0b" : "", false);
        break;
      }
      case 'p': {
        auto value = reinterpret_cast<uintptr_t>(ArgValueAsPointer(Next()));
        Number(f, value, 16, true, 0, "0x", true);
        break;
      }
      case 'c':
      case 'C':
        OneCodePoint(f, ArgValueAsChar(Next()));
        break;
      case 's': {
        const ArgValueT* value = Next();
        if (value != nullptr && value->kind == kArgKindString) {
          StringText(f, ArgValueAsString(value));
          break;
        }
        const char* bytes = ArgValueAsBytes(value);
        if (bytes == nullptr) {
          Text(f, "<null pointer>");
        } else {
          StringText(f, StringC(bytes, "system-8"));
        }
        break;
      }
      case 'S':
        StringText(f, ArgValueAsString(Next()));
        break;
      case 't': {
        ArgTimeT time = ArgValueAsTime(Next());
        DateTime(f, time.seconds, time.microseconds, "%Y/%m/%d %H:%M:%S.", 19, kDatePrecisionMax);
        break;
      }
      case 'D':
      case 'T': {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t micro = now.tv_nsec / 1000;
        if (conv.conversion == 'D') {
          DateTime(f, now.tv_sec, micro, "%Y/%m/%d", 10, kDatePrecisionMaxD);
        } else {
          DateTime(f, now.tv_sec, micro, "%H:%M:%S.", 8, kDatePrecisionMax);
        }
        break;
      }
      case '!':
        ErrorNumber(f);
        break;
      default:
        f.precision = -1;
        OneCodePoint(f, conv.conversion);
        break;
    }
  }

  // Digits padded with "0" to the precision, prefix and sign in front, the
  // rest of the width in blanks.
  void Number(const FieldT& f, uint64_t magnitude, unsigned base, bool upper, char sign,
              const char* prefix, bool pointer) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[kDigitsMax];
    int count = 0;
    do {
      digits[count++] = digitSet[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0 && count < kDigitsMax);

    int64_t prefixLength = static_cast<int64_t>(std::strlen(prefix));
    int64_t signLength = sign != 0 ? 1 : 0;
    int64_t precision = f.precision;
    // A zero digit as padding character pads numbers with zeros to the
    // width, through the precision.
    if (f.width > 0 && f.precision <= 0 && f.pad != kBlank) {
      precision = f.width - signLength - prefixLength;
    }
    precision = std::clamp<int64_t>(precision, 1, kDigitsMax);
    if (pointer) precision = kPointerDigits;

    int64_t zeros = std::max<int64_t>(precision - count, 0);
    int64_t length = signLength + prefixLength + zeros + count;
    if (!f.left) Pad(kBlank, f.width - length);
    if (sign != 0) Put(static_cast<uint32_t>(sign));
    for (const char* p = prefix; *p != 0; ++p) Put(static_cast<uint32_t>(*p));
    Pad('0', zeros);
    while (count > 0) Put(static_cast<uint32_t>(digits[--count]));
    if (f.left) Pad(kBlank, f.width - length);
  }

  // UTF-8 text cut to the precision and padded to the width.
  void Text(const FieldT& f, const char* utf8) {
    int64_t count = 0;
    const char* end = utf8;
    while (*end != 0 && (f.precision < 0 || count < f.precision)) {
      Utf8Decode(&end);
      ++count;
    }
    if (!f.left) Pad(f.pad, f.width - count);
    for (const char* p = utf8; p < end;) Put(Utf8Decode(&p));
    if (f.left) Pad(f.pad, f.width - count);
  }

  void StringText(const FieldT& f, const StringC& text) {
    const char* bytes = text.ToUtf8();
    Text(f, bytes != nullptr ? bytes : "");
    text.FreeUtf8(bytes);
  }

  // One code point; the precision does not apply. NUL adds nothing, since
  // it would end the text early for every reader of the result. A value
  // that is no Unicode scalar (a surrogate, or above U+10FFFF) has no UTF-8
  // form: it becomes U+FFFD, as a decoder shows a broken sequence.
  void OneCodePoint(const FieldT& f, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    int64_t count = c != 0 ? 1 : 0;
    if (!f.left) Pad(f.pad, f.width - count);
    if (c != 0) Put(c);
    if (f.left) Pad(f.pad, f.width - count);
  }

  // Local date and time by pattern, cut to the precision, followed by as
  // many leading digits of the microseconds as the precision leaves.
  void DateTime(FieldT f, int64_t seconds, int64_t micro, const char* pattern,
                int64_t defaultPrecision, int64_t maxPrecision) {
    int64_t precision = f.precision >= 0 ? std::min(f.precision, maxPrecision) : defaultPrecision;
    // A value before 1970 may come with negative microseconds; carry them
    // into the seconds so that only digits are printed.
    seconds += micro / 1000000;
    micro %= 1000000;
    if (micro < 0) {
      micro += 1000000;
      --seconds;
    }

    char buffer[kDateBufferSize];
    size_t length = 0;
    struct tm calendar = {};
    time_t when = static_cast<time_t>(seconds);
    if (localtime_r(&when, &calendar) != nullptr) {
      // The patterns are the fixed ones above, never outside text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      length = strftime(buffer, sizeof buffer, pattern, &calendar);
#pragma GCC diagnostic pop
    }
    // strftime leaves the buffer undefined when it reports nothing.
    if (length >= static_cast<size_t>(precision)) length = static_cast<size_t>(precision);
    buffer[length] = 0;

    int64_t microDigits = std::min<int64_t>(precision - static_cast<int64_t>(length), 6);
    char six[6];
    for (int i = 5; i >= 0; --i) {
      six[i] = static_cast<char>('0' + micro % 10);
      micro /= 10;
    }
    for (int64_t i = 0; i < microDigits && length + 1 < sizeof buffer; ++i) {
      buffer[length++] = six[i];
    }
    buffer[length] = 0;

    f.precision = precision;
    StringText(f, StringC(buffer, "system-8"));
  }

  void ErrorNumber(const FieldT& f) {
    char buffer[256] = {};
    const char* text = ErrorText(strerror_r(savedErrno_, buffer, sizeof buffer), buffer);
    if (text != nullptr && *text != 0) {
      StringText(f, StringC(text, "system-8"));
      return;
    }
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%d", savedErrno_);
    Text(f, decimal);
  }

  FormatOutputFn output_;
  void* context_;
  const ArgListC& args_;
  int savedErrno_;
  int64_t next_ = 0;
};

}  // namespace

bool FormatWithCallback(FormatOutputFn output, void* context, StringImplI* format,
                        const ArgListC& args) {
  // Saved first: "%!" prints the error number the caller left behind, and
  // the caller finds it unchanged afterwards.
  int savedErrno = errno;
  bool whole = true;
  if (output != nullptr && format != nullptr) {
    char* bytes = nullptr;
    try {
      format->GetBytes(&bytes, "utf8");
      if (bytes != nullptr) {
        EngineC engine(output, context, args, savedErrno);
        engine.Run(bytes);
      }
    } catch (...) {
      // The text produced so far stands.
      whole = false;
    }
    if (bytes != nullptr) format->FreeBytes(bytes, "utf8");
  }
  errno = savedErrno;
  return whole;
}

StringImplI* FormatToStringImpl(StringImplI* format, const ArgListC& args) {
  StringImplFactoryI* factory = getStringFactory(1);
  StringImplI* result = nullptr;
  try {
    result = factory->Create(nullptr, 0, "utf8");
  } catch (...) {
    return factory->CreateShared(nullptr, 0, "utf8");
  }
  if (!FormatWithCallback(AppendCodePointToImpl, result, format, args)) {
    // Made without a reference: taking one and giving it back frees it.
    result->AddRef();
    result->Release();
    return nullptr;
  }
  return result;
}
