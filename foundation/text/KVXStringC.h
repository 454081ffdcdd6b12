// KVXStringC: the agent's older byte string, in the ANSI code page, with
// an explicit length and capacity and a cached automation string.
//
// It is what the agent hands to C-level interfaces (program starts, logger
// libraries, plug-in loaders) and converts to and from StringC with the
// "system-8" encoding. The text is NUL-terminated after every public
// operation. The automation string is made on request by GetBSTR and
// belongs to the string: it stays valid until the next GetBSTR on the same
// string or the string's destruction. Copies never share buffers.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "os/com/AutomationString.h"

class KVXStringC {
 public:
  // The empty text in a buffer of 8 bytes.
  KVXStringC();
  // A copy of text; null gives the empty string.
  explicit KVXStringC(const char* text);
  // Wide text converted to the ANSI code page; null gives the empty string.
  explicit KVXStringC(const char16_t* text);
  KVXStringC(const KVXStringC& other);
  // The text's "system-8" bytes.
  explicit KVXStringC(const StringC& text);
  // first followed by second.
  KVXStringC(const KVXStringC& first, const KVXStringC& second);
  // Frees the buffer through FreeBuffer, then the cached automation string.
  virtual ~KVXStringC();

  // Copies other's bytes; the cached automation string stays as it is.
  KVXStringC& operator=(const KVXStringC& other);

  // Makes room for length + 1 bytes when needed (Reserve with keep), then
  // sets the length and terminates the text there; the caller fills the
  // bytes before it. A negative length, or one that cannot be allocated,
  // changes nothing.
  void SetLength(int32_t length, bool keep);
  // A new buffer of twice the capacity, or of needed rounded down to a
  // multiple of 8 plus 8 when that is more; with keep the text is copied
  // into it. When memory runs out the old buffer stays, so callers check
  // Capacity() before writing.
  virtual void Reserve(int32_t needed, bool keep);
  // Frees the buffer; the string is then empty with capacity 0.
  virtual void FreeBuffer();

  // Appends c; the NUL character is ignored.
  void AppendChar(char c);
  void Append(const KVXStringC& other);
  KVXStringC Concat(const KVXStringC& other) const;
  // Length 0; the buffer stays.
  void Clear();
  // Index of the last c (the C library's search, so the NUL character is
  // found at Length()); -1 when absent.
  int32_t FindLast(char c) const;
  // count bytes from start (-1, or any negative count: to the end), cut at
  // the end of the text; a start outside the text gives the empty string.
  KVXStringC Substring(int32_t start, int32_t count = -1) const;
  // Replaces every from by to in place.
  void ReplaceChar(char from, char to);

  // The text; the static empty text when there is no buffer.
  const char* GetText() const;
  const char* CStr() const { return GetText(); }
  // The text, or null when it is empty.
  char* TextOrNull() { return length_ != 0 ? text_ : nullptr; }
  // The byte at index, which must lie inside the buffer; null otherwise.
  char* At(int32_t index);
  bool IsEmpty() const { return length_ == 0; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }

  // Same length and same bytes (case matters).
  bool operator==(const KVXStringC& other) const;
  bool operator!=(const KVXStringC& other) const { return !(*this == other); }

  // The text read as "system-8".
  StringC ToStringC() const;
  // The text as a new automation string, replacing (and freeing) the one
  // an earlier call made; null when memory runs out.
  BSTR GetBSTR();

 private:
  // Replaces the text by length bytes (not the string's own buffer).
  void AssignBytes(const char* bytes, int32_t length);
  void AppendBytes(const char* bytes, int32_t length);
  // True when the buffer holds at least needed bytes afterwards.
  bool Ensure(int64_t needed, bool keep);

  char* text_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  BSTR bstr_ = nullptr;
};
