// Tests of the intrusive chains, HashTableC, its iterator, the typed maps and
// the hash functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/containers/HashMapM.h"
#include "common/containers/HashTableC.h"
#include "common/text/StringC.h"

namespace {

// An element whose key is its own hash, so tests choose the buckets.
class NumElemC : public HashElemI {
 public:
  // The tag plays no part in hashing or comparison, so it can tell elements with equal keys apart.
  // MakeElems sets it to the position in the key list.
  explicit NumElemC(uint32_t k, int t = 0) : key(k), tag(t) {}
  // Returns the address of the link rather than its value, so that the chain functions can both
  // follow it and rewrite it. CheckTable and ChainTags walk chains through this same call.
  uintptr_t* NextLink() override { return &next; }
  // Null tells the chain code that there is no backward link, so these elements are singly linked
  // and only next describes their place.
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash; }
  const void* Key() override { return &key; }
  // The cast relies on the caller passing a pointer to a uint32_t, which is what Key returns and
  // what the tests hand to Find and Remove.
  bool KeyEquals(const void* other, HashTableC*) override {
    return key == *static_cast<const uint32_t*>(other);
  }

  // Zero means not linked. The last element of a chain holds the owner's marker instead, so a
  // nonzero link does not imply that another element follows.
  uintptr_t next = 0;
  // Written through HashSlot when a table takes the element in; CheckTable later compares it with
  // the key. The dump test sets it by hand.
  uint32_t hash = 0;
  uint32_t key;
  int tag;
};

// A table that does not own its elements.
class NumTableC : public HashTableC {
 public:
  // The identity hash makes bucket positions predictable: with mask 7, key 12 belongs to bucket 12
  // & 7 = 4.
  uint32_t Hash(const void* key) override { return *static_cast<const uint32_t*>(key); }
};

// Elements whose destruction the tests can count.
std::vector<std::unique_ptr<NumElemC>> MakeElems(const std::vector<uint32_t>& keys) {
  // The vector owns the elements and the tables only link them. Tests declare the vector before
  // the table, so the table is destroyed first and can still reset the links of living elements.
  std::vector<std::unique_ptr<NumElemC>> elems;
  for (size_t i = 0; i < keys.size(); ++i) {
    elems.push_back(std::make_unique<NumElemC>(keys[i], static_cast<int>(i)));
  }
  return elems;
}

// Collects the keys in iteration order. With all set, every element is reported; without it,
// elements with equal keys are reported once.
std::vector<uint32_t> IterateKeys(HashTableC& table, bool all) {
  std::vector<uint32_t> keys;
  HashIteratorC it(&table, all);
  // Starts at a value other than success, so the check after the loop passes only if the iterator
  // really writes a status.
  int32_t status = -1;
  while (HashElemI* e = it.Next(&status)) keys.push_back(static_cast<NumElemC*>(e)->key);
  // Next returns null both at the end and after a change of the table; status 0 is what shows that
  // the walk ran to its end.
  EXPECT_EQ(status, 0);
  return keys;
}

// Every linked element sits in the bucket its stored hash names, the count
// agrees, and each key is found.
void CheckTable(NumTableC& table) {
  // The assertions below leave only this helper when they fail; the calling test carries on with
  // its next statement.
  uint32_t seen = 0;
  for (uint32_t b = 0; b < table.BucketCount(); ++b) {
    // A link is either an element or a marker naming the chain's owner. An empty bucket holds the
    // marker in its head, so the inner loop then runs zero times.
    uintptr_t link = *table.BucketHead(b);
    for (; !ChainIsMarker(link); link = *ChainElement(link)->NextLink()) {
      auto* e = static_cast<NumElemC*>(ChainElement(link));
      ASSERT_EQ(table.BucketOf(e->hash), b) << "key " << e->key;
      // Holds only because NumTableC hashes a key to itself. It shows that splitting a bucket
      // leaves the stored hash intact, which BucketOf above depends on.
      ASSERT_EQ(e->hash, e->key);
      ++seen;
    }
    ASSERT_EQ(link, ChainMarker(&table));  // every chain ends at the table
  }
  // Adds up all buckets, so an element lost in a split or linked twice shows as a difference from
  // the table's own count.
  ASSERT_EQ(seen, table.Count());
}

