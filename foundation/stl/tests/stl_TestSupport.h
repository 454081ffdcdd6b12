// Helpers shared by the container tests: a memory manager that counts what
// the containers ask of it, and a list whose comparison looks at tens only,
// so equal elements stay distinguishable.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/stl/stl_Iterators.h"
#include "foundation/stl/stl_ListC.h"
#include "foundation/stl/stl_MemoryManagers.h"

struct ManagerCountsT {
  int copies = 0;
  int clones = 0;
  int managersDeleted = 0;
  std::vector<stl_WordT> freed;
};

// Copies add 1000, so a copied word is told apart from its source.
class CountingManagerC : public stl_ObjectMemoryManagerI {
 public:
  explicit CountingManagerC(ManagerCountsT* counts) : counts_(counts) {}
  ~CountingManagerC() override { ++counts_->managersDeleted; }
  stl_WordT Copy(stl_WordT element) override {
    ++counts_->copies;
    return element + 1000;
  }
  void Free(stl_WordT element) override { counts_->freed.push_back(element); }
  stl_ObjectMemoryManagerI* Clone() const override {
    ++counts_->clones;
    return new CountingManagerC(counts_);
  }

 private:
  ManagerCountsT* counts_;
};

class ByTensListC : public stl_ListC {
 public:
  ByTensListC(bool sorted, bool unique, stl_ObjectMemoryManagerI* values = nullptr)
      : stl_ListC(values, nullptr, sorted, unique) {}
  int32_t Compare(stl_WordT a, stl_WordT b) const override {
    return static_cast<int32_t>(a / 10) - static_cast<int32_t>(b / 10);
  }
};

inline std::vector<stl_WordT> Values(const stl_ListC& list) {
  std::vector<stl_WordT> out;
  for (stl_iterator it(&list); it != list.End(); it.Next()) out.push_back(it.Get());
  return out;
}

inline std::vector<stl_WordT> ValuesBackwards(const stl_ListC& list) {
  std::vector<stl_WordT> out;
  for (stl_reverse_iterator it(&list); it != list.REnd(); it.Next()) out.push_back(it.Get());
  return out;
}
