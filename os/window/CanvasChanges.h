// Where a window's picture changed since it was last sent to a display:
// a desktop reached over a slow link takes the changed pixels only, not
// the whole canvas at every repaint.
#pragma once

#include <cstdint>
#include <vector>

#include "os/window/WindowBackend.h"
#include "os/window/WindowTypes.h"

// The rectangles (canvas coordinates, right and bottom exclusive) that
// together hold every pixel of area where canvas differs from before, the
// RGB rows (3 bytes a pixel) of a picture of the canvas's size. They do
// not overlap, lie within area and the canvas, and take few pixels that
// did not change: changes far apart (two corners of the window) are two
// rectangles, not the one that spans both. None where nothing changed;
// the whole area where before is not of the canvas's size.
std::vector<RECT> ChangedAreas(const CanvasT& canvas, const std::vector<uint8_t>& before,
                               const RECT& area);
