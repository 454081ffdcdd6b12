// Bitmap files of the window layer: a reader of uncompressed BMP files
// (1, 4, 8, 24 and 32 bits a pixel, bottom-up or top-down rows, the core
// and the info headers) into an RGB canvas, and of icon (ICO) and cursor
// (CUR) files, whose images are such bitmaps with a transparency mask.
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
#include <vector>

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

// One image of an icon or cursor file: its picture, its mask (1 where the
// picture is drawn, row by row from the top) and, for a cursor, the hot
// spot.
struct IconImageT {
  CanvasT image;
  std::vector<uint8_t> mask;
  int32_t hotX = 0;
  int32_t hotY = 0;
};

// Decodes an icon (cursor false) or cursor file held in memory, taking the
// image whose width is closest to size (0: the first). Its images must be
// uncompressed bitmaps (PNG images are refused); the mask is the 32-bit
// image's alpha where it has one, else the file's AND mask. Every count,
// size and offset is checked against the bytes present, as for BMP files.
bool DecodeIcon(const uint8_t* data, size_t size, bool cursor, int32_t wanted, IconImageT* out,
                std::string* error);
// Reads and decodes the icon or cursor file at path, with the checks of
// ReadBmpFile.
bool ReadIconFile(const std::string& path, bool cursor, int32_t wanted, IconImageT* out,
                  std::string* error);
