// The BMP reader: header checks first, then the rows.
#include "os/window/Bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// BMP and icon files are little-endian. Putting the value together byte by byte works on any host
// and at odd addresses, and the caller must have checked that the bytes are present.
uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as a plain int
// would reach the sign bit.
uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Returns false so that a check can report and leave in one statement. A caller that wants no
// reason passes null.
bool Refuse(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// The fields of either header the rows need.
struct HeaderT {
  uint32_t size = 0;
  // 64 bits hold both the unsigned 16-bit sides of a core header and the signed 32-bit ones of an
  // info header, and let the height be negated without overflow.
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down rows
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = kCompressionNone;
  uint32_t coloursUsed = 0;
};

// Checks run from the outside in, so that no field is read before its bytes are known to exist.
// The palette and the pixels are left to DecodeBmp, which relies on the ranges established here.
bool ReadHeader(const uint8_t* data, size_t size, HeaderT* header, std::string* error) {
  if (size < kFileHeaderSize + 4) return Refuse(error, "the file is too short for a bitmap");
  if (data[0] != 'B' || data[1] != 'M') return Refuse(error, "the file is not a bitmap");
  header->size = Read32(data + kFileHeaderSize);
  // Headers longer than 40 bytes pass, because they begin with the same fields. Their extra bytes
  // are skipped, since the palette is located by the stated size.
  if (header->size != kCoreHeaderSize && header->size < kInfoHeaderSize) {
    return Refuse(error, "the bitmap header has an unknown size");
  }
  // The subtraction cannot wrap, as at least 18 bytes are present. Once this holds, every fixed
  // offset read below lies inside the header.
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
  // These limits also keep the later arithmetic small: a row takes at most 16384 x 4 = 65536 bytes
  // and the whole picture at most 2^30.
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

// The image is emptied first and assigned only after the last pixel has decoded, so a refusal at
// any point leaves it empty.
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
    // A count of 0 in the header means the full palette of the depth, 16 entries at 4 bits. A
    // stated count may be smaller but not larger, which also bounds the allocation to 256 entries.
    if (count > most) return Refuse(error, "the bitmap's palette is larger than its depth allows");
    const uint64_t entry = header.size == kCoreHeaderSize ? 3 : 4;
    if (paletteAt + count * entry > size) {
      return Refuse(error, "the bitmap's palette runs past the end of the file");
    }
    palette.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* colour = data + paletteAt + i * entry;
      // The file stores blue, green, red; the fourth byte of an info header's entry is ignored.
      palette.push_back(RGB(colour[2], colour[1], colour[0]));
    }
  }

  const uint64_t pixelsAt = Read32(data + 10);
  const uint64_t width = static_cast<uint64_t>(header.width);
  const uint64_t rows = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
  // Rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits: (120 + 31) / 32
  // = 4 words, so 16 bytes, of which 15 hold pixels.
  const uint64_t stride = (width * header.bits + 31) / 32 * 4;
  // The offset is compared with size before it is subtracted from it, since the unsigned
  // difference would otherwise wrap and let any length through.
  if (pixelsAt < paletteAt || pixelsAt > size || stride * rows > size - pixelsAt) {
    return Refuse(error, "the bitmap's pixels run past the end of the file");
  }

  CanvasT decoded;
  decoded.Resize(static_cast<int32_t>(width), static_cast<int32_t>(rows));
  for (uint64_t row = 0; row < rows; ++row) {
    const uint8_t* line = data + pixelsAt + row * stride;
    // A positive height stores the bottom row first: of 3 rows, file row 0 becomes canvas row 2. A
    // negative height keeps the file's order.
    const auto y = static_cast<int32_t>(header.height < 0 ? row : rows - 1 - row);
    for (uint64_t x = 0; x < width; ++x) {
      COLORREF colour = 0;
      if (header.bits <= 8) {
        const uint64_t bit = x * header.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and is
        // shifted by 4, the high half of byte 1; x = 3 starts at bit 12 and is shifted by 0, the
        // low half.
        const unsigned shift = 8 - header.bits - static_cast<unsigned>(bit % 8);
        const uint32_t index = (line[bit / 8] >> shift) & ((1u << header.bits) - 1);
        // Needed because the palette may be shorter than the depth allows: with 3 colours at 4
        // bits, a pixel can still hold 9.
        if (index >= palette.size()) {
          return Refuse(error, "a pixel of the bitmap names a colour past its palette");
        }
        colour = palette[index];
      } else {
        // The fourth byte of a 32-bit pixel is dropped here; DecodeIcon reads it from the file's
        // bytes itself when it looks for alpha.
        const uint8_t* pixel = line + x * (header.bits / 8);
        colour = RGB(pixel[2], pixel[1], pixel[0]);
      }
      decoded.SetPixel(static_cast<int32_t>(x), y, colour);
    }
  }
  *image = std::move(decoded);
  return true;
}

