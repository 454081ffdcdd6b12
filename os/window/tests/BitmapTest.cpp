// The BMP reader: every depth and row order it accepts decodes to the
// right pixels, and truncated files, lying headers and files that are not
// regular files are refused without reading past what is there. Module
// handles and the bitmaps of a module's resource folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/platform/PlatformC.h"
#include "os/window/Bitmap.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Builds BMP, icon and cursor files byte by byte and checks what the window layer's readers make
// of them. MakeBmp and IconFile write well-formed files from a short description, with pixels that
// follow from their position, so a test can work out the expected picture without stored images.
// The refusal tests start from such a file and cut it or overwrite bytes of its headers. Tests
// that go through LoadImageA or a module write the files to a temporary folder first, and check
// the last error as well as the result.
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  (*out)[at] = static_cast<uint8_t>(value);
  (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Stores the least significant byte first, as these file formats do, whatever the machine's order.
// The four bytes must already exist, as the vector is not grown.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The colour of a test image's pixel, and its palette index for a
// palette depth (the palette below holds colour i at index i).
uint32_t IndexAt(int x, int y, int bits) { return static_cast<uint32_t>(x * 3 + y) % (1u << bits); }

// Green alone differs between any two of the 256 indices, so a pixel decoded through a wrong index
// cannot match by chance. Index 3 gives (51, 252, 15); from index 16 on, red wraps within its
// byte.
COLORREF PaletteColour(uint32_t index) {
  return RGB(static_cast<uint8_t>(index * 17), static_cast<uint8_t>(255 - index),
             static_cast<uint8_t>(index * 5));
}

// Above 8 bits the colour comes straight from the position: (2, 1) is RGB(80, 60, 3). The three
// parts grow at different rates, so swapped channels or rows show up.
COLORREF ColourAt(int x, int y, int bits) {
  if (bits <= 8) return PaletteColour(IndexAt(x, y, bits));
  return RGB(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
             static_cast<uint8_t>(x + y));
}

// The sign of height goes into the file as it stands. The core header's size fields are 16 bits
// and unsigned, so a core shape needs a positive height.
struct ShapeT {
  const char* name;
  int bits;
  int width;
  int height;  // negative: top-down
  bool core;   // the 12-byte header with 3-byte palette entries
};

// A BMP of the shape whose pixels are ColourAt.
std::vector<uint8_t> MakeBmp(const ShapeT& shape) {
  const uint32_t headerSize = shape.core ? 12 : 40;
  const uint32_t colours = shape.bits <= 8 ? 1u << shape.bits : 0;
  const uint32_t entry = shape.core ? 3 : 4;
  // The pixels follow the 14-byte file header, the info header and the palette: for 8 bits with
  // the core header that is 14 + 12 + 256 * 3 = 794.
  const uint32_t pixelsAt = 14 + headerSize + colours * entry;
  const int rows = shape.height < 0 ? -shape.height : shape.height;
  // Rows are padded to whole 32-bit units: nine 1-bit pixels take 4 bytes, and three 24-bit pixels
  // take (72 + 31) / 32 * 4 = 12, the last three of them padding.
  const uint32_t stride = (static_cast<uint32_t>(shape.width * shape.bits) + 31) / 32 * 4;
  // The zero fill matters: a compression of 0 means plain pixels, 0 colours used means the full
  // palette of the depth, and the palette indices below are OR-ed into the rows.
  std::vector<uint8_t> out(pixelsAt + stride * static_cast<uint32_t>(rows), 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(&out, 2, static_cast<uint32_t>(out.size()));
  Put32(&out, 10, pixelsAt);
  Put32(&out, 14, headerSize);
  if (shape.core) {
    Put16(&out, 18, static_cast<uint32_t>(shape.width));
    Put16(&out, 20, static_cast<uint32_t>(shape.height));
    Put16(&out, 22, 1);
    Put16(&out, 24, static_cast<uint32_t>(shape.bits));
  } else {
    Put32(&out, 18, static_cast<uint32_t>(shape.width));
    Put32(&out, 22, static_cast<uint32_t>(shape.height));
    Put16(&out, 26, 1);
    Put16(&out, 28, static_cast<uint32_t>(shape.bits));
  }
  // Entries are stored blue, green, red; with the 40-byte header a fourth byte follows and stays
  // 0.
  for (uint32_t i = 0; i < colours; ++i) {
    const COLORREF c = PaletteColour(i);
    uint8_t* at = out.data() + 14 + headerSize + i * entry;
    at[0] = GetBValue(c);
    at[1] = GetGValue(c);
    at[2] = GetRValue(c);
  }
  for (int row = 0; row < rows; ++row) {
    // A positive height stores the bottom row first: of 3 rows, row 0 in the file is y = 2. With a
    // negative height the file's order is the picture's.
    const int y = shape.height < 0 ? row : rows - 1 - row;
    uint8_t* line = out.data() + pixelsAt + static_cast<size_t>(row) * stride;
    for (int x = 0; x < shape.width; ++x) {
      if (shape.bits <= 8) {
        // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 1 starts at bit 4 and
        // is shifted by 8 - 4 - 4 = 0, into the low half of byte 0.
        const int bit = x * shape.bits;
        line[bit / 8] |=
            static_cast<uint8_t>(IndexAt(x, y, shape.bits) << (8 - shape.bits - bit % 8));
      } else {
        const COLORREF c = ColourAt(x, y, shape.bits);
        uint8_t* pixel = line + x * (shape.bits / 8);
        pixel[0] = GetBValue(c);
        pixel[1] = GetGValue(c);
        pixel[2] = GetRValue(c);
      }
    }
  }
  return out;
}

// Later tests take the 24-bit shape as kShapes[4], so its place in the list has to stay.
const ShapeT kShapes[] = {
    {"1 bit, padded rows", 1, 9, 2, false},    {"4 bits", 4, 5, 3, false},
    {"8 bits, top-down", 8, 3, -4, false},     {"8 bits, core header", 8, 2, 2, true},
    {"24 bits, padded rows", 24, 3, 3, false}, {"32 bits", 32, 2, 2, false},
};

// Decodes a copy exactly the given length, so that the sanitizers see any
// read past it.
bool Decode(const std::vector<uint8_t>& file, size_t length, CanvasT* image, std::string* error) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(exact.get(), file.data(), length);
  return DecodeBmp(exact.get(), length, image, error);
}

TEST(BmpReaderTest, EveryAcceptedDepthAndRowOrderDecodesItsPixels) {
  for (const ShapeT& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::vector<uint8_t> file = MakeBmp(shape);
    CanvasT image;
    std::string error;
    ASSERT_TRUE(Decode(file, file.size(), &image, &error)) << error;
    // The sign of the height must not reach the result: -4 decodes to 4 rows, and y = 0 is the top
    // row in both orders.
    const int rows = shape.height < 0 ? -shape.height : shape.height;
    ASSERT_EQ(image.width, shape.width);
    ASSERT_EQ(image.height, rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        EXPECT_EQ(image.Pixel(x, y), ColourAt(x, y, shape.bits)) << x << "," << y;
      }
    }
  }
}

