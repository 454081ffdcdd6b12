// The built-in bitmap font of the window layer: one 5 x 7 glyph for each
// printable ASCII character (lower-case letters with descenders sit two
// rows lower), drawn scaled into the character cells of every face.
// Characters outside printable ASCII draw as a hollow box.
#pragma once

#include <cstdint>
#include <functional>

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Rows a glyph box has: the glyph and two rows of descender.
constexpr int kGlyphBoxHeight = 9;

// Calls put(x, y) for every pixel of the glyph of c with its top-left box
// corner at (x, y), each glyph pixel scaleX x scaleY pixels large.
void DrawBuiltinGlyph(char c, int x, int y, int scaleX, int scaleY,
                      const std::function<void(int, int)>& put);
