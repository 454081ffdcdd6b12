// String sets with and without case, their self-detaching entries, and the
// string-to-string map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/containers/StringSetC.h"
#include "common/containers/StringToStringMapM.h"

namespace {

StringC S(const char* text) { return StringC(text, "utf8"); }
std::string U(const StringC& text) { return text.ToStdString(); }

// The walk's order is not part of what is tested, so the texts are sorted before they are
// returned. Callers can then compare with a fixed list.
std::vector<std::string> Contents(StringSetC& set) {
  std::vector<std::string> texts;
  StringSetIteratorC it = set.Iterate();
  int32_t status = 0;
  for (StringSetEntryC* entry = it.Next(&status); entry != nullptr; entry = it.Next(&status)) {
    texts.push_back(U(*entry));
  }
  // Next gives null at the end and also when the set has changed; the status is what tells a
  // finished walk from a broken one.
  EXPECT_EQ(status, 0);
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Each pair is one key for the set that ignores case and two for the exact one. The pairs go
// beyond ASCII, so folding must work on letters and not on single bytes.
TEST(StringSet, KeysThatDifferOnlyInCase) {
  struct CaseT {
    const char* first;
    const char* second;  // the same text in other case
  } pairs[] = {
      {"value", "VALUE"},
      {"MixedCase", "mIXEDcASE"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},                // été / ÉTÉ
      {"\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},                  // σα / ΣΑ
      {"\xD0\xB6\xD1\x83\xD0\xBA", "\xD0\x96\xD0\xA3\xD0\x9A"},  // жук / ЖУК
  };
  for (const CaseT& c : pairs) {
    SCOPED_TRACE(c.first);
    StringSetC folded(true);
    folded.Add(S(c.first));
    folded.Add(S(c.second));
    // The second Add replaces the entry instead of keeping the old one, so the spelling "VALUE"
    // remains after "value" and "VALUE".
    EXPECT_EQ(Contents(folded), std::vector<std::string>{c.second}) << "the text added last stays";
    EXPECT_TRUE(folded.Contains(S(c.first)));
    EXPECT_TRUE(folded.Contains(S(c.second)));

    StringSetC exact(false);
    exact.Add(S(c.first));
    exact.Add(S(c.second));
    EXPECT_EQ(exact.Count(), 2u);
    EXPECT_TRUE(exact.Contains(S(c.first)));
    EXPECT_TRUE(exact.Contains(S(c.second)));
  }
}

TEST(StringSet, NearMissesAreDifferentKeys) {
  // "@" and "`" hash alike in a set that ignores case but are not equal; a
  // prefix is not equal either.
  const char* texts[] = {"a@b", "a`b", "ab", "abc", "", "A B"};
  for (bool ignoreCase : {false, true}) {
    StringSetC set(ignoreCase);
    for (const char* text : texts) set.Add(S(text));
    EXPECT_EQ(set.Count(), std::size(texts)) << ignoreCase;
    for (const char* text : texts) EXPECT_TRUE(set.Contains(S(text))) << text;
    EXPECT_FALSE(set.Contains(S("a")));
    // "AB" was not added; it is found through "ab", and just when case is ignored.
    EXPECT_EQ(set.Contains(S("AB")), ignoreCase);
  }
}

TEST(StringSet, DuplicatesReplaceAndManyEntriesStayFindable) {
  StringSetC set(false);
  StringSetEntryC* first = set.Add(S("dup"));
  StringSetEntryC* second = set.Add(S("dup"));
  // The new entry exists before the old one is freed, so the two addresses differ. The old pointer
  // must not be followed any more.
  EXPECT_NE(first, second);
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.Find(S("dup")), second);

  for (int i = 0; i < 500; ++i) set.Add(S(("item" + std::to_string(i)).c_str()));
  // The 500 items and the single "dup" left from the first part.
  EXPECT_EQ(set.Count(), 501u);
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(set.Contains(S(("item" + std::to_string(i)).c_str()))) << i;
  }
  EXPECT_FALSE(set.Contains(S("item500")));
}

TEST(StringSet, AddingAnEntryOfTheSetItself) {
  StringSetC set(true);
  StringSetEntryC* entry = set.Add(S("Self"));
  // The argument is the entry that this call replaces, so its text must be taken over before the
  // entry is deleted.
  set.Add(*entry);  // the old entry goes while its text is being added
  EXPECT_EQ(Contents(set), std::vector<std::string>{"Self"});
}

TEST(StringSet, RemoveHandsTheEntryToTheCaller) {
  StringSetC set(true);
  set.Add(S("keep"));
  set.Add(S("Take"));
  // Found under another spelling, yet the entry handed back keeps the text it was added with. From
  // here on the caller owns it.
  StringSetEntryC* taken = set.Remove(S("TAKE"));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(U(*taken), "Take");
  EXPECT_EQ(set.Remove(S("take")), nullptr);
  EXPECT_EQ(Contents(set), std::vector<std::string>{"keep"});
  delete taken;  // no longer linked: nothing to detach from
  EXPECT_EQ(set.Count(), 1u);
}

TEST(StringSet, AnEntryDeletedOnItsOwnLeavesItsSet) {
  StringSetC set(false);
  for (const char* text : {"one", "two", "three"}) set.Add(S(text));
  // Deleting an entry takes it out of the set first, so neither the lookup nor the walk below
  // meets a dangling pointer.
  delete set.Find(S("two"));
  EXPECT_EQ(set.Count(), 2u);
  EXPECT_FALSE(set.Contains(S("two")));
  EXPECT_EQ(Contents(set), (std::vector<std::string>{"one", "three"}));
}

// UnlinkAll empties the set without freeing the entries, so the pointers collected before it are
// the means left to delete them.
TEST(StringSet, UnlinkAllLeavesTheEntriesToTheCaller) {
  StringSetC set(false);
  std::vector<StringSetEntryC*> entries;
  for (const char* text : {"a", "b", "c"}) entries.push_back(set.Add(S(text)));
  set.UnlinkAll();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Contains(S("a")));
  for (StringSetEntryC* entry : entries) {
    // An entry without an owner has nothing to detach from when it is deleted on the next line.
    EXPECT_EQ(entry->FindOwner(), nullptr);
    delete entry;
  }
}

