// The intrusive lists (never owning their elements, refusing linked ones,
// end markers naming the owner), the ring list with its cursor, and the
// sentinel-ended singly linked list functions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/AgentLists.h"
#include "foundation/containers/RingListC.h"
#include "foundation/containers/SListFunctions.h"

namespace {

// Builds short chains from objects on the test's stack and compares their whole order after each
// change. Forward, Backward, Items and Values copy a chain into a vector, so a lost, doubled or
// misplaced element fails one comparison. The intrusive tests link ElemC objects through fields of
// their own, the ring tests store plain addresses in nodes, and the last test links ItemT through
// a byte offset. The counters g_destroyed and g_released outlive a test, so the tests that read
// them set them to zero first.
int g_destroyed = 0;

class ElemC : public ListElemI {
 public:
  explicit ElemC(bool doubly = true) : doubly_(doubly) {}
  ~ElemC() override { ++g_destroyed; }
  uintptr_t* NextLink() override { return &next_; }
  // A null answer tells a list that the element cannot be walked backwards; ListDoubleC refuses
  // such an element.
  uintptr_t* PrevLink() override { return doubly_ ? &prev_ : nullptr; }
  // Testing for zero is enough because the last element of a chain holds the end marker, not zero.
  bool Linked() const { return next_ != 0; }

 private:
  bool doubly_;
  uintptr_t next_ = 0;
  uintptr_t prev_ = 0;
};

// Takes the base class, so the same walk serves all three kinds of list.
std::vector<ListElemI*> Forward(const ListSingleUncountedC& list) {
  std::vector<ListElemI*> out;
  for (ListElemI* e = list.GetHead(); e != nullptr; e = ListSingleUncountedC::GetNext(e)) {
    out.push_back(e);
  }
  return out;
}

// Relies on previous links from the tail on, so pass only lists whose elements have them.
// Agreement with Forward shows that both directions were relinked.
std::vector<ListElemI*> Backward(const ListSingleC& list) {
  std::vector<ListElemI*> out;
  for (ListElemI* e = list.GetTail(); e != nullptr; e = ListDoubleC::GetPrev(e)) out.push_back(e);
  return out;
}

TEST(AgentListsTest, EveryKindOrdersRefusesAndNeverDeletes) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<ListSingleUncountedC>()> make;
  } kKinds[] = {
      {"uncounted", [] { return std::make_unique<ListSingleUncountedC>(); }},
      {"single", [] { return std::make_unique<ListSingleC>(); }},
      {"double", [] { return std::make_unique<ListDoubleC>(); }},
  };
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // The four elements of the round before died at the end of its loop body and were counted;
    // without this reset the second kind would start at 4.
    g_destroyed = 0;
    ElemC a, b, c, loose;
    {
      // The inner block destroys the list while the elements still live, so the check after it
      // also covers the list's destructor.
      std::unique_ptr<ListSingleUncountedC> list = kind.make();
      ListI& l = *list;
      EXPECT_TRUE(l.AddTail(&a));
      EXPECT_TRUE(l.AddTail(&b));
      EXPECT_TRUE(l.AddHead(&c));
      EXPECT_FALSE(l.AddTail(nullptr));
      EXPECT_FALSE(l.AddTail(&a));  // already linked: would make a cycle
      EXPECT_FALSE(l.AddHead(&b));
      EXPECT_EQ(Forward(*list), (std::vector<ListElemI*>{&c, &a, &b}));
      EXPECT_EQ(l.GetCount(), 3);
      EXPECT_TRUE(l.Contains(&a));
      EXPECT_FALSE(l.Contains(&loose));
      EXPECT_FALSE(l.Remove(&loose));
      EXPECT_TRUE(l.Remove(&a));
      // Remove has to clear the link, or a could not be added again further down.
      EXPECT_FALSE(a.Linked());
      EXPECT_EQ(Forward(*list), (std::vector<ListElemI*>{&c, &b}));
      l.RemoveAll();
      EXPECT_EQ(l.GetCount(), 0);
      EXPECT_FALSE(b.Linked());
      EXPECT_FALSE(c.Linked());
      l.AddTail(&a);  // left linked when the list goes: still not deleted
      l.RemoveAll();
    }
    // Read before a, b, c and loose go out of scope, so a count above zero could come only from
    // the list.
    EXPECT_EQ(g_destroyed, 0);
  }
}

