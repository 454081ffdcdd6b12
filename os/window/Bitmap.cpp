// The BMP reader: header checks first, then the rows.
#include "os/window/Bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/window/WindowTypes.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCompressionNone = 0;
// The largest file worth reading: the pixels of the largest bitmap at 32
// bits with its headers and a full palette.
constexpr uint64_t kMaxFileSize = static_cast<uint64_t>(kMaxBitmapSide) * kMaxBitmapSide * 4 + 4096;

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

bool Refuse(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// The fields of either header the rows need.
struct HeaderT {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down rows
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = kCompressionNone;
  uint32_t coloursUsed = 0;
};

bool ReadHeader(const uint8_t* data, size_t size, HeaderT* header, std::string* error) {
  if (size < kFileHeaderSize + 4) return Refuse(error, "the file is too short for a bitmap");
  if (data[0] != 'B' || data[1] != 'M') return Refuse(error, "the file is not a bitmap");
  header->size = Read32(data + kFileHeaderSize);
  if (header->size != kCoreHeaderSize && header->size < kInfoHeaderSize) {
    return Refuse(error, "the bitmap header has an unknown size");
  }
  if (header->size > size - kFileHeaderSize) {
    return Refuse(error, "the bitmap header runs past the end of the file");
  }
  const uint8_t* at = data + kFileHeaderSize;
  if (header->size == kCoreHeaderSize) {
    header->width = Read16(at + 4);
    header->height = Read16(at + 6);
    header->planes = Read16(at + 8);
    header->bits = Read16(at + 10);
  } else {
    header->width = static_cast<int32_t>(Read32(at + 4));
    header->height = static_cast<int32_t>(Read32(at + 8));
    header->planes = Read16(at + 12);
    header->bits = Read16(at + 14);
    header->compression = Read32(at + 16);
    header->coloursUsed = Read32(at + 32);
  }
  if (header->width <= 0 || header->width > kMaxBitmapSide || header->height == 0 ||
      header->height > kMaxBitmapSide || header->height < -kMaxBitmapSide) {
    return Refuse(error, "the bitmap's width or height is out of range");
  }
  if (header->planes != 1) return Refuse(error, "the bitmap has more than one plane");
  if (header->compression != kCompressionNone) return Refuse(error, "the bitmap is compressed");
  switch (header->bits) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
      return true;
    default:
      return Refuse(error, "the bitmap has an unknown number of bits a pixel");
  }
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, CanvasT* image, std::string* error) {
  image->Resize(0, 0);
  HeaderT header;
  if (data == nullptr || !ReadHeader(data, size, &header, error)) return false;

  // The palette follows the header; a core header's entries are 3 bytes.
  std::vector<COLORREF> palette;
  const uint64_t paletteAt = kFileHeaderSize + header.size;
  if (header.bits <= 8) {
    const uint32_t most = 1u << header.bits;
    const uint32_t count = header.coloursUsed == 0 ? most : header.coloursUsed;
    if (count > most) return Refuse(error, "the bitmap's palette is larger than its depth allows");
    const uint64_t entry = header.size == kCoreHeaderSize ? 3 : 4;
    if (paletteAt + count * entry > size) {
      return Refuse(error, "the bitmap's palette runs past the end of the file");
    }
    palette.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* colour = data + paletteAt + i * entry;
      palette.push_back(RGB(colour[2], colour[1], colour[0]));
    }
  }

  const uint64_t pixelsAt = Read32(data + 10);
  const uint64_t width = static_cast<uint64_t>(header.width);
  const uint64_t rows = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
  const uint64_t stride = (width * header.bits + 31) / 32 * 4;
  if (pixelsAt < paletteAt || pixelsAt > size || stride * rows > size - pixelsAt) {
    return Refuse(error, "the bitmap's pixels run past the end of the file");
  }

  CanvasT decoded;
  decoded.Resize(static_cast<int32_t>(width), static_cast<int32_t>(rows));
  for (uint64_t row = 0; row < rows; ++row) {
    const uint8_t* line = data + pixelsAt + row * stride;
    const auto y = static_cast<int32_t>(header.height < 0 ? row : rows - 1 - row);
    for (uint64_t x = 0; x < width; ++x) {
      COLORREF colour = 0;
      if (header.bits <= 8) {
        const uint64_t bit = x * header.bits;
        const unsigned shift = 8 - header.bits - static_cast<unsigned>(bit % 8);
        const uint32_t index = (line[bit / 8] >> shift) & ((1u << header.bits) - 1);
        if (index >= palette.size()) {
          return Refuse(error, "a pixel of the bitmap names a colour past its palette");
        }
        colour = palette[index];
      } else {
        const uint8_t* pixel = line + x * (header.bits / 8);
        colour = RGB(pixel[2], pixel[1], pixel[0]);
      }
      decoded.SetPixel(static_cast<int32_t>(x), y, colour);
    }
  }
  *image = std::move(decoded);
  return true;
}

bool ReadBmpFile(const std::string& path, CanvasT* image, std::string* error) {
  image->Resize(0, 0);
  const auto fail = [&](const std::string& reason) { return Refuse(error, path + ": " + reason); };
  // Non-blocking, so that a FIFO is refused rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  std::vector<uint8_t> bytes;
  std::string reason;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    reason = "the file is too large for a bitmap";
  } else {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        reason = std::strerror(errno);
        break;
      }
      if (got == 0) break;  // the file shrank: decode what is there
      done += static_cast<size_t>(got);
    }
    bytes.resize(done);
  }
  close(fd);
  if (!reason.empty()) return fail(reason);
  std::string decodeError;
  if (!DecodeBmp(bytes.data(), bytes.size(), image, &decodeError)) return fail(decodeError);
  return true;
}
