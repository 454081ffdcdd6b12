// Reading the version note of an ELF file: the ELF header, then the note
// sections (or, in a file without section headers, the note segments),
// each read with bounds checked against the file's size, since the file is
// whatever a path names.
#include "foundation/system/ElfVersionNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/errors/Win32Error.h"

namespace {

constexpr uint32_t kShtNote = 7;
constexpr uint32_t kPtNote = 4;
// A note section larger than this is not one of ours; it is skipped rather
// than read into memory.
constexpr uint64_t kMaxNoteArea = 1u << 20;
// Headers beyond this many are not looked at.
constexpr uint64_t kMaxHeaders = 1u << 16;

// Random access to the bytes of an image.
class ByteSourceI {
 public:
  virtual uint64_t Size() const = 0;
  // Reads exactly size bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;

 protected:
  ~ByteSourceI() = default;
};

class MemorySourceC final : public ByteSourceI {
 public:
  explicit MemorySourceC(std::string_view image) : image_(image) {}
  uint64_t Size() const override { return image_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const override {
    if (offset > image_.size() || size > image_.size() - offset) return false;
    std::memcpy(buffer, image_.data() + offset, size);
    return true;
  }

 private:
  std::string_view image_;
};

class FileSourceC final : public ByteSourceI {
 public:
  FileSourceC(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const override {
    if (offset > size_ || size > size_ - offset) return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class EndianC {
 public:
  explicit EndianC(bool big) : big_(big) {}
  uint64_t Read(const unsigned char* p, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      size_t index = big_ ? i : width - 1 - i;
      value = (value << 8) | p[index];
    }
    return value;
  }
  bool Big() const { return big_; }

 private:
  bool big_;
};

uint64_t Align(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Walks the notes of one note area; true when ours was found and parsed.
bool FindNoteIn(std::string_view area, uint64_t alignment, const EndianC& endian,
                ElfVersionInfoT* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(area.data());
  uint64_t pos = 0;
  const uint64_t size = area.size();
  while (size - pos >= 12) {
    uint64_t nameSize = endian.Read(bytes + pos, 4);
    uint64_t descSize = endian.Read(bytes + pos + 4, 4);
    uint64_t type = endian.Read(bytes + pos + 8, 4);
    pos += 12;
    uint64_t nameStart = pos;
    if (nameSize > size - nameStart) return false;
    uint64_t descStart = nameStart + Align(nameSize, alignment);
    if (descStart > size || descSize > size - descStart) return false;
    if (type == kVersionNoteType && nameSize == sizeof(kVersionNoteOwner) &&
        std::memcmp(bytes + nameStart, kVersionNoteOwner, sizeof(kVersionNoteOwner)) == 0) {
      ElfVersionInfoT info;
      if (ParseVersionNoteDescriptor(area.substr(descStart, descSize), endian.Big(), &info)) {
        *out = std::move(info);
        return true;
      }
    }
    uint64_t next = descStart + Align(descSize, alignment);
    if (next <= pos || next > size) return false;
    pos = next;
  }
  return false;
}

bool ReadArea(const ByteSourceI& source, uint64_t offset, uint64_t size, std::string* area) {
  if (size == 0 || size > kMaxNoteArea) return false;
  area->resize(size);
  return source.ReadAt(offset, area->data(), size);
}

int32_t FindVersionNote(const ByteSourceI& source, ElfVersionInfoT* out) {
  unsigned char ident[64];
  if (!source.ReadAt(0, ident, 16)) return kStatusBadElfFile;
  if (std::memcmp(ident,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return kStatusBadElfFile;
  const bool wide = ident[4] == 2;
  if (ident[4] != 1 && ident[4] != 2) return kStatusBadElfFile;
  if (ident[5] != 1 && ident[5] != 2) return kStatusBadElfFile;
  const EndianC endian(ident[5] == 2);
  const size_t headerSize = wide ? 64 : 52;
  if (!source.ReadAt(0, ident, headerSize)) return kStatusBadElfFile;

  const size_t word = wide ? 8 : 4;
  const uint64_t phoff = endian.Read(ident + (wide ? 32 : 28), word);
  const uint64_t shoff = endian.Read(ident + (wide ? 40 : 32), word);
  const uint64_t phentsize = endian.Read(ident + (wide ? 54 : 42), 2);
  const uint64_t phnum = endian.Read(ident + (wide ? 56 : 44), 2);
  const uint64_t shentsize = endian.Read(ident + (wide ? 58 : 46), 2);
  uint64_t shnum = endian.Read(ident + (wide ? 60 : 48), 2);

  const size_t shMin = wide ? 64 : 40;
  const size_t phMin = wide ? 56 : 32;
  std::string area;
  bool sawSections = false;

  if (shoff != 0 && shentsize >= shMin) {
    unsigned char header[64];
    if (shnum == 0) {
      // Extended numbering: the count is the size field of section 0.
      if (!source.ReadAt(shoff, header, shMin)) return kStatusBadElfFile;
      shnum = endian.Read(header + (wide ? 32 : 20), word);
    }
    if (shnum > kMaxHeaders) shnum = kMaxHeaders;
    for (uint64_t i = 0; i < shnum; ++i) {
      uint64_t at = shoff + i * shentsize;
      if (!source.ReadAt(at, header, shMin)) return kStatusBadElfFile;
      sawSections = true;
      if (endian.Read(header + 4, 4) != kShtNote) continue;
      uint64_t offset = endian.Read(header + (wide ? 24 : 16), word);
      uint64_t size = endian.Read(header + (wide ? 32 : 20), word);
      uint64_t alignment = endian.Read(header + (wide ? 48 : 32), word) == 8 ? 8 : 4;
      if (!ReadArea(source, offset, size, &area)) continue;
      if (FindNoteIn(area, alignment, endian, out)) return 0;
    }
  }
  if (!sawSections && phoff != 0 && phentsize >= phMin) {
    unsigned char header[56];
    uint64_t count = phnum > kMaxHeaders ? kMaxHeaders : phnum;
    for (uint64_t i = 0; i < count; ++i) {
      if (!source.ReadAt(phoff + i * phentsize, header, phMin)) return kStatusBadElfFile;
      if (endian.Read(header, 4) != kPtNote) continue;
      uint64_t offset = endian.Read(header + (wide ? 8 : 4), word);
      uint64_t size = endian.Read(header + (wide ? 32 : 16), word);
      uint64_t alignment = endian.Read(header + (wide ? 48 : 28), word) == 8 ? 8 : 4;
      if (!ReadArea(source, offset, size, &area)) continue;
      if (FindNoteIn(area, alignment, endian, out)) return 0;
    }
  }
  return kStatusNoVersionNote;
}

}  // namespace

const std::string* ElfVersionInfoT::Find(std::string_view key) const {
  for (const auto& [name, value] : strings) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::string ElfVersionInfoT::NumbersText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", numbers[0], numbers[1], numbers[2], numbers[3]);
  return text;
}

bool ParseVersionNoteDescriptor(std::string_view descriptor, bool bigEndian, ElfVersionInfoT* out) {
  if (out == nullptr || descriptor.size() < 20) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(descriptor.data());
  const EndianC endian(bigEndian);
  if (endian.Read(bytes, 4) != kVersionNoteLayout) return false;
  ElfVersionInfoT info;
  for (size_t i = 0; i < 4; ++i)
    info.numbers[i] = static_cast<uint32_t>(endian.Read(bytes + 4 + 4 * i, 4));
  try {
    size_t pos = 20;
    for (;;) {
      size_t keyEnd = descriptor.find('\0', pos);
      if (keyEnd == std::string_view::npos) return false;
      if (keyEnd == pos) break;  // the empty key ends the table
      size_t valueEnd = descriptor.find('\0', keyEnd + 1);
      if (valueEnd == std::string_view::npos) return false;
      info.strings.emplace_back(std::string(descriptor.substr(pos, keyEnd - pos)),
                                std::string(descriptor.substr(keyEnd + 1, valueEnd - keyEnd - 1)));
      pos = valueEnd + 1;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  *out = std::move(info);
  return true;
}

int32_t ParseElfVersionNoteImage(std::string_view image, ElfVersionInfoT* out) {
  if (out == nullptr) return kStatusBadElfFile;
  try {
    return FindVersionNote(MemorySourceC(image), out);
  } catch (const std::bad_alloc&) {
    return HresultFromWin32(kErrorNotEnoughMemory);
  }
}

int32_t ReadElfVersionNote(const char* linuxPath, ElfVersionInfoT* out) {
  if (linuxPath == nullptr || out == nullptr) return HresultFromWin32(kErrorInvalidParameter);
  int fd = open(linuxPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return HresultFromErrno(errno);
  struct stat info {};
  int32_t status;
  if (fstat(fd, &info) != 0) {
    status = HresultFromErrno(errno);
  } else if (!S_ISREG(info.st_mode)) {
    status = kStatusBadElfFile;
  } else {
    try {
      status = FindVersionNote(FileSourceC(fd, static_cast<uint64_t>(info.st_size)), out);
    } catch (const std::bad_alloc&) {
      status = HresultFromWin32(kErrorNotEnoughMemory);
    }
  }
  close(fd);
  return status;
}