TEST(HashTable, BucketsAndMaskGrowOneBucketAtATime) {
  auto elems = MakeElems({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  NumTableC table;
  EXPECT_EQ(table.BucketCount(), 1u);
  EXPECT_EQ(table.Mask(), 0u);
  struct Step {
    uint32_t buckets;
    // The smallest value of the form 2^k - 1 that reaches the highest bucket index: 9 buckets have
    // indexes up to 8 and need 15, 17 buckets need 31.
    uint32_t mask;
  };
  // After the n-th insertion: the fewest buckets holding at most 0.9 each.
  const Step steps[] = {{2, 1},   {3, 3},   {4, 3},   {5, 7},   {6, 7},
                        {7, 7},   {8, 7},   {9, 15},  {10, 15}, {12, 15},
                        {13, 15}, {14, 15}, {15, 15}, {16, 15}, {17, 31}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Read before the insertion because the count must rise by exactly one each time, even when
    // the same insertion also adds buckets.
    uint32_t changes = table.ChangeCount();
    table.Insert(elems[i].get());
    EXPECT_EQ(table.ChangeCount(), changes + 1);
    EXPECT_EQ(table.Count(), i + 1);
    EXPECT_EQ(table.BucketCount(), steps[i].buckets) << "after " << i + 1;
    EXPECT_EQ(table.Mask(), steps[i].mask) << "after " << i + 1;
  }
}

TEST(HashTable, SplitsKeepElementsFindableInTheirBuckets) {
  // The fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint32_t> keys(1500);
  for (auto& key : keys) key = random();
  auto elems = MakeElems(keys);
  NumTableC table;
  for (size_t i = 0; i < elems.size(); ++i) {
    table.Insert(elems[i].get());
    // Each check walks the whole table, so all of the first 200 insertions are checked and after
    // that only every 97th. The small sizes are where single splits are easiest to pin down.
    if (i < 200 || i % 97 == 0) CheckTable(table);
  }
  CheckTable(table);
  // Asks only for some element, not a particular one, since a key drawn twice would be answered by
  // just one of its two elements.
  for (uint32_t key : keys) ASSERT_NE(table.Find(&key), nullptr);
  // Searches upwards from 0 for the smallest number that is not a key, so the failing lookup is
  // certain to ask for something absent.
  uint32_t missing = 0;
  while (std::find(keys.begin(), keys.end(), missing) != keys.end()) ++missing;
  EXPECT_EQ(table.Find(&missing), nullptr);
}

TEST(HashTable, IterationGoesByBucketFrontFirstAndSplitsKeepOrder) {
  // Multiples of four collide while the mask is at most 3. The fourth insertion brings five
  // buckets and mask 7, which separates 4 and 12 (both 4 after masking) from 0 and 8 (both 0).
  auto elems = MakeElems({0, 4, 8, 12});
  NumTableC table;
  for (auto& e : elems) table.Insert(e.get());
  // 0, 4 and 8 share bucket 0 (front: 8, 4, 0); the fifth bucket takes 4
  // from it, and 12 lands in front of 4.
  EXPECT_EQ(IterateKeys(table, true), std::vector<uint32_t>({8, 0, 12, 4}));
}

// A table grown ahead to its final size holds, walks and finds its
// elements as one grown by the insertions themselves, for counts on either
// side of a doubling of the mask.
TEST(HashTable, ReserveEndsAsTheInsertionsWouldHaveGrownIt) {
  std::mt19937 random(11);
  for (uint32_t count : {0u, 1u, 8u, 9u, 15u, 16u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> keys(count);
    // Only 64 different keys are possible, so the run of 1000 is bound to repeat some, and the
    // order among equal keys is compared as well.
    for (auto& key : keys) key = random() % 64;  // duplicates too
    // Two separate sets are needed because an element has a single link and can be in only one
    // table at a time.
    auto grown = MakeElems(keys);
    auto reserved = MakeElems(keys);
    NumTableC byInserting;
    NumTableC ahead;
    // Must come before the insertions, as the bucket count taken next is the one that they may not
    // change. For a count of 0 the table stays as large as a new one.
    ahead.Reserve(count);
    const uint32_t buckets = ahead.BucketCount();
    for (uint32_t i = 0; i < count; ++i) {
      byInserting.Insert(grown[i].get());
      ahead.Insert(reserved[i].get());
    }
    EXPECT_EQ(ahead.BucketCount(), buckets);  // no insertion grew it
    EXPECT_EQ(ahead.BucketCount(), byInserting.BucketCount());
    EXPECT_EQ(ahead.Mask(), byInserting.Mask());
    // Compares vectors and not sets, so the order inside each bucket has to agree too: splitting
    // filled buckets must leave the same order as inserting into buckets already in place.
    EXPECT_EQ(IterateKeys(ahead, true), IterateKeys(byInserting, true));
    EXPECT_EQ(IterateKeys(ahead, false), IterateKeys(byInserting, false));
    CheckTable(ahead);
  }
}

TEST(HashTable, DuplicateKeysFindLaterAndIterateOnceUnlessAll) {
  // All four end up in one chain. With five buckets and mask 7, key 6 would name bucket 6, which
  // does not exist yet, so it stays in bucket 2 together with key 2.
  auto elems = MakeElems({6, 6, 2, 6});
  NumTableC table;
  for (auto& e : elems) table.Insert(e.get());
  EXPECT_EQ(table.Count(), 4u);
  uint32_t key = 6;
  // New elements go to the front of their chain, so the lookup meets the one inserted last.
  EXPECT_EQ(table.Find(&key), elems[3].get());
  std::vector<uint32_t> all = IterateKeys(table, true);
  std::vector<uint32_t> unique = IterateKeys(table, false);
  // Multisets ignore the order but keep the repetitions, so this checks how often each key is
  // reported and not where.
  EXPECT_EQ(std::multiset<uint32_t>(all.begin(), all.end()), std::multiset<uint32_t>({2, 6, 6, 6}));
  EXPECT_EQ(std::multiset<uint32_t>(unique.begin(), unique.end()), std::multiset<uint32_t>({2, 6}));

  // The unique walk returns the element nearest its chain's front.
  HashIteratorC it(&table, false);
  int32_t status = 0;
  while (HashElemI* e = it.Next(&status)) {
    if (static_cast<NumElemC*>(e)->key == 6) {
      EXPECT_EQ(e, elems[3].get());
    }
  }
}

TEST(HashTable, ReplaceRemoveAndRemoveElem) {
  auto elems = MakeElems({1, 1, 2});
  NumTableC table;
  table.Insert(elems[0].get());
  table.Insert(elems[2].get());
  // Replace takes out the element with an equal key, links the new one and returns the old one, so
  // the count stays at 2. The displaced element comes back unlinked and belongs to the caller
  // again.
  EXPECT_EQ(table.Replace(elems[1].get()), elems[0].get());
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(elems[0]->next, 0u);
  uint32_t key = 1;
  EXPECT_EQ(table.Find(&key), elems[1].get());

  // Taken so that the calls below can show that a removal that finds nothing does not count as a
  // change and would not disturb a running iterator.
  uint32_t changes = table.ChangeCount();
  EXPECT_FALSE(table.RemoveElem(elems[0].get()));  // not linked
  // Detach is static and is given no table; it has to find the owner from the element, which an
  // unlinked element cannot name.
  EXPECT_FALSE(HashTableC::Detach(elems[0].get()));
  EXPECT_EQ(table.ChangeCount(), changes);
  EXPECT_EQ(table.Count(), 2u);

  NumTableC other;  // linked elsewhere: not ours to remove
  // Has the same key as elems[2], which is still in the first table. RemoveElem must therefore go
  // by the element itself: matching by key would take out the wrong one.
  NumElemC stranger(2);
  other.Insert(&stranger);
  EXPECT_FALSE(table.RemoveElem(&stranger));
  EXPECT_EQ(table.Count(), 2u);
  // Detach reaches the right table from the element alone and lowers that table's count. Since
  // stranger is declared after other it is destroyed first, and by then it is out of the chain.
  EXPECT_TRUE(HashTableC::Detach(&stranger));
  EXPECT_EQ(other.Count(), 0u);

  key = 2;
  EXPECT_EQ(table.Remove(&key), elems[2].get());
  EXPECT_EQ(table.Remove(&key), nullptr);
  EXPECT_TRUE(HashTableC::Detach(elems[1].get()));
  EXPECT_EQ(table.Count(), 0u);
  // Two changes, from the successful Remove and the Detach. The second Remove found no key 2 and
  // added nothing.
  EXPECT_EQ(table.ChangeCount(), changes + 2);
  // An unlinked element may go in again.
  table.Insert(elems[0].get());
  EXPECT_EQ(table.Count(), 1u);
}

// The inner block ends the table's life while the elements live on, so their links can be looked
// at after its destructor has run.
TEST(HashTable, UnlinkAllAndDestructionLeaveElementsUnlinked) {
  auto elems = MakeElems({1, 2, 3, 4, 5});
  {
    NumTableC table;
    for (auto& e : elems) table.Insert(e.get());
    uint32_t buckets = table.BucketCount();
    uint32_t changes = table.ChangeCount();
    // Empties the chains but keeps the buckets, so refilling needs no growth. It counts as one
    // change however many elements were linked.
    table.UnlinkAll();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.BucketCount(), buckets);
    EXPECT_EQ(table.ChangeCount(), changes + 1);
    for (auto& e : elems) EXPECT_EQ(e->next, 0u);
    // Links everything again so that the destructor has work to do; without this the check after
    // the block would only see what UnlinkAll left.
    for (auto& e : elems) table.Insert(e.get());
  }
  for (auto& e : elems) EXPECT_EQ(e->next, 0u);
}

TEST(HashTable, DeleteAllDeletesEveryElement) {
  // Static because a local struct cannot use its enclosing function's ordinary local variables.
  static int deleted = 0;
  struct DyingElemC : NumElemC {
    using NumElemC::NumElemC;
    // The override compiles only with a virtual destructor in the base, which is what lets a
    // deletion through a base pointer arrive here.
    ~DyingElemC() override { ++deleted; }
  };
  NumTableC table;
  // The elements come from new since DeleteAll deletes them. Twenty elements share seven keys, so
  // the count of 20 also shows that duplicates are each deleted once.
  for (uint32_t k = 0; k < 20; ++k) table.Insert(new DyingElemC(k % 7));
  table.DeleteAll();
  EXPECT_EQ(deleted, 20);
  EXPECT_EQ(table.Count(), 0u);
}

TEST(HashIterator, ChangeMakesIteratorAnswerNullWithStatus) {
  auto elems = MakeElems({1, 2, 3});
  NumTableC table;
  table.Insert(elems[0].get());
  table.Insert(elems[1].get());
  HashIteratorC it(&table, true);
  int32_t status = -1;
  HashElemI* first = it.Current(&status);  // before the first step: Next
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, 0);
  // Current does not advance, so asking again returns the same element.
  EXPECT_EQ(it.Current(&status), first);

  // Any insertion raises the table's change count, which makes the iterator's position invalid
  // even though its current element is still linked.
  table.Insert(elems[2].get());
  EXPECT_EQ(it.Next(&status), nullptr);
  EXPECT_EQ(status, kStatusHashTableChanged);
  // The iterator does not recover by itself: further calls give the same answer until Reset.
  EXPECT_EQ(it.Current(&status), nullptr);
  EXPECT_EQ(status, kStatusHashTableChanged);

  // Starts over from the first bucket and accepts the table as it is now, so the element added
  // meanwhile is included in the three steps.
  it.Reset();
  int steps = 0;
  while (it.Next(&status) != nullptr) ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(it.Next(&status), nullptr);  // stays at the end
  EXPECT_EQ(status, 0);

  uint32_t key = 1;
  // An iterator that has already reached the end notices a change too, and its status goes from 0
  // to changed.
  table.Remove(&key);
  EXPECT_EQ(it.Next(&status), nullptr);
  EXPECT_EQ(status, kStatusHashTableChanged);
}

TEST(HashIterator, EmptyTableEndsAtOnce) {
  NumTableC table;
  HashIteratorC it(&table, false);
  // A null answer alone could mean a changed table; the status must become 0 to say that the table
  // is simply empty.
  int32_t status = -1;
  EXPECT_EQ(it.Current(&status), nullptr);
  EXPECT_EQ(status, 0);
}

// Chains ---------------------------------------------------------------------

std::vector<int> ChainTags(uintptr_t* head) {
  // Stops at whichever marker ends the chain without looking at whom it names; the tests check the
  // owner separately through FindOwner.
  std::vector<int> tags;
  for (uintptr_t link = *head; !ChainIsMarker(link); link = *ChainElement(link)->NextLink()) {
    tags.push_back(static_cast<NumElemC*>(ChainElement(link))->tag);
  }
  return tags;
}

TEST(Chain, LinkOperationsKeepOrderAndOwner) {
  // Only the address matters: a chain takes any pointer as its owner and the value is not used.
  int owner = 0;
  uintptr_t head;
  ChainInit(&head, &owner);
  EXPECT_EQ(head, ChainMarker(&owner));
  NumElemC a(0, 1), b(0, 2), c(0, 3), d(0, 4);
  ChainAppend(&head, &a);
  ChainPushFront(&head, &b);
  ChainInsertAfter(&head, &c, &b);
  // Without an element to insert after, the new one goes to the end. The order develops as 1, then
  // 2 1, then 2 3 1, and finally 2 3 1 4.
  ChainInsertAfter(&head, &d, nullptr);
  EXPECT_EQ(ChainTags(&head), std::vector<int>({2, 3, 1, 4}));
  // The owner is not stored in the element. It is found by following the links to the marker at
  // the end, so it is the same from any place in the chain.
  EXPECT_EQ(a.FindOwner(), &owner);
  EXPECT_EQ(d.FindOwner(), &owner);

  EXPECT_TRUE(ChainUnlink(&head, &c));
  EXPECT_EQ(c.next, 0u);
  EXPECT_EQ(c.FindOwner(), nullptr);
  EXPECT_FALSE(ChainUnlink(&head, &c));  // not linked

  uintptr_t otherHead;
  // With no owner given, the chain's own head serves as one, so FindOwner answers with the address
  // of otherHead below.
  ChainInit(&otherHead, nullptr);  // its own marker
  EXPECT_EQ(otherHead, ChainMarker(&otherHead));
  ChainAppend(&otherHead, &c);
  // The chain is searched for the element, so the wrong head leaves it alone; the next line shows
  // it still linked where it was.
  EXPECT_FALSE(ChainUnlink(&head, &c));  // linked, but elsewhere
  EXPECT_EQ(c.FindOwner(), &otherHead);

  // Appends the other chain's elements in their order, so 3 follows 4, and leaves the other head
  // empty but usable, still with its own marker.
  ChainTakeAll(&head, &otherHead);
  EXPECT_EQ(ChainTags(&head), std::vector<int>({2, 1, 4, 3}));
  EXPECT_EQ(otherHead, ChainMarker(&otherHead));
  EXPECT_EQ(c.FindOwner(), &owner);  // moved elements name the new owner

  ChainUnlinkAll(&head);
  // The head keeps naming its owner after being emptied, so it can be filled again without another
  // ChainInit.
  EXPECT_EQ(head, ChainMarker(&owner));
  for (NumElemC* e : {&a, &b, &c, &d}) EXPECT_EQ(e->next, 0u);
}

TEST(Chain, DumpWritesAddressesAndMaskedHash) {
  int owner = 0;
  uintptr_t head;
  ChainInit(&head, &owner);
  NumElemC a(0), b(0);
  ChainAppend(&head, &a);
  ChainAppend(&head, &b);
  char expected[128];
  std::string out;
  a.DumpLinks(out);
  // The text of %p differs between platforms, so the expected string is built with the same format
  // instead of being written out.
  std::snprintf(expected, sizeof expected, "%p(n %p)", static_cast<void*>(&a),
                static_cast<void*>(&b));
  EXPECT_EQ(out, expected);
  out.clear();
  b.DumpLinks(out);
  std::snprintf(expected, sizeof expected, "%p(n %p)", static_cast<void*>(&b),
                static_cast<void*>(nullptr));
  EXPECT_EQ(out, expected);
  out.clear();
  // With mask 0xFF only the low byte remains: 0x1234ABCD & 0xFF = 0xCD.
  b.hash = 0x1234ABCD;
  b.Dump(out, 0xFF);
  std::snprintf(expected, sizeof expected, "%p(0xCD)", static_cast<void*>(&b));
  EXPECT_EQ(out, expected);
  ChainUnlinkAll(&head);
}

// Hash functions -----------------------------------------------------------

TEST(HashFunctions, KnownValues) {
  struct Case {
    const char* text;
    uint32_t string;  // HashString
    uint32_t bytes;   // HashBytes
  };
  const Case cases[] = {
      {"", 0, 0},
      {"a", 0x08F9E1DA, 0x08F9E1DA},
      {"abcd", 0xF04B03CE, 0x405C1009},  // same bytes, other byte order
      {"abcde", 0x1436827E, 0xEF058D01},
      {"Hello, world", 0xEA33ED52, 0xEB0C375B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HashString(c.text), c.string);
    // The length leaves out the terminator, while HashString finds the end by itself.
    EXPECT_EQ(HashBytes(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.bytes);
  }
  // Null counts as an empty text and gives the same 0.
  EXPECT_EQ(HashString(nullptr), 0u);
  EXPECT_EQ(HashBytes(nullptr, 0), 0u);
}

TEST(HashFunctions, StringHashReadsGroupsLittleEndian) {
  // HashString of a text equals HashBytes of the text with each group of
  // four bytes reversed.
  for (std::string text : {"x", "xy", "xyz", "wxyz", "abcdefghij", "The quick brown fox"}) {
    std::string reversed = text;
    for (size_t i = 0; i < reversed.size(); i += 4) {
      // The last group may be short, and min keeps the range inside the text: abcdefghij becomes
      // dcba hgfe ji, where the final step reverses only two characters.
      std::reverse(reversed.begin() + static_cast<ptrdiff_t>(i),
                   reversed.begin() + static_cast<ptrdiff_t>(std::min(i + 4, reversed.size())));
    }
    EXPECT_EQ(HashString(text.c_str()),
              HashBytes(reversed.data(), static_cast<uint32_t>(reversed.size())))
        << text;
  }
}

TEST(HashFunctions, StringValueAndIgnoringCase) {
  // The same value as HashBytes gives for abcde in the table above, not the one from HashString,
  // so a StringC is hashed byte by byte in memory order.
  EXPECT_EQ(HashStringValue(StringC("abcde")), 0xEF058D01u);
  EXPECT_EQ(HashStringValue(StringC()), 0u);
  EXPECT_EQ(HashStringIgnoreCase(StringC("key")), 0xE9806307u);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Equal hashes do not make equal keys. The folding sets bit 0x20 on every ASCII character, so
  // 0x40 becomes 0x60 and two different signs share a hash.
  const Case cases[] = {
      {"key", "KEY", true},
      {"MixedCase", "mIXEDcASE", true},
      {"@", "`", true},                  // ASCII folding by OR 0x20
      {"a\xC3\xA4", "A\xC3\x84", true},  // ä and Ä
      {"\xCE\xA3", "\xCF\x83", true},    // Greek sigma
      {"key", "kez", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    // Compares the equality of the hashes with the expectation, so the pair key and kez must
    // really differ and not merely be allowed to.
    EXPECT_EQ(HashStringIgnoreCase(StringC(c.a)) == HashStringIgnoreCase(StringC(c.b)), c.same)
        << c.a << " / " << c.b;
  }
  EXPECT_EQ(HashStringIgnoreCase(StringC("a\xC3\xA4")), 0xAF5AF124u);
}

TEST(HashFunctions, HashOfIsTheKeyFolded) {
  EXPECT_EQ(hashOf<uint32_t>()(1234), 1234u);
  // The upper half is combined with the lower by exclusive or: 1 ^ 5 = 4.
  EXPECT_EQ(hashOf<uint64_t>()((uint64_t{1} << 32) | 5), 4u);
  int x = 0;
  auto address = reinterpret_cast<uintptr_t>(&x);
  // Widening to 64 bits first keeps the shift by 32 defined where addresses have only 32 bits; the
  // upper half is then 0 and the address is its own hash.
  EXPECT_EQ(hashOf<int*>()(&x), static_cast<uint32_t>(address ^ (uint64_t{address} >> 32)));
}

// Typed maps ---------------------------------------------------------------

struct Value {
  // Counts the objects alive over all maps, results and temporaries. Tests that read it set it to
  // 0 first, since it is shared.
  static inline int live = 0;
  explicit Value(int v = 0) : value(v) { ++live; }
  // Declaring a copy constructor suppresses the implicit move constructor, so moving a Value also
  // comes through here and is counted.
  Value(const Value& other) : value(other.value) { ++live; }
  // Assignment creates no object, so the count stays as it is.
  Value& operator=(const Value&) = default;
  ~Value() { --live; }
  int value;
};

using NumMapM = HashMapM<uint32_t, Value, hashOf<uint32_t>, equal<uint32_t>>;

TEST(HashMap, SetReplacesAndResultOwnsOldElement) {
  Value::live = 0;
  {
    NumMapM map;
    EXPECT_TRUE(map.Set(1, Value(10)).IsNull());
    // The temporary Value and the empty result are gone at the end of the statement above, which
    // leaves only the copy inside the map.
    EXPECT_EQ(Value::live, 1);
    {
      NumMapM::ResultT old = map.Set(1, Value(11));
      ASSERT_FALSE(old.IsNull());
      EXPECT_TRUE(old.IsOwned());
      EXPECT_EQ(old.GetValue().value, 10);
      EXPECT_EQ(*old.Element()->NextLink(), 0u);
      // One value is in the map and the replaced one is in the result, although the map itself
      // counts a single element.
      EXPECT_EQ(Value::live, 2);
      EXPECT_EQ(map.Count(), 1u);
    }
    EXPECT_EQ(Value::live, 1);  // the replaced element went with the result
    NumMapM::ResultT found = map.Find(1);
    ASSERT_TRUE(found);
    // A lookup refers to an element that the map keeps, so destroying the result must not delete
    // it.
    EXPECT_FALSE(found.IsOwned());
    EXPECT_EQ(found.GetValue().value, 11);
    EXPECT_TRUE(map.Find(2).IsNull());
  }
  EXPECT_EQ(Value::live, 0);  // the map deleted its elements
}

TEST(HashMap, RemoveAndCopiesOfOwningResults) {
  Value::live = 0;
  NumMapM map;
  map.Set(1, Value(10));
  map.Set(2, Value(20));
  NumMapM::ResultT removed = map.Remove(1);
  ASSERT_TRUE(removed.IsOwned());
  EXPECT_EQ(map.Count(), 1u);
  EXPECT_TRUE(map.Remove(1).IsNull());
  {
    // Two results must not own one element, or it would be deleted twice. The copy therefore
    // raises the live count from 2 to 3.
    NumMapM::ResultT copy = removed;  // an owning result copies its element
    EXPECT_NE(copy.Element(), removed.Element());
    EXPECT_EQ(copy.GetValue().value, 10);
    EXPECT_EQ(Value::live, 3);
    // Refers to the map's element, so it adds nothing to the count; the assignment that follows
    // turns it into an owner of its own copy.
    NumMapM::ResultT other = map.Find(2);
    other = copy;  // assignment takes a copy as well
    EXPECT_EQ(Value::live, 4);
    copy = map.Find(2);  // deletes the copy it owned
    EXPECT_FALSE(copy.IsOwned());
    EXPECT_EQ(Value::live, 3);
  }
  // Leaving the block deleted the copy held by other. What remains is key 2 in the map and key 1
  // in removed.
  EXPECT_EQ(Value::live, 2);
}

TEST(HashMap, IteratorHandsOutNonOwningResults) {
  NumMapM map;
  for (uint32_t k = 0; k < 10; ++k) map.Set(k, Value(static_cast<int>(k) * 2));
  auto it = map.Iterate(true);
  int32_t status = 0;
  int sum = 0;
  int steps = 0;
  for (auto r = it.Next(&status); !r.IsNull(); r = it.Next(&status)) {
    EXPECT_FALSE(r.IsOwned());
    EXPECT_EQ(r.GetValue().value, static_cast<int>(r.GetKey()) * 2);
    sum += r.GetValue().value;
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  // Twice the sum of 0 to 9, which is 90, so no element was skipped or repeated.
  EXPECT_EQ(sum, 90);
  // Key 3 exists, so this replaces an element and leaves the count at 10. The iterator is invalid
  // all the same, because it goes by changes and not by the count.
  map.Set(3, Value(0));
  EXPECT_TRUE(it.Next(&status).IsNull());
  EXPECT_EQ(status, kStatusHashTableChanged);
}

TEST(HashMap, StringKeysWithAndWithoutCase) {
  StringMapM<StringC> exact;
  StringMapCIM<StringC> folded;
  exact.Set(StringC("Key"), StringC("one"));
  folded.Set(StringC("Key"), StringC("one"));
  EXPECT_TRUE(exact.Find(StringC("KEY")).IsNull());
  ASSERT_FALSE(exact.Find(StringC("Key")).IsNull());
  ASSERT_FALSE(folded.Find(StringC("kEY")).IsNull());
  EXPECT_EQ(folded.Find(StringC("kEY")).GetValue().ToStdString(), "one");

  // Set on a key equal but for case replaces in the folded map only.
  exact.Set(StringC("KEY"), StringC("two"));
  // Kept in a variable because the result owns the replaced element, whose key is read further
  // down.
  StringMapCIM<StringC>::ResultT old = folded.Set(StringC("KEY"), StringC("two"));
  EXPECT_EQ(exact.Count(), 2u);
  EXPECT_EQ(folded.Count(), 1u);
  ASSERT_TRUE(old.IsOwned());
  EXPECT_EQ(old.GetKey().ToStdString(), "Key");
  // The whole element is exchanged and not only its value, so the map now holds the spelling used
  // last.
  EXPECT_EQ(folded.Find(StringC("key")).GetKey().ToStdString(), "KEY");

  // Keys of different lengths never match, whatever the comparison says.
  EXPECT_TRUE(exact.Find(StringC("Ke")).IsNull());
  EXPECT_TRUE(folded.Find(StringC("keys")).IsNull());
  // The result owns the removed element until the end of the statement, long enough for its value
  // to be copied into the std::string.
  EXPECT_EQ(exact.Remove(StringC("Key")).GetValue().ToStdString(), "one");
  EXPECT_EQ(exact.Count(), 1u);
}

}  // namespace
