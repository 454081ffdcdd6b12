// wyk_StringTruncatorI: fits a text into a width with "...". Output strings
// carry one (ngi_OutputStringC), and the windows use them to fit texts,
// file paths and URLs into their space. The implementations live with the
// toolkit (platform/toolkit/wyk_Truncators.h).
//
// The slot order (destructor, Truncate) is shared across the deliverables.
#pragma once

#include <cstdint>

class wyk_StringTruncatorI {
 public:
  virtual ~wyk_StringTruncatorI() = default;
  // Writes into destination a text of at most about width letters made
  // from the NUL-terminated source, cut only between letters and never
  // longer in bytes than the source. destination must hold the source, or
  // width + 1 bytes. A null source or destination does nothing.
  virtual void Truncate(const char* source, char* destination, int32_t width) = 0;
};
