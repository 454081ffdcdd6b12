// The string implementation interface and the string factory interface.
//
// Implementations hold the text as NUL-terminated UTF-8 and are made only by
// the process's string factory in vrdcmn; they free themselves there when
// the last reference goes. The order of the virtual operations is shared by
// every deliverable and is only ever appended to.
//
// Indexes and counts are code points; a forward search takes an "after"
// index (-1 = from the start), a backward search a "before" index (-1 or any
// index at or past the end = from the end); -1 means "not found".
#pragma once

#include <cstddef>
#include <cstdint>

class ArgListC;
class BstrHolderC;
class StringImplFactoryI;

class StringImplI {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual bool IsShared() = 0;
  virtual StringImplFactoryI* GetFactory() = 0;
  virtual int32_t Length() = 0;
  virtual bool IsEmpty() = 0;
  virtual int32_t Compare(StringImplI* other) = 0;
  virtual int32_t CompareNatural(StringImplI* other, bool ignoreCase) = 0;
  virtual int32_t CompareIgnoreCase(StringImplI* other) = 0;
  virtual int32_t FindString(StringImplI* sub, int32_t after) = 0;
  virtual int32_t FindChar(uint32_t codePoint, int32_t after) = 0;
  virtual int32_t FindLastString(StringImplI* sub, int32_t before) = 0;
  virtual int32_t FindLastChar(uint32_t codePoint, int32_t before) = 0;
  virtual int32_t FindFirstOf(StringImplI* set, int32_t after) = 0;
  virtual int32_t FindLastOf(StringImplI* set, int32_t before) = 0;
  virtual int32_t FindFirstNotOf(StringImplI* set, int32_t after) = 0;
  virtual int32_t FindLastNotOf(StringImplI* set, int32_t before) = 0;
  virtual uint32_t CharAt(int32_t index) = 0;
  // Bytes of the text in that encoding, without terminator; 0 for an
  // unknown encoding.
  virtual int32_t ByteLength(const char* encoding) = 0;
  // *out receives a NUL-terminated buffer (the own buffer for "utf8");
  // true when nothing had to be replaced. Give it back with FreeBytes.
  virtual bool GetBytes(char** out, const char* encoding) = 0;
  virtual void FreeBytes(char* bytes, const char* encoding) = 0;
  // Converts into the caller's buffer of *size bytes; *size becomes the
  // full converted size without the terminator.
  virtual bool CopyBytes(char* buffer, uint32_t* size, const char* encoding) = 0;
  // The text as a new automation string in a holder that carries one
  // reference for the caller; null when memory runs out.
  virtual BstrHolderC* ToBstr() = 0;
  virtual StringImplI* Substring(int32_t start, int32_t count) = 0;
  virtual void Erase(int32_t start, int32_t count) = 0;
  virtual void AppendChar(uint32_t codePoint) = 0;
  virtual void Append(StringImplI* other) = 0;
  virtual void Insert(int32_t index, StringImplI* other) = 0;
  virtual void ToLower() = 0;
  virtual void ToUpper() = 0;

 protected:
  ~StringImplI() = default;
};

// Called by the formatter with each code point it produces.
using FormatOutputFn = void (*)(void* context, uint32_t codePoint);

// Every Create* result carries no reference yet (the StringC that adopts it
// adds the first one).
class StringImplFactoryI {
 public:
  virtual StringImplI* CreateFromBstr(BstrHolderC* holder) = 0;
  virtual StringImplI* CreateConcat(StringImplI* first, StringImplI* second) = 0;
  virtual StringImplI* CreateFromUtf16(const char16_t* text) = 0;
  virtual StringImplI* CreateFromChar(uint32_t codePoint) = 0;
  virtual StringImplI* Create(const char* bytes, int32_t length, const char* encoding) = 0;
  virtual StringImplI* CreateFromText(const char* text, const char* encoding) = 0;
  virtual StringImplI* Substring(StringImplI* text, int32_t start, int32_t count) = 0;
  virtual void Format(FormatOutputFn output, void* context, StringImplI* format,
                      const ArgListC& args) = 0;
  virtual StringImplI* FormatToString(StringImplI* format, const ArgListC& args) = 0;
  virtual StringImplI* CreateShared(const char* bytes, int32_t length, const char* encoding) = 0;
  // A store for the strings of one document load: they are cut from chunks
  // mapped for it instead of the heap, and each chunk is unmapped once its
  // last string is freed (common/system/ChunkStoreC.h). Null when none can
  // be made. One thread at a time makes strings in a store; they are freed
  // on any thread, before or after the store closes.
  virtual void* OpenTextStore() = 0;
  // The same for work known to be large (a file scan's records): its
  // chunks take huge pages from the first one.
  virtual void* OpenLargeTextStore() = 0;
  virtual void CloseTextStore(void* store) = 0;
  // As CreateShared of well-formed UTF-8 (taken without decoding), made in
  // the store; on the heap when the store has no room for it.
  virtual StringImplI* CreateInTextStore(void* store, const char* bytes, int32_t length) = 0;
  // The bytes of the chunks of all text stores mapped now.
  virtual size_t TextStoreBytes() = 0;

 protected:
  ~StringImplFactoryI() = default;
};
