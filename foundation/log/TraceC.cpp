// Parsing trace specifications into per-category level masks.
#include "foundation/log/TraceC.h"

#include <cstring>
#include <new>

namespace {

// Turns a specification text into an array of masks in one pass from left to right, then answers
// lookups from it. Each round of the parser starts at a letter, looks at the character after it
// and hands the selection to SetWhole or SetBits; the position it shares with ReadLevel moves past
// the digits read. Each parse starts from cleared masks, so a second specification replaces the
// first.
constexpr int32_t kFirstCategory = 'A';
constexpr int32_t kLastCategory = 'z';

// The six characters between 'Z' and 'a' never open a category, though a range such as "X-a" runs
// across their masks too.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at *p, kept modulo 32 so that long digit runs
// cannot overflow.
uint32_t ReadLevel(const char* text, size_t length, size_t* p) {
  uint32_t value = 0;
  while (*p < length && IsDigit(text[*p])) {
    // For "A40" the value goes 4, then 40 % 32 = 8, so level 8 is selected.
    value = (value * 10 + static_cast<uint32_t>(text[*p] - '0')) % 32;
    ++*p;
  }
  return value;
}

}  // namespace

TraceC::TraceC() : masks_(new (std::nothrow) uint32_t[kCategoryCount]()) {}

TraceC::~TraceC() { delete[] masks_; }

void TraceC::SetWhole(int32_t index, bool enable) {
  if (masks_ == nullptr || index < 0 || index >= kCategoryCount) return;
  masks_[index] = enable ? 0xFFFFFFFFu : 0u;
}

void TraceC::SetBits(int32_t index, uint32_t first, uint32_t last, bool enable) {
  if (masks_ == nullptr || index < 0 || index >= kCategoryCount) return;
  // In "A30-33" the end is read as 1, so a loop from 30 sets nothing.
  for (uint32_t bit = first; bit <= last && bit < 32; ++bit) {
    if (enable) {
      masks_[index] |= 1u << bit;
    } else {
      masks_[index] &= ~(1u << bit);
    }
  }
}

bool TraceC::ParseSpec(const StringC& text, bool enable) {
  char* bytes = text.ToSystem8();
  bool parsed = ParseSpec(bytes != nullptr ? bytes : "", enable);
  text.FreeSystem8(bytes);
  return parsed;
}

bool TraceC::ParseSpec(const char* text, bool enable) {
  // Without the array only the writes are skipped: the text is still parsed and a syntax error
  // still reported.
  if (masks_ != nullptr) std::memset(masks_, 0, sizeof(uint32_t) * kCategoryCount);
  if (text == nullptr) return true;
  const size_t length = std::strlen(text);
  size_t p = 0;
  for (;;) {
    while (p < length && !IsLetter(text[p])) ++p;
    if (p >= length) return true;
    const int32_t category = text[p] - kFirstCategory;
    ++p;
    const char c = p < length ? text[p] : '\0';
    if (c == '-') {
      ++p;
      if (p >= length) {
        for (int32_t i = category; i <= kLastCategory - kFirstCategory; ++i) SetWhole(i, enable);
        return true;
      }
      // The position stays on this letter. In "D-A" the loop below selects nothing, so D stays off
      // and the next round selects A whole.
      if (!IsLetter(text[p])) return false;
      // The letter after the range is handled by the next round, whole or
      // with its own levels.
      for (int32_t i = category; i < text[p] - kFirstCategory; ++i) SetWhole(i, enable);
    } else if (c == '\0' || IsLetter(c)) {
      SetWhole(category, enable);
    } else if (c == ',') {
      SetWhole(category, enable);
      ++p;
    } else if (IsDigit(c)) {
      while (p < length && IsDigit(text[p])) {
        const uint32_t first = ReadLevel(text, length, &p);
        const char after = p < length ? text[p] : '\0';
        if (after == '-') {
          ++p;
          const char next = p < length ? text[p] : '\0';
          if (IsDigit(next)) {
            const uint32_t last = ReadLevel(text, length, &p);
            SetBits(category, first, last, enable);
            if (p < length && text[p] == ',') ++p;
          } else if (next == ',') {
            SetBits(category, first, 31, enable);
            ++p;
          } else if (next == '\0' || IsLetter(next)) {
            // The letter stays unread: "A3-B" selects levels 3 to 31 of A, and the next round
            // takes B.
            SetBits(category, first, 31, enable);
          } else {
            return false;
          }
        } else {
          SetBits(category, first, first, enable);
          if (after == ',') ++p;
          // Anything else ends the level list; the outer loop goes on to
          // the next letter.
        }
      }
    }
    // Any other character after the letter is skipped by the outer loop.
  }
}

bool TraceC::IsOn(int32_t category, int32_t level) const {
  // Tested before the shift, which is undefined for a negative count or one above 31.
  if (level < 0 || level > 31) return false;
  return (GetMask(category) >> level) & 1u;
}

uint32_t TraceC::GetMask(int32_t category) const {
  if (masks_ == nullptr || category < kFirstCategory || category > kLastCategory) return 0;
  return masks_[category - kFirstCategory];
}
