// Tests of the growable arrays (BlobArrayC, ObjArrayC, ArrayM) and QuickSort.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/containers/ArrayM.h"
#include "common/containers/BlobArrayC.h"

namespace {

// A byte array of uint32_t items that records what it was asked to delete.
class U32ArrayC : public BlobArrayC {
 public:
  U32ArrayC() : BlobArrayC(sizeof(uint32_t)) {}
  void DeleteElement(void* item) override { deleted.push_back(item); }

  void Put(uint32_t index, uint32_t value) { *static_cast<uint32_t*>(InsertAt(index)) = value; }
  uint32_t Get(uint32_t index) const { return *static_cast<const uint32_t*>(At(index)); }

  std::vector<void*> deleted;
};

class CountedObjArrayC : public ObjArrayC {
 public:
  void DeleteElement(void* object) override {
    deleted.push_back(object);
    delete static_cast<int*>(object);
  }
  std::vector<void*> deleted;
};

const std::vector<uint32_t> kCapacities = {32, 64, 128, 224, 352, 544, 832, 1280, 1952};

template <typename InsertFn, typename CapacityFn>
std::vector<uint32_t> CapacitySteps(InsertFn insert, CapacityFn capacity) {
  std::vector<uint32_t> steps;
  for (uint32_t i = 0; i < kCapacities.back(); ++i) {
    insert(i);
    if (steps.empty() || steps.back() != capacity()) steps.push_back(capacity());
  }
  return steps;
}

TEST(ArrayGrowth, EveryArrayGrowsBySameRule) {
  U32ArrayC blob;
  EXPECT_EQ(CapacitySteps([&](uint32_t i) { blob.Put(i, i); }, [&] { return blob.Capacity(); }),
            kCapacities);
  ArrayM<uint64_t> typed;
  EXPECT_EQ(
      CapacitySteps([&](uint32_t i) { *typed.InsertAt(i) = i; }, [&] { return typed.Capacity(); }),
      kCapacities);
  ArrayM<std::string> strings;
  EXPECT_EQ(CapacitySteps([&](uint32_t i) { strings.Append(std::to_string(i)); },
                          [&] { return strings.Capacity(); }),
            kCapacities);
  for (uint32_t i = 0; i < blob.Count(); ++i) ASSERT_EQ(blob.Get(i), i);
  for (uint32_t i = 0; i < strings.Count(); ++i) ASSERT_EQ(*strings.At(i), std::to_string(i));
}

TEST(ArrayGrowth, CapacityThatWouldOverflowFailsCleanly) {
  struct Case {
    uint32_t capacity;
    size_t elementSize;
    bool fits;
    uint32_t next;
  };
  const Case cases[] = {
      {0, 4, true, 32},
      {1280, 4, true, 1952},
      // 3 x capacity passes 2^32 here; the next capacity still fits.
      {0x60000000u, 1, true, 0x90000020u},
      {0xAAAAAAA0u, 1, false, 0},
      {0xFFFFFFE0u, 1, false, 0},
      {0x80000000u, SIZE_MAX / 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    if (c.fits) {
      EXPECT_EQ(ArrayGrowCapacity(c.capacity, c.elementSize), c.next);
    } else {
      EXPECT_THROW(ArrayGrowCapacity(c.capacity, c.elementSize), std::bad_alloc);
    }
  }
}

TEST(BlobArray, InsertAtFrontOfFullArrayGrowsAndShifts) {
  U32ArrayC array;
  for (uint32_t i = 0; i < 32; ++i) array.Put(i, i);
  ASSERT_EQ(array.Capacity(), 32u);
  array.Put(0, 1000);
  EXPECT_EQ(array.Capacity(), 64u);
  ASSERT_EQ(array.Count(), 33u);
  EXPECT_EQ(array.Get(0), 1000u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(array.Get(i + 1), i);
}

TEST(BlobArray, IndexPastEndAppendsAndMiddleInsertShifts) {
  U32ArrayC array;
  array.Put(7, 1);   // empty: appends
  array.Put(99, 3);  // appends
  array.Put(1, 2);   // between
  ASSERT_EQ(array.Count(), 3u);
  EXPECT_EQ(array.Get(0), 1u);
  EXPECT_EQ(array.Get(1), 2u);
  EXPECT_EQ(array.Get(2), 3u);
  array.RemoveAt(1);
  ASSERT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.Get(1), 3u);
}

TEST(BlobArray, RemovingLastItemFreesStorage) {
  U32ArrayC array;
  array.Put(0, 5);
  array.Put(1, 6);
  array.RemoveAt(0);
  EXPECT_EQ(array.Capacity(), 32u);
  array.RemoveAt(0);
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.At(0), nullptr);
  array.Put(0, 7);
  EXPECT_EQ(array.Capacity(), 32u);
  EXPECT_EQ(array.Get(0), 7u);
}

TEST(BlobArray, OutOfRangeIndexesChangeNothing) {
  U32ArrayC array;
  EXPECT_EQ(array.At(0), nullptr);
  array.RemoveAt(0);
  array.DeleteAt(0);
  for (uint32_t i = 0; i < 3; ++i) array.Put(i, i);
  EXPECT_EQ(array.At(3), nullptr);
  array.RemoveAt(3);
  array.DeleteAt(3);
  array.DeleteAt(UINT32_MAX);
  EXPECT_EQ(array.Count(), 3u);
  EXPECT_TRUE(array.deleted.empty());
}

TEST(BlobArray, DeleteAtHandsItemAddressToDeleteElement) {
  U32ArrayC array;
  for (uint32_t i = 0; i < 3; ++i) array.Put(i, i);
  void* item = array.At(1);
  array.DeleteAt(1);
  ASSERT_EQ(array.deleted.size(), 1u);
  EXPECT_EQ(array.deleted[0], item);
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.Get(1), 2u);
}

