// The containers built on stl_ListC: maps (with a key comparison that
// ignores case, as the environment of named values keys its options),
// stacks, vectors, byte strings and 32-cell bit sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/stl/stl_BitsetC.h"
#include "foundation/stl/stl_Iterators.h"
#include "foundation/stl/stl_MapC.h"
#include "foundation/stl/stl_StackC.h"
#include "foundation/stl/stl_StringC.h"
#include "foundation/stl/stl_VectorC.h"
#include "foundation/stl/tests/stl_TestSupport.h"

namespace {

using Words = std::vector<stl_WordT>;

// The caller owns the name until a map accepts it; then the map's key manager deletes it.
stl_WordT NewName(const char* text) { return reinterpret_cast<stl_WordT>(new StringC(text)); }
const StringC& NameOf(stl_WordT key) { return *reinterpret_cast<const StringC*>(key); }

// Heap StringC names compared ignoring case; a lookup tests the length
// first and only then the letters.
class NameMapC : public stl_MapC {
 public:
  // Every inserted key must be a heap StringC, as this key manager deletes it. Null values selects
  // the pointer-copy manager.
  explicit NameMapC(stl_ObjectMemoryManagerI* values = nullptr)
      : stl_MapC(values, new stl_StringCMemoryManagerC) {}
  NameMapC(const NameMapC& other) = default;
  // Dereferences both words, so neither may be 0. Insert, FindNode and Remove all decide order and
  // equality through this override.
  int32_t Compare(stl_WordT a, stl_WordT b) const override {
    return NameOf(a).CompareIgnoreCase(NameOf(b));
  }
  stl_ListNodeC* Find(const StringC& name) const {
    for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
      const StringC& key = NameOf(node->key);
      if (key.Length() == name.Length() && key.CompareIgnoreCase(name) == 0) return node;
    }
    return nullptr;
  }
};

// Only for lists whose keys are StringC pointers; the names come out in list order.
std::vector<std::string> Names(const stl_ListC& map) {
  std::vector<std::string> out;
  for (stl_iterator it(&map); !it.AtEnd(); it.Next())
    out.push_back(NameOf(it.GetKey()).ToStdString());
  return out;
}

// Inserts a new heap name; frees it again when the map refuses it.
bool Put(NameMapC& map, const char* name, stl_WordT value) {
  stl_WordT key = NewName(name);
  if (map.Insert(key, value) != nullptr) return true;
  // NameOf returns a reference to the heap object, so its address is the pointer that NewName
  // produced.
  delete &NameOf(key);
  return false;
}

TEST(stl_MapTest, NamesKeepCaseInsensitiveOrderAndStayUnique) {
  NameMapC map;
  for (const char* name : {"gamma", "alpha", "Beta"}) EXPECT_TRUE(Put(map, name, 1));
  // Equal to "alpha" when case is ignored, so it is refused and the stored value stays 1, as the
  // first lookup below confirms.
  EXPECT_FALSE(Put(map, "ALPHA", 2));
  EXPECT_TRUE(Put(map, "alphabet", 3));
  EXPECT_EQ(Names(map), (std::vector<std::string>{"alpha", "alphabet", "Beta", "gamma"}));

  const struct {
    const char* probe;
    // "bet" and "gammas" are near misses, one letter shorter or longer than a stored name.
    stl_WordT value;  // 0: absent
  } kLookups[] = {{"ALPHA", 1}, {"Alphabet", 3}, {"beta", 1}, {"bet", 0}, {"", 0}, {"gammas", 0}};
  for (const auto& tc : kLookups) {
    stl_ListNodeC* viaFind = map.Find(StringC(tc.probe));
    StringC probe(tc.probe);
    // A stack object will do as a probe because FindNode only compares it and never stores or
    // frees it.
    stl_ListNodeC* viaCompare = map.FindNode(reinterpret_cast<stl_WordT>(&probe));
    EXPECT_EQ(viaFind, viaCompare) << tc.probe;
    EXPECT_EQ(viaFind != nullptr ? viaFind->value : 0, tc.value) << tc.probe;
  }

  // Remove frees the key held by the node, not the probe, so this too may live on the stack.
  StringC gone("GAMMA");
  map.Remove(reinterpret_cast<stl_WordT>(&gone));
  EXPECT_EQ(Names(map), (std::vector<std::string>{"alpha", "alphabet", "Beta"}));
}

TEST(stl_MapTest, NullValueIsRefusedAndLeavesTheKeyWithTheCaller) {
  NameMapC map;
  stl_WordT key = NewName("x");
  // The refusal comes from stl_MapC::Insert itself; the InsertElement beneath it would report
  // success for a null value.
  EXPECT_EQ(map.Insert(key, 0), nullptr);
  EXPECT_EQ(map.GetCount(), 0u);
  delete &NameOf(key);
}

