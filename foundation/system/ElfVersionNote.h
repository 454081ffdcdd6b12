// Version information of our own ELF files (the program wytrack and the
// libraries we build), read from the file without loading it.
//
// Each of our files carries one ELF note in the section
// ".note.tessvale.version":
//   namesz = 9, descsz, type = kVersionNoteType, name "Tessvale\0" padded
//   to 12 bytes, then the descriptor:
//     uint32 layout (kVersionNoteLayout)
//     uint32 major, minor, build, revision (the file version numbers)
//     a string table: key NUL value NUL, pair after pair, ended by an empty
//     key; padded with NULs to a multiple of 4 bytes.
// Numbers are in the file's byte order. The keys are the names the version
// texts use ("ProductVersion", "FileVersion", "ProductName",
// "CompanyName", "LegalCopyright", "Target Platform", ...); the values are
// UTF-8.
//
// A source file adds the note with MakeElfVersionNote (see the example in
// tracker/); the common library, which sits below this folder, writes the
// same layout by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/status/StatusCodes.h"

inline constexpr char kVersionNoteSection[] = ".note.tessvale.version";
inline constexpr char kVersionNoteOwner[] = "Tessvale";
inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr uint32_t kVersionNoteLayout = 1;

// The status of a file that is an ELF file without our note: the Windows
// error for a file without version resource (ERROR_RESOURCE_TYPE_NOT_FOUND,
// 1813) as 0x8007xxxx: kStatusNoVersionNote of the status table. A file that
// is not a well-formed ELF file (ERROR_BAD_EXE_FORMAT, 193): kStatusBadElfFile.

struct ElfVersionInfoT {
  uint32_t numbers[4] = {0, 0, 0, 0};  // major, minor, build, revision
  std::vector<std::pair<std::string, std::string>> strings;

  // The value of key (compared exactly); null when absent.
  const std::string* Find(std::string_view key) const;
  // "major.minor.build.revision".
  std::string NumbersText() const;
};

// Parses a note descriptor. False for a descriptor that is too short, of
// another layout, or whose string table runs past its end.
bool ParseVersionNoteDescriptor(std::string_view descriptor, bool bigEndian, ElfVersionInfoT* out);

// Reads the note of an ELF image held in memory. Returns 0, kStatusBadElfFile
// or kStatusNoVersionNote.
[[nodiscard]] int32_t ParseElfVersionNoteImage(std::string_view image, ElfVersionInfoT* out);

// Reads the note of the file at linuxPath: only the headers and the note
// sections are read, each bounded by the file's size. Returns 0, the
// 0x8007xxxx status of a file that cannot be opened, kStatusBadElfFile or
// kStatusNoVersionNote.
[[nodiscard]] int32_t ReadElfVersionNote(const char* linuxPath, ElfVersionInfoT* out);

// The note as it sits in a file; N is the size of the string-table literal
// (with its final NUL, which is the empty key that ends the table).
template <size_t N>
struct ElfVersionNoteM {
  uint32_t nameSize;
  uint32_t descriptorSize;
  uint32_t type;
  char owner[12];
  uint32_t layout;
  uint32_t numbers[4];
  char strings[(N + 3) & ~size_t{3}];
};

// Builds the note at compile time. strings is one literal made of
// "key\0value\0" pieces, e.g. "ProductVersion\0" "11.4\0" "FileVersion\0"
// "11.4.0.0\0".
// The product's name and versions, which the programs' --version also
// prints ("wytrack 11.4.0.0 (Quillmark 11.4)").
#define WY_PRODUCT_NAME "Quillmark"
#define WY_PRODUCT_VERSION "11.4"
#define WY_FILE_VERSION "11.4.0.0"
// The product's own pieces every program and library of the agent carries
// (version numbers, product, company, copyright); each module appends its
// description and names.
#define WY_PRODUCT_VERSION_TEXTS        \
  "ProductVersion\0" WY_PRODUCT_VERSION \
  "\0"                                  \
  "FileVersion\0" WY_FILE_VERSION       \
  "\0"                                  \
  "ProductName\0" WY_PRODUCT_NAME       \
  "\0"                                  \
  "CompanyName\0"                       \
  "Tessvale Corp\0"                     \
  "LegalCopyright\0"                    \
  "Copyright (C) Tessvale Corp\0"

template <size_t N>
constexpr ElfVersionNoteM<N> MakeElfVersionNote(uint32_t major, uint32_t minor, uint32_t build,
                                                uint32_t revision, const char (&strings)[N]) {
  ElfVersionNoteM<N> note{};
  note.nameSize = sizeof(kVersionNoteOwner);
  note.descriptorSize =
      static_cast<uint32_t>(sizeof(note.layout) + sizeof(note.numbers) + sizeof(note.strings));
  note.type = kVersionNoteType;
  for (size_t i = 0; i < sizeof(kVersionNoteOwner); ++i) note.owner[i] = kVersionNoteOwner[i];
  note.layout = kVersionNoteLayout;
  note.numbers[0] = major;
  note.numbers[1] = minor;
  note.numbers[2] = build;
  note.numbers[3] = revision;
  for (size_t i = 0; i < N; ++i) note.strings[i] = strings[i];
  return note;
}

// The target platform as the version texts name it ("Linux x86_64").
#if defined(__x86_64__)
#define WY_VERSION_TARGET_PLATFORM "Linux x86_64"
#elif defined(__aarch64__)
#define WY_VERSION_TARGET_PLATFORM "Linux aarch64"
#elif defined(__i386__)
#define WY_VERSION_TARGET_PLATFORM "Linux x86"
#else
#define WY_VERSION_TARGET_PLATFORM "Linux"
#endif