TEST(BmpReaderTest, EveryTruncationIsRefused) {
  for (const ShapeT& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::vector<uint8_t> file = MakeBmp(shape);
    // Runs from an empty file to one byte short of the whole, so a file that lacks just a padding
    // byte of its last row has to be refused too.
    for (size_t length = 0; length < file.size(); ++length) {
      CanvasT image;
      std::string error;
      EXPECT_FALSE(Decode(file, length, &image, &error)) << "length " << length;
      EXPECT_FALSE(error.empty());
      // A refused file must leave the image empty, not sized or half filled.
      EXPECT_EQ(image.width, 0);
    }
  }
}

TEST(BmpReaderTest, LyingHeadersAreRefusedWithTheirReason) {
  // A case damages a good file and names a piece of the message it expects, so a refusal for some
  // other reason fails the test.
  struct CaseT {
    const char* name;
    ShapeT shape;
    std::function<void(std::vector<uint8_t>*)> lie;
    const char* reason;
  };
  const ShapeT rgb = {"", 24, 4, 4, false};
  // Its indices run from 0 to 3 * 3 + 3 = 12, so a palette cut to 2 colours leaves pixels pointing
  // past it, while 300 colours are more than 8 bits can index.
  const ShapeT indexed = {"", 8, 4, 4, false};
  // The offsets are those of the 40-byte header as MakeBmp writes it: 10 pixel offset, 14 header
  // size, 18 width, 22 height, 26 planes, 28 bits a pixel, 30 compression, 46 colours used.
  const CaseT cases[] = {
      {"not a bitmap", rgb, [](auto* f) { (*f)[1] = 'X'; }, "not a bitmap"},
      {"pixels past the end", rgb, [](auto* f) { Put32(f, 10, 0xFFFFFFF0u); }, "past the end"},
      {"pixels inside the header", rgb, [](auto* f) { Put32(f, 10, 20); }, "past the end"},
      {"header past the end", rgb, [](auto* f) { Put32(f, 14, 4000); }, "header runs past"},
      {"unknown header size", rgb, [](auto* f) { Put32(f, 14, 20); }, "unknown size"},
      {"huge width", rgb, [](auto* f) { Put32(f, 18, 0x7FFFFFFFu); }, "out of range"},
      {"negative width", rgb, [](auto* f) { Put32(f, 18, 0xFFFFFFFCu); }, "out of range"},
      {"most negative height", rgb, [](auto* f) { Put32(f, 22, 0x80000000u); }, "out of range"},
      {"zero height", rgb, [](auto* f) { Put32(f, 22, 0); }, "out of range"},
      {"width x height past the file", rgb,
       [](auto* f) {
         // Each side is within the accepted range, so the refusal has to come from the two
         // together: 16384 rows of 49152 bytes are some 805 million, against a file of 102.
         Put32(f, 18, 16384);
         Put32(f, 22, 16384);
       },
       "past the end"},
      {"two planes", rgb, [](auto* f) { Put16(f, 26, 2); }, "plane"},
      {"run-length compression", indexed, [](auto* f) { Put32(f, 30, 1); }, "compressed"},
      {"16 bits", rgb, [](auto* f) { Put16(f, 28, 16); }, "bits a pixel"},
      {"no bits", rgb, [](auto* f) { Put16(f, 28, 0); }, "bits a pixel"},
      {"palette larger than the depth", indexed, [](auto* f) { Put32(f, 46, 300); },
       "palette is larger"},
      {"index past a short palette", indexed, [](auto* f) { Put32(f, 46, 2); }, "past its palette"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = MakeBmp(c.shape);
    c.lie(&file);
    CanvasT image;
    std::string error;
    EXPECT_FALSE(Decode(file, file.size(), &image, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
  }
}

class BitmapFileTest : public testing::Test {
 protected:
  // The settings file and the folder it names as drive C are written before the platform object is
  // made from the same path. Writing root/.keep brings root into being; the tests also use it as a
  // path that is a folder.
  void SetUp() override {
    ResetSystemSettings();
    machine_.Write("machine.ini", "[drives]\nC = root\n");
    machine_.Write("root/.keep", "");
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
  }
  // Ends the platform while the machine folder still exists. The order of the members below gives
  // the same order at destruction, as platform_ is declared after machine_.
  void TearDown() override { platform_.reset(); }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Building the string from iterators keeps the zero bytes, which a C string would end at.
    machine_.Write(name, std::string(bytes.begin(), bytes.end()));
    return machine_.Path() + "/" + name;
  }

  TempMachineFolderC machine_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

TEST_F(BitmapFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  const std::string good = WriteFile("good.bmp", MakeBmp(kShapes[4]));
  const std::string fifo = machine_.Path() + "/splash.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = machine_.Path() + "/root";
  struct CaseT {
    std::string path;
    bool read;
    const char* reason;
  } cases[] = {
      {good, true, ""},
      {fifo, false, "not a regular file"},  // no writer: a blocking open would hang
      {folder, false, "not a regular file"},
      {machine_.Path() + "/missing.bmp", false, "No such file"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path);
    CanvasT image;
    std::string error;
    EXPECT_EQ(ReadBmpFile(c.path, &image, &error), c.read) << error;
    if (!c.read) {
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the message begins with the path.
      EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

// Pixels of a bitmap object, read through a memory context.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
  // The bitmap is read by selecting it into a context. The old object goes back in before the
  // context is deleted, so the caller can delete the bitmap afterwards.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF colour = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return colour;
}

TEST_F(BitmapFileTest, LoadImageReadsBitmapFilesAndMapsTheThreeGreys) {
  const std::string good = WriteFile("good.bmp", MakeBmp(kShapes[4]));
  auto* bitmap =
      static_cast<HBITMAP>(LoadImageA(nullptr, good.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(BitmapPixel(bitmap, 2, 1), ColourAt(2, 1, 24));
  DeleteObject(bitmap);

  // A 3 x 1 image of the three greys, then a colour that stays.
  ShapeT greysShape = {"greys", 24, 4, 1, false};
  std::vector<uint8_t> greys = MakeBmp(greysShape);
  const uint8_t values[] = {128, 192, 223, 10};
  // The pixels of a 24-bit file start at 14 + 40 = 54, as it has no palette. Setting a pixel's
  // three bytes to one value makes it grey, and with a single row the row order plays no part.
  for (int x = 0; x < 4; ++x) std::memset(greys.data() + 54 + x * 3, values[x], 3);
  const std::string greysPath = WriteFile("greys.bmp", greys);
  bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, greysPath.c_str(), IMAGE_BITMAP, 0, 0,
                                           LR_LOADFROMFILE | LR_LOADMAP3DCOLORS));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(BitmapPixel(bitmap, 0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(BitmapPixel(bitmap, 1, 0), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(BitmapPixel(bitmap, 2, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(BitmapPixel(bitmap, 3, 0), RGB(10, 10, 10));
  DeleteObject(bitmap);

  std::vector<uint8_t> bad = MakeBmp(kShapes[4]);
  // One missing byte is enough for a refusal. The cut file and the folder both exist and report
  // invalid data; the path with nothing behind it reports file not found.
  bad.resize(bad.size() - 1);
  const std::string badPath = WriteFile("bad.bmp", bad);
  struct CaseT {
    std::string path;
    uint32_t error;
  } failures[] = {{badPath, kErrorInvalidData},
                  {machine_.Path() + "/root", kErrorInvalidData},
                  {machine_.Path() + "/missing.bmp", kErrorFileNotFound}};
  for (const CaseT& c : failures) {
    SCOPED_TRACE(c.path);
    // Clears the last error, so that the value checked below cannot be left over from the case
    // before.
    SetLastError(0);
    EXPECT_EQ(LoadImageA(nullptr, c.path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// A 2 x 1 bitmap of 24 bits: a red pixel and one of the button face's grey.
std::string TwoPixelBmp() {
  // 54 bytes of headers and one row: 2 * 3 = 6 bytes, padded to 8. The fields not set below stay
  // 0.
  std::string file(62, '\0');
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 62);
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  // The plane count and the depth are 16-bit fields; their high bytes are 0 from the fill.
  file[26] = 1;
  file[28] = 24;
  file[56] = static_cast<char>(255);  // blue, green, red
  file[57] = file[58] = file[59] = static_cast<char>(192);
  return file;
}

TEST(ModuleResourcesTest, TheProgramsModuleIsItsOwnFile) {
  HINSTANCE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the length it returns.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ(ModuleFileOf(program), std::string(self, static_cast<size_t>(length)));
  EXPECT_EQ(GetModuleHandleA(nullptr), program);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
  EXPECT_EQ(ResourceModuleOfFile("relative/tool"), nullptr);
  // The address of a local variable was never given out as a module, and has to be answered with
  // an empty path.
  int local = 0;
  EXPECT_EQ(ModuleFileOf(&local), "");
}

TEST(ModuleResourcesTest, BitmapsComeFromTheModulesResourceFolder) {
  TempMachineFolderC folder;
  folder.Write("bin/tool.res/logo.bmp", TwoPixelBmp());
  // A good bitmap just above the resource folder: asking for "../outside" must then fail because
  // of the name, not because nothing is there.
  folder.Write("bin/outside.bmp", TwoPixelBmp());
  folder.Write("bin/tool.res/broken.bmp", "BM");
  HINSTANCE tool = ResourceModuleOfFile(folder.Path() + "/bin/tool");
  ASSERT_NE(tool, nullptr);
  // Asking again for the same file gives the same handle, not a second module.
  EXPECT_EQ(ResourceModuleOfFile(folder.Path() + "/bin/tool"), tool);

  ResetSystemSettings();
  // The file is logo.bmp in small letters; resource names are matched without regard to case, so
  // both spellings must find it.
  for (const char* name : {"logo", "LOGO"}) {
    SCOPED_TRACE(name);
    auto* plain = static_cast<HBITMAP>(LoadImageA(tool, name, IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(BitmapPixel(plain, 0, 0), RGB(255, 0, 0));
    // Without LR_LOADMAP3DCOLORS the grey stays as stored; the load with the flag below turns the
    // same pixel into the system's button face.
    EXPECT_EQ(BitmapPixel(plain, 1, 0), RGB(192, 192, 192));
    DeleteObject(plain);
  }
  auto* mapped =
      static_cast<HBITMAP>(LoadImageA(tool, "logo", IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(BitmapPixel(mapped, 1, 0), GetSysColor(COLOR_BTNFACE));
  DeleteObject(mapped);

  // Names that are no plain resource name never reach a file outside the
  // folder; numbered resources have none.
  struct CaseT {
    // The last case passes the address of a local object, which is no module and must be reported
    // as an invalid handle.
    HINSTANCE module;
    // Not always text: Win32 passes a numbered resource as a small pointer value, so 101 must be
    // recognised as a number and not followed as a string.
    const char* name;
    uint32_t error;
  } failures[] = {
      {tool, "missing", kErrorResourceNameNotFound},
      {tool, "../outside", kErrorResourceNameNotFound},
      {tool, "", kErrorResourceNameNotFound},
      {tool, reinterpret_cast<const char*>(uintptr_t{101}), kErrorResourceNameNotFound},
      {tool, "broken", kErrorInvalidData},
      {reinterpret_cast<HINSTANCE>(&folder), "logo", kErrorInvalidHandle},
  };
  for (const CaseT& c : failures) {
    SetLastError(0);
    EXPECT_EQ(LoadImageA(c.module, c.name, IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace

namespace {

// One image of an icon file: a w x w picture of 32 bits with alpha (the
// left half drawn, red) or of 8 bits with a palette and an AND mask (the
// top half drawn, palette colour 1).
std::vector<uint8_t> IconImage(int width, int bits) {
  // Laid out as inside an icon file: a 40-byte header with no file header before it, the palette,
  // the colour rows, then the mask rows. At 16 pixels and 8 bits that is 40 + 1024 + (16 + 4) * 16
  // = 1384 bytes.
  const int paletteCount = bits == 8 ? 256 : 0;
  const size_t xorStride = static_cast<size_t>((width * bits + 31) / 32 * 4);
  const size_t andStride = static_cast<size_t>((width + 31) / 32 * 4);
  std::vector<uint8_t> image(40 + paletteCount * 4 + (xorStride + andStride) * width, 0);
  Put32(&image, 0, 40);
  Put32(&image, 4, static_cast<uint32_t>(width));
  // The header's height counts the colour rows and the mask rows together, so a picture 16 pixels
  // high says 32.
  Put32(&image, 8, static_cast<uint32_t>(width * 2));
  Put16(&image, 12, 1);
  Put16(&image, 14, static_cast<uint32_t>(bits));
  const size_t xorAt = 40 + static_cast<size_t>(paletteCount) * 4;
  if (bits == 8) {
    // Past the header and the 4 bytes of colour 0, then the third byte of colour 1, as entries are
    // stored blue, green, red.
    image[40 + 4 + 2] = 200;  // colour 1: red 200
  }
  const size_t andAt = xorAt + xorStride * width;
  for (int row = 0; row < width; ++row) {
    // Rows are stored from the bottom up, while y counts from the top of the picture.
    const int y = width - 1 - row;
    for (int x = 0; x < width; ++x) {
      if (bits == 32) {
        uint8_t* pixel = &image[xorAt + row * xorStride + x * 4];
        pixel[2] = 255;
        // The mask of a 32-bit image stays zero, which by itself would mean drawn throughout, so
        // the alpha alone leaves the right half out.
        pixel[3] = x < width / 2 ? 255 : 0;
      } else {
        image[xorAt + row * xorStride + x] = 1;
        // A set mask bit leaves its pixel undrawn, and the leftmost pixel has the highest bit: x =
        // 9 is bit 0x40 of byte 1. At 16 pixels the bits are set from y = 8 down.
        if (y >= width / 2) image[andAt + row * andStride + x / 8] |= 0x80 >> (x % 8);
      }
    }
  }
  return image;
}

// An icon (or cursor, hot spot (3, 5)) file of the images.
std::vector<uint8_t> IconFile(const std::vector<std::pair<int, int>>& shapes, bool cursor) {
  // The 6-byte header and one 16-byte directory entry for each image come first; the images are
  // appended behind them in the same order.
  std::vector<uint8_t> file(6 + 16 * shapes.size(), 0);
  Put16(&file, 2, cursor ? 2 : 1);
  Put16(&file, 4, static_cast<uint32_t>(shapes.size()));
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::vector<uint8_t> image = IconImage(shapes[i].first, shapes[i].second);
    const size_t entry = 6 + 16 * i;
    file[entry] = static_cast<uint8_t>(shapes[i].first);
    file[entry + 1] = static_cast<uint8_t>(shapes[i].first);
    // These two fields depend on the kind of file: a cursor keeps its hot spot in them, an icon
    // its planes and bit depth.
    Put16(&file, entry + 4, cursor ? 3 : 1);
    Put16(&file, entry + 6, cursor ? 5 : static_cast<uint32_t>(shapes[i].second));
    Put32(&file, entry + 8, static_cast<uint32_t>(image.size()));
    // The image's offset is the file's size before it is appended, so this has to come before the
    // insert. With two images the first starts at 6 + 32 = 38.
    Put32(&file, entry + 12, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), image.begin(), image.end());
  }
  return file;
}

}  // namespace

TEST(IconReaderTest, PicksTheClosestImageAndReadsItsMask) {
  struct CaseT {
    const char* name;
    std::vector<std::pair<int, int>> shapes;
    bool cursor;
    // The size asked for; with 0 the first image in the file is expected.
    int wanted;
    int width;
    int bits;  // of the image chosen
  } cases[] = {
      {"one 32-bit image", {{16, 32}}, false, 16, 16, 32},
      {"the closest of two", {{32, 32}, {16, 8}}, false, 16, 16, 8},
      {"the first for no size", {{32, 32}, {16, 8}}, false, 0, 32, 32},
      {"a cursor", {{32, 8}}, true, 32, 32, 8},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = IconFile(c.shapes, c.cursor);
    IconImageT icon;
    std::string error;
    ASSERT_TRUE(DecodeIcon(file.data(), file.size(), c.cursor, c.wanted, &icon, &error)) << error;
    ASSERT_EQ(icon.image.width, c.width);
    ASSERT_EQ(icon.image.height, c.width);
    const int w = c.width;
    // 32 bits: the left half by alpha; 8 bits: the top half by the mask.
    const bool alpha = c.bits == 32;
    // Three corners tell the two kinds apart: the top left is drawn in both, the top right only
    // under the mask, and the bottom left only by the alpha.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {w - 1, 0}, {0, w - 1}}) {
      const bool drawn = alpha ? x < w / 2 : y < w / 2;
      EXPECT_EQ(icon.mask[static_cast<size_t>(y * w + x)], drawn ? 1 : 0) << x << "," << y;
    }
    EXPECT_EQ(icon.image.Pixel(0, 0), alpha ? RGB(255, 0, 0) : RGB(200, 0, 0));
    // An icon has its planes and depth where a cursor has its hot spot, and these must not come
    // through as one.
    EXPECT_EQ(icon.hotX, c.cursor ? 3 : 0);
    EXPECT_EQ(icon.hotY, c.cursor ? 5 : 0);
  }
  // An icon is no cursor.
  const std::vector<uint8_t> icon = IconFile({{16, 32}}, false);
  IconImageT out;
  std::string error;
  EXPECT_FALSE(DecodeIcon(icon.data(), icon.size(), true, 16, &out, &error));
}

TEST(IconReaderTest, TruncatedFilesAndLyingHeadersAreRefused) {
  for (const auto& shapes :
       {std::vector<std::pair<int, int>>{{16, 32}}, std::vector<std::pair<int, int>>{{16, 8}}}) {
    const std::vector<uint8_t> whole = IconFile(shapes, false);
    // 32-bit images may lack their AND mask: the alpha stands in.
    const size_t shortest = shapes[0].second == 32 ? whole.size() - 16 * 4 : whole.size();
    for (size_t size = 0; size < shortest; ++size) {
      // An exactly sized copy, so the sanitizers see any read past it.
      std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
      std::memcpy(copy.get(), whole.data(), size);
      IconImageT icon;
      std::string error;
      EXPECT_FALSE(DecodeIcon(copy.get(), size, false, 16, &icon, &error)) << size;
      EXPECT_FALSE(error.empty());
    }
  }
  struct LieT {
    const char* name;
    // With one directory entry the image starts at 6 + 16 = 22. Offsets from 6 are the entry's (8
    // length, 12 offset), those from 22 the image header's (4 width, 8 height, 14 depth, 16
    // compression). A height of 33 cannot be split into equal colour and mask halves, and
    // 0xFFFFFFE0 is -32.
    std::function<void(std::vector<uint8_t>*)> change;
  } lies[] = {
      {"no images", [](std::vector<uint8_t>* f) { Put16(f, 4, 0); }},
      {"more images than the directory holds", [](std::vector<uint8_t>* f) { Put16(f, 4, 300); }},
      {"an offset past the end", [](std::vector<uint8_t>* f) { Put32(f, 6 + 12, 0xFFFFFFF0u); }},
      {"a length past the end", [](std::vector<uint8_t>* f) { Put32(f, 6 + 8, 0xFFFFFFF0u); }},
      {"an odd height", [](std::vector<uint8_t>* f) { Put32(f, 22 + 8, 33); }},
      {"a negative height", [](std::vector<uint8_t>* f) { Put32(f, 22 + 8, 0xFFFFFFE0u); }},
      {"a huge width", [](std::vector<uint8_t>* f) { Put32(f, 22 + 4, 0x7FFFFFFF); }},
      {"an unknown depth", [](std::vector<uint8_t>* f) { Put16(f, 22 + 14, 7); }},
      {"a compressed image", [](std::vector<uint8_t>* f) { Put32(f, 22 + 16, 1); }},
      {"a PNG image",
       [](std::vector<uint8_t>* f) {
         // An icon may hold a PNG in place of a bitmap. Its eight signature bytes land on the
         // image's header size and width, and the reader is expected to refuse it.
         const uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
         std::memcpy(f->data() + 22, png, sizeof png);
       }},
      {"not an icon", [](std::vector<uint8_t>* f) { Put16(f, 2, 5); }},
  };
  for (const LieT& lie : lies) {
    SCOPED_TRACE(lie.name);
    std::vector<uint8_t> file = IconFile({{16, 8}}, false);
    lie.change(&file);
    IconImageT icon;
    std::string error;
    EXPECT_FALSE(DecodeIcon(file.data(), file.size(), false, 16, &icon, &error));
    EXPECT_TRUE(icon.mask.empty());
  }
}

TEST(IconReaderTest, ModulesIconsAndCursorsComeFromTheirResourceFolder) {
  TempMachineFolderC folder;
  const std::vector<uint8_t> icon = IconFile({{32, 32}, {16, 8}}, false);
  const std::vector<uint8_t> cursor = IconFile({{32, 8}}, true);
  folder.Write("bin/tool.res/tick.ico", std::string(icon.begin(), icon.end()));
  folder.Write("bin/tool.res/hand.cur", std::string(cursor.begin(), cursor.end()));
  // A header that ends after its type field. The length is given because the text starts with a
  // zero byte and would otherwise be empty.
  folder.Write("bin/tool.res/broken.ico", std::string("\0\0\1\0", 4));
  HINSTANCE tool = ResourceModuleOfFile(folder.Path() + "/bin/tool");
  HICON big = LoadIconA(tool, "tick");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(LoadIconA(tool, "TICK"), big);  // shared
  // The same name at 16 x 16 has to pick the file's other image, so a shared icon is kept apart by
  // its size as well as its name.
  auto* small = static_cast<HICON>(LoadImageA(tool, "tick", IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, big);
  EXPECT_NE(LoadCursorA(tool, "hand"), nullptr);
  // The last name leads back to an icon that does exist, so it is refused for its form.
  struct MissT {
    const char* name;
    uint32_t error;
  } misses[] = {{"missing", kErrorResourceNameNotFound},
                {"broken", kErrorInvalidData},
                {"../tool.res/tick", kErrorResourceNameNotFound}};
  for (const MissT& m : misses) {
    SCOPED_TRACE(m.name);
    SetLastError(0);
    EXPECT_EQ(LoadIconA(tool, m.name), nullptr);
    EXPECT_EQ(GetLastError(), m.error);
  }
  // The 16-pixel image draws its drawn half only.
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 16, 16);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, canvas);
  const RECT all{0, 0, 16, 16};
  // Fills the canvas with a known colour first, so that a pixel the icon leaves undrawn can be
  // recognised.
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  ASSERT_TRUE(DrawIcon(dc, 0, 0, small));
  // small is the 8-bit image, whose mask shows its top half: y = 1 takes palette colour 1, and y =
  // 14 keeps the background.
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 14), GetSysColor(COLOR_WINDOW));
  // The canvas is still selected into the context, so the context goes first and the bitmap after
  // it.
  DeleteDC(dc);
  DeleteObject(canvas);
}

#ifdef WY_ARTWORK_DIR
// The program's own artwork decodes with the layer's readers, in the
// sizes the windows draw.
TEST(IconReaderTest, TheProgramsArtworkReads) {
  struct FileT {
    std::string name;
    bool icon;
    // Looked at only where icon is set, since both kinds go through ReadIconFile.
    bool cursor;
    int width, height;
  };
  std::vector<FileT> files = {
      {"logo.bmp", false, false, 115, 150},  {"statusup.bmp", false, false, 11, 7},
      {"statusdn.bmp", false, false, 11, 7}, {"tick.ico", true, false, 16, 16},
      {"cross.ico", true, false, 16, 16},    {"pointer.ico", true, false, 16, 16},
      {"key.ico", true, false, 32, 32},      {"openf.ico", true, false, 32, 32},
      {"wylaunch.ico", true, false, 32, 32}, {"hyperlnk.cur", true, true, 32, 32},
      {"tray.ico", true, false, 32, 32}};
  for (int i = 1; i <= 24; ++i) {
    files.push_back({"status" + std::to_string(i) + ".bmp", false, false, 96, 46});
  }
  for (const FileT& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = std::string(WY_ARTWORK_DIR) + "/" + f.name;
    std::string error;
    if (f.icon) {
      IconImageT icon;
      // The width is also the size asked for. As the reader picks the closest image, the check
      // below passes only if the file holds one of exactly that width.
      ASSERT_TRUE(ReadIconFile(path, f.cursor, f.width, &icon, &error)) << error;
      EXPECT_EQ(icon.image.width, f.width);
      EXPECT_EQ(icon.image.height, f.height);
    } else {
      CanvasT image;
      ASSERT_TRUE(ReadBmpFile(path, &image, &error)) << error;
      EXPECT_EQ(image.width, f.width);
      EXPECT_EQ(image.height, f.height);
    }
  }
}
#endif
