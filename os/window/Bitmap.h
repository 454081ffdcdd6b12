// Bitmap files of the window layer: a reader of uncompressed BMP files
// (1, 4, 8, 24 and 32 bits a pixel, bottom-up or top-down rows, the core
// and the info headers) into an RGB canvas.
//
// The files may come from anywhere a setting names, so every size and
// offset of the header is checked against the bytes actually present
// before a pixel is read: a short file, a header that points past the end,
// a width x height that would overflow, a palette index past the palette,
// a compressed or unknown depth are refused with a reason. Only regular
// files are read (a FIFO, a device or a folder is refused without
// blocking), and no file larger than a bitmap of the largest size the
// layer draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/window/WindowBackend.h"

// The largest width and height the reader accepts.
constexpr int32_t kMaxBitmapSide = 16384;

// Decodes a whole BMP file held in memory into image (top row first).
// False with the reason in error (image left empty) for a file that is not
// a well-formed uncompressed BMP.
bool DecodeBmp(const uint8_t* data, size_t size, CanvasT* image, std::string* error);

// Reads and decodes the BMP file at path. False with the reason (naming
// the file) for a file that cannot be opened, is not a regular file, is
// too large or is not a well-formed BMP.
bool ReadBmpFile(const std::string& path, CanvasT* image, std::string* error);
