// HashTblC: the prime size steps when growing and shrinking, replacement
// of equal keys in owning and borrowing tables, removal by element and by
// key, the iteration cursor; and the FindNext/Delete additions to HashTableC.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "common/containers/HashTableC.h"
#include "foundation/containers/HashTblC.h"

namespace {

// Puts elements with int keys through HashTblC and HashTableC and checks what each table holds,
// returns and deletes. IntTableC supplies the hash and the comparison, IntElementC counts its
// destruction in g_deleted, and Walk lists the keys in iteration order. Ownership decides who
// frees an element: an owning table deletes it on removal, replacement or destruction, while a
// borrowing one normally just unlinks it. Tests that check a counter zero it first, as the tests
// share it.
int g_deleted = 0;

struct IntElementC : HashElementC {
  // counted is false just for the sample in KeyPosition, whose destruction must not disturb the
  // counts the tests expect.
  explicit IntElementC(int k, bool counted = true) : key(k), counted_(counted) {}
  ~IntElementC() override { g_deleted += counted_ ? 1 : 0; }
  int key;

 private:
  bool counted_;
};

// Gives the byte distance from the HashElementC part to key, which the table's constructor takes.
// It is measured on a real object because offsetof is not guaranteed for a class with virtual
// functions.
int32_t KeyPosition() {
  IntElementC sample(0, false);
  return static_cast<int32_t>(reinterpret_cast<char*>(&sample.key) -
                              reinterpret_cast<char*>(static_cast<HashElementC*>(&sample)));
}

int KeyAt(const void* key) { return *static_cast<const int*>(key); }

class IntTableC : public HashTblC {
 public:
  explicit IntTableC(bool owns, const uint32_t* sizes = nullptr, int32_t count = 0,
                     bool oneBucket = false)
      : HashTblC(KeyPosition(), owns, sizes, count), oneBucket_(oneBucket) {}
  // Some tests answer far beyond the bucket count: the table must reduce it.
  uint32_t Hash(uint32_t, const void* key) override {
    // Zero for every key puts all elements in one chain, whose order can then be tested.
    return oneBucket_ ? 0 : static_cast<uint32_t>(KeyAt(key)) * 1000003u;
  }
  bool KeyEquals(const void* wanted, const void* stored) override {
    return KeyAt(wanted) == KeyAt(stored);
  }

