// The wide-character view: UTF-16 text beside the string, surrogate pairs
// for characters beyond the basic plane, and the empty string.
#include <gtest/gtest.h>

#include <string>

#include "common/text/StringC.h"
#include "foundation/text/WCharTextC.h"

namespace {

TEST(WCharText, HoldsTheUtf16TextAndItsByteLength) {
  struct RowT {
    const char* utf8;
    std::u16string wide;
  };
  const RowT rows[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // a surrogate pair
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.utf8);
    WCharTextC view(StringC(row.utf8, "utf8"));
    ASSERT_NE(view.Text(), nullptr);
    EXPECT_EQ(std::u16string(view.Text()), row.wide);
    EXPECT_EQ(view.ByteLength(), static_cast<int32_t>(row.wide.size() * 2));
    EXPECT_EQ(view.Units(), static_cast<int32_t>(row.wide.size()));
    EXPECT_EQ(view.String().ToStdString(), row.utf8);
  }
}

}  // namespace