TEST(ObjArray, RemoveReturnsObjectAndDeleteGetsStoredPointer) {
  auto* a = new int(1);
  auto* b = new int(2);
  auto* c = new int(3);
  {
    CountedObjArrayC array;
    array.InsertObjectAt(0, a);
    array.InsertObjectAt(1, b);
    array.InsertObjectAt(2, c);
    EXPECT_EQ(array.RemoveAt(0), a);
    EXPECT_EQ(array.RemoveAt(5), nullptr);
    array.DeleteAt(0);  // deletes b
    ASSERT_EQ(array.deleted.size(), 1u);
    EXPECT_EQ(array.deleted[0], b);
    EXPECT_EQ(array.ObjectAt(0), c);
    EXPECT_EQ(array.ObjectAt(1), nullptr);
  }
  // Neither removal nor destruction deleted a or c (ASan would report a
  // double free below otherwise).
  EXPECT_EQ(*a + *c, 4);
  delete a;
  delete c;
}

// Records construction and destruction to check that ArrayM manages items
// with non-trivial lifetimes.
struct Tracked {
  static inline int live = 0;
  static inline std::vector<int> destroyed;

  Tracked() : value(-1) { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  Tracked(Tracked&& other) noexcept : value(other.value) {
    other.value = -1;
    ++live;
  }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&& other) noexcept {
    value = other.value;
    other.value = -1;
    return *this;
  }
  ~Tracked() {
    --live;
    if (value >= 0) destroyed.push_back(value);
  }
  int value;
};

