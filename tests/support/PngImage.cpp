// PNG files of RGB pictures, through libpng's simplified interface.
#include "tests/support/PngImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>

// Moves pictures between PNG files and tightly packed RGB bytes through libpng's png_image, zeroed
// and given its version before use. Writing fills a side file and renames it onto path, so a
// failed encode leaves an older picture there untouched. Reading changes the caller's image only
// once decoding has succeeded.
bool WritePng(const std::string& path, const PngImageT& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const std::string temporary = path + ".part";
  if (png_image_write_to_file(&png, temporary.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool ReadPng(const std::string& path, PngImageT* image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  // Must come after the header is read and before the buffer is sized from it: 10 by 4 pixels then
  // take 120 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int32_t>(png.width);
  image->height = static_cast<int32_t>(png.height);
  image->rgb = std::move(pixels);
  return true;
}
