// PNG files of RGB pictures for the tests of windows: the golden pictures
// they compare canvases with, decoded to pixels (never compared as files),
// and the picture a failing test leaves behind for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImageT {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // row by row from the top, 3 bytes a pixel
};

// Writes an 8-bit RGB PNG; false (with nothing left at path) on failure.
bool WritePng(const std::string& path, const PngImageT& image);
// Reads any PNG as 8-bit RGB (palette, grey and alpha converted); false
// when the file is missing or not a valid PNG.
bool ReadPng(const std::string& path, PngImageT* image);
