// RefPtrM: who adds and who releases each reference (copy, move, Attach,
// AdoptRef, Detach, Out, self-assignment, conversion); TextBufferC growth.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "common/refcount/RefCountC.h"
#include "common/refcount/RefPtrM.h"
#include "foundation/text/TextBufferC.h"

namespace {

int g_alive = 0;

class CountedC : public RefCountC {
 public:
  CountedC() { ++g_alive; }
  ~CountedC() override { --g_alive; }
};

class DerivedC : public CountedC {};

// Hands out a new reference, as a factory function with a T** argument.
void MakeNew(CountedC** out) {
  *out = new CountedC;
  (*out)->AddRef();
}

TEST(RefPtrMTest, ReferencesAddedAndReleased) {
  g_alive = 0;
  auto* raw = new CountedC;
  {
    RefPtrM<CountedC> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    RefPtrM<CountedC> copy(a);
    EXPECT_EQ(raw->RefCount(), 2);
    RefPtrM<CountedC> moved(std::move(copy));
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_FALSE(copy);
    moved = moved;  // self-assignment keeps the object alive
    EXPECT_EQ(raw->RefCount(), 2);
    moved = nullptr;
    EXPECT_EQ(raw->RefCount(), 1);
    moved = a;
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_TRUE(moved == a);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(RefPtrMTest, AttachDetachAndOut) {
  g_alive = 0;
  RefPtrM<CountedC> p;
  MakeNew(p.Out());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RefCount(), 1);
  // Out releases the held object before the function fills the slot.
  MakeNew(p.Out());
  EXPECT_EQ(g_alive, 1);

  CountedC* handed = p.Detach();
  EXPECT_FALSE(p);
  EXPECT_EQ(handed->RefCount(), 1);  // the reference went to the caller
  p.Attach(handed);                  // and comes back without a new one
  EXPECT_EQ(handed->RefCount(), 1);
  {
    RefPtrM<CountedC> adopted = AdoptRef(p.Detach());  // likewise
    EXPECT_EQ(adopted->RefCount(), 1);
    p = std::move(adopted);
  }
  EXPECT_EQ(handed->RefCount(), 1);

  RefPtrM<CountedC> base = RefPtrM<DerivedC>(new DerivedC);
  EXPECT_EQ(base->RefCount(), 1);
  EXPECT_EQ(g_alive, 2);
  p.Reset();
  base.Reset();
  EXPECT_EQ(g_alive, 0);
}

TEST(TextBufferTest, ReserveGrowsKeepsDataAndNeverShrinks) {
  TextBufferC buffer;
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
  ASSERT_TRUE(buffer.Reserve(6));
  std::memcpy(buffer.data, "hello", 6);
  ASSERT_TRUE(buffer.Reserve(5000));
  EXPECT_GE(buffer.capacity, 5000u);
  EXPECT_STREQ(buffer.data, "hello");
  ASSERT_TRUE(buffer.Reserve(10));
  EXPECT_GE(buffer.capacity, 5000u);
  TextBufferC moved(std::move(buffer));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_STREQ(moved.data, "hello");
}

}  // namespace
