// The changed parts of a window's picture.
#include "os/window/CanvasChanges.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Rows are looked at in bands of this height; within a band, changed
// columns closer than kJoinGap pixels make one rectangle (a request of
// its own costs about as much as that many columns of a band).
constexpr int32_t kBand = 16;
constexpr int32_t kJoinGap = 16;

}  // namespace

std::vector<RECT> ChangedAreas(const CanvasT& canvas, const std::vector<uint8_t>& before,
                               const RECT& area) {
  std::vector<RECT> changed;
  const RECT within{std::max<int32_t>(area.left, 0), std::max<int32_t>(area.top, 0),
                    std::min(area.right, canvas.width), std::min(area.bottom, canvas.height)};
  if (within.left >= within.right || within.top >= within.bottom) return changed;
  const size_t stride = static_cast<size_t>(canvas.width) * 3;
  if (before.size() != stride * static_cast<size_t>(canvas.height) ||
      canvas.rgb.size() != before.size()) {
    changed.push_back(within);
    return changed;
  }
  const auto width = static_cast<size_t>(within.right - within.left);
  std::vector<uint8_t> columns(width);
  for (int32_t top = within.top; top < within.bottom; top += kBand) {
    const int32_t bottom = std::min(top + kBand, within.bottom);
    std::fill(columns.begin(), columns.end(), 0);
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t y = top; y < bottom; ++y) {
      const size_t row = static_cast<size_t>(y) * stride + static_cast<size_t>(within.left) * 3;
      const uint8_t* now = canvas.rgb.data() + row;
      const uint8_t* was = before.data() + row;
      if (std::memcmp(now, was, width * 3) == 0) continue;
      if (first < 0) first = y;
      last = y;
      for (size_t x = 0; x < width; ++x) {
        if (now[x * 3] != was[x * 3] || now[x * 3 + 1] != was[x * 3 + 1] ||
            now[x * 3 + 2] != was[x * 3 + 2]) {
          columns[x] = 1;
        }
      }
    }
    if (first < 0) continue;
    // The runs of changed columns, those close together joined; each run
    // is then narrowed to the rows that changed within it.
    size_t x = 0;
    while (x < width) {
      if (columns[x] == 0) {
        ++x;
        continue;
      }
      size_t end = x + 1;
      for (size_t gap = 0; end < width && gap < kJoinGap; ++end) {
        if (columns[end] != 0) {
          gap = 0;
        } else {
          ++gap;
        }
      }
      // end stands past the last changed column seen, plus the gap.
      while (end > x && columns[end - 1] == 0) --end;
      int32_t runTop = -1;
      int32_t runBottom = -1;
      for (int32_t y = first; y <= last; ++y) {
        const size_t row =
            static_cast<size_t>(y) * stride + (static_cast<size_t>(within.left) + x) * 3;
        if (std::memcmp(canvas.rgb.data() + row, before.data() + row, (end - x) * 3) == 0) continue;
        if (runTop < 0) runTop = y;
        runBottom = y + 1;
      }
      const RECT run{within.left + static_cast<int32_t>(x), runTop,
                     within.left + static_cast<int32_t>(end), runBottom};
      // A run directly below one of the band above, over the same
      // columns, grows that one.
      bool joined = false;
      for (RECT& above : changed) {
        if (above.left == run.left && above.right == run.right && above.bottom == run.top) {
          above.bottom = run.bottom;
          joined = true;
          break;
        }
      }
      if (!joined) changed.push_back(run);
      x = end;
    }
  }
  return changed;
}
