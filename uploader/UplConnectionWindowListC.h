// Connection windows: the times of day at which the upload library may
// upload, from the text of ParentConnectionWindows: items "HHMM-HHMM" with
// an optional ":n", separated by ',' ('\' escapes). The current local time
// of day picks the first window that contains it (the end is exclusive; a
// window whose start is not before its end runs over midnight, and equal
// ends cover the whole day); its value says whether an upload may start.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text/StringC.h"

struct UplConnectionWindowC {
  int32_t start;  // seconds after local midnight
  int32_t end;    // seconds after local midnight; the window ends before it
  int32_t value;  // the number after ':', 0 when none
};

class UplConnectionWindowListC {
 public:
  // The value that stands for "no window configured".
  static constexpr int32_t kNoWindows = 100;

  explicit UplConnectionWindowListC(const StringC& text);

  // Replaces the windows with those of text. A malformed item posts
  // kErrTimeWindowFormat with the item to the thread's error buffer and is
  // skipped.
  void Parse(const StringC& text);
  void Add(const UplConnectionWindowC& window) { windows_.push_back(window); }
  // The first window containing the current local time of day, or null.
  const UplConnectionWindowC* FindCurrent() const;
  // kNoWindows without windows, the current window's value, or null when
  // no window contains the time.
  const int32_t* GetCurrentValue() const;
  const std::vector<UplConnectionWindowC>& Windows() const { return windows_; }

 private:
  std::vector<UplConnectionWindowC> windows_;
};
