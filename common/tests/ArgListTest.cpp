// Argument lists: building, sharing, growth, the readers' widening rules and
// the typing of C variable argument lists.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"

namespace {

TEST(ArgListTest, GetOutsideTheListIsNull) {
  ArgListC empty;
  EXPECT_EQ(empty.Get(0), nullptr);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(NoArgs.Get(0), nullptr);
  EXPECT_EQ(&NoArgsList(), &NoArgs);

  ArgListC one = Args(7);
  ASSERT_NE(one.Get(0), nullptr);
  EXPECT_EQ(one.Get(0)->kind, kArgKindInt32);
  EXPECT_EQ(one.Get(0)->i32, 7);
  EXPECT_EQ(one.Get(1), nullptr);
  EXPECT_EQ(one.Get(-1), nullptr);
}

TEST(ArgListTest, GrowsInStepsOfSixteen) {
  ArgListC list;
  for (int i = 0; i < 16; ++i) list.Add(i);
  EXPECT_EQ(list.Capacity(), 16);
  list.Add(16);
  EXPECT_EQ(list.Capacity(), 32);
  ASSERT_EQ(list.Count(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(ArgValueAsInt(list.Get(i)), i) << i;
}

TEST(ArgListTest, CopiesShareOneBody) {
  ArgListC copy;
  {
    ArgListC original = Args("text").Add(StringC("held"));
    copy = original;
    EXPECT_EQ(copy.Get(0), original.Get(0));
    ArgListC moved = std::move(original);
    EXPECT_EQ(moved.Get(0), copy.Get(0));
    EXPECT_EQ(original.Count(), 0);  // NOLINT(bugprone-use-after-move)
  }
  // The last handle keeps the values (and the held string) alive.
  EXPECT_STREQ(ArgValueAsBytes(copy.Get(0)), "text");
  EXPECT_EQ(ArgValueAsString(copy.Get(1)).ToStdString(), "held");
  const ArgListC& same = copy;
  copy = same;  // assigning a list to itself keeps the body
  EXPECT_EQ(copy.Count(), 2);
}

TEST(ArgListTest, NullTextBecomesEmpty) {
  const char* none = nullptr;
  ArgListC list = Args(none).Add(none);
  ArgListC converted(none);
  for (const ArgValueT* value : {list.Get(0), list.Get(1), converted.Get(0)}) {
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, kArgKindBytes);
    ASSERT_NE(value->bytes, nullptr);
    EXPECT_STREQ(value->bytes, "");
  }
}

TEST(ArgListTest, BuildersKeepEachTypesWidth) {
  GuidT guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  int anchor = 0;
  struct Case {
    ArgListC list;
    int32_t kind;
  };
  std::vector<Case> cases = {
      {ArgListC("a"), kArgKindBytes},
      {ArgListC(-1), kArgKindInt32},
      {ArgListC(1u), kArgKindUInt32},
      {ArgListC(StringC("s")), kArgKindString},
      {Args(static_cast<unsigned char>(200)), kArgKindUInt8},
      {Args(static_cast<short>(-2)), kArgKindInt16},
      {Args(static_cast<unsigned short>(2)), kArgKindUInt16},
      {Args(3L), kArgKindInt64},
      {Args(3UL), kArgKindUInt64},
      {Args(3LL), kArgKindInt64},
      {Args(3ULL), kArgKindUInt64},
      {Args(sizeof(int)), kArgKindUInt64},
      {Args(1.5), kArgKindDouble},
      {Args(guid), kArgKindGuid},
      {ArgListC().AddCodePoint(0x141), kArgKindCodePoint},
      {ArgListC().AddDateTime(kArgDateTimeEpoch), kArgKindDateTime},
      {ArgListC().AddPointer(&anchor), kArgKindPointer},
      {ArgListC().AddTime(1, 2), kArgKindTime},
      {ArgListC().Add(ArgValueT::NewInt16(5)), kArgKindInt16},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_NE(cases[i].list.Get(0), nullptr) << i;
    EXPECT_EQ(cases[i].list.Get(0)->kind, cases[i].kind) << i;
  }
  // A 64-bit long keeps its high bits.
  EXPECT_EQ(ArgValueAsInt64(Args(-(1L << 40)).Get(0)), -(1LL << 40));
  EXPECT_EQ(ArgValueAsUInt64(Args(std::numeric_limits<unsigned long>::max()).Get(0)),
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ArgValueAsPointer(ArgListC().AddPointer(&anchor).Get(0)), &anchor);
}

TEST(ArgListTest, IntegerReadersWidenByTheValuesOwnWidth) {
  struct Case {
    const char* what;
    ArgValueT* value;
    int32_t asInt;
    int64_t asInt64;
    uint64_t asUInt64;
    uint32_t asChar;
  };
  Case cases[] = {
      {"u8 200", ArgValueT::NewUInt8(200), 200, 200, 200, 200},
      {"i16 -1", ArgValueT::NewInt16(-1), -1, -1, 65535, 0xFF},
      {"u16 65535", ArgValueT::NewUInt16(65535), 65535, -1, 65535, 0xFF},
      {"i32 -1", ArgValueT::NewInt32(-1), -1, -1, 4294967295u, 0xFF},
      {"i32 0x141", ArgValueT::NewInt32(0x141), 0x141, 0x141, 0x141, 0x41},
      {"u32 0x141", ArgValueT::NewUInt32(0x141), 0x141, 0x141, 0x141, 0x141},
      {"u32 max", ArgValueT::NewUInt32(0xFFFFFFFFu), -1, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"i64", ArgValueT::NewInt64(0x100000005LL), 5, 0x100000005LL, 0x100000005ULL, 5},
      {"u64 max", ArgValueT::NewUInt64(~0ULL), -1, -1, ~0ULL, 0xFF},
      {"code point", ArgValueT::NewCodePoint(0x1F600), 0x1F600, 0x1F600, 0x1F600, 0x1F600},
      {"double", ArgValueT::NewDouble(-2.75), -2, -2, 0, 0x20},
      {"huge double", ArgValueT::NewDouble(1e300), INT32_MAX, INT64_MAX, UINT64_MAX, 0x20},
      {"NaN", ArgValueT::NewDouble(std::nan("")), 0, 0, 0, 0x20},
      {"text", ArgValueT::NewBytes("12"), 0, 0, 0, 0x20},
      {"null", nullptr, 0, 0, 0, 0x20},
  };
  for (Case& c : cases) {
    EXPECT_EQ(ArgValueAsInt(c.value), c.asInt) << c.what;
    EXPECT_EQ(ArgValueAsInt64(c.value), c.asInt64) << c.what;
    EXPECT_EQ(ArgValueAsUInt64(c.value), c.asUInt64) << c.what;
    EXPECT_EQ(ArgValueAsChar(c.value), c.asChar) << c.what;
    delete c.value;
  }
}

TEST(ArgListTest, TextReaders) {
  GuidT guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  ArgListC list = Args(guid)
                      .AddCodePoint(0x141)
                      .Add("caf\xC3\xA9")
                      .Add(StringC("held"))
                      .Add(42)
                      .AddPointer(nullptr);
  EXPECT_EQ(ArgValueAsString(list.Get(0)).ToStdString(), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(ArgValueAsString(list.Get(1)).ToStdString(), "\xC5\x81");
  EXPECT_EQ(ArgValueAsString(list.Get(2)).ToStdString(), "caf\xC3\xA9");
  EXPECT_EQ(ArgValueAsString(list.Get(3)).ToStdString(), "held");
  EXPECT_EQ(ArgValueAsString(list.Get(4)).ToStdString(), "");
  EXPECT_EQ(ArgValueAsString(nullptr).ToStdString(), "");

  EXPECT_EQ(ArgValueTextAsString(list.Get(3)).ToStdString(), "held");
  EXPECT_EQ(ArgValueTextAsString(list.Get(2)).ToStdString(), "caf\xC3\xA9");  // system-8 is UTF-8
  EXPECT_EQ(ArgValueTextAsString(list.Get(4)).ToStdString(), "");

  EXPECT_STREQ(ArgValueAsBytes(list.Get(2)), "caf\xC3\xA9");
  EXPECT_STREQ(ArgValueAsBytes(list.Get(4)), "");
  EXPECT_STREQ(ArgValueAsBytes(nullptr), "");
  EXPECT_EQ(ArgValueAsPointer(list.Get(2)), list.Get(2)->bytes);
  EXPECT_EQ(ArgValueAsPointer(list.Get(4)), nullptr);
  EXPECT_EQ(ArgValueAsPointer(list.Get(5)), nullptr);
}

TEST(ArgListTest, TimeReader) {
  struct Case {
    const char* what;
    ArgListC list;
    int32_t seconds;
    int32_t microseconds;
  };
  Case cases[] = {
      {"pair", ArgListC().AddTime(1000, 999999), 1000, 999999},
      {"count", ArgListC().AddDateTime(kArgDateTimeEpoch + 123456789), 1, 234567},
      // Signed division: half a second before 1970.
      {"before 1970", ArgListC().AddDateTime(kArgDateTimeEpoch - 50000000), 0, -500000},
      {"int", Args(5), 0, 0},
      {"missing", ArgListC(), 0, 0},
  };
  for (const Case& c : cases) {
    ArgTimeT time = ArgValueAsTime(c.list.Get(0));
    EXPECT_EQ(time.seconds, c.seconds) << c.what;
    EXPECT_EQ(time.microseconds, c.microseconds) << c.what;
  }
  // The farthest counts must not overflow the subtraction.
  ArgValueAsTime(ArgListC().AddDateTime(INT64_MIN).Get(0));
  ArgValueAsTime(ArgListC().AddDateTime(INT64_MAX).Get(0));
}

// ------------------------------------------------------------ FromVaList

ArgListC FromC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ArgListC list = ArgListC::FromVaList(StringC(format), args);
  va_end(args);
  return list;
}

struct Expected {
  int32_t kind;
  int64_t number;     // for the integer kinds
  const char* bytes;  // for kind 16
};

void ExpectValues(const ArgListC& list, std::initializer_list<Expected> expected) {
  ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
  int32_t i = 0;
  for (const Expected& e : expected) {
    const ArgValueT* value = list.Get(i);
    EXPECT_EQ(value->kind, e.kind) << "position " << i;
    if (e.kind == kArgKindBytes) {
      EXPECT_STREQ(value->bytes, e.bytes) << "position " << i;
    } else {
      EXPECT_EQ(ArgValueAsInt64(value), e.number) << "position " << i;
    }
    ++i;
  }
}

TEST(ArgListFromVaListTest, ReadsEachPositionByItsConversionsType) {
  ExpectValues(FromC("%s then %d", "abc", 42),
               {{kArgKindBytes, 0, "abc"}, {kArgKindInt32, 42, nullptr}});
  // Positions reversed: the first C argument is still the text.
  ExpectValues(FromC("%2$d then %1$s", "abc", 42),
               {{kArgKindBytes, 0, "abc"}, {kArgKindInt32, 42, nullptr}});
  // 64-bit values take their whole slot; the int after them is intact.
  ExpectValues(FromC("%lld %d", 0x1122334455667788LL, 7),
               {{kArgKindInt64, 0x1122334455667788LL, nullptr}, {kArgKindInt32, 7, nullptr}});
  ExpectValues(FromC("%ld %lu %d", -(1L << 40), 1UL << 50, 9),
               {{kArgKindInt64, -(1LL << 40), nullptr},
                {kArgKindUInt64, 1LL << 50, nullptr},
                {kArgKindInt32, 9, nullptr}});
  ExpectValues(FromC("%zu %d", static_cast<size_t>(1) << 40, 3),
               {{kArgKindUInt64, 1LL << 40, nullptr}, {kArgKindInt32, 3, nullptr}});
  ExpectValues(FromC("%hd %hu %hhd %hhu %x", -2, 65535, 0x1FF, 0x1FF, 0xFFFFFFFFu),
               {{kArgKindInt16, -2, nullptr},
                {kArgKindUInt16, -1, nullptr},
                {kArgKindInt32, -1, nullptr},
                {kArgKindInt32, 255, nullptr},
                {kArgKindUInt32, -1, nullptr}});
  // "*" widths and precisions are ints in the order they appear.
  ExpectValues(FromC("%*d|%-.*s", 5, 42, 1, "ab"), {{kArgKindInt32, 5, nullptr},
                                                    {kArgKindInt32, 42, nullptr},
                                                    {kArgKindInt32, 1, nullptr},
                                                    {kArgKindBytes, 0, "ab"}});
  // Conversions without an argument read nothing.
  ExpectValues(FromC("%% %D %T %! %y %d", 8), {{kArgKindInt32, 8, nullptr}});
}

TEST(ArgListFromVaListTest, PointersStringsCodePointsAndTimes) {
  int anchor = 0;
  StringC held("held");
  ArgTimeT time = {86400, 250000};
  const char* none = nullptr;
  ArgListC list = FromC("%p %S %C %t %s %c", &anchor, &held, 0x141u, &time, none, 'x');
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Get(0)->kind, kArgKindPointer);
  EXPECT_EQ(ArgValueAsPointer(list.Get(0)), &anchor);
  EXPECT_EQ(list.Get(1)->kind, kArgKindString);
  EXPECT_EQ(ArgValueAsString(list.Get(1)).ToStdString(), "held");
  EXPECT_EQ(list.Get(2)->kind, kArgKindCodePoint);
  EXPECT_EQ(ArgValueAsChar(list.Get(2)), 0x141u);
  EXPECT_EQ(list.Get(3)->kind, kArgKindTime);
  EXPECT_EQ(ArgValueAsTime(list.Get(3)).seconds, 86400);
  EXPECT_EQ(ArgValueAsTime(list.Get(3)).microseconds, 250000);
  // A null text stays null, so that it formats as "<null pointer>".
  EXPECT_EQ(list.Get(4)->kind, kArgKindBytes);
  EXPECT_EQ(ArgValueAsBytes(list.Get(4)), nullptr);
  EXPECT_EQ(list.Get(5)->kind, kArgKindInt32);
  EXPECT_EQ(ArgValueAsChar(list.Get(5)), static_cast<uint32_t>('x'));
}

TEST(ArgListFromVaListTest, UnnamedAndUntypedPositions) {
  // Position 2 is named by no conversion: it is read as an int.
  ExpectValues(FromC("%3$s %1$d", 1, 2, "c"),
               {{kArgKindInt32, 1, nullptr}, {kArgKindInt32, 2, nullptr}, {kArgKindBytes, 0, "c"}});
  // A modifier the conversion does not take records no type; the position
  // still counts, as an int.
  ExpectValues(FromC("%hs %d", 4, 5), {{kArgKindInt32, 4, nullptr}, {kArgKindInt32, 5, nullptr}});
  // A position past the table ends the scan instead of reading 130 slots.
  EXPECT_EQ(FromC("%130$d", 1).Count(), 0);
  ExpectValues(FromC("%d %200$d %d", 1, 2), {{kArgKindInt32, 1, nullptr}});
}

}  // namespace