TEST(ArrayM, ItemsWithDestructorsAreMovedAndDestroyed) {
  Tracked::live = 0;
  Tracked::destroyed.clear();
  {
    ArrayM<Tracked> array;
    for (int i = 0; i < 40; ++i) array.Append(Tracked(i));  // grows once
    array.InsertAt(0)->value = 100;
    EXPECT_EQ(array.At(0)->value, 100);
    EXPECT_EQ(array.At(1)->value, 0);
    EXPECT_EQ(array.At(40)->value, 39);
    EXPECT_EQ(array.At(41), nullptr);
    array.RemoveAt(1);
    EXPECT_EQ(Tracked::live, 40);
    EXPECT_EQ(array.At(1)->value, 1);
    for (const Tracked& item : array) EXPECT_NE(item.value, 0);
    Tracked::destroyed.clear();
    array.RemoveAll();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(array.Capacity(), 0u);
    // Last to first.
    ASSERT_EQ(Tracked::destroyed.size(), 40u);
    EXPECT_EQ(Tracked::destroyed.front(), 39);
    EXPECT_EQ(Tracked::destroyed.back(), 100);
    array.Append(Tracked(7));
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ArrayM, StringsSurviveShiftsAndLastRemovalFreesStorage) {
  const std::string longText(64, 'x');  // heap-held, so a byte move would corrupt it
  ArrayM<std::string> array;
  for (int i = 0; i < 5; ++i) array.Append(longText + std::to_string(i));
  array.InsertAt(2)->assign("new");
  array.RemoveAt(0);
  std::vector<std::string> got(array.begin(), array.end());
  EXPECT_EQ(got, std::vector<std::string>(
                     {longText + "1", "new", longText + "2", longText + "3", longText + "4"}));
  while (array.Count() != 0) array.RemoveAt(array.Count() - 1);
  EXPECT_EQ(array.Capacity(), 0u);
  array.RemoveAt(0);
  EXPECT_EQ(array.At(0), nullptr);
}

// QuickSort -----------------------------------------------------------------

struct SortContext {
  int calls = 0;
};

template <typename T>
int32_t CompareItems(void* context, const void* a, const void* b) {
  auto* sort = static_cast<SortContext*>(context);
  ++sort->calls;
  T x;
  T y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : (y < x ? 1 : 0);
}

TEST(QuickSort, MatchesStdSortForManySizes) {
  std::mt19937 random(12345);
  for (uint32_t count = 0; count <= 200; ++count) {
    for (uint32_t range : {4u, 1000u}) {  // many duplicates, then few
      std::vector<uint32_t> items(count);
      for (auto& item : items) item = random() % range;
      std::vector<uint32_t> expected = items;
      std::sort(expected.begin(), expected.end());
      SortContext context;
      QuickSort(items.data(), count, sizeof(uint32_t), CompareItems<uint32_t>, &context);
      ASSERT_EQ(items, expected) << "count " << count << " range " << range;
      EXPECT_EQ(context.calls == 0, count <= 1) << "count " << count;
    }
  }
}

TEST(QuickSort, OrderedAndUniformInputs) {
  struct Case {
    const char* name;
    uint32_t (*value)(uint32_t i);
  };
  const Case cases[] = {
      {"ascending", [](uint32_t i) { return i; }},
      {"descending", [](uint32_t i) { return 100000 - i; }},
      {"equal", [](uint32_t) { return 7u; }},
      {"organ pipe", [](uint32_t i) { return i < 2500 ? i : 5000 - i; }},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> items(5000);
    for (uint32_t i = 0; i < items.size(); ++i) items[i] = c.value(i);
    std::vector<uint32_t> expected = items;
    std::sort(expected.begin(), expected.end());
    SortContext context;
    QuickSort(items.data(), static_cast<uint32_t>(items.size()), sizeof(uint32_t),
              CompareItems<uint32_t>, &context);
    EXPECT_EQ(items, expected) << c.name;
  }
}

// Records of odd sizes, including one too large for the in-frame pivot.
template <size_t N>
struct Record {
  uint32_t key;
  unsigned char payload[N];
  bool operator<(const Record& other) const { return key < other.key; }
};

template <size_t N>
void SortRecords() {
  std::mt19937 random(N);
  std::vector<Record<N>> items(150);
  for (auto& item : items) {
    item.key = random() % 50;
    std::memset(item.payload, static_cast<int>(item.key), N);
  }
  SortContext context;
  QuickSort(items.data(), static_cast<uint32_t>(items.size()), sizeof(Record<N>),
            CompareItems<Record<N>>, &context);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      ASSERT_LE(items[i - 1].key, items[i].key);
    }
    for (unsigned char byte : items[i].payload) ASSERT_EQ(byte, items[i].key);  // moved whole
  }
}

TEST(QuickSort, SortsWholeRecordsOfAnySize) {
  SortRecords<1>();
  SortRecords<13>();
  SortRecords<300>();
}

TEST(QuickSort, InconsistentComparisonStaysInBounds) {
  // A comparison that answers at random must not make the sort read or
  // write outside the array (the sanitizer build checks); the items are
  // still a permutation of the input.
  std::mt19937 random(99);
  auto coin = [](void* context, const void*, const void*) -> int32_t {
    return static_cast<int32_t>((*static_cast<std::mt19937*>(context))() % 3) - 1;
  };
  for (uint32_t count : {2u, 5u, 6u, 17u, 100u, 1000u}) {
    std::vector<uint32_t> items(count);
    for (uint32_t i = 0; i < count; ++i) items[i] = i;
    QuickSort(items.data(), count, sizeof(uint32_t), coin, &random);
    std::sort(items.begin(), items.end());
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(items[i], i);
  }
}

TEST(BlobArray, SortPassesContextThrough) {
  U32ArrayC array;
  const uint32_t values[] = {5, 3, 9, 1, 7, 3};
  for (uint32_t v : values) array.Put(array.Count(), v);
  SortContext context;
  array.Sort(
      [](void* ctx, const void* a, const void* b) -> int32_t {
        auto* sort = static_cast<SortContext*>(ctx);
        ++sort->calls;
        uint32_t x = *static_cast<const uint32_t*>(a);
        uint32_t y = *static_cast<const uint32_t*>(b);
        return x > y ? -1 : (x < y ? 1 : 0);  // descending
      },
      &context);
  EXPECT_GT(context.calls, 0);
  const uint32_t expected[] = {9, 7, 5, 3, 3, 1};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(array.Get(i), expected[i]);
}

}  // namespace
