// The string-keyed hash table: lookups with and without case, ownership of
// its elements, and elements that leave their table when deleted.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/StringKeyedHashC.h"

namespace {

StringC S(const char* text) { return StringC(text, "utf8"); }

// An element with a value, as the users of the table derive them, that
// counts its deletions.
class CountedElemC : public StringKeyedHashElemC {
 public:
  CountedElemC(const char* key, int* deleted) : StringKeyedHashElemC(S(key)), deleted_(deleted) {}
  ~CountedElemC() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(StringKeyedHash, FindsKeysWithOrWithoutCase) {
  struct CaseT {
    const char* stored;
    const char* looked;
    bool foundIgnoringCase;
    bool foundWithCase;
  } cases[] = {
      {"Name", "NAME", true, false},
      {"Name", "Name", true, true},
      {"Name", "Names", false, false},
      {"Name", "Nam", false, false},
      {"caf\xC3\xA9", "CAF\xC3\x89", true, false},
      {"", "", true, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.looked);
    int deleted = 0;
    {
      StringKeyedHashC ignoring(true);
      StringKeyedHashC exact(false);
      ignoring.Insert(new CountedElemC(c.stored, &deleted));
      exact.Insert(new CountedElemC(c.stored, &deleted));
      EXPECT_EQ(ignoring.FindKey(S(c.looked)) != nullptr, c.foundIgnoringCase);
      EXPECT_EQ(exact.FindKey(S(c.looked)) != nullptr, c.foundWithCase);
    }
    EXPECT_EQ(deleted, 2);  // each table deletes what it still holds
  }
}

TEST(StringKeyedHash, ManyKeysSurviveGrowthAndRemoval) {
  int deleted = 0;
  StringKeyedHashC table(true);
  for (int i = 0; i < 200; ++i) {
    table.Insert(new CountedElemC(("Key" + std::to_string(i)).c_str(), &deleted));
  }
  EXPECT_EQ(table.Count(), 200u);
  for (int i = 0; i < 200; ++i) {
    StringKeyedHashElemC* found = table.FindKey(S(("KEY" + std::to_string(i)).c_str()));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->KeyText().ToStdString(), "Key" + std::to_string(i));
  }
  StringC key = S("key7");
  HashElemI* removed = table.Remove(&key);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(table.FindKey(key), nullptr);
  delete removed;
  EXPECT_EQ(deleted, 1);
}

TEST(StringKeyedHash, DeletingALinkedElementTakesItOutOfItsTable) {
  int deleted = 0;
  StringKeyedHashC table(false);
  auto* first = new CountedElemC("first", &deleted);
  table.Insert(first);
  table.Insert(new CountedElemC("second", &deleted));
  EXPECT_TRUE(first->IsLinked());
  delete first;
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.FindKey(S("first")), nullptr);
  EXPECT_NE(table.FindKey(S("second")), nullptr);

  StringKeyedHashElemC loose(S("loose"));
  EXPECT_FALSE(loose.IsLinked());
}

TEST(StringKeyedHash, DumpShowsTheQuotedKeyAddressAndMaskedHash) {
  StringKeyedHashC table(false);
  auto* element = new StringKeyedHashElemC(S("k\xC3\xA9y"));
  table.Insert(element);
  std::string out;
  element->Dump(out, 0xFu);
  char expected[64];
  std::snprintf(expected, sizeof expected, "@%p(0x%X)", static_cast<void*>(element),
                *element->HashSlot() & 0xFu);
  EXPECT_EQ(out, std::string("\"k\xC3\xA9y\"") + expected);
}

}  // namespace
