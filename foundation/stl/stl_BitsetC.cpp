// stl_BitsetC: the cells of the 32-bit set and their packing.
#include "foundation/stl/stl_BitsetC.h"

#include <new>

namespace {

// The set's cells are separate heap bytes: a copy of the set allocates its
// own cells holding the same bytes, and every cell the list drops is freed.
class CellMemoryManagerC : public stl_ObjectMemoryManagerI {
 public:
  stl_WordT Copy(stl_WordT element) override {
    if (element == 0) return 0;
    const uint8_t byte = *reinterpret_cast<const uint8_t*>(element);
    return reinterpret_cast<stl_WordT>(new (std::nothrow) uint8_t(byte));
  }
  void Free(stl_WordT element) override { delete reinterpret_cast<uint8_t*>(element); }
  stl_ObjectMemoryManagerI* Clone() const override { return new (std::nothrow) CellMemoryManagerC; }
};

uint8_t ByteOf(const stl_ListNodeC* node) {
  return node->value != 0 ? *reinterpret_cast<const uint8_t*>(node->value) : 0;
}

void SetByte(const stl_ListNodeC* node, uint8_t byte) {
  if (node->value != 0) *reinterpret_cast<uint8_t*>(node->value) = byte;
}

}  // namespace

stl_BitsetC::stl_BitsetC() : stl_ListC(new (std::nothrow) CellMemoryManagerC, nullptr) {
  for (int32_t i = 0; i < kCells; ++i) {
    uint8_t* cell = new (std::nothrow) uint8_t(0);
    if (cell == nullptr) return;
    if (Append(reinterpret_cast<stl_WordT>(cell)) == nullptr) {
      delete cell;
      return;
    }
  }
}

stl_BitsetC& stl_BitsetC::operator=(const stl_BitsetC& other) {
  if (this == &other || GetCount() == 0 || other.GetCount() == 0) return *this;
  const stl_ListNodeC* source = other.GetHead();
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    SetByte(node, source != nullptr ? ByteOf(source) : 0);
    if (source != nullptr) source = source->next;
  }
  return *this;
}

stl_BitsetC& stl_BitsetC::operator|=(const stl_BitsetC& other) {
  const stl_ListNodeC* source = other.GetHead();
  for (stl_ListNodeC* node = GetHead(); node != nullptr && source != nullptr;
       node = node->next, source = source->next) {
    if (ByteOf(node) != 0 || ByteOf(source) != 0) SetByte(node, 1);
  }
  return *this;
}

uint32_t stl_BitsetC::ToUInt32() const {
  uint32_t packed = 0;
  uint32_t index = 0;
  // Only the first 32 cells have a bit to give: a longer list (cells
  // appended by hand) must not shift past the word.
  for (const stl_ListNodeC* node = GetHead(); node != nullptr && index < 32;
       node = node->next, ++index) {
    packed += static_cast<uint32_t>(ByteOf(node)) << index;
  }
  return packed;
}

int32_t stl_BitsetC::GetBit(int32_t index) const {
  const uint8_t* cell = Cell(index);
  return cell != nullptr && *cell != 0 ? 1 : 0;
}

bool stl_BitsetC::SetBit(int32_t index, bool value) {
  uint8_t* cell = Cell(index);
  if (cell == nullptr) return false;
  *cell = value ? 1 : 0;
  return true;
}