TEST(stl_MapTest, CopyKeepsOrderWithItsOwnKeysAndValues) {
  ManagerCountsT counts;
  // Only the values go through the counting manager; the names are handled by the StringC manager.
  NameMapC source(new CountingManagerC(&counts));
  for (const char* name : {"b", "C", "a"}) Put(source, name, 7);
  NameMapC copy(source);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b", "C"}));
  // One copy for each of the three pairs. They are made by the cloned manager, so the clone must
  // report to the same counts.
  EXPECT_EQ(counts.copies, 3);
  // The value 7 is expected as 1007, which shows that the copy stores the word returned by Copy
  // and not the source's own.
  EXPECT_EQ(copy.GetAt(0), 1007u);
  // Separate key objects are essential, since both maps delete their keys.
  EXPECT_NE(copy.GetHead()->key, source.GetHead()->key);
  // The copy is still ordered for the derived comparison: later insertions
  // land in place and duplicates are refused.
  EXPECT_TRUE(Put(copy, "B2", 8));
  EXPECT_FALSE(Put(copy, "c", 8));
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b", "B2", "C"}));
  EXPECT_EQ(Names(source), (std::vector<std::string>{"a", "b", "C"}));
}

TEST(stl_MapTest, PlainMapPutsEveryPairFirstAndCopiesThatOrder) {
  stl_MapC map;
  // The list grows as a, then b a, then c b a, then a c b a; the second 'a' is accepted because
  // Compare never answers 0.
  for (stl_WordT key : {'a', 'b', 'c', 'a'}) EXPECT_NE(map.Insert(key, 1), nullptr);
  const Words order{'a', 'c', 'b', 'a'};
  Words keys;
  for (stl_iterator it(&map); !it.AtEnd(); it.Next()) keys.push_back(it.GetKey());
  EXPECT_EQ(keys, order);
  EXPECT_EQ(map.FindNode('a'), nullptr);  // nothing is ever equal

  // Copying by repeated insertion would reverse the pairs to a, b, c, a; linking at the tail keeps
  // them as they are.
  stl_MapC copy(map);
  keys.clear();
  for (stl_iterator it(&copy); !it.AtEnd(); it.Next()) keys.push_back(it.GetKey());
  EXPECT_EQ(keys, order);
}

TEST(stl_StackTest, PushPopTop) {
  ManagerCountsT counts;
  {
    stl_StackC stack(new CountingManagerC(&counts));
    EXPECT_EQ(stack.Pop(), 0u);
    EXPECT_EQ(stack.Top(), 0u);
    for (stl_WordT v : {1, 2, 3}) stack.Append(v);
    EXPECT_EQ(stack.Top(), 3u);
    EXPECT_EQ(stack.Pop(), 3u);
    EXPECT_EQ(stack.Pop(), 2u);
    EXPECT_TRUE(counts.freed.empty());  // popped values go to the caller
    EXPECT_EQ(stack.GetCount(), 1u);
    EXPECT_EQ(stack.Top(), 1u);
    stack.Append(4);
    EXPECT_EQ(stack.Pop(), 4u);
    // With one entry left, head and tail must be the same node, so Unlink has to move the tail
    // back after each pop.
    EXPECT_EQ(stack.GetTail(), stack.GetHead());
  }
  // The destructor frees only the 1 still on the stack; 3, 2 and 4 had left through Pop.
  EXPECT_EQ(counts.freed, (Words{1}));
}

TEST(stl_VectorTest, KeepsOrderAndEqualValues) {
  stl_VectorC vector;
  for (stl_WordT v : {5, 5, 3}) EXPECT_NE(vector.Append(v), nullptr);
  EXPECT_EQ(vector.GetCount(), 3u);
  EXPECT_EQ(Values(vector), (Words{5, 5, 3}));
  EXPECT_EQ(vector.GetAt(2), 3u);
  stl_VectorC copy(vector);
  // Emptying the source must leave the copy's nodes untouched.
  vector.RemoveAll();
  EXPECT_EQ(Values(copy), (Words{5, 5, 3}));
}

TEST(stl_StringTest, BuildsTextFromAppendedBytes) {
  stl_StringC text;
  // An empty string gives null, not "".
  EXPECT_EQ(text.GetText(), nullptr);
  text.AppendText("abc");
  text.AppendText(nullptr);
  EXPECT_EQ(text.GetLength(), 3);
  ASSERT_NE(text.GetText(), nullptr);
  // Each GetText call replaces the buffer, so the pointer from the line above is no longer valid
  // here.
  EXPECT_STREQ(text.GetText(), "abc");
  // The hex escape ends before z, which is no hex digit, so this appends two bytes and the length
  // goes from 3 to 5.
  text.AppendText("\xE9z");  // bytes above 0x7F are kept as they are
  EXPECT_EQ(text.GetLength(), 5);
  EXPECT_STREQ(text.GetText(), "abc\xE9z");
  // AppendText widens through unsigned char; a signed char would have been stored as a huge
  // sign-extended word.
  EXPECT_EQ(text.GetAt(3), 0xE9u);

  stl_StringC copy(text);
  text.RemoveAll();
  // Null although an earlier call built a buffer, because the count is tested first.
  EXPECT_EQ(text.GetText(), nullptr);
  EXPECT_STREQ(copy.GetText(), "abc\xE9z");
}

