// stl_BitsetC: a set of 32 bits kept as a stl_ListC of one-byte cells.
//
// Each node's value is the address of its own heap byte holding 0 or 1, and
// cell i is bit i. Users may reach a cell's address through
// stl_ListC::GetAt (null outside the cells); GetBit and SetBit do the same
// with the index checked. The cells belong to the set: a copy gets cells of
// its own and the destructor frees them.
#pragma once

#include <cstdint>

#include "foundation/stl/stl_ListC.h"

class stl_BitsetC : public stl_ListC {
 public:
  static constexpr int32_t kCells = 32;

  // 32 cells, all 0. A cell that cannot be allocated is left out, so the
  // set is shorter (down to empty) rather than holding a null cell.
  stl_BitsetC();
  stl_BitsetC(const stl_BitsetC& other) = default;
  // Copies other's cells index by index; cells beyond other's count become
  // 0. Assigning to itself, from an empty set or to an empty set changes
  // nothing.
  stl_BitsetC& operator=(const stl_BitsetC& other);
  // Sets every cell that is non-zero in either set, over the shorter of the
  // two; nothing when other is empty.
  stl_BitsetC& operator|=(const stl_BitsetC& other);

  // The sum over the cells of (cell byte << index): with cells of 0 and 1,
  // cell i gives bit i. 0 for an empty set.
  uint32_t ToUInt32() const;

  // Cell index as 0 or 1; 0 for an index outside the cells.
  int32_t GetBit(int32_t index) const;
  // Stores 1 or 0 in cell index; false (nothing stored) outside the cells.
  bool SetBit(int32_t index, bool value);

 private:
  uint8_t* Cell(int32_t index) const { return reinterpret_cast<uint8_t*>(GetAt(index)); }
};
