// PE version resources: the image's headers, its resource directory and the
// version block.
#include "tracker/filescan/PeVersionResource.h"

#include <algorithm>

namespace {

constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Limits for what a sane image has; beyond them the file is not read on.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr size_t kMaxVersionBlock = 0x10000;  // its length is a 16-bit number

uint16_t U16(std::string_view data, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1])
                                                                    << 8);
}

uint32_t U32(std::string_view data, size_t at) {
  return static_cast<uint32_t>(U16(data, at)) | static_cast<uint32_t>(U16(data, at + 2)) << 16;
}

bool ReadExact(const PeReadFn& read, uint64_t size, uint64_t offset, size_t count,
               std::string* out) {
  if (offset > size || count > size - offset) return false;
  return read(offset, count, out) && out->size() == count;
}

struct SectionT {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// The image's sections and resource directory address.
class PeImageC {
 public:
  PeImageC(const PeReadFn& read, uint64_t size) : read_(read), size_(size) {}

  bool Load(uint32_t* resourceRva) {
    std::string dos;
    if (!ReadExact(read_, size_, 0, 64, &dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t header = U32(dos, 0x3C);
    std::string coff;
    if (!ReadExact(read_, size_, header, 24, &coff) || coff.compare(0, 4, "PE\0\0", 4) != 0) {
      return false;
    }
    const uint32_t sections = U16(coff, 6);
    const uint32_t optionalSize = U16(coff, 20);
    if (sections == 0 || sections > kMaxSections) return false;
    std::string optional;
    if (!ReadExact(read_, size_, uint64_t{header} + 24, optionalSize, &optional) ||
        optionalSize < 2) {
      return false;
    }
    size_t countAt = 0;
    switch (U16(optional, 0)) {
      case 0x10B:  // 32-bit image
        countAt = 92;
        break;
      case 0x20B:  // 64-bit image
        countAt = 108;
        break;
      default:
        return false;
    }
    // The resource directory is the third data directory.
    const size_t resourceAt = countAt + 4 + 2 * 8;
    if (optional.size() < resourceAt + 8 || U32(optional, countAt) < 3) return false;
    *resourceRva = U32(optional, resourceAt);
    if (*resourceRva == 0) return false;
    std::string table;
    if (!ReadExact(read_, size_, uint64_t{header} + 24 + optionalSize, size_t{sections} * 40,
                   &table)) {
      return false;
    }
    for (uint32_t i = 0; i < sections; ++i) {
      const size_t at = size_t{i} * 40;
      sections_.push_back(
          {U32(table, at + 12), U32(table, at + 8), U32(table, at + 16), U32(table, at + 20)});
    }
    return true;
  }

  // count bytes at the virtual address rva, from the file's data of the
  // section that holds all of them.
  bool ReadRva(uint32_t rva, size_t count, std::string* out) const {
    for (const SectionT& section : sections_) {
      if (rva < section.virtualAddress) continue;
      const uint64_t into = uint64_t{rva} - section.virtualAddress;
      if (into >= std::max(section.virtualSize, section.rawSize)) continue;
      if (into + count > section.rawSize) return false;
      return ReadExact(read_, size_, uint64_t{section.rawOffset} + into, count, out);
    }
    return false;
  }

 private:
  const PeReadFn& read_;
  uint64_t size_;
  std::vector<SectionT> sections_;
};

// The OffsetToData of the first entry of the resource directory at
// offset (from the resource base) whose id is wanted (any entry for
// wanted < 0); false when none.
bool FindEntry(const PeImageC& image, uint32_t base, uint32_t offset, int64_t wanted,
               uint32_t* target) {
  std::string header;
  if (!image.ReadRva(base + offset, 16, &header)) return false;
  const uint32_t count = uint32_t{U16(header, 12)} + U16(header, 14);
  if (count == 0 || count > kMaxDirectoryEntries) return false;
  std::string entries;
  if (!image.ReadRva(base + offset + 16, size_t{count} * 8, &entries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t name = U32(entries, size_t{i} * 8);
    // Named entries (high bit) never match an id.
    if (wanted >= 0 && ((name & 0x80000000u) != 0 || name != wanted)) continue;
    *target = U32(entries, size_t{i} * 8 + 4);
    return true;
  }
  return false;
}

// A node of the version block: length, value length, type, key, value and
// children, each part starting on a 4-byte boundary from the block's start.
struct NodeT {
  size_t start = 0;
  size_t end = 0;  // start + length, within the parent
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  size_t valueStart = 0;
  size_t childrenStart = 0;
};

size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// The node at start, which must end by limit.
bool ReadNode(std::string_view block, size_t start, size_t limit, NodeT* node) {
  if (start + 6 > limit) return false;
  const size_t length = U16(block, start);
  if (length < 6 || start + length > limit) return false;
  node->start = start;
  node->end = start + length;
  node->valueLength = U16(block, start + 2);
  node->type = U16(block, start + 4);
  node->key.clear();
  size_t at = start + 6;
  for (;;) {
    if (at + 2 > node->end) return false;  // a key without its NUL
    const char16_t c = U16(block, at);
    at += 2;
    if (c == 0) break;
    node->key.push_back(c);
  }
  node->valueStart = std::min(Align4(at), node->end);
  // Text values count characters, binary values bytes.
  const size_t valueBytes = node->type == 1 ? size_t{node->valueLength} * 2 : node->valueLength;
  node->childrenStart =
      std::min(Align4(std::min(node->valueStart + valueBytes, node->end)), node->end);
  return true;
}

// The children of parent in order, until one does not fit.
template <typename VisitT>
void ForEachChild(std::string_view block, const NodeT& parent, VisitT visit) {
  size_t at = parent.childrenStart;
  NodeT child;
  while (ReadNode(block, at, parent.end, &child)) {
    if (!visit(child)) return;
    at = Align4(child.end);
  }
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      c = 0xFFFD;  // a lone surrogate, or a character no XML document may hold
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The text value of a string entry, up to its first NUL.
std::string TextValue(std::string_view block, const NodeT& node) {
  std::u16string text;
  const size_t end = std::min(node.end, node.valueStart + size_t{node.valueLength} * 2);
  for (size_t at = node.valueStart; at + 2 <= end; at += 2) {
    const char16_t c = U16(block, at);
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf8(text);
}

}  // namespace

bool ReadPeVersionBlock(const PeReadFn& read, uint64_t size, std::string* block) {
  block->clear();
  PeImageC image(read, size);
  uint32_t base = 0;
  if (!image.Load(&base)) return false;
  // Type, then name, then language: the first version resource of the first
  // name in its first language.
  uint32_t target = 0;
  if (!FindEntry(image, base, 0, kResourceTypeVersion, &target) || (target & 0x80000000u) == 0) {
    return false;
  }
  for (int level = 0; level < 2; ++level) {
    if ((target & 0x80000000u) == 0) return false;
    if (!FindEntry(image, base, target & 0x7FFFFFFFu, -1, &target)) return false;
  }
  if ((target & 0x80000000u) != 0) return false;
  std::string dataEntry;
  if (!image.ReadRva(base + target, 16, &dataEntry)) return false;
  const uint32_t dataRva = U32(dataEntry, 0);
  const size_t dataSize = std::min<size_t>(U32(dataEntry, 4), kMaxVersionBlock);
  if (dataSize < 6) return false;
  return image.ReadRva(dataRva, dataSize, block);
}

bool ParsePeVersionBlock(std::string_view block, PeVersionInfoT* info) {
  *info = PeVersionInfoT();
  NodeT root;
  if (!ReadNode(block, 0, block.size(), &root) || root.key != u"VS_VERSION_INFO") return false;
  if (root.valueLength < 52 || root.valueStart + 52 > root.end ||
      U32(block, root.valueStart) != kFixedInfoSignature) {
    return false;
  }
  info->fileVersionMS = U32(block, root.valueStart + 8);
  info->fileVersionLS = U32(block, root.valueStart + 12);
  ForEachChild(block, root, [&](const NodeT& child) {
    if (child.key != u"StringFileInfo") return true;
    // The first string table only.
    ForEachChild(block, child, [&](const NodeT& table) {
      info->translation = Utf8(table.key);
      ForEachChild(block, table, [&](const NodeT& entry) {
        info->strings.emplace_back(Utf8(entry.key), TextValue(block, entry));
        return true;
      });
      return false;
    });
    return false;
  });
  return true;
}