TEST(stl_BitsetTest, CellsPackIntoBits) {
  stl_BitsetC bits;
  EXPECT_EQ(bits.GetCount(), 32u);
  EXPECT_EQ(bits.ToUInt32(), 0u);
  const struct {
    int32_t index;
    bool inside;
  } kCells[] = {{0, true}, {3, true}, {31, true}, {32, false}, {-1, false}, {INT32_MAX, false}};
  for (const auto& tc : kCells) {
    EXPECT_EQ(bits.SetBit(tc.index, true), tc.inside) << tc.index;
    EXPECT_EQ(bits.GetBit(tc.index), tc.inside ? 1 : 0) << tc.index;
    // The cell holds 0 or 1, but GetAt returns its address, so non-zero here means that the cell
    // exists.
    EXPECT_EQ(bits.GetAt(tc.index) != 0, tc.inside) << tc.index;
  }
  // Bits 0, 3 and 31: 1 + 8 + 0x80000000.
  EXPECT_EQ(bits.ToUInt32(), 0x80000009u);
  // A cell written through its address, as the set's users do.
  *reinterpret_cast<uint8_t*>(bits.GetAt(31)) = 0;
  EXPECT_EQ(bits.ToUInt32(), 9u);
  EXPECT_TRUE(bits.SetBit(3, false));
  EXPECT_EQ(bits.ToUInt32(), 1u);
}

TEST(stl_BitsetTest, CopiesHaveTheirOwnCells) {
  stl_BitsetC source;
  source.SetBit(0, true);
  source.SetBit(3, true);
  stl_BitsetC copy(source);
  stl_BitsetC assigned;
  // Set beforehand so that the assignment has a bit to clear; a result of 9 proves that bit 7 is
  // gone.
  assigned.SetBit(7, true);
  assigned = source;
  EXPECT_EQ(copy.ToUInt32(), source.ToUInt32());
  EXPECT_EQ(assigned.ToUInt32(), 9u);
  copy.SetBit(1, true);
  assigned.SetBit(2, true);
  // Writes to either copy must not reach the source's cells.
  EXPECT_EQ(source.ToUInt32(), 9u);
  stl_BitsetC& same = assigned;
  // Self-assignment returns early and leaves 9 + 4 = 13.
  assigned = same;
  EXPECT_EQ(assigned.ToUInt32(), 13u);
}

// A set cut down to its first n cells (removing a cell frees it).
void Shorten(stl_BitsetC& bits, uint32_t n) {
  while (bits.GetCount() > n) bits.Remove(bits.GetAt(static_cast<int32_t>(n)));
}

TEST(stl_BitsetTest, AssignAndOrOverShorterSets) {
  stl_BitsetC longSet;
  for (int32_t i : {1, 20, 30}) longSet.SetBit(i, true);
  stl_BitsetC shortSet;
  shortSet.SetBit(0, true);
  // Leaves cells 0 to 15, with only bit 0 set.
  Shorten(shortSet, 16);
  EXPECT_EQ(shortSet.GetCount(), 16u);

  stl_BitsetC ored(longSet);
  ored |= shortSet;  // only the first 16 cells take part
  // Bits 1, 20 and 30 stay and bit 0 is added from the shorter set.
  EXPECT_EQ(ored.ToUInt32(), longSet.ToUInt32() | 1u);
  stl_BitsetC shortOred(shortSet);
  shortOred |= longSet;
  // Of 1, 20 and 30 only bit 1 lies within the 16 cells, so 1 + 2 = 3; the set does not grow.
  EXPECT_EQ(shortOred.ToUInt32(), 3u);
  EXPECT_EQ(shortOred.GetCount(), 16u);

  stl_BitsetC assigned(longSet);
  assigned = shortSet;  // cells beyond the shorter set become 0
  // Bit 0 is copied, bit 1 is overwritten with 0, and bits 20 and 30 are cleared because the
  // source has run out of cells.
  EXPECT_EQ(assigned.ToUInt32(), 1u);
  EXPECT_EQ(assigned.GetCount(), 32u);

  stl_BitsetC empty;
  empty.RemoveAll();
  EXPECT_EQ(empty.ToUInt32(), 0u);
  // Without cells there is nothing to store into, even at index 0.
  EXPECT_FALSE(empty.SetBit(0, true));
  stl_BitsetC unchanged(longSet);
  unchanged = empty;
  unchanged |= empty;
  EXPECT_EQ(unchanged.ToUInt32(), longSet.ToUInt32());
  // Neither operator allocates cells, so an emptied set stays empty whatever is assigned or
  // combined into it.
  empty = longSet;
  empty |= longSet;
  EXPECT_EQ(empty.GetCount(), 0u);
}

}  // namespace