 private:
  bool oneBucket_;
};

// The reset comes first because the cursor belongs to the table and may stand anywhere after
// earlier calls.
std::vector<int> Walk(HashTblC& table) {
  std::vector<int> keys;
  table.ResetIteration();
  while (HashElementC* e = table.NextElement()) keys.push_back(static_cast<IntElementC*>(e)->key);
  return keys;
}

TEST(HashTblTest, SizeStepsUpAndDownAndKeepsEveryElementFindable) {
  g_deleted = 0;
  IntTableC table(true);
  std::vector<IntElementC*> elements;
  // Grow: more than current + 2 x (next - current) elements at an insertion
  // moves one step; shrink: fewer than the previous size after a removal.
  const struct {
    int count;
    uint32_t buckets;
  } kSteps[] = {{1, 31},  {64, 31}, {65, 47}, {88, 47}, {89, 67},  // growing
                {47, 67}, {46, 47}, {31, 47}, {30, 31}, {0, 31}};  // shrinking
  // The rows run in order on one table. With 31 buckets and 47 next, the limit is 31 + 2 x 16 =
  // 63: the 64th insertion finds 63 elements and stays, the 65th finds 64 and grows. Going down
  // from 67, 47 elements are not fewer than the previous size 47, but 46 are.
  for (const auto& step : kSteps) {
    while (static_cast<int>(elements.size()) < step.count) {
      elements.push_back(new IntElementC(static_cast<int>(elements.size())));
      ASSERT_TRUE(table.Insert(elements.back()));
    }
    while (static_cast<int>(elements.size()) > step.count) {
      ASSERT_TRUE(table.Remove(elements.back()));
      elements.pop_back();
    }
    SCOPED_TRACE(step.count);
    EXPECT_EQ(table.Count(), static_cast<uint32_t>(step.count));
    EXPECT_EQ(table.BucketCount(), step.buckets);
    for (IntElementC* e : elements) EXPECT_EQ(table.Find(&e->key), e);
    EXPECT_EQ(Walk(table).size(), elements.size());
  }
  EXPECT_EQ(g_deleted, 89);  // an owning table deleted what it removed
}

TEST(HashTblTest, ASizeTableOfTheCallerStopsAtItsLastEntry) {
  static const uint32_t kSizes[] = {2, 3};
  IntTableC table(true, kSizes, 2);
  for (int i = 0; i < 5; ++i) table.Insert(new IntElementC(i));
  EXPECT_EQ(table.BucketCount(), 2u);
  table.Insert(new IntElementC(5));  // finds 5 > 2 + 2 x (3 - 2) elements
  EXPECT_EQ(table.BucketCount(), 3u);
  // Key 5 is already present, so the first pass replaces it instead of adding: 6 elements plus the
  // 34 new keys 6 to 39 make the 40 counted below.
  for (int i = 5; i < 40; ++i) table.Insert(new IntElementC(i));
  EXPECT_EQ(table.BucketCount(), 3u);
  EXPECT_EQ(table.Count(), 40u);
}

TEST(HashTblTest, EqualKeyIsReplaced) {
  for (bool owns : {true, false}) {
    for (bool wantReplaced : {true, false}) {
      SCOPED_TRACE(testing::Message() << "owns " << owns << " out " << wantReplaced);
      g_deleted = 0;
      auto old = std::make_unique<IntElementC>(7);
      IntElementC* oldRaw = old.get();
      auto fresh = std::make_unique<IntElementC>(7);
      {
        IntTableC table(owns);
        // An owning table must be the sole owner, so old gives its pointer up; a borrowing table
        // gets a plain pointer and old still frees the element.
        ASSERT_TRUE(table.Insert(owns ? old.release() : oldRaw));
        // A value Insert would not give back: finding nullptr or oldRaw later proves that Insert
        // wrote to it.
        HashElementC* replaced = reinterpret_cast<HashElementC*>(1);
        ASSERT_TRUE(table.Insert(fresh.get(), wantReplaced ? &replaced : nullptr));
        EXPECT_EQ(table.Count(), 1u);
        EXPECT_EQ(table.Find(&fresh->key), fresh.get());
        if (owns) {
          EXPECT_EQ(g_deleted, 1);
          if (wantReplaced) {
            EXPECT_EQ(replaced, nullptr);
          }
        } else {
          EXPECT_EQ(g_deleted, 0);
          EXPECT_FALSE(oldRaw->IsLinked());
          if (wantReplaced) {
            EXPECT_EQ(replaced, oldRaw);
          }
        }
        // Taken out before the table or fresh ends, so that an owning table and the unique_ptr do
        // not both delete it.
        ASSERT_TRUE(table.Remove(fresh.get()));
        if (owns) (void)fresh.release();  // the owning table deleted it
      }
    }
  }
}

TEST(HashTblTest, RefusalsAndAbsentElements) {
  g_deleted = 0;
  IntTableC table(false);
  IntTableC other(false);
  IntElementC a(1);
  IntElementC b(2);
  // Shares a's key but is never linked, which shows that Remove goes by the element and not by its
  // key.
  IntElementC stranger(1);
  EXPECT_FALSE(table.Insert(nullptr));
  EXPECT_FALSE(table.Remove(nullptr));
  EXPECT_EQ(table.Find(nullptr), nullptr);
  ASSERT_TRUE(table.Insert(&a));
  // Linked elsewhere (or here): inserting would join two chains.
  EXPECT_FALSE(table.Insert(&a));
  EXPECT_FALSE(other.Insert(&a));
  // Absent elements: true, nothing changes (stranger has a's key).
  EXPECT_TRUE(table.Remove(&b));
  EXPECT_TRUE(table.Remove(&stranger));
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.Find(&a.key), &a);
  EXPECT_EQ(table.Find(&b.key), nullptr);
  EXPECT_TRUE(table.Remove(&a));
  EXPECT_FALSE(a.IsLinked());
  EXPECT_EQ(g_deleted, 0);
}

TEST(HashTblTest, RehashKeepsTheOrderOfASharedBucket) {
  IntTableC table(true, nullptr, 0, /*oneBucket=*/true);
  for (int i = 0; i < 64; ++i) table.Insert(new IntElementC(i));
  // Every key hashes to 0, so this is one chain, newest first: 63 down to 0. A rehash that
  // relinked each element at the head would turn that order round.
  std::vector<int> before = Walk(table);
  ASSERT_EQ(before.front(), 63);  // linked at the head
  table.Insert(new IntElementC(64));
  ASSERT_EQ(table.BucketCount(), 47u);
  std::vector<int> after = Walk(table);
  after.erase(after.begin());  // the new element is at the head
  EXPECT_EQ(after, before);
}

