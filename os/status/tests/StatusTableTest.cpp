// The status table's own rules: one value per name unless a row is an
// alias, a default text for every code, and rows that agree with the values
// they describe.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "os/status/StatusCodes.h"

namespace {

bool SharesSpace(StatusKindE a, StatusKindE b) {
  return (a == StatusKindE::kWin32) == (b == StatusKindE::kWin32);
}

TEST(StatusTable, NoTwoNamesShareAValueUnlessOneIsAnAlias) {
  // Win32 error numbers are a space of their own; status and message codes
  // share one.
  std::map<std::pair<bool, uint32_t>, std::string> seen;
  std::map<std::string, const StatusRowT*> byName;
  for (const StatusRowT& row : kStatusRows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(byName.emplace(row.name, &row).second) << "name listed twice";
    if (row.kind == StatusKindE::kAlias) continue;
    auto [it, fresh] =
        seen.emplace(std::make_pair(row.kind == StatusKindE::kWin32, row.value), row.name);
    EXPECT_TRUE(fresh) << "value 0x" << std::hex << row.value << " is also " << it->second;
  }
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind != StatusKindE::kAlias) continue;
    SCOPED_TRACE(row.name);
    auto target = byName.find(row.aliasOf);
    ASSERT_NE(target, byName.end());
    EXPECT_NE(target->second->kind, StatusKindE::kAlias);
    EXPECT_EQ(target->second->value, row.value);
    EXPECT_TRUE(SharesSpace(target->second->kind, StatusKindE::kStatus));
  }
}

TEST(StatusTable, EveryCodeHasItsDefaultText) {
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias) continue;
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.defaultText, nullptr);
    std::string text(row.defaultText);
    // A text in the group form needs a problem after its severity field.
    if (!text.empty() && text[0] == '\x01') {
      size_t fields = 0;
      for (char c : text) fields += c == '\x01' ? 1 : 0;
      EXPECT_GE(fields, 3u);
      EXPECT_FALSE(text.substr(text.rfind('\x01') + 1).empty()) << "no problem text";
    } else {
      EXPECT_FALSE(text.empty());
    }
    if (row.kind == StatusKindE::kWin32) {
      EXPECT_EQ(Win32DefaultText(row.value), row.defaultText);
    } else {
      EXPECT_EQ(StatusDefaultText(row.value), row.defaultText);
    }
  }
}

// The severity column agrees with the letter of a group-form text, and the
// facility column with the value's own field.
TEST(StatusTable, RowsAgreeWithTheirValues) {
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias) continue;
    SCOPED_TRACE(row.name);
    EXPECT_NE(std::string("siwe").find(row.severity), std::string::npos);
    std::string text(row.defaultText);
    // A group-form default has an empty selector, one severity letter and
    // its problem; a hex escape that swallows the letter ("\x01e") breaks it.
    if (!text.empty() && text[0] == '\x01') {
      ASSERT_GT(text.size(), 4u);
      EXPECT_EQ(text[1], '\x01') << "empty selector";
      EXPECT_EQ(std::string(1, text[2]), std::string(1, row.severity)) << "letter in the text";
      EXPECT_EQ(text[3], '\x01') << "one severity letter, then the problem";
    }
    switch (row.kind) {
      case StatusKindE::kWin32:
        EXPECT_LE(row.value, 0xFFFFu);
        break;
      case StatusKindE::kStatus:
      case StatusKindE::kMessage:
        if (row.value >= 0xE0000000u) {
          EXPECT_EQ((row.value >> 16) & 0xFFFu, row.facility);
        } else if (row.value >= 0x80000000u) {
          EXPECT_EQ((row.value >> 16) & 0x1FFFu, row.facility);
          EXPECT_EQ(row.severity, 'e') << "a failure status";
        } else {
          EXPECT_EQ(row.severity, 's') << "a success status";
        }
        break;
      case StatusKindE::kAlias:
        break;
    }
  }
}

TEST(StatusTable, ConstantsCarryTheirTableValues) {
  // A few codes stored files and peers rely on, checked as numbers.
  EXPECT_EQ(static_cast<uint32_t>(kComFail), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(kRegPathNotFound), 0xE1370077u);
  EXPECT_EQ(kErrorAlreadyExists, 183u);
  EXPECT_EQ(kMsgTraceFileFailed, 0xE0A303EFu);
  EXPECT_EQ(kStatusTraceBadName, kComInvalidArg);
  EXPECT_STREQ(StatusDefaultText(kRegFileNotFound), "\1\1e\1File not found");
  EXPECT_EQ(StatusDefaultText(0xE0FF0001u), nullptr);
  EXPECT_EQ(Win32DefaultText(65000), nullptr);
  static_assert(StatusDefaultText(kStatusOpenFile) != nullptr);
}

}  // namespace
