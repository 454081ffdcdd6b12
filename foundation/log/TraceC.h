// TraceC: per-category level masks switched on by a trace specification.
//
// One 32-bit mask for each category letter from 'A' to 'z' (the six
// characters between 'Z' and 'a' included): bit n of a letter's mask says
// that level n of that category is on. A specification names categories
// and, optionally, their levels:
//   "A-D"      A, B, C and D whole        "X-"     X up to 'z' whole
//   "A1-5,B"   levels 1 to 5 of A, B whole "A3,7"  levels 3 and 7 of A
//   "A3-"      levels 3 to 31 of A        "A-D3-5" A to C whole, levels 3-5 of D
// The log manager builds each logger's filter from one; the debug trace
// tests its trace points against one.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class TraceC {
 public:
  static constexpr int32_t kCategoryCount = 58;  // 'A' (0x41) to 'z' (0x7A)

  // Every mask 0.
  TraceC();
  TraceC(const TraceC&) = delete;
  TraceC& operator=(const TraceC&) = delete;
  virtual ~TraceC();

  // Clears every mask, then sets (enable) what text selects; with enable
  // false every selection clears, so the masks stay 0. False on a syntax
  // error (a "-" after a letter or a level followed by neither a letter, a
  // number nor the end), with the masks as far as parsed. A level above 31
  // selects level (number mod 32); a level range whose end is below its
  // start selects nothing.
  bool ParseSpec(const char* text, bool enable);
  bool ParseSpec(const StringC& text, bool enable);

  // True when category lies in 'A'..'z', level in 0..31 and the level's bit
  // of the category's mask is set.
  bool IsOn(int32_t category, int32_t level) const;
  // The mask of a category letter; 0 outside 'A'..'z'.
  uint32_t GetMask(int32_t category) const;

 private:
  void SetWhole(int32_t index, bool enable);
  void SetBits(int32_t index, uint32_t first, uint32_t last, bool enable);

  // Null only when memory ran out: then every category is off.
  uint32_t* masks_;
};
