// stl_ListC: ordered and unique insertion, positions, removal, copying
// through the memory managers, and the iterators in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/stl/stl_Iterators.h"
#include "foundation/stl/stl_ListC.h"
#include "foundation/stl/stl_MemoryManagers.h"
#include "foundation/stl/tests/stl_TestSupport.h"

namespace {

using Words = std::vector<stl_WordT>;

TEST(stl_ListTest, InsertionFollowsSortedAndUniqueSwitches) {
  const struct {
    const char* name;
    bool sorted;
    bool unique;
    Words inserts;
    std::vector<bool> accepted;
    Words contents;
  } kCases[] = {
      {"sorted", true, false, {30, 10, 20}, {true, true, true}, {10, 20, 30}},
      // A new element goes before the elements equal to it (21 equals 20).
      {"sorted equal first", true, false, {20, 10, 21}, {true, true, true}, {10, 21, 20}},
      {"sorted unique", true, true, {30, 10, 20, 21}, {true, true, true, false}, {10, 20, 30}},
      {"unique only", false, true, {30, 10, 31, 20}, {true, true, false, true}, {30, 10, 20}},
      {"plain appends", false, false, {30, 10, 31}, {true, true, true}, {30, 10, 31}},
      // Null is never stored, yet the call does not report a refusal.
      {"null value", true, true, {20, 0, 10}, {true, true, true}, {10, 20}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ByTensListC list(tc.sorted, tc.unique);
    for (size_t i = 0; i < tc.inserts.size(); ++i) {
      EXPECT_EQ(list.Insert(tc.inserts[i]) != nullptr, tc.accepted[i]) << i;
    }
    EXPECT_EQ(Values(list), tc.contents);
    EXPECT_EQ(ValuesBackwards(list), Words(tc.contents.rbegin(), tc.contents.rend()));
    EXPECT_EQ(list.GetCount(), tc.contents.size());
  }
}

TEST(stl_ListTest, OwnComparisonIsUnsigned) {
  stl_ListC list(nullptr, nullptr, true, false);
  const stl_WordT big = UINTPTR_MAX;
  EXPECT_EQ(list.Compare(1, big), -1);
  EXPECT_EQ(list.Compare(big, 1), 1);
  EXPECT_EQ(list.Compare(7, 7), 0);
  list.Insert(big);
  list.Insert(1);
  EXPECT_EQ(Values(list), (Words{1, big}));
}

TEST(stl_ListTest, GetAtOutsideTheNodesIsNull) {
  stl_ListC list;
  for (stl_WordT v : {5, 6, 7}) list.Append(v);
  const struct {
    int32_t index;
    stl_WordT value;
  } kCases[] = {{-1, 0}, {0, 5}, {2, 7}, {3, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const auto& tc : kCases) EXPECT_EQ(list.GetAt(tc.index), tc.value) << tc.index;
}

TEST(stl_ListTest, InsertBeforeIgnoresSwitchesAndRefusesForeignIterators) {
  ByTensListC list(true, true);
  for (stl_WordT v : {10, 20}) list.Insert(v);
  stl_iterator it(&list);
  it.Next();  // on 20
  ASSERT_NE(list.InsertBefore(it, 40), nullptr);
  ASSERT_NE(list.InsertBefore(it, 41), nullptr);  // equal to 40, still linked
  EXPECT_EQ(it.Get(), 20u);
  it.Next();  // at the end: the tail
  ASSERT_NE(list.InsertBefore(it, 5), nullptr);
  EXPECT_EQ(Values(list), (Words{10, 40, 41, 20, 5}));

  stl_ListC other;
  other.Append(1);
  stl_iterator foreign(&other);
  EXPECT_EQ(list.InsertBefore(foreign, 99), nullptr);
  EXPECT_EQ(list.GetCount(), 5u);
  EXPECT_EQ(Values(other), (Words{1}));
}

TEST(stl_ListTest, RemoveTakesTheFirstEqualNode) {
  ManagerCountsT counts;
  ByTensListC list(false, false, new CountingManagerC(&counts));
  for (stl_WordT v : {10, 21, 22, 30}) list.Append(v);
  list.Remove(20);  // compares equal to 21 and 22; only 21 goes
  EXPECT_EQ(Values(list), (Words{10, 22, 30}));
  EXPECT_EQ(counts.freed, (Words{21}));
  list.Remove(90);
  EXPECT_EQ(list.GetCount(), 3u);
  list.Remove(10);
  list.Remove(30);
  EXPECT_EQ(list.GetHead(), list.GetTail());
  list.Remove(22);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
}

TEST(stl_ListTest, EraseRangeOnlyForAFollowingNodeOfTheSameList) {
  stl_ListC foreignList;
  foreignList.Append(99);
  const struct {
    const char* name;
    int first;  // index, -1 for null, -2 for a node of another list
    int last;
    Words remaining;
  } kCases[] = {
      {"middle", 1, 3, {1, 4, 5}},
      {"from head", 0, 4, {5}},
      {"adjacent", 2, 3, {1, 2, 4, 5}},
      {"same node", 2, 2, {1, 2, 3, 4, 5}},
      {"last before first", 3, 1, {1, 2, 3, 4, 5}},
      {"null last", 1, -1, {1, 2, 3, 4, 5}},
      {"null first", -1, 3, {1, 2, 3, 4, 5}},
      {"foreign first", -2, 3, {1, 2, 3, 4, 5}},
      {"foreign last", 0, -2, {1, 2, 3, 4, 5}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ManagerCountsT counts;
    stl_ListC list(new CountingManagerC(&counts));
    for (stl_WordT v : {1, 2, 3, 4, 5}) list.Append(v);
    auto node = [&](int index) -> stl_ListNodeC* {
      if (index == -1) return nullptr;
      if (index == -2) return foreignList.GetHead();
      stl_iterator it(&list);
      for (int i = 0; i < index; ++i) it.Next();
      return it.GetNode();
    };
    list.EraseRange(node(tc.first), node(tc.last));
    EXPECT_EQ(Values(list), tc.remaining);
    EXPECT_EQ(ValuesBackwards(list), Words(tc.remaining.rbegin(), tc.remaining.rend()));
    EXPECT_EQ(list.GetCount(), tc.remaining.size());
    EXPECT_EQ(counts.freed.size(), 5 - tc.remaining.size());
  }
  EXPECT_EQ(Values(foreignList), (Words{99}));
}

TEST(stl_ListTest, ManagersCopyOnCopyAndFreeOnRemovalAndDestruction) {
  ManagerCountsT values;
  ManagerCountsT keys;
  {
    stl_ListC source(new CountingManagerC(&values), new CountingManagerC(&keys), false, false);
    for (stl_WordT v : {1, 2, 3}) source.Insert(v);
    EXPECT_EQ(values.copies, 0);  // insertion takes words over as they are
    {
      stl_ListC copy(source);
      EXPECT_EQ(values.clones, 1);
      EXPECT_EQ(keys.clones, 1);
      EXPECT_EQ(values.copies, 3);
      EXPECT_EQ(keys.copies, 3);
      EXPECT_EQ(Values(copy), (Words{1001, 1002, 1003}));
      EXPECT_FALSE(copy.IsSorted());
      copy.RemoveAll();
      EXPECT_EQ(values.freed, (Words{1001, 1002, 1003}));
      EXPECT_EQ(keys.freed, (Words{1000, 1000, 1000}));
      EXPECT_EQ(copy.GetCount(), 0u);
      EXPECT_EQ(copy.GetHead(), nullptr);
    }
    EXPECT_EQ(values.managersDeleted, 1);
    EXPECT_EQ(keys.managersDeleted, 1);
    values.freed.clear();
  }
  EXPECT_EQ(values.freed, (Words{1, 2, 3}));
  EXPECT_EQ(values.managersDeleted, 2);
  EXPECT_EQ(keys.managersDeleted, 2);
}

TEST(stl_ListTest, DefaultManagersBorrowAndStringManagerOwns) {
  // Borrowed elements live on the stack: freeing one would be caught by the
  // sanitizers.
  StringC borrowed("kept");
  {
    stl_ListC list;
    list.Append(reinterpret_cast<stl_WordT>(&borrowed));
    stl_ListC copy(list);
    EXPECT_EQ(copy.GetAt(0), reinterpret_cast<stl_WordT>(&borrowed));
    list.Remove(reinterpret_cast<stl_WordT>(&borrowed));
  }
  EXPECT_EQ(borrowed.ToStdString(), "kept");

  // Owned strings: the copy holds its own objects, and removal and
  // destruction free them (a leak would fail the sanitizer build).
  stl_ListC owner(new stl_StringCMemoryManagerC);
  auto* a = new StringC("alpha");
  owner.Append(reinterpret_cast<stl_WordT>(a));
  owner.Append(reinterpret_cast<stl_WordT>(new StringC("beta")));
  stl_ListC copy(owner);
  const auto* copied = reinterpret_cast<const StringC*>(copy.GetAt(0));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, a);
  EXPECT_EQ(copied->ToStdString(), "alpha");
  owner.Remove(reinterpret_cast<stl_WordT>(a));
  EXPECT_EQ(owner.GetCount(), 1u);
  EXPECT_EQ(copied->ToStdString(), "alpha");

  stl_StringCMemoryManagerC manager;
  EXPECT_EQ(manager.Copy(0), 0u);
  manager.Free(0);
  delete manager.Clone();
}

TEST(stl_IteratorTest, WalksBothWaysAndStaysAtTheEnd) {
  stl_ListC list;
  for (stl_WordT v : {1, 2, 3}) list.Append(v);
  stl_iterator it(&list);
  EXPECT_EQ(it.Get(), 1u);
  EXPECT_EQ(it.NextValue(), 2u);
  EXPECT_EQ(it.NextValue(), 3u);
  EXPECT_EQ(it.NextValue(), 0u);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_TRUE(it == list.End());
  it.Next();
  EXPECT_TRUE(it.AtEnd());
  stl_iterator copy(it);
  it.First();
  EXPECT_EQ(it.Get(), 1u);
  EXPECT_TRUE(copy.AtEnd());
  it.SetPosition(list.GetTail());
  EXPECT_EQ(it.Get(), 3u);
  it.SetPosition(nullptr);
  EXPECT_TRUE(it.AtEnd());

  stl_reverse_iterator back(&list);
  EXPECT_EQ(back.Get(), 3u);
  EXPECT_EQ(back.NextValue(), 2u);
  EXPECT_EQ(back.NextValue(), 1u);
  back.Next();
  EXPECT_TRUE(back == list.REnd());
  back.Next();
  EXPECT_TRUE(back.AtEnd());
  back.First();
  EXPECT_EQ(back.Get(), 3u);

  stl_iterator none;
  EXPECT_TRUE(none.AtEnd());
  none.First();
  EXPECT_TRUE(none.AtEnd());
  stl_ListC empty;
  EXPECT_TRUE(stl_iterator(&empty).AtEnd());
  EXPECT_TRUE(stl_reverse_iterator(&empty).AtEnd());
}

TEST(stl_IteratorTest, RemovingTheCurrentNodeContinuesWithTheRememberedOne) {
  const struct {
    const char* name;
    bool reverse;
    Words removed;  // values dropped during the walk
    Words visited;
    Words remaining;
  } kCases[] = {
      {"forward, every other", false, {2, 4}, {1, 2, 3, 4, 5}, {1, 3, 5}},
      {"forward, head and tail", false, {1, 5}, {1, 2, 3, 4, 5}, {2, 3, 4}},
      {"forward, all", false, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {}},
      {"backward, every other", true, {4, 2}, {5, 4, 3, 2, 1}, {1, 3, 5}},
      {"backward, all", true, {5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}, {}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ManagerCountsT counts;
    stl_ListC list(new CountingManagerC(&counts));
    for (stl_WordT v : {1, 2, 3, 4, 5}) list.Append(v);
    auto drop = [&](stl_WordT v) {
      for (stl_WordT r : tc.removed) {
        if (r == v) return true;
      }
      return false;
    };
    Words visited;
    if (tc.reverse) {
      for (stl_reverse_iterator it(&list); !it.AtEnd(); it.NextRemembered()) {
        visited.push_back(it.Get());
        if (drop(it.Get())) list.Remove(it.Get());
      }
    } else {
      for (stl_iterator it(&list); !it.AtEnd(); it.NextRemembered()) {
        visited.push_back(it.Get());
        if (drop(it.Get())) list.Remove(it.Get());
      }
    }
    EXPECT_EQ(visited, tc.visited);
    EXPECT_EQ(Values(list), tc.remaining);
    EXPECT_EQ(ValuesBackwards(list), Words(tc.remaining.rbegin(), tc.remaining.rend()));
    EXPECT_EQ(counts.freed, tc.removed);
  }
}

}  // namespace