namespace {

// The bytes of a regular file of at most kMaxFileSize bytes, read without
// blocking on a FIFO or device; false with the reason.
bool ReadSmallFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  // Non-blocking, so that a FIFO is refused rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // An empty reason stands for success. Failures from here on set it instead of returning, so that
  // every path reaches the close.
  std::string reason;
  struct stat info {};
  // Asking the open descriptor rather than the path ensures that the file examined is the one then
  // read.
  if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    reason = "the file is too large for a bitmap";
  } else {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      // A signal arriving before any byte was read is no failure, so the read is repeated. Short
      // reads simply continue at done.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        reason = std::strerror(errno);
        break;
      }
      if (got == 0) break;  // the file shrank: decode what is there
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
  }
  close(fd);
  if (!reason.empty()) *why = reason;
  return reason.empty();
}

}  // namespace

bool ReadBmpFile(const std::string& path, CanvasT* image, std::string* error) {
  image->Resize(0, 0);
  // Puts the path in front of every reason, as the decoder knows only the bytes.
  const auto fail = [&](const std::string& reason) { return Refuse(error, path + ": " + reason); };
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadSmallFile(path, &bytes, &reason)) return fail(reason);
  std::string decodeError;
  if (!DecodeBmp(bytes.data(), bytes.size(), image, &decodeError)) return fail(decodeError);
  return true;
}

