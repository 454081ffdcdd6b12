// The version note: its compile-time builder, the reader over synthetic
// ELF images of both classes and byte orders, damaged images, and the
// notes of the files we build.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/system/ElfVersionNote.h"

namespace {

constexpr auto kNote = MakeElfVersionNote(1, 2, 3, 4,
                                          "ProductVersion\0"
                                          "1.2\0"
                                          "FileVersion\0"
                                          "1.2.3.4\0"
                                          "Comments\0"
                                          "\0");

class ImageWriterC {
 public:
  explicit ImageWriterC(bool big) : big_(big) {}
  void Put(std::string* image, size_t offset, uint64_t value, size_t width) const {
    if (image->size() < offset + width) image->resize(offset + width, '\0');
    for (size_t i = 0; i < width; ++i) {
      size_t index = big_ ? offset + width - 1 - i : offset + i;
      (*image)[index] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  }

 private:
  bool big_;
};

// One note in the byte order of the image; the descriptor text is taken
// as it is (layout and numbers re-encoded).
std::string EncodeNote(bool big, uint32_t type, const std::string& owner, uint32_t layout,
                       const std::string& strings) {
  ImageWriterC w(big);
  std::string note;
  std::string paddedOwner = owner;
  paddedOwner.resize((owner.size() + 3) & ~size_t{3}, '\0');
  std::string paddedStrings = strings;
  paddedStrings.resize((strings.size() + 3) & ~size_t{3}, '\0');
  w.Put(&note, 0, owner.size(), 4);
  w.Put(&note, 4, 20 + paddedStrings.size(), 4);
  w.Put(&note, 8, type, 4);
  note += paddedOwner;
  size_t desc = note.size();
  w.Put(&note, desc, layout, 4);
  for (uint32_t i = 0; i < 4; ++i) w.Put(&note, desc + 4 + 4 * i, 7 + i, 4);
  note += paddedStrings;
  return note;
}

struct ImageSpecT {
  bool wide;
  bool big;
  bool sections;  // else only a note segment
};

// A minimal ELF file: header, an unrelated note, our note, and either two
// section headers (null, note) or one program header (note).
std::string BuildImage(const ImageSpecT& spec, const std::string& notes) {
  ImageWriterC w(spec.big);
  std::string image;
  const size_t header = spec.wide ? 64 : 52;
  image.resize(header, '\0');
  std::memcpy(image.data(),
              "\x7f"
              "ELF",
              4);
  image[4] = spec.wide ? 2 : 1;
  image[5] = spec.big ? 2 : 1;
  image[6] = 1;
  const size_t dataOffset = 0x100;
  image.resize(dataOffset, '\0');
  image += notes;
  const size_t tables = (image.size() + 7) & ~size_t{7};
  image.resize(tables, '\0');
  const size_t word = spec.wide ? 8 : 4;
  if (spec.sections) {
    const size_t entry = spec.wide ? 64 : 40;
    w.Put(&image, spec.wide ? 40 : 32, tables, word);  // e_shoff
    w.Put(&image, spec.wide ? 58 : 46, entry, 2);
    w.Put(&image, spec.wide ? 60 : 48, 2, 2);
    size_t note = tables + entry;
    image.resize(note + entry, '\0');
    w.Put(&image, note + 4, 7, 4);  // SHT_NOTE
    w.Put(&image, note + (spec.wide ? 24 : 16), dataOffset, word);
    w.Put(&image, note + (spec.wide ? 32 : 20), notes.size(), word);
    w.Put(&image, note + (spec.wide ? 48 : 32), 4, word);
  } else {
    const size_t entry = spec.wide ? 56 : 32;
    w.Put(&image, spec.wide ? 32 : 28, tables, word);  // e_phoff
    w.Put(&image, spec.wide ? 54 : 42, entry, 2);
    w.Put(&image, spec.wide ? 56 : 44, 1, 2);
    image.resize(tables + entry, '\0');
    w.Put(&image, tables, 4, 4);  // PT_NOTE
    w.Put(&image, tables + (spec.wide ? 8 : 4), dataOffset, word);
    w.Put(&image, tables + (spec.wide ? 32 : 16), notes.size(), word);
  }
  return image;
}

constexpr char kStringsLiteral[] =
    "ProductVersion\0"
    "9.1\0"
    "FileVersion\0"
    "9.1.0.2\0";
const std::string kStrings(kStringsLiteral, sizeof kStringsLiteral);

TEST(ElfVersionNoteBuilder, LaysOutTheNoteTheReaderParses) {
  static_assert(sizeof(kNote) % 4 == 0);
  EXPECT_EQ(kNote.nameSize, 9u);
  EXPECT_EQ(kNote.descriptorSize, sizeof(kNote) - 24);
  std::string descriptor(reinterpret_cast<const char*>(&kNote.layout), kNote.descriptorSize);
  ElfVersionInfoT info;
  ASSERT_TRUE(ParseVersionNoteDescriptor(descriptor, false, &info));
  EXPECT_EQ(info.NumbersText(), "1.2.3.4");
  ASSERT_EQ(info.strings.size(), 3u);
  EXPECT_EQ(*info.Find("ProductVersion"), "1.2");
  EXPECT_EQ(*info.Find("FileVersion"), "1.2.3.4");
  EXPECT_EQ(*info.Find("Comments"), "");
  EXPECT_EQ(info.Find("ProductName"), nullptr);
}

TEST(ElfVersionNoteReader, FindsTheNoteInEveryClassByteOrderAndTable) {
  const ImageSpecT specs[] = {
      {true, false, true}, {true, true, true},   {false, false, true},
      {false, true, true}, {true, false, false}, {false, true, false},
  };
  for (const ImageSpecT& spec : specs) {
    SCOPED_TRACE(testing::Message()
                 << "wide " << spec.wide << " big " << spec.big << " sections " << spec.sections);
    // Another owner's note first: the reader walks past it.
    std::string notes =
        EncodeNote(spec.big, 1, std::string("GNU\0", 4), 1, "x") +
        EncodeNote(spec.big, kVersionNoteType, std::string("Tessvale\0", 9), 1, kStrings);
    ElfVersionInfoT info;
    ASSERT_EQ(ParseElfVersionNoteImage(BuildImage(spec, notes), &info), 0);
    EXPECT_EQ(info.NumbersText(), "7.8.9.10");
    ASSERT_NE(info.Find("FileVersion"), nullptr);
    EXPECT_EQ(*info.Find("FileVersion"), "9.1.0.2");
  }
}

TEST(ElfVersionNoteReader, RejectsDamagedImages) {
  const ImageSpecT spec{true, false, true};
  const std::string good =
      EncodeNote(false, kVersionNoteType, std::string("Tessvale\0", 9), 1, kStrings);
  std::string image = BuildImage(spec, good);

  struct CaseT {
    const char* name;
    std::string image;
    int32_t status;
  };
  std::string tablePastEnd = image;
  ImageWriterC(false).Put(&tablePastEnd, 40, 0x7FFFFFFF, 8);  // e_shoff
  std::string descPastEnd = image;
  descPastEnd[0x100 + 4] = '\x70';  // descsz beyond the section
  const CaseT cases[] = {
      {"empty", "", kStatusBadElfFile},
      {"not ELF", std::string(64, 'x'), kStatusBadElfFile},
      {"truncated header", image.substr(0, 40), kStatusBadElfFile},
      {"bad class",
       [&] {
         std::string s = image;
         s[4] = 3;
         return s;
       }(),
       kStatusBadElfFile},
      {"section table past the end", tablePastEnd, kStatusBadElfFile},
      {"descriptor past the end", descPastEnd, kStatusNoVersionNote},
      {"other owner",
       BuildImage(spec,
                  EncodeNote(false, kVersionNoteType, std::string("Tessval\0", 8), 1, kStrings)),
       kStatusNoVersionNote},
      {"other layout",
       BuildImage(spec,
                  EncodeNote(false, kVersionNoteType, std::string("Tessvale\0", 9), 2, kStrings)),
       kStatusNoVersionNote},
      {"string table without end",
       BuildImage(spec, EncodeNote(false, kVersionNoteType, std::string("Tessvale\0", 9), 1,
                                   std::string("Key\0Valu", 8))),
       kStatusNoVersionNote},
  };
  for (const CaseT& c : cases) {
    ElfVersionInfoT info;
    EXPECT_EQ(ParseElfVersionNoteImage(c.image, &info), c.status) << c.name;
  }
}

TEST(ElfVersionNoteReader, FileErrors) {
  ElfVersionInfoT info;
  EXPECT_EQ(ReadElfVersionNote("/nonexistent/wy-version-note", &info),
            static_cast<int32_t>(0x80070002));
  EXPECT_EQ(ReadElfVersionNote("/", &info), kStatusBadElfFile);
}

// This test program carries the common library's objects, and with them
// the library's note.
TEST(ElfVersionNoteReader, ReadsTheNoteOfThisProgram) {
  ElfVersionInfoT info;
  ASSERT_EQ(ReadElfVersionNote("/proc/self/exe", &info), 0);
  ASSERT_NE(info.Find("ProductVersion"), nullptr);
  ASSERT_NE(info.Find("FileVersion"), nullptr);
  EXPECT_EQ(*info.Find("FileVersion"), info.NumbersText());
  EXPECT_EQ(*info.Find("OriginalFilename"), "libvrdcmn.so");
}

TEST(ElfVersionNoteReader, ReadsTheNotesOfTheBuiltDeliverables) {
  const struct {
    const char* file;
    const char* originalName;
  } files[] = {{WY_VRDCMN_PATH, "libvrdcmn.so"}, {WY_WYTRACK_PATH, "wytrack"}};
  for (const auto& f : files) {
    // The build makes the deliverables before this test program.
    const std::string path = f.file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is not built";
    ElfVersionInfoT info;
    ASSERT_EQ(ReadElfVersionNote(path.c_str(), &info), 0) << path;
    EXPECT_EQ(*info.Find("OriginalFilename"), f.originalName);
    EXPECT_FALSE(info.Find("ProductVersion")->empty());
  }
}

}  // namespace
