// The string-keyed hash table: hashing, case-sensitive keys, replacement,
// removal and iteration. The sanitizer build checks that it frees every
// element it made.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "uploader/net/url/StringHashTblC.h"

namespace {

// Collects into a set, because the order of iteration depends on the hashing. The iteration must
// be reset first, or it would go on from wherever the last one stopped.
std::set<std::string> Texts(StringHashTblC& table) {
  std::set<std::string> texts;
  table.ResetIteration();
  for (HashElementC* e = table.NextElement(); e != nullptr; e = table.NextElement()) {
    texts.insert(static_cast<StringHashElementC*>(e)->Text());
  }
  return texts;
}

// For each byte the hash is rotated left by 5 bits and the signed byte is added. "ab" gives 97 *
// 32 + 98 = 3202. For "\xFF" then "a", all bits are set, the rotation changes nothing, and adding
// 97 wraps round to 96.
TEST(StringHashTbl, HashesBytesAsSignedValues) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"a", 97},
      {"ab", (97u << 5) + 98u},
      // 0xFF counts as -1.
      {"\xFF", 0xFFFFFFFFu},
      {"\xFF"
       "a",
       ((0xFFFFFFFFu << 5) | (0xFFFFFFFFu >> 27)) + 97u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "<null>");
    EXPECT_EQ(StringHashTblC::HashText(c.text), c.hash);
  }
  StringHashTblC table;
  StringHashElementC empty("");
  StringHashElementC missing(nullptr);
  EXPECT_EQ(table.Hash(31, &empty), 0u);
  EXPECT_EQ(table.Hash(31, &missing), 0u);
  // A null text and an empty one are the same key, which fits their equal hash of 0.
  EXPECT_TRUE(table.KeyEquals(&empty, &missing));
}

TEST(StringHashTbl, KeysAreCaseSensitiveAndReplaced) {
  StringHashTblC table;
  ASSERT_NE(table.Add("Folder"), nullptr);
  ASSERT_NE(table.Add("folder"), nullptr);
  // Adding an existing key puts a new element in place of the old one, so a pointer from the
  // earlier Add must not be used after this.
  StringHashElementC* second = table.Add("Folder");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Contains("Folder"), second);
  EXPECT_NE(table.Contains("folder"), nullptr);
  EXPECT_EQ(table.Contains("FOLDER"), nullptr);
  EXPECT_EQ(Texts(table), (std::set<std::string>{"Folder", "folder"}));
}

TEST(StringHashTbl, RemovesByKey) {
  StringHashTblC table;
  table.Add("a");
  table.Add("b");
  table.Add("c");
  // Removing a key that is not there also counts as success and changes nothing.
  EXPECT_TRUE(table.RemoveKey("absent"));
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_TRUE(table.RemoveKey("a"));
  EXPECT_EQ(table.Contains("a"), nullptr);
  // With an out pointer the element is unlinked and handed over instead of freed, so the caller
  // has to delete it.
  StringHashElementC* out = nullptr;
  EXPECT_TRUE(table.RemoveKey("b", &out));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->Text(), "b");
  EXPECT_FALSE(out->IsLinked());
  delete out;
  EXPECT_EQ(Texts(table), (std::set<std::string>{"c"}));
}

TEST(StringHashTbl, RemoveAllEmptiesAndIterationEnds) {
  StringHashTblC table;
  for (int i = 0; i < 200; ++i) table.Add(std::to_string(i).c_str());
  EXPECT_EQ(Texts(table).size(), 200u);
  table.RemoveAll(true);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_TRUE(Texts(table).empty());
  // The table can be filled again after it was emptied.
  table.Add("again");
  EXPECT_NE(table.Contains("again"), nullptr);
}

}  // namespace
