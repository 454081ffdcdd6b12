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

void Put16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  (*out)[at] = static_cast<uint8_t>(value);
  (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The colour of a test image's pixel, and its palette index for a
// palette depth (the palette below holds colour i at index i).
uint32_t IndexAt(int x, int y, int bits) { return static_cast<uint32_t>(x * 3 + y) % (1u << bits); }

COLORREF PaletteColour(uint32_t index) {
  return RGB(static_cast<uint8_t>(index * 17), static_cast<uint8_t>(255 - index),
             static_cast<uint8_t>(index * 5));
}

COLORREF ColourAt(int x, int y, int bits) {
  if (bits <= 8) return PaletteColour(IndexAt(x, y, bits));
  return RGB(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
             static_cast<uint8_t>(x + y));
}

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
  const uint32_t pixelsAt = 14 + headerSize + colours * entry;
  const int rows = shape.height < 0 ? -shape.height : shape.height;
  const uint32_t stride = (static_cast<uint32_t>(shape.width * shape.bits) + 31) / 32 * 4;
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
  for (uint32_t i = 0; i < colours; ++i) {
    const COLORREF c = PaletteColour(i);
    uint8_t* at = out.data() + 14 + headerSize + i * entry;
    at[0] = GetBValue(c);
    at[1] = GetGValue(c);
    at[2] = GetRValue(c);
  }
  for (int row = 0; row < rows; ++row) {
    const int y = shape.height < 0 ? row : rows - 1 - row;
    uint8_t* line = out.data() + pixelsAt + static_cast<size_t>(row) * stride;
    for (int x = 0; x < shape.width; ++x) {
      if (shape.bits <= 8) {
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
    for (size_t length = 0; length < file.size(); ++length) {
      CanvasT image;
      std::string error;
      EXPECT_FALSE(Decode(file, length, &image, &error)) << "length " << length;
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(image.width, 0);
    }
  }
}

TEST(BmpReaderTest, LyingHeadersAreRefusedWithTheirReason) {
  struct CaseT {
    const char* name;
    ShapeT shape;
    std::function<void(std::vector<uint8_t>*)> lie;
    const char* reason;
  };
  const ShapeT rgb = {"", 24, 4, 4, false};
  const ShapeT indexed = {"", 8, 4, 4, false};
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
  void SetUp() override {
    ResetSystemSettings();
    machine_.Write("machine.ini", "[drives]\nC = root\n");
    machine_.Write("root/.keep", "");
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
  }
  void TearDown() override { platform_.reset(); }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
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
      EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

// Pixels of a bitmap object, read through a memory context.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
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
    SetLastError(0);
    EXPECT_EQ(LoadImageA(nullptr, c.path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// A 2 x 1 bitmap of 24 bits: a red pixel and one of the button face's grey.
std::string TwoPixelBmp() {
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
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ(ModuleFileOf(program), std::string(self, static_cast<size_t>(length)));
  EXPECT_EQ(GetModuleHandleA(nullptr), program);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
  EXPECT_EQ(ResourceModuleOfFile("relative/tool"), nullptr);
  int local = 0;
  EXPECT_EQ(ModuleFileOf(&local), "");
}

TEST(ModuleResourcesTest, BitmapsComeFromTheModulesResourceFolder) {
  TempMachineFolderC folder;
  folder.Write("bin/tool.res/logo.bmp", TwoPixelBmp());
  folder.Write("bin/outside.bmp", TwoPixelBmp());
  folder.Write("bin/tool.res/broken.bmp", "BM");
  HINSTANCE tool = ResourceModuleOfFile(folder.Path() + "/bin/tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(ResourceModuleOfFile(folder.Path() + "/bin/tool"), tool);

  ResetSystemSettings();
  for (const char* name : {"logo", "LOGO"}) {
    SCOPED_TRACE(name);
    auto* plain = static_cast<HBITMAP>(LoadImageA(tool, name, IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(BitmapPixel(plain, 0, 0), RGB(255, 0, 0));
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
    HINSTANCE module;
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
