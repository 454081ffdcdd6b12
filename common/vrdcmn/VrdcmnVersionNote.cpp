// The version note of libvrdcmn.so: the file's version numbers and texts,
// which the agent reads from the file without loading it. The layout is
// the one foundation/system/ElfVersionNote.h describes; it is written out here
// because the common library sits below the foundation folder.
#include <cstdint>

namespace {

#if defined(__x86_64__)
#define VRDCMN_TARGET_PLATFORM "Linux x86_64"
#elif defined(__aarch64__)
#define VRDCMN_TARGET_PLATFORM "Linux aarch64"
#elif defined(__i386__)
#define VRDCMN_TARGET_PLATFORM "Linux x86"
#else
#define VRDCMN_TARGET_PLATFORM "Linux"
#endif

// Pairs of key and value, each ended by a NUL; the literal's own final NUL
// is the empty key that ends the table.
#define VRDCMN_VERSION_STRINGS    \
  "ProductVersion\0"              \
  "11.4\0"                        \
  "FileVersion\0"                 \
  "11.4.0.0\0"                    \
  "ProductName\0"                 \
  "Quillmark\0"                   \
  "CompanyName\0"                 \
  "Tessvale Corp\0"               \
  "LegalCopyright\0"              \
  "Copyright (C) Tessvale Corp\0" \
  "FileDescription\0"             \
  "Common services library\0"     \
  "InternalName\0"                \
  "vrdcmn\0"                      \
  "OriginalFilename\0"            \
  "libvrdcmn.so\0"                \
  "Target Platform\0" VRDCMN_TARGET_PLATFORM "\0"

constexpr uint32_t kStringsSize = (sizeof(VRDCMN_VERSION_STRINGS) + 3) & ~uint32_t{3};

struct VersionNoteT {
  uint32_t nameSize;
  uint32_t descriptorSize;
  uint32_t type;
  char owner[12];
  uint32_t layout;
  uint32_t numbers[4];
  char strings[kStringsSize];
};

[[gnu::section(".note.tessvale.version"), gnu::used,
  gnu::aligned(4)]] constexpr VersionNoteT kVrdcmnVersionNote = {
    9, 4 + 16 + kStringsSize, 1, "Tessvale", 1, {11, 4, 0, 0}, VRDCMN_VERSION_STRINGS};

}  // namespace