TEST(HashTblTest, RemoveKeyRemoveAllAndTheCursor) {
  g_deleted = 0;
  IntTableC table(false);
  std::vector<std::unique_ptr<IntElementC>> elements;
  for (int i = 0; i < 5; ++i) {
    elements.push_back(std::make_unique<IntElementC>(i));
    table.Insert(elements.back().get());
  }
  HashElementC* removed = nullptr;
  const int three = 3;
  const int absent = 99;
  EXPECT_FALSE(table.RemoveKey(nullptr));
  EXPECT_TRUE(table.RemoveKey(&three, &removed));
  EXPECT_EQ(removed, elements[3].get());
  // removed still points at element 3 here, so nullptr shows that a miss clears it.
  EXPECT_TRUE(table.RemoveKey(&absent, &removed));
  EXPECT_EQ(removed, nullptr);
  EXPECT_EQ(table.Count(), 4u);

  // A change resets the cursor: the walk starts over rather than following
  // an element that has left the table.
  table.ResetIteration();
  HashElementC* first = table.NextElement();
  ASSERT_NE(first, nullptr);
  table.Remove(first);
  std::set<int> seen;
  while (HashElementC* e = table.NextElement()) seen.insert(static_cast<IntElementC*>(e)->key);
  EXPECT_EQ(seen.size(), 3u);

  table.RemoveAll(true);  // the delete flag deletes even borrowed elements
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(g_deleted, 3);
  // RemoveAll deleted the elements that were still linked, so their unique_ptrs let go. Element 3
  // and first had left the table earlier and are freed by the vector.
  for (int i : {0, 1, 2, 4}) {
    if (elements[i].get() != first) (void)elements[i].release();
  }
  EXPECT_TRUE(Walk(table).empty());
}

TEST(HashTblTest, DestructionUnlinksOrDeletes) {
  g_deleted = 0;
  IntElementC borrowed(5);
  {
    IntTableC table(false);
    table.Insert(&borrowed);
  }
  EXPECT_FALSE(borrowed.IsLinked());
  EXPECT_EQ(g_deleted, 0);
  {
    IntTableC table(true);
    for (int i = 0; i < 10; ++i) table.Insert(new IntElementC(i));
  }
  EXPECT_EQ(g_deleted, 10);
}

// HashTableC additions, over a table that allows duplicate keys.

int g_elemDeleted = 0;

struct DupElemC : HashElemI {
  explicit DupElemC(int k) : key(k) {}
  ~DupElemC() override { ++g_elemDeleted; }
  uintptr_t* NextLink() override { return &next; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash; }
  const void* Key() override { return &key; }
  bool KeyEquals(const void* other, HashTableC*) override { return key == KeyAt(other); }
  int key;
  uintptr_t next = 0;
  uint32_t hash = 0;
};

class DupTableC : public HashTableC {
 public:
  // Frees what a test leaves in the table while this class's overrides can still be called.
  ~DupTableC() override { DeleteAll(); }
  uint32_t Hash(const void* key) override { return static_cast<uint32_t>(KeyAt(key)); }
};

TEST(HashTableAgentMembers, FindNextWalksEqualKeysAndDeleteTakesOne) {
  g_elemDeleted = 0;
  DupTableC table;
  for (int key : {5, 6, 5, 5}) table.Insert(new DupElemC(key));
  const int five = 5;
  const int seven = 7;
  std::set<HashElemI*> fives;
  HashElemI* first = table.Find(&five);
  ASSERT_NE(first, nullptr);
  fives.insert(first);
  // Passing nullptr starts at the first match and passing an element goes on behind it. The set
  // drops repeats, so its size counts distinct elements.
  for (HashElemI* e = table.FindNext(nullptr, &five); e != nullptr; e = table.FindNext(e, &five)) {
    EXPECT_EQ(static_cast<DupElemC*>(e)->key, 5);
    fives.insert(e);
  }
  EXPECT_EQ(fives.size(), 3u);
  EXPECT_EQ(table.FindNext(nullptr, &seven), nullptr);
  DupElemC loose(5);
  EXPECT_EQ(table.FindNext(&loose, &five), nullptr);

  EXPECT_TRUE(table.Delete(&five));
  EXPECT_EQ(g_elemDeleted, 1);
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_FALSE(table.Delete(&seven));
  EXPECT_EQ(g_elemDeleted, 1);
}

}  // namespace