// Chooses one directory entry, wraps its colour part as a BMP in memory for DecodeBmp, then builds
// the mask from the alpha bytes or the AND bits of the original image.
bool DecodeIcon(const uint8_t* data, size_t size, bool cursor, int32_t wanted, IconImageT* out,
                std::string* error) {
  *out = IconImageT();
  constexpr size_t kDirectoryEntry = 16;
  if (data == nullptr || size < 6) return Refuse(error, "the file is too short for an icon");
  if (Read16(data) != 0 || Read16(data + 2) != (cursor ? 2 : 1)) {
    return Refuse(error, cursor ? "the file is not a cursor" : "the file is not an icon");
  }
  const uint16_t count = Read16(data + 4);
  if (count == 0) return Refuse(error, "the icon holds no image");
  if (6 + static_cast<uint64_t>(count) * kDirectoryEntry > size) {
    return Refuse(error, "the icon's directory runs past the end of the file");
  }
  // The image whose width is closest to the one wanted.
  size_t chosen = 0;
  int64_t best = -1;
  for (size_t i = 0; i < count; ++i) {
    const int32_t width = data[6 + i * kDirectoryEntry] == 0 ? 256 : data[6 + i * kDirectoryEntry];
    // With no width wanted, the index serves as the distance, so entry 0 wins. Otherwise a tie
    // keeps the earlier entry: for 40 among 16, 32 and 48 the distances are 24, 8 and 8, and 32 is
    // taken.
    const int64_t distance = wanted <= 0 ? static_cast<int64_t>(i) : std::abs(width - wanted);
    if (best < 0 || distance < best) {
      best = distance;
      chosen = i;
    }
  }
  const uint8_t* entry = data + 6 + chosen * kDirectoryEntry;
  const uint64_t length = Read32(entry + 8);
  const uint64_t offset = Read32(entry + 12);
  if (offset > size || length > size - offset) {
    return Refuse(error, "the icon's image runs past the end of the file");
  }
  const uint8_t* image = data + offset;
  if (length >= 8 && std::memcmp(image, "\x89PNG", 4) == 0) {
    return Refuse(error, "the icon's image is compressed (PNG)");
  }
  // The PNG test comes first only to give a clearer reason. Having 40 bytes here covers the
  // height, depth and colour count read below.
  if (length < kInfoHeaderSize || Read32(image) != kInfoHeaderSize) {
    return Refuse(error, "the icon's image has an unknown header");
  }
  // The stated height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64.
  const auto fullHeight = static_cast<int32_t>(Read32(image + 8));
  if (fullHeight <= 0 || fullHeight % 2 != 0) {
    return Refuse(error, "the icon's image has an odd or negative height");
  }
  const int32_t height = fullHeight / 2;
  const uint16_t bits = Read16(image + 14);
  const uint32_t coloursUsed = Read32(image + 32);
  // The shift is made only for depths up to 8. Depths that do not exist, such as 2, pass this
  // point and are refused by DecodeBmp.
  const uint64_t paletteCount = bits <= 8 ? (coloursUsed == 0 ? 1u << bits : coloursUsed) : 0;
  if (bits <= 8 && paletteCount > (1u << bits)) {
    return Refuse(error, "the icon's palette is larger than its depth allows");
  }
  const uint64_t xorAt = kInfoHeaderSize + paletteCount * 4;
  if (xorAt > length) return Refuse(error, "the icon's palette runs past the end of its image");
  // The colour part as a BMP file of half the height, checked by DecodeBmp.
  std::vector<uint8_t> bmp(kFileHeaderSize);
  bmp[0] = 'B';
  bmp[1] = 'M';
  const uint64_t pixelsAt = kFileHeaderSize + xorAt;
  // Bytes 10 to 13 are the pixel offset DecodeBmp reads, lowest byte first. With 16 palette
  // entries it is 14 + 40 + 64 = 118. The rest of the file header stays zero, as DecodeBmp does
  // not look at it.
  for (int i = 0; i < 4; ++i) bmp[10 + i] = static_cast<uint8_t>(pixelsAt >> (8 * i));
  bmp.insert(bmp.end(), image, image + length);
  // Only the copy gets the halved height. The mask rows copied along after the colour rows do no
  // harm, since DecodeBmp accepts bytes beyond the pixels.
  for (int i = 0; i < 4; ++i) {
    bmp[kFileHeaderSize + 8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
  }
  std::string reason;
  if (!DecodeBmp(bmp.data(), bmp.size(), &out->image, &reason)) {
    *out = IconImageT();
    return Refuse(error, "the icon's image: " + reason);
  }
  const int32_t width = out->image.width;
  const uint64_t xorStride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // DecodeBmp has succeeded, so all colour rows lie within length, and the alpha bytes can be read
  // below without another check.
  const uint64_t andAt = xorAt + xorStride * static_cast<uint64_t>(height);
  // The mask has one bit a pixel in rows padded to 4 bytes: a width of 48 uses 6 bytes and
  // occupies 8.
  const uint64_t andStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  const bool hasMask = andAt <= length && andStride * height <= length - andAt;
  // One non-zero alpha byte is enough to use alpha for the whole image. If all are zero, the
  // picture would vanish entirely, so the AND mask decides instead.
  bool hasAlpha = false;
  if (bits == 32) {
    for (int32_t y = 0; y < height && !hasAlpha; ++y) {
      for (int32_t x = 0; x < width && !hasAlpha; ++x) {
        hasAlpha = image[xorAt + y * xorStride + x * 4 + 3] != 0;
      }
    }
  }
  if (!hasAlpha && !hasMask) {
    *out = IconImageT();
    return Refuse(error, "the icon's mask runs past the end of its image");
  }
  out->mask.assign(static_cast<size_t>(width) * height, 1);
  for (int32_t row = 0; row < height; ++row) {
    // Has to match the row order DecodeBmp used for the picture, or the mask would be upside down
    // against it.
    const int32_t y = height - 1 - row;  // bottom-up rows
    for (int32_t x = 0; x < width; ++x) {
      bool drawn = true;
      if (hasAlpha) {
        // The mask knows only drawn or not drawn, so partial transparency is cut at the middle:
        // 127 is left out and 128 is drawn.
        drawn = image[xorAt + row * xorStride + x * 4 + 3] >= 128;
      } else {
        const uint8_t byte = image[andAt + row * andStride + x / 8];
        // A set AND bit means transparent, and the highest bit is the leftmost pixel: x = 10 is
        // bit 5 of byte 1.
        drawn = ((byte >> (7 - x % 8)) & 1) == 0;
      }
      out->mask[static_cast<size_t>(y) * width + x] = drawn ? 1 : 0;
    }
  }
  // Only a cursor's entry keeps the hot spot in these bytes; an icon's uses them for other values.
  // The spot is held inside the picture, so 40 in a 32-pixel cursor becomes 31.
  if (cursor) {
    out->hotX = std::min<int32_t>(Read16(entry + 4), width - 1);
    out->hotY = std::min<int32_t>(Read16(entry + 6), height - 1);
  }
  return true;
}

bool ReadIconFile(const std::string& path, bool cursor, int32_t wanted, IconImageT* out,
                  std::string* error) {
  *out = IconImageT();
  std::vector<uint8_t> bytes;
  std::string reason;
  // Decoding runs only if reading succeeded, so reason comes from the step that failed.
  if (!ReadSmallFile(path, &bytes, &reason) ||
      !DecodeIcon(bytes.data(), bytes.size(), cursor, wanted, out, &reason)) {
    return Refuse(error, path + ": " + reason);
  }
  return true;
}