TEST(AgentListsTest, DoubleListKeepsPreviousLinksHeadAndTail) {
  ElemC a, b, c, d, loose;
  ListDoubleC list;
  list.AddTail(&a);
  list.AddTail(&b);
  list.AddHead(&c);
  EXPECT_EQ(Forward(list), (std::vector<ListElemI*>{&c, &a, &b}));
  EXPECT_EQ(Backward(list), (std::vector<ListElemI*>{&b, &a, &c}));
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_EQ(list.GetTail(), &a);
  EXPECT_FALSE(list.Remove(&loose));
  // The new element comes first and its predecessor second: c, a becomes c, d, a, and the next
  // call makes it c, d, a, b.
  EXPECT_TRUE(list.InsertAfter(&d, &c));  // middle: the follower's previous link
  EXPECT_TRUE(list.InsertAfter(&b, &a));  // after the tail: the new tail
  EXPECT_EQ(Forward(list), (std::vector<ListElemI*>{&c, &d, &a, &b}));
  EXPECT_EQ(Backward(list), (std::vector<ListElemI*>{&b, &a, &d, &c}));
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_TRUE(list.Remove(&c));
  EXPECT_EQ(list.GetHead(), &d);
  // With c gone, d is first, so its previous link must no longer lead to c.
  EXPECT_EQ(ListDoubleC::GetPrev(&d), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.GetTail(), nullptr);

  // An element without a previous link cannot join a double list.
  ElemC single(false);
  EXPECT_FALSE(list.AddTail(&single));
}

// An end element lacks a neighbour on one side, which is where unlinking moves a head or tail.
// Done on the wrong list, that would overwrite the ends of mine with those of other, so both
// chains are compared afterwards.
TEST(AgentListsTest, DoubleListRefusesTheEndsOfAnotherList) {
  ElemC a, b, x, y;
  ListDoubleC mine, other;
  mine.AddTail(&a);
  mine.AddTail(&b);
  other.AddTail(&x);
  other.AddTail(&y);
  EXPECT_FALSE(mine.Remove(&x));  // other's first
  EXPECT_FALSE(mine.Remove(&y));  // other's last
  EXPECT_EQ(Forward(mine), (std::vector<ListElemI*>{&a, &b}));
  EXPECT_EQ(Forward(other), (std::vector<ListElemI*>{&x, &y}));
  mine.RemoveAll();
  other.RemoveAll();
}

// These elements have no previous link, so the new tail cannot be read from the removed one. The
// chain goes a, b, then a, then a, c, then a, c, b, with the tail checked after the removal and
// after the insertion.
TEST(AgentListsTest, SingleListMovesItsTailBackOnRemoval) {
  ElemC a(false), b(false), c(false);
  ListSingleC list;
  list.AddTail(&a);
  list.AddTail(&b);
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_EQ(list.GetTail(), &a);
  list.AddTail(&c);  // would follow the removed b with a stale tail
  EXPECT_EQ(Forward(list), (std::vector<ListElemI*>{&a, &c}));
  EXPECT_TRUE(list.InsertAfter(&b, &c));
  EXPECT_EQ(list.GetTail(), &b);
  EXPECT_EQ(list.GetCount(), 3);
  list.RemoveAll();
}

TEST(AgentListsTest, OwnerAndSetOwnerMarker) {
  int owner = 0;
  int newOwner = 0;
  ListSingleUncountedC bare;
  // A list made without an owner names itself.
  EXPECT_EQ(bare.GetOwner(), &bare);
  ListDoubleC list(&owner);
  EXPECT_EQ(list.GetOwner(), &owner);
  ElemC a, b, loose;
  list.AddTail(&a);
  list.AddTail(&b);
  EXPECT_EQ(list.GetOwner(), &owner);
  // The element knows no list; the owner is found from the end marker of its chain.
  EXPECT_EQ(a.FindOwner(), &owner);

  // From the head, then from an element in the middle of the chain.
  EXPECT_EQ(list.SetOwner(&newOwner, nullptr), &owner);
  EXPECT_EQ(a.FindOwner(), &newOwner);
  // SetOwner returns the owner it replaces, so each call here expects the value set by the one
  // before.
  EXPECT_EQ(list.SetOwner(&owner, &a), &newOwner);
  EXPECT_EQ(b.FindOwner(), &owner);
  EXPECT_EQ(list.GetOwner(), &owner);
  EXPECT_EQ(list.SetOwner(&newOwner, &loose), nullptr);  // not linked
  list.RemoveAll();
  EXPECT_EQ(list.GetOwner(), &owner);  // the marker stays with the head
}

// RingListC

std::vector<void*> Items(RingListC& ring) {
  std::vector<void*> out;
  // Uses the ring's own cursor, so a call ends any iteration in progress and leaves the cursor at
  // the end. Null data would stop the loop early.
  ring.Rewind();
  while (void* d = ring.Next()) out.push_back(d);
  return out;
}

