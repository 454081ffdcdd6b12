// Growable arrays of plain bytes and the library's quicksort.

#include "common/containers/BlobArrayC.h"

#include <cstring>
#include <memory>
#include <new>

uint32_t ArrayGrowCapacity(uint32_t capacity, size_t elementSize) {
  // Computed in 64 bits: in 32 bits, 3 x capacity wraps for large arrays
  // and would give a capacity smaller than the count already held.
  uint64_t next = ((static_cast<uint64_t>(capacity) * 3 / 2) | 31u) + 1;
  if (next > UINT32_MAX) throw std::bad_alloc();
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(next), elementSize, &bytes)) {
    throw std::bad_alloc();
  }
  return static_cast<uint32_t>(next);
}

BlobArrayC::BlobArrayC(uint32_t elementSize) : elementSize_(elementSize) {}

BlobArrayC::~BlobArrayC() { FreeStorage(); }

void BlobArrayC::FreeStorage() {
  ::operator delete(storage_);
  storage_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

void BlobArrayC::RemoveAll() { FreeStorage(); }

void BlobArrayC::Grow() {
  uint32_t capacity = ArrayGrowCapacity(capacity_, elementSize_);
  auto* storage =
      static_cast<unsigned char*>(::operator new(static_cast<size_t>(capacity) * elementSize_));
  if (count_ != 0) {
    std::memcpy(storage, storage_, static_cast<size_t>(count_) * elementSize_);
  }
  ::operator delete(storage_);
  storage_ = storage;
  capacity_ = capacity;
}

void* BlobArrayC::InsertAt(uint32_t index) {
  if (count_ == capacity_) Grow();
  size_t size = elementSize_;
  if (index < count_) {
    std::memmove(storage_ + (index + size_t{1}) * size, storage_ + index * size,
                 (count_ - index) * size);
  } else {
    index = count_;
  }
  ++count_;
  return storage_ + index * size;
}

void BlobArrayC::RemoveAt(uint32_t index) {
  if (index >= count_) return;
  size_t size = elementSize_;
  std::memmove(storage_ + index * size, storage_ + (index + size_t{1}) * size,
               (count_ - index - size_t{1}) * size);
  if (--count_ == 0) RemoveAll();
}

void BlobArrayC::DeleteAt(uint32_t index) {
  if (index >= count_) return;
  DeleteElement(At(index));
  RemoveAt(index);
}

void* BlobArrayC::At(uint32_t index) const {
  if (index >= count_) return nullptr;
  return storage_ + static_cast<size_t>(index) * elementSize_;
}

void BlobArrayC::Sort(QuickSortCompareFn compare, void* context) {
  QuickSort(storage_, count_, elementSize_, compare, context);
}

void* ObjArrayC::RemoveAt(uint32_t index) {
  void* object = ObjectAt(index);
  BlobArrayC::RemoveAt(index);
  return object;
}

void ObjArrayC::DeleteAt(uint32_t index) {
  if (index >= count_) return;
  DeleteElement(ObjectAt(index));
  BlobArrayC::RemoveAt(index);
}

void* ObjArrayC::ObjectAt(uint32_t index) const {
  void* item = At(index);
  return item != nullptr ? *static_cast<void**>(item) : nullptr;
}

void ObjArrayC::InsertObjectAt(uint32_t index, void* object) {
  *static_cast<void**>(InsertAt(index)) = object;
}

namespace {

void SwapItems(unsigned char* a, unsigned char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = a[i];
    a[i] = b[i];
    b[i] = c;
  }
}

constexpr size_t kPivotBufferSize = 256;
constexpr int kSortStackSize = 32;

}  // namespace

void QuickSort(void* base, uint32_t count, uint32_t size, QuickSortCompareFn compare,
               void* context) {
  if (count == 0 || size == 0) return;
  auto* first = static_cast<unsigned char*>(base);
  const size_t width = size;
  const size_t threshold = 4 * width;

  // The pivot (and, in the insertion pass, the item being placed) lives in
  // the frame; only unusually large items need the heap.
  unsigned char local[kPivotBufferSize];
  std::unique_ptr<unsigned char[]> heap;
  unsigned char* pivot = local;
  if (width > kPivotBufferSize) {
    heap.reset(new unsigned char[width]);
    pivot = heap.get();
  }

  auto less = [&](const unsigned char* a, const unsigned char* b) {
    return compare(context, a, b) < 0;
  };

  if (count > 4) {
    struct Range {
      unsigned char* low;
      unsigned char* high;
    } stack[kSortStackSize];
    int top = 0;
    unsigned char* low = first;
    unsigned char* high = first + (count - size_t{1}) * width;

    for (;;) {
      unsigned char* mid = low + width * ((static_cast<size_t>(high - low) / width) / 2);
      if (less(mid, low)) SwapItems(mid, low, width);
      if (less(high, mid)) {
        SwapItems(mid, high, width);
        if (less(mid, low)) SwapItems(mid, low, width);
      }
      std::memcpy(pivot, mid, width);

      unsigned char* left = low + width;
      unsigned char* right = high - width;
      do {
        // With a consistent comparison the median of three stops both scans
        // inside [low, high]; the bounds keep an inconsistent one from
        // walking off the range. They are tested after the comparison so the
        // sequence of comparisons is the plain algorithm's.
        while (less(left, pivot) && left < high) left += width;
        while (less(pivot, right) && right > low) right -= width;
        if (left < right) {
          SwapItems(left, right, width);
          left += width;
          right -= width;
        } else if (left == right) {
          left += width;
          right -= width;
          break;
        }
      } while (left <= right);

      // Parts of at most four items are left to the insertion pass.
      bool leftSmall = static_cast<size_t>(right - low) <= threshold;
      bool rightSmall = static_cast<size_t>(high - left) <= threshold;
      if (leftSmall && rightSmall) {
        if (top == 0) break;
        --top;
        low = stack[top].low;
        high = stack[top].high;
      } else if (leftSmall) {
        low = left;
      } else if (rightSmall) {
        high = right;
      } else if (right - low > high - left) {
        // Pushing the larger part and continuing with the smaller one at
        // least halves the range at every push, so 32 entries suffice for
        // any 32-bit count.
        stack[top++] = {low, right};
        low = left;
      } else {
        stack[top++] = {left, high};
        high = right;
      }
    }
  }

  // Insertion pass. The smallest of the first few items goes to the front
  // as a sentinel; partitioning guarantees it is the smallest overall.
  unsigned char* smallest = first;
  size_t scan = count - size_t{1} < 4 ? count - size_t{1} : 4;
  for (size_t i = 1; i <= scan; ++i) {
    unsigned char* run = first + i * width;
    if (less(run, smallest)) smallest = run;
  }
  if (smallest != first) SwapItems(smallest, first, width);

  for (size_t i = 2; i < count; ++i) {
    unsigned char* item = first + i * width;
    unsigned char* run = item - width;
    // The sentinel stops the walk; the bound only matters for an
    // inconsistent comparison.
    while (less(item, run) && run > first) run -= width;
    run += width;
    if (run != item) {
      std::memcpy(pivot, item, width);
      std::memmove(run + width, run, static_cast<size_t>(item - run));
      std::memcpy(run, pivot, width);
    }
  }
}
