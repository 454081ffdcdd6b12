// The string array: it owns its strings, keeps its storage once emptied,
// and sorts by bytes or by a comparison of the caller's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"

namespace {

StringC S(const char* text) { return StringC(text, "utf8"); }

// Copies the texts out in array order, so a whole array can be compared with one list.
std::vector<std::string> Contents(const StringArrayC& array) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < array.Count(); ++i) texts.push_back(array.At(i)->ToStdString());
  return texts;
}

// Appends to what the array already holds and returns the same array, not a copy.
StringArrayC& Fill(StringArrayC& array, std::initializer_list<const char*> texts) {
  for (const char* text : texts) array.Append(S(text));
  return array;
}

// The content goes from "b" to "a b", then "a b d", then "a b c d", and Add puts "e" at the end.
// Index 5 is then the first one out of range.
TEST(StringArray, AppendInsertAtAndOutOfRangeIndexes) {
  StringArrayC array;
  EXPECT_EQ(array.At(0), nullptr);
  array.Append(S("b"));
  array.InsertAt(0, S("a"));
  array.InsertAt(99, S("d"));  // past the end appends
  array.InsertAt(2, S("c"));
  array.Add(S("e"));
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(array.At(5), nullptr);
  // Out of range, DeleteAt does nothing and RemoveAt returns an empty string; the count below
  // shows that nothing was lost.
  array.DeleteAt(5);
  EXPECT_TRUE(array.RemoveAt(5).IsEmpty());
  EXPECT_EQ(array.Count(), 5u);

  array.DeleteAt(1);
  // RemoveAt hands the string to the caller, while DeleteAt above just drops "b". The later items
  // move down to close the gap.
  StringC taken = array.RemoveAt(0);
  EXPECT_EQ(taken.ToStdString(), "a");
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"c", "d", "e"}));
}

TEST(StringArray, HoldsItsOwnCopies) {
  StringC text = S("shared");
  StringArrayC array;
  array.Append(text);
  // Changes are tried in both directions: the caller's string first, then the array's item, and
  // neither may show in the other.
  text.Append(S(" and changed"));
  EXPECT_EQ(array.At(0)->ToStdString(), "shared");
  array.At(0)->Append(S("!"));
  EXPECT_EQ(text.ToStdString(), "shared and changed");

  // An item of the array itself, while the insertion moves the items.
  for (int i = 0; i < 31; ++i) array.Append(S("x"));
  // One string and 31 more fill the first block of 32, so the next insertion must grow the
  // storage.
  ASSERT_EQ(array.Count(), array.Capacity());
  // The argument refers to an item in the storage that is about to move. The insertion has to
  // secure its text first, or it would copy from a place that has changed.
  array.InsertAt(0, *array.At(0));
  EXPECT_EQ(array.At(0)->ToStdString(), "shared!");
  EXPECT_EQ(array.At(1)->ToStdString(), "shared!");
}

TEST(StringArray, GrowsAndKeepsItsStorageOnceEmptied) {
  StringArrayC array;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 300; ++i) {
    array.Append(S(std::to_string(i).c_str()));
    // Notes the capacity when it differs from the last one noted, so the list holds one number for
    // each growth.
    if (capacities.empty() || capacities.back() != array.Capacity()) {
      capacities.push_back(array.Capacity());
    }
  }
  // The steps themselves grow: 32, 64, 96 and then 128 more places. The last block of 352 is
  // enough for all 300 strings.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{32, 64, 128, 224, 352}));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(array.At(i)->ToStdString(), std::to_string(i));

  array.RemoveAll();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 352u) << "the storage stays for reuse";

  array.Append(S("only"));
  array.DeleteAt(0);  // the string goes; the leak check sees it if not
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 352u);
  array.Append(S("again"));
  EXPECT_TRUE(array.RemoveAt(0).ToStdString() == "again");
  EXPECT_EQ(array.Capacity(), 352u);
}

// Byte order puts capitals before small letters, a prefix before the longer text, and the two-byte
// letter last, as its first byte 0xC3 is above ASCII. Equal texts are both kept.
TEST(StringArray, SortOrdersByUtf8Bytes) {
  StringArrayC array;
  Fill(array, {"b", "a", "B", "\xC3\xA9", "A", "ab", "", "Z", "a"});
  array.Sort();
  EXPECT_EQ(Contents(array),
            (std::vector<std::string>{"", "A", "B", "Z", "a", "a", "ab", "b", "\xC3\xA9"}));
}

// The context is the caller's int, raised once for each comparison, which shows that SortBy passes
// it through unchanged.
int32_t NaturalIgnoringCase(void* context, StringC a, StringC b) {
  ++*static_cast<int*>(context);
  return a.CompareNatural(b, true);
}

// Swapping the operands reverses the order. The context is left alone, so the caller's counter
// stays at 0 with this function.
int32_t Descending(void*, StringC a, StringC b) { return b.Compare(a); }

TEST(StringArray, SortByUsesTheCallersComparisonAndContext) {
  struct CaseT {
    const char* name;
    StringCompareFn compare;
    std::vector<std::string> expected;
  } cases[] = {
      {"natural, ignoring case", NaturalIgnoringCase, {"file1", "File2", "file10", "FILE20", "x"}},
      {"descending", Descending, {"x", "file10", "file1", "File2", "FILE20"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    StringArrayC array;
    Fill(array, {"file10", "FILE20", "x", "File2", "file1"});
    int calls = 0;
    array.SortBy(c.compare, &calls);
    EXPECT_EQ(Contents(array), c.expected);
    // The count must have risen for the comparison that counts and be 0 for the other one.
    EXPECT_EQ(calls > 0, c.compare == NaturalIgnoringCase);
  }

  StringArrayC one;
  one.Append(S("alone"));
  int calls = 0;
  one.SortBy(NaturalIgnoringCase, &calls);
  // A single string has no partner, so the comparison is not called at all.
  EXPECT_EQ(calls, 0);
}

TEST(StringArray, LargeSortKeepsEveryString) {
  StringArrayC array;
  // 7919 shares no factor with 1000, so the products run through each number from 0 to 999 once,
  // in a scattered order.
  for (int i = 0; i < 1000; ++i) array.Append(S(std::to_string((i * 7919) % 1000).c_str()));
  array.Sort();
  ASSERT_EQ(array.Count(), 1000u);
  for (uint32_t i = 1; i < array.Count(); ++i) {
    // Neighbours are compared as texts, so "10" comes before "2". Equality would be accepted too.
    ASSERT_LE(array.At(i - 1)->Compare(*array.At(i)), 0) << i;
  }
}

}  // namespace
