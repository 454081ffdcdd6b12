// stl_VectorC: an unsorted stl_ListC that accepts equal values, filled with
// stl_ListC::Append and read with stl_ListC::GetAt or iterators.
#pragma once

#include "foundation/stl/stl_ListC.h"

class stl_VectorC : public stl_ListC {
 public:
  // Null gives a pointer-copy manager; the vector owns the manager.
  explicit stl_VectorC(stl_ObjectMemoryManagerI* valueManager = nullptr)
      : stl_ListC(valueManager, nullptr, false, false) {}
  stl_VectorC(const stl_VectorC& other) = default;
  ~stl_VectorC() override = default;
};