TEST(RingListTest, InsertRemoveAndIterate) {
  int a, b, c, d, absent;
  RingListC ring;
  EXPECT_TRUE(ring.IsEmpty());
  // A null second argument appends; otherwise the new node goes before the node holding that data.
  // The last argument says whether the list owns the data.
  ring.Insert(&a, nullptr, false);
  ring.Insert(&b, nullptr, false);
  ring.Insert(&c, nullptr, false);
  ring.Remove(&c);
  EXPECT_EQ(Items(ring), (std::vector<void*>{&a, &b}));
  EXPECT_EQ(ring.Tail()->data, &b);
  EXPECT_NE(ring.Insert(&d, &b, false), nullptr);
  // An unknown "before" in a list that has nodes inserts nothing and returns null.
  EXPECT_EQ(ring.Insert(&c, &absent, false), nullptr);
  EXPECT_NE(ring.Insert(&c, &a, false), nullptr);  // before the first node
  EXPECT_EQ(Items(ring), (std::vector<void*>{&c, &a, &d, &b}));
  EXPECT_EQ(ring.Next(), nullptr);  // stays null after the end
  EXPECT_EQ(ring.PopFront(), &c);
  ring.Remove(&b);
  EXPECT_EQ(ring.Tail()->data, &d);
  ring.Remove(&a);
  ring.Remove(&d);
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(ring.PopFront(), nullptr);
  // An empty list takes the node whatever "before" names.
  EXPECT_NE(ring.Insert(&a, &absent, false), nullptr);
  EXPECT_EQ(Items(ring), (std::vector<void*>{&a}));
}

// Next moves the cursor on before it returns, so the cursor already rests on a node not yet handed
// out. Removing that node must push the cursor to its follower, and from the tail to the end
// rather than round the ring to a.
TEST(RingListTest, CursorSurvivesRemovalOfItsNode) {
  int a, b, c;
  RingListC ring;
  for (int* p : {&a, &b, &c}) ring.Insert(p, nullptr, false);
  ring.Rewind();
  EXPECT_EQ(ring.Next(), &a);  // cursor now on b
  ring.Remove(&b);
  EXPECT_EQ(ring.Next(), &c);
  ring.Rewind();
  ring.Next();
  ring.Next();  // cursor on c, the tail
  ring.Remove(&c);
  EXPECT_EQ(ring.Next(), nullptr);
}

int g_released = 0;
// Frees for real, so it must never be given the address of borrowed, which lies on the stack.
void CountingRelease(void* data) {
  ++g_released;
  std::free(data);
}

TEST(RingListTest, OnlyOwnedDataIsReleasedAndOnlyByDeleteAll) {
  g_released = 0;
  int borrowed;
  {
    RingListC ring(CountingRelease);
    void* first = std::malloc(8);
    void* second = std::malloc(8);
    ring.Insert(first, nullptr, true);
    ring.Insert(&borrowed, nullptr, false);
    // Going in before borrowed gives first, second, borrowed, with owned and borrowed data mixed.
    ring.Insert(second, &borrowed, true);
    EXPECT_EQ(Items(ring), (std::vector<void*>{first, second, &borrowed}));
    // PopFront and Remove hand owned data back rather than release it.
    EXPECT_EQ(ring.PopFront(), first);
    // Ownership passes back to the test, which therefore frees both blocks itself.
    ring.Remove(second);
    EXPECT_EQ(g_released, 0);
    std::free(first);
    std::free(second);
    ring.DeleteAll();
    EXPECT_EQ(g_released, 0);  // only borrowed data was left
    EXPECT_TRUE(ring.IsEmpty());
    ring.Insert(std::malloc(8), nullptr, true);
    ring.Insert(&borrowed, nullptr, false);
  }  // the destructor releases what the list still owns
  // One owned block and one borrowed address were left, so exactly one release is counted.
  EXPECT_EQ(g_released, 1);
}

// SListAppend, SListPushFront, SListRemove

struct ItemT {
  int value;
  // Null means in no list; the last item holds SListSentinel() instead, so a linked item can be
  // told from a loose one.
  void* link;
};
// The list functions know nothing of ItemT and find its link by this offset.
constexpr size_t kLink = offsetof(ItemT, link);

std::vector<int> Values(void* head) {
  std::vector<int> out;
  for (void* p = head; p != nullptr; p = SListNext(p, kLink))
    out.push_back(static_cast<ItemT*>(p)->value);
  return out;
}

TEST(SListTest, AppendPushRemove) {
  ItemT a{1, nullptr}, b{2, nullptr}, c{3, nullptr}, loose{9, nullptr};
  // Each call returns the head to use from then on, which changes when the first item is added,
  // pushed or removed, so the result must be kept.
  void* head = SListAppend(nullptr, &a, kLink);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.link, SListSentinel());
  head = SListAppend(head, &b, kLink);
  head = SListPushFront(head, &c, kLink);
  EXPECT_EQ(Values(head), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(SListAppend(head, &a, kLink), head);  // linked: refused
  EXPECT_EQ(Values(head), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(SListRemove(head, &loose, kLink), head);
  head = SListRemove(head, &a, kLink);
  EXPECT_EQ(a.link, nullptr);
  head = SListRemove(head, &c, kLink);
  EXPECT_EQ(head, &b);
  head = SListRemove(head, &b, kLink);  // the only item
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(b.link, nullptr);
  EXPECT_EQ(SListRemove(nullptr, &b, kLink), nullptr);
}

}  // namespace
