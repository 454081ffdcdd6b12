// The process's string factory: the only maker of string implementations.
// Empty strings and one-byte ASCII strings are process-wide static
// implementations, so they never cost an allocation.
#include <atomic>
#include <cstring>
#include <new>

#include "base/AsciiRun.h"
#include "base/CodePoint.h"
#include "common/system/ChunkStoreC.h"
#include "common/text/BstrHolderC.h"
#include "common/text/TextEncoding.h"
#include "common/vrdcmn/Formatter.h"
#include "common/vrdcmn/StringImplC.h"

namespace {

std::atomic<StaticStringImplC*> g_oneByte[128];
// The bytes of the chunks of every text store.
std::atomic<size_t> g_textStoreBytes{0};

}  // namespace

StringImplFactoryC* StringImplFactoryC::Instance() {
  // Made while the library loads (the first string it builds) and never
  // freed: strings of every deliverable may outlive static destructors.
  static StringImplFactoryC* factory = new StringImplFactoryC();
  return factory;
}

StringImplI* StringImplFactoryC::Empty() {
  static EmptyStringImplC* empty = new EmptyStringImplC();
  return empty;
}

StringImplI* StringImplFactoryC::CreateFromBstr(BstrHolderC* holder) {
  if (holder == nullptr) return Empty();
  BSTR text = holder->Get();
  StringImplI* result = text == nullptr
                            ? Empty()
                            : CreateShared(reinterpret_cast<const char*>(text),
                                           static_cast<int32_t>(SysStringLen(text) * 2), "wchar_t");
  holder->Release();
  return result;
}

StringImplI* StringImplFactoryC::CreateConcat(StringImplI* first, StringImplI* second) {
  return StringImplC::MakeConcat(first, second);
}

StringImplI* StringImplFactoryC::CreateFromUtf16(const char16_t* text) {
  if (text == nullptr) return Empty();
  int32_t units = 0;
  while (text[units] != 0) ++units;
  return CreateShared(reinterpret_cast<const char*>(text), units * 2, "utf16");
}

StringImplI* StringImplFactoryC::CreateFromChar(uint32_t codePoint) {
  char bytes[8];
  char* cursor = bytes;
  Utf8Encode(&cursor, codePoint);
  return CreateShared(bytes, static_cast<int32_t>(cursor - bytes), "utf8");
}

StringImplI* StringImplFactoryC::Create(const char* bytes, int32_t length, const char* encoding) {
  return StringImplC::Make(bytes, length, encoding);
}

StringImplI* StringImplFactoryC::CreateFromText(const char* text, const char* encoding) {
  if (text == nullptr) return Empty();
  // Two-byte encodings end at the first zero unit, not the first zero byte.
  TextEncodingI* enc = encoding != nullptr ? FindTextEncoding(encoding) : nullptr;
  size_t length;
  if (enc != nullptr && enc->GetUnitSize() == 2) {
    length = 0;
    while (text[length] != 0 || text[length + 1] != 0) length += 2;
  } else {
    length = std::strlen(text);
  }
  // Longer than 32-bit lengths reach: refused (never cut short).
  if (length > 0x7FFFFFF0u) throw std::bad_alloc();
  return CreateShared(text, static_cast<int32_t>(length), encoding);
}

StringImplI* StringImplFactoryC::Substring(StringImplI* text, int32_t start, int32_t count) {
  return text->Substring(start, count);
}

void StringImplFactoryC::Format(FormatOutputFn output, void* context, StringImplI* format,
                                const ArgListC& args) {
  (void)FormatWithCallback(output, context, format, args);
}

StringImplI* StringImplFactoryC::FormatToString(StringImplI* format, const ArgListC& args) {
  return FormatToStringImpl(format, args);
}

StringImplI* StringImplFactoryC::CreateShared(const char* bytes, int32_t length,
                                              const char* encoding) {
  if (bytes == nullptr || length <= 0) return Empty();
  unsigned char byte = static_cast<unsigned char>(bytes[0]);
  if (length == 1 && byte >= 1 && byte <= 127) {
    StaticStringImplC* entry = g_oneByte[byte].load(std::memory_order_acquire);
    if (entry == nullptr) {
      StaticStringImplC* made = new StaticStringImplC(bytes, 1, "utf8");
      if (g_oneByte[byte].compare_exchange_strong(entry, made, std::memory_order_acq_rel)) {
        entry = made;
      } else {
        delete made;  // another thread built the same entry first
      }
    }
    return entry;
  }
  return StringImplC::Make(bytes, length, encoding);
}

void* StringImplFactoryC::OpenTextStore() {
  // Strings need no more than their own alignment: no block is rounded up
  // to the heap's 16 bytes.
  return new (std::nothrow) ChunkStoreC(&g_textStoreBytes, alignof(StringImplC));
}

void* StringImplFactoryC::OpenLargeTextStore() {
  return new (std::nothrow) ChunkStoreC(&g_textStoreBytes, alignof(StringImplC), true);
}

void StringImplFactoryC::CloseTextStore(void* store) { delete static_cast<ChunkStoreC*>(store); }

StringImplI* StringImplFactoryC::CreateInTextStore(void* store, const char* bytes, int32_t length) {
  // The empty and one-byte strings are shared as CreateShared shares them.
  if (store == nullptr || bytes == nullptr || length <= 1) {
    return CreateShared(bytes, length, "vutf8");
  }
  auto* chunks = static_cast<ChunkStoreC*>(store);
  // Plain ASCII, the most of a document's values, takes the compact form.
  const auto bytesLength = static_cast<size_t>(length);
  if (AsciiRunLength(bytes, bytesLength, 1) == bytesLength) {
    if (StringImplI* text = StoreTextImplC::MakeIn(chunks, bytes, static_cast<uint32_t>(length)))
      return text;
  }
  return StringImplC::MakeIn(chunks, bytes, length);
}

size_t StringImplFactoryC::TextStoreBytes() {
  return g_textStoreBytes.load(std::memory_order_relaxed);
}
