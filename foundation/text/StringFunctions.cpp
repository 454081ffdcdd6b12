// The agent's additions to the common library's strings and string arrays.
#include "foundation/text/StringFunctions.h"

#include <new>

#include "base/CodePoint.h"
#include "common/text/BstrHolderC.h"
#include "common/text/NumberScan.h"

namespace {

// The array growth of the common library raises std::bad_alloc; it stops
// here.
bool AppendCopy(StringArrayC& array, const StringC& text) {
  try {
    array.Append(text);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// One piece of a split: trimmed when asked, kept when not empty or when
// empty pieces are wanted.
bool AddPiece(StringArrayC& array, StringC piece, bool trim, bool keepEmpty) {
  if (trim) piece = TrimString(piece, BlankCharacters());
  if (piece.IsEmpty() && !keepEmpty) return true;
  return AppendCopy(array, piece);
}

// Both splits: a separator whose preceding character is escape does not
// split (escape 0 when there is none: no character of a text is U+0000).
std::unique_ptr<StringArrayC> SplitWith(const StringC& text, const StringC& separators, bool trim,
                                        bool keepEmpty, bool escaped, uint32_t escape) {
  std::unique_ptr<StringArrayC> array(new (std::nothrow) StringArrayC());
  if (array == nullptr || text.IsEmpty()) return array;
  int32_t start = 0;
  for (int32_t i = text.FindFirstOf(separators, -1); i >= 0; i = text.FindFirstOf(separators, i)) {
    if (escaped && i > 0 && text.CharAt(i - 1) == escape) continue;
    if (!AddPiece(*array, text.Substring(start, i - start), trim, keepEmpty)) return nullptr;
    start = i + 1;
  }
  if (!AddPiece(*array, text.Substring(start), trim, keepEmpty)) return nullptr;
  return array;
}

}  // namespace

namespace {
// Made on first use and kept: splitting may run from static initialisers.
const StringC* g_blanks = nullptr;
}  // namespace

const StringC& BlankCharacters() {
  if (g_blanks == nullptr) g_blanks = new StringC(" \t", "ascii");
  return *g_blanks;
}

void ReleaseBlankCharacters() {
  delete g_blanks;
  g_blanks = nullptr;
}

int64_t ToInt64(const StringC& text, int32_t* status, int32_t base, uint32_t* end) {
  int32_t dummyStatus = 0;
  uint32_t dummyEnd = 0;
  if (status == nullptr) status = &dummyStatus;
  if (end == nullptr) end = &dummyEnd;
  uint64_t value = 0;
  bool negative = false;
  *status = ScanInteger(text, base, UINT64_MAX, &value, &negative, end);
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (value > limit) *status = kStatusNumberOverflow;
  return static_cast<int64_t>(negative ? uint64_t{0} - value : value);
}

bool IsTrue(const StringC& text) {
  static const char* const kWords[] = {"TRUE", "T", "1", "YES", "ON", "OK", "ENABLED", "ACTIVE"};
  const int32_t length = text.Length();
  for (const char* word : kWords) {
    StringC candidate(word, "ascii");
    if (candidate.Length() == length && text.CompareIgnoreCase(candidate) == 0) return true;
  }
  return false;
}

char* ToLatin1(const StringC& text) {
  char* bytes = nullptr;
  text.Impl()->GetBytes(&bytes, "iso-8859-1");
  return bytes;
}

void FreeLatin1(const StringC& text, char* bytes) { text.Impl()->FreeBytes(bytes, "iso-8859-1"); }

int32_t Latin1Length(const StringC& text) { return text.Impl()->ByteLength("iso-8859-1"); }

int32_t ToBstr(const StringC& text, BstrHolderC** holder) {
  if (holder == nullptr) return kComOutOfMemory;
  *holder = text.Impl()->ToBstr();
  return *holder != nullptr ? 0 : kComOutOfMemory;
}

void TrimLeft(StringC& text, const StringC& set) {
  if (text.IsEmpty()) return;
  int32_t first = text.FindFirstNotOf(set, -1);
  if (first < 0) {
    text.Erase(0, -1);
  } else if (first > 0) {
    text.Erase(0, first);
  }
}

StringC TrimString(const StringC& text, const StringC& set) {
  StringC result(text);
  int32_t first = result.FindFirstNotOf(set, -1);
  if (first < 0) return StringC();
  if (first > 0) result = result.Substring(first);
  int32_t last = result.FindLastNotOf(set, -1);
  if (last < 0) return StringC();
  if (last < result.Length() - 1) result = result.Left(last + 1);
  return result;
}

StringC Replace(const StringC& text, const StringC& what, const StringC& with, bool all,
                int32_t after, bool ignoreCase) {
  StringC result(text);
  // An empty pattern would match everywhere and never move the search on.
  if (what.IsEmpty()) return result;
  const StringC pattern = ignoreCase ? what.ToUpper() : what;
  const int32_t whatLength = what.Length();
  const int32_t withLength = with.Length();
  for (;;) {
    const StringC searched = ignoreCase ? result.ToUpper() : result;
    int32_t found = searched.Find(pattern, after);
    if (found < 0) return result;
    result.Erase(found, whatLength);
    result.Insert(found, with);
    if (!all) return result;
    // Continue behind the inserted text so that it is never matched again.
    after = found + withLength - 1;
  }
}

StringC Translate(const StringC& text, const StringC& from, const StringC& to, bool all,
                  int32_t after) {
  const StringC chars = from.Length() > to.Length() ? from.Left(to.Length()) : from;
  StringC result(text);
  for (;;) {
    int32_t index = result.FindFirstOf(chars, after);
    if (index < 0) return result;
    int32_t k = chars.Find(result.CharAt(index), -1);
    result.Erase(index, 1);
    result.Insert(index, StringC(to.CharAt(k)));
    after = index;
    if (!all) return result;
  }
}

StringC Escape(const StringC& text, const StringC& set, uint32_t escape) {
  const StringC special = set + escape;
  StringC result;
  const int32_t length = text.Length();
  for (int32_t i = 0; i < length; ++i) {
    uint32_t c = text.CharAt(i);
    if (special.Find(c, -1) >= 0) result.Append(escape);
    result.Append(c);
  }
  return result;
}

StringC Unescape(const StringC& text, uint32_t escape) {
  StringC result;
  int32_t start = 0;
  for (int32_t i = text.Find(escape, -1); i >= 0; i = text.Find(escape, i + 1)) {
    result.Append(text.Substring(start, i - start));
    // The character after an escape is kept as it is, even an escape.
    start = i + 1;
  }
  result.Append(text.Substring(start));
  return result;
}

std::unique_ptr<StringArrayC> SplitString(const StringC& text, const StringC& separators, bool trim,
                                          bool keepEmpty) {
  return SplitWith(text, separators, trim, keepEmpty, false, 0);
}

std::unique_ptr<StringArrayC> SplitStringEscaped(const StringC& text, const StringC& separators,
                                                 bool trim, bool keepEmpty, uint32_t escape) {
  return SplitWith(text, separators, trim, keepEmpty, true, escape);
}

std::unique_ptr<StringArrayC> Split(const StringC& text, const StringC& separators, bool trim,
                                    bool keepEmpty, uint32_t escape) {
  const uint32_t low = escape & 0xFFFFu;
  if (low == 0xFFFEu || low == 0xFFFFu) return SplitString(text, separators, trim, keepEmpty);
  return SplitStringEscaped(text, separators, trim, keepEmpty, escape);
}

StringC JoinStrings(const StringArrayC& array, const StringC& separator) {
  StringC result;
  for (uint32_t i = 0; i < array.Count(); ++i) {
    if (i > 0) result.Append(separator);
    result.Append(*array.At(i));
  }
  return result;
}

bool StringArrayAppendAll(StringArrayC& array, const StringArrayC& other) {
  // Counted first: appending an array to itself copies its elements once.
  const uint32_t count = other.Count();
  for (uint32_t i = 0; i < count; ++i) {
    // A copy first: growing the array moves the element being copied when
    // both arrays are the same.
    const StringC element = *other.At(i);
    if (!AppendCopy(array, element)) return false;
  }
  return true;
}

bool StringArrayAssign(StringArrayC& array, const StringArrayC& other) {
  if (&array == &other) return true;
  array.RemoveAll();
  return StringArrayAppendAll(array, other);
}

std::unique_ptr<StringArrayC> StringArrayCopy(const StringArrayC& other) {
  std::unique_ptr<StringArrayC> array(new (std::nothrow) StringArrayC());
  if (array == nullptr || !StringArrayAppendAll(*array, other)) return nullptr;
  return array;
}
