// The changed parts of a window's picture: every changed pixel of the
// area is in one rectangle, the rectangles do not overlap, and changes far
// apart are sent apart while one block is one rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/window/CanvasChanges.h"

namespace {

struct SpotT {
  int32_t x;
  int32_t y;
};

// One grey fills the canvas, so two pictures of the same size are equal until a test sets a spot
// in one of them.
CanvasT Picture(int32_t width, int32_t height) {
  CanvasT canvas;
  canvas.Resize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) canvas.SetPixel(x, y, RGB(0xD4, 0xD0, 0xC8));
  }
  return canvas;
}

// Right and bottom are exclusive: the area 200,200 to 400,320 holds the pixel 399,319 but not
// 400,320.
bool Inside(const RECT& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::string Text(const std::vector<RECT>& areas) {
  std::string text;
  for (const RECT& r : areas) {
    text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
            std::to_string(r.right) + "," + std::to_string(r.bottom) + ") ";
  }
  return text;
}

TEST(CanvasChangesTest, EveryChangedPixelIsCoveredOnceAndLittleElse) {
  const RECT whole{0, 0, 546, 351};
  const struct {
    const char* name;
    std::vector<SpotT> spots;
    RECT area;
    size_t areas;        // rectangles expected
    // Limits the sum of all rectangles, so covering too much fails: the dots at 30,10 and 34,12
    // span 5 by 3 pixels and the one at 60,40 adds 1, which makes 16.
    int64_t mostPixels;  // pixels they may hold at most
  } cases[] = {
      {"nothing changed", {}, whole, 0, 0},
      {"one pixel", {{100, 200}}, whole, 1, 1},
      {"two far corners", {{0, 0}, {545, 350}}, whole, 2, 2},
      {"two dots of the activity picture", {{30, 10}, {34, 12}, {60, 40}}, whole, 2, 5 * 3 + 1},
      // A block across three bands of rows is one rectangle.
      {"one block",
       [] {
         // Rows 10 to 49 by columns 200 to 259 are 2400 pixels, exactly the limit of this case, so
         // its one rectangle has to fit the block without a margin.
         std::vector<SpotT> block;
         for (int32_t y = 10; y < 50; ++y) {
           for (int32_t x = 200; x < 260; ++x) block.push_back({x, y});
         }
         return block;
       }(),
       whole, 1, 60 * 40},
      {"a change outside the area", {{5, 5}, {300, 300}}, RECT{200, 200, 400, 320}, 1, 1},
      {"an area past the canvas", {{540, 345}}, RECT{500, 300, 900, 900}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CanvasT before = Picture(546, 351);
    CanvasT now = before;
    for (const SpotT& spot : c.spots) now.SetPixel(spot.x, spot.y, RGB(0, 0, 0x80));
    // Only the bytes of the earlier picture are handed over, without its width and height.
    const std::vector<RECT> areas = ChangedAreas(now, before.rgb, c.area);
    EXPECT_EQ(areas.size(), c.areas) << Text(areas);
    int64_t pixels = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
      const RECT& r = areas[i];
      // A rectangle must not be empty and must lie within both the area and the canvas: for the
      // area 500,300 to 900,900 it may reach 546,351 at most.
      EXPECT_TRUE(r.left >= std::max(c.area.left, 0) && r.top >= std::max(c.area.top, 0) &&
                  r.right <= std::min(c.area.right, now.width) &&
                  r.bottom <= std::min(c.area.bottom, now.height) && r.left < r.right &&
                  r.top < r.bottom)
          << Text(areas);
      pixels += int64_t{r.right - r.left} * (r.bottom - r.top);
      // Starting at i + 1 compares each pair once. With exclusive edges, rectangles that merely
      // touch do not overlap.
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const RECT& o = areas[j];
        EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
            << "overlap: " << Text(areas);
      }
    }
    EXPECT_LE(pixels, c.mostPixels) << Text(areas);
    for (const SpotT& spot : c.spots) {
      // A spot outside the area needs no rectangle, like 5,5 when the area starts at 200,200.
      if (!Inside(c.area, spot.x, spot.y)) continue;
      int covered = 0;
      for (const RECT& r : areas) covered += Inside(r, spot.x, spot.y) ? 1 : 0;
      EXPECT_EQ(covered, 1) << spot.x << "," << spot.y << " in " << Text(areas);
    }
  }
}

TEST(CanvasChangesTest, APictureOfAnotherSizeIsChangedWhole) {
  const CanvasT now = Picture(40, 30);
  const CanvasT smaller = Picture(30, 30);
  const struct {
    const char* name;
    std::vector<uint8_t> before;
  } cases[] = {{"none sent yet", {}}, {"another size", smaller.rgb}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RECT> areas = ChangedAreas(now, c.before, RECT{0, 0, 40, 30});
    // Stops the test on a wrong count, because the next lines read the first rectangle.
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].right - areas[0].left, 40);
    EXPECT_EQ(areas[0].bottom - areas[0].top, 30);
  }
}

}  // namespace
