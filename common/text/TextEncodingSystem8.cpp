// The "system-8" codecs: text in the ANSI code page of Windows-shaped
// interfaces. On this platform that code page is UTF-8 unless a setting
// names another one (for tests of code-page behaviour), which is then
// converted with iconv under the same rules: characters the code page lacks
// become "~" with a loss, malformed bytes become U+FFFD, and a character cut
// at the end of a piece waits for the next piece.
#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "base/AsciiRun.h"
#include "base/CodePoint.h"
#include "common/text/TextEncoding.h"
#include "common/text/TextEncodingCodecs.h"
#include "os/text/System8Codec.h"

namespace {

constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

// The bytes of plain ASCII (NUL aside) at the start of in[0, length), at
// most room of them: UTF-8 as the code page keeps them as they are.
uint32_t PlainAsciiRun(const char* in, uint32_t length, uint32_t room) {
  return static_cast<uint32_t>(AsciiRunLength(in, length < room ? length : room, 1));
}

constexpr size_t kPageNameSize = 64;
// Pending bytes with a code page from iconv: enough for a cut character of
// every multi-byte code page (double-byte pages need 2, GB18030 needs 4).
constexpr uint32_t kCodePagePending = 4;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The code pages of decoders and of encoders made from now on; "" is UTF-8.
// Unless SetSystem8CodePage chose one, each codec takes the process's ANSI
// code page as the os library has it from the setting when the codec is
// made: every module holding a copy of this code agrees, and none keeps a
// page from before a program's start-up gate took the setting out as
// another account's.
std::mutex gPageLock;
char gDecoderPage[kPageNameSize];
char gEncoderPage[kPageNameSize];
bool gPageChosen = false;

bool NamesUtf8(const char* name) {
  return name[0] == '\0' || strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// A code set that cannot be an ANSI code page (UTF-16 and its kind, which
// would change the length of every text's bytes) is UTF-8 instead.
void StorePage(char* page, const char* name) {
  if (name == nullptr || std::strlen(name) >= kPageNameSize || NamesUtf8(name) ||
      !IsAnsiCodePage(name)) {
    page[0] = '\0';
    return;
  }
  std::strcpy(page, name);
}

void ChoosePageLocked(const char* name) {
  StorePage(gDecoderPage, name);
  StorePage(gEncoderPage, name);
  gPageChosen = true;
}

void ReadSettingLocked() {
  if (gPageChosen) return;
  // Already judged (AnsiCodePageSetting takes only what IsAnsiCodePage
  // takes, and keeps its answer).
  const std::string page = AnsiCodePageSetting();
  const bool fits = page.size() < kPageNameSize;
  for (char* stored : {gDecoderPage, gEncoderPage}) {
    std::strcpy(stored, fits ? page.c_str() : "");
  }
}

// An iconv descriptor for the current code page, or null for UTF-8. A code
// page SetSystem8CodePage chose that iconv does not open falls back to
// UTF-8 for every later codec too.
void* OpenConverter(bool decoding) {
  std::lock_guard<std::mutex> hold(gPageLock);
  ReadSettingLocked();
  char* page = decoding ? gDecoderPage : gEncoderPage;
  if (page[0] == '\0') return nullptr;
  iconv_t cd = decoding ? iconv_open("UTF-8", page) : iconv_open(page, "UTF-8");
  if (cd == kNoConverter) {
    page[0] = '\0';
    return nullptr;
  }
  return cd;
}

iconv_t AsIconv(void* converter) { return static_cast<iconv_t>(converter); }

int32_t CountCodePoints(const char* utf8, size_t length) {
  int32_t count = 0;
  for (size_t i = 0; i < length; ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

void SetSystem8CodePage(const char* iconvName) {
  std::lock_guard<std::mutex> hold(gPageLock);
  ChoosePageLocked(iconvName);
}

// ---- Decoder ----

Sys8TextDecoderC::Sys8TextDecoderC(TextEncodingI* encoding)
    : Sys8TextDecoderC(encoding, OpenConverter(true)) {}

Sys8TextDecoderC::Sys8TextDecoderC(TextEncodingI* encoding, void* converter)
    : TextDecoderWithUnusedBytesC(encoding, converter != nullptr ? kCodePagePending : 6),
      converter_(converter) {}

Sys8TextDecoderC::~Sys8TextDecoderC() {
  if (converter_ != nullptr) iconv_close(AsIconv(converter_));
}

uint32_t Sys8TextDecoderC::MaxDecodedSize(uint32_t bytes) {
  uint64_t size = 6ull * bytes;
  return size > kUnbounded ? kUnbounded : static_cast<uint32_t>(size);
}

uint32_t Sys8TextDecoderC::SequenceLength(const char* p, uint32_t available) {
  if (converter_ == nullptr) return Utf8PieceLength(p, available);
  // iconv knows where the code page's characters end: the shortest prefix
  // it converts whole is the first character. A byte it rejects at once
  // stands alone (it decodes to U+FFFD).
  iconv_t cd = AsIconv(converter_);
  for (uint32_t k = 1; k <= available; ++k) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(p);
    size_t inLeft = k;
    char scratch[32];
    char* outPtr = scratch;
    size_t outLeft = sizeof scratch;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) return k;
    if (errno != EINVAL) return 1;
  }
  return available + 1;
}

uint32_t Sys8TextDecoderC::Convert(const char* in, uint32_t length, uint32_t* consumed, char* out,
                                   uint32_t capacity, int32_t* codePoints) {
  iconv_t cd = AsIconv(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = length;
  uint32_t written = 0;
  int32_t count = 0;
  char scratch[256];
  while (inLeft > 0) {
    // Sizing runs convert into a scratch buffer over and over.
    char* target = out != nullptr ? out + written : scratch;
    size_t room = capacity - written;
    if (out == nullptr && room > sizeof scratch) room = sizeof scratch;
    char* outPtr = target;
    size_t outLeft = room;
    size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    int error = errno;
    size_t produced = static_cast<size_t>(outPtr - target);
    if (out != nullptr) count += CountCodePoints(target, produced);
    written += static_cast<uint32_t>(produced);
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) {
      if (out != nullptr || produced == 0) break;
      continue;
    }
    if (error != EILSEQ) break;  // EINVAL: a character cut at the end waits
    // A byte the code page does not allow reads as U+FFFD.
    if (capacity - written < 3) break;
    if (out != nullptr) {
      char* cursor = out + written;
      Utf8Encode(&cursor, kReplacementCodePoint);
      ++count;
    }
    written += 3;
    ++inPtr;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  *consumed = static_cast<uint32_t>(inPtr - in);
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

uint32_t Sys8TextDecoderC::RawDecodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return RawDecode(in, length, consumed, nullptr, kUnbounded, nullptr);
}

uint32_t Sys8TextDecoderC::RawDecode(const char* in, uint32_t length, uint32_t* consumed, char* out,
                                     uint32_t capacity, int32_t* codePoints) {
  if (converter_ != nullptr) return Convert(in, length, consumed, out, capacity, codePoints);
  // UTF-8 as the code page: read like "utf8", except that values UTF-16
  // cannot carry come out as U+FFFD, as they would through the system's
  // conversion.
  uint32_t pos = 0;
  uint32_t written = 0;
  int32_t count = 0;
  while (pos < length) {
    // Plain ASCII, most of what passes here, stands for itself.
    const uint32_t ascii = PlainAsciiRun(in + pos, length - pos, capacity - written);
    if (ascii > 0) {
      if (out != nullptr) std::memcpy(out + written, in + pos, ascii);
      written += ascii;
      pos += ascii;
      count += static_cast<int32_t>(ascii);
      continue;
    }
    uint32_t size = Utf8PieceLength(in + pos, length - pos);
    if (size > length - pos) break;
    const char* cursor = in + pos;
    uint32_t c = Utf8DecodeExternal(&cursor);
    if (!CodePointIsValid(c)) c = kReplacementCodePoint;
    uint32_t bytes = static_cast<uint32_t>(Utf8EncodedSize(c));
    if (bytes > capacity - written) break;
    if (out != nullptr) {
      char* target = out + written;
      Utf8Encode(&target, c);
    }
    written += bytes;
    pos += size;
    ++count;
  }
  *consumed = pos;
  if (codePoints != nullptr) *codePoints = count;
  return written;
}

// ---- Encoder ----

Sys8TextEncoderC::Sys8TextEncoderC(TextEncodingI* encoding)
    : FromUTF8TextEncoderC(encoding), converter_(OpenConverter(false)) {}

Sys8TextEncoderC::~Sys8TextEncoderC() {
  if (converter_ != nullptr) iconv_close(AsIconv(converter_));
}

uint32_t Sys8TextEncoderC::Convert(const char* in, uint32_t length, char* out, uint32_t capacity,
                                   bool* lost, uint32_t* consumed) {
  iconv_t cd = AsIconv(converter_);
  uint32_t pos = 0;
  uint32_t written = 0;
  while (pos < length) {
    uint32_t size = Utf8PieceLength(in + pos, length - pos);
    if (size > length - pos) break;
    const char* cursor = in + pos;
    uint32_t c = Utf8Decode(&cursor);
    bool replaced = false;
    if (!CodePointIsValid(c)) {
      c = kReplacementCodePoint;
      replaced = true;
    }
    // One character at a time, so that a character the code page lacks
    // is found exactly and the output stops before one that does not fit.
    char one[8];
    char* end = one;
    Utf8Encode(&end, c);
    char* inPtr = one;
    size_t inLeft = static_cast<size_t>(end - one);
    char scratch[16];
    char* target = out != nullptr ? out + written : scratch;
    size_t room = capacity - written;
    if (out == nullptr && room > sizeof scratch) room = sizeof scratch;
    char* outPtr = target;
    size_t outLeft = room;
    uint32_t bytes;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
      bytes = static_cast<uint32_t>(outPtr - target);
    } else if (errno == E2BIG) {
      break;
    } else {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (room == 0) break;
      *target = '~';
      bytes = 1;
      replaced = true;
    }
    if (replaced && lost != nullptr) *lost = true;
    written += bytes;
    pos += size;
  }
  *consumed = pos;
  return written;
}

uint32_t Sys8TextEncoderC::RawEncodedSize(const char* in, uint32_t length, uint32_t* consumed) {
  return RawEncode(in, length, nullptr, kUnbounded, nullptr, consumed);
}

uint32_t Sys8TextEncoderC::RawEncode(const char* in, uint32_t length, char* out, uint32_t capacity,
                                     bool* lost, uint32_t* consumed) {
  if (converter_ != nullptr) return Convert(in, length, out, capacity, lost, consumed);
  uint32_t pos = 0;
  uint32_t written = 0;
  while (pos < length) {
    const uint32_t ascii = PlainAsciiRun(in + pos, length - pos, capacity - written);
    if (ascii > 0) {
      if (out != nullptr) std::memcpy(out + written, in + pos, ascii);
      written += ascii;
      pos += ascii;
      continue;
    }
    uint32_t size = Utf8PieceLength(in + pos, length - pos);
    if (size > length - pos) break;
    const char* cursor = in + pos;
    uint32_t c = Utf8Decode(&cursor);
    bool replaced = !CodePointIsValid(c);
    if (replaced) c = kReplacementCodePoint;
    uint32_t bytes = static_cast<uint32_t>(Utf8EncodedSize(c));
    if (bytes > capacity - written) break;
    if (out != nullptr) {
      char* target = out + written;
      Utf8Encode(&target, c);
    }
    if (replaced && lost != nullptr) *lost = true;
    written += bytes;
    pos += size;
  }
  *consumed = pos;
  return written;
}