TEST(StringSet, IterationSeesEveryEntryOnceAndDetectsRemoval) {
  StringSetC set(false);
  for (int i = 0; i < 40; ++i) set.Add(S(std::to_string(i).c_str()));
  std::vector<std::string> all = Contents(set);
  EXPECT_EQ(all.size(), 40u);
  // Contents returns sorted texts, so a text visited twice would stand next to itself and unique
  // would shorten the range.
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());

  StringSetIteratorC it = set.Iterate();
  int32_t status = 0;
  StringSetEntryC* entry = it.Next(&status);
  ASSERT_NE(entry, nullptr);
  // The entry the iterator stands on is gone. The walk must notice the change and stop instead of
  // going on from freed memory.
  delete entry;  // removal during the walk
  EXPECT_EQ(it.Next(&status), nullptr);
  EXPECT_EQ(status, kStatusHashTableChanged);
  EXPECT_EQ(it.Current(&status), nullptr);
  EXPECT_EQ(status, kStatusHashTableChanged);
  // Reset starts a new walk over the set as it is now, and the next step sets the status back to
  // 0.
  it.Reset();
  EXPECT_NE(it.Next(&status), nullptr);
  EXPECT_EQ(status, 0);
}

TEST(StringSet, DumpShowsTheQuotedTextAddressAndMaskedHash) {
  StringSetC set(false);
  StringSetEntryC* entry = set.Add(S("name"));
  std::string out;
  entry->Dump(out, 0);
  char expected[64];
  // With 0 as the second argument of Dump, the number in parentheses is 0x0, so the address is the
  // one changing part of the expected text.
  std::snprintf(expected, sizeof expected, "\"name\"@%p(0x0)", static_cast<void*>(entry));
  EXPECT_EQ(out, expected);
  std::string table;
  set.Dump(table);
  // Here just the quoted text and the sign after it are looked for, since the rest depends on the
  // address and the hash.
  EXPECT_NE(table.find("\"name\"@"), std::string::npos);
}

using StringStringMapT = StringMapM<StringC, StringC>;

TEST(StringMap, SetReplacesFindAndRemoveRespectCase) {
  StringStringMapT map;
  // A null result means that no earlier value stood under the key.
  EXPECT_TRUE(map.Set(S("Key"), S("first")).IsNull());
  {
    // The inner block ends the result's life before the map is examined again, as the replaced
    // element is freed with it.
    auto replaced = map.Set(S("Key"), S("second"));
    ASSERT_FALSE(replaced.IsNull());
    EXPECT_TRUE(replaced.IsOwned()) << "the replaced element goes with the result";
    EXPECT_EQ(U(replaced.GetValue()), "first");
  }
  EXPECT_EQ(map.Count(), 1u);
  EXPECT_EQ(U(map.Find(S("Key")).GetValue()), "second");
  EXPECT_TRUE(map.Find(S("KEY")).IsNull()) << "case matters";
  map.Set(S("KEY"), S("other"));
  EXPECT_EQ(map.Count(), 2u);

  // The removed element is still readable through the result, although the map no longer has the
  // key.
  auto removed = map.Remove(S("Key"));
  ASSERT_FALSE(removed.IsNull());
  EXPECT_EQ(U(removed.GetValue()), "second");
  EXPECT_TRUE(map.Remove(S("Key")).IsNull());
  EXPECT_EQ(map.Count(), 1u);
}

TEST(StringMap, IterationVisitsEveryKeyAndStopsOnChange) {
  StringStringMapT map;
  for (int i = 0; i < 50; ++i) {
    std::string key = "k" + std::to_string(i);
    // Key and value carry the same number, such as "k7" and "v7", so the walk can check that each
    // value comes with its own key.
    map.Set(S(key.c_str()), S(("v" + std::to_string(i)).c_str()));
  }
  std::vector<std::string> seen;
  auto it = map.Iterate(false);
  int32_t status = 0;
  for (auto r = it.Next(&status); !r.IsNull(); r = it.Next(&status)) {
    // Dropping the first letter leaves the number on both sides.
    EXPECT_EQ(U(r.GetValue()).substr(1), U(r.GetKey()).substr(1));
    seen.push_back(U(r.GetKey()));
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen.size(), 50u);

  it.Reset();
  ASSERT_FALSE(it.Next(&status).IsNull());
  // A new key changes the map in the middle of a walk, so the next step gives null and the changed
  // status. Null alone would look like the normal end.
  map.Set(S("new"), S("value"));
  EXPECT_TRUE(it.Next(&status).IsNull());
  EXPECT_EQ(status, kStatusHashTableChanged);
}

}  // namespace
