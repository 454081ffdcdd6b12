// The LCID table, the ISO 639-2 language list and the item names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/locale/LcidTable.h"
#include "os/locale/LocaleItems.h"

namespace {

// Checks the fixed tables behind the locale code: POSIX names to LCIDs, LCID rows, language codes,
// and item numbers to item names. The table tests walk every row for order and shape, then pin a
// few known entries, while the item test goes from number to name and back. Lookups signal a miss
// in different ways, with 0, a null pointer or the unchanged input, and the tests hold each to its
// own form.
TEST(LcidTable, PosixNamesMapToIdentifiers) {
  // The cases include the fallbacks: an unknown country ("de_XX") gives the language's default,
  // the C names and the empty name give US English, and an unknown language gives 0.
  struct CaseT {
    const char* name;
    uint32_t lcid;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407},
      {"de_CH", 0x0807},
      {"en_AU.utf8", 0x0C09},
      {"en_US", 0x0409},
      {"es_ES", 0x0C0A},
      {"sr_RS@latin", 0x081A},
      {"sr_RS", 0x0C1A},
      {"de", 0x0407},
      {"de_XX", 0x0407},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"", 0x0409},
      {"tlh_QS", 0},
      {"hsb_DE.UTF-8", 0x042E},
  };
  for (const CaseT& c : cases) EXPECT_EQ(LcidFromPosixName(c.name), c.lcid) << c.name;
}

TEST(LcidTable, RowsAreOrderedCompleteAndFoundAgain) {
  size_t count = 0;
  const LcidEntryT* rows = LcidTable(&count);
  // Stops here on a short table, which the loop below would otherwise accept without checking
  // much.
  ASSERT_GT(count, 100u);
  for (size_t i = 0; i < count; ++i) {
    const LcidEntryT& row = rows[i];
    if (i > 0) {
      // Strictly ascending, so a duplicate LCID fails as well.
      EXPECT_LT(rows[i - 1].lcid, row.lcid);
    }
    EXPECT_EQ(FindLcid(row.lcid | 0x10000u), &row);  // sort bits are ignored
    EXPECT_EQ(std::strlen(row.iso639_2), 3u) << row.posixName;
    EXPECT_EQ(std::strlen(row.iso3166), 2u) << row.posixName;
    EXPECT_GT(std::strlen(row.countryName), 0u) << row.posixName;
    EXPECT_EQ(std::strlen(row.abbrevName), 3u) << row.posixName;
  }
  EXPECT_EQ(FindLcid(0x0000), nullptr);
  EXPECT_STREQ(FindLcid(0x0C09)->iso3166, "AU");
}

// A bare language identifier gains sublanguage 1, which is 0x0400: 0x0009 becomes 0x0409. 0x0C09
// already carries a sublanguage and stays.
TEST(LcidTable, DefaultLocaleOfALanguage) {
  EXPECT_EQ(DefaultLcidOfLanguage(0x0009), 0x0409u);
  EXPECT_EQ(DefaultLcidOfLanguage(0x0007), 0x0407u);
  EXPECT_EQ(DefaultLcidOfLanguage(0x0C09), 0x0C09u);  // already a locale
  EXPECT_EQ(DefaultLcidOfLanguage(0x0000), 0x0000u);
  EXPECT_EQ(DefaultLcidOfLanguage(0x03FF), 0x03FFu);  // unknown: as it is
}

TEST(LanguageTable, FollowsIso639AndTheWindowsIdentifiers) {
  size_t count = 0;
  const LanguageEntryT* rows = LanguageTable(&count);
  ASSERT_GT(count, 450u);
  int withTwoLetters = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // Equal neighbours are allowed because one code may have several rows, as "zho" does.
      EXPECT_LE(std::strcmp(rows[i - 1].code3, rows[i].code3), 0) << rows[i].code3;
    }
    if (rows[i].code2 != nullptr) ++withTwoLetters;
  }
  EXPECT_GT(withTwoLetters, 180);
  // Joins the identifiers of all matching rows in table order, so one comparison covers values,
  // count and order: "zho" must give "2052 1028 ".
  auto idsOf = [&](const char* code3) {
    std::string ids;
    for (size_t i = 0; i < count; ++i) {
      if (std::strcmp(rows[i].code3, code3) == 0) ids += std::to_string(rows[i].langId) + " ";
    }
    return ids;
  };
  EXPECT_EQ(idsOf("deu"), "7 ");
  EXPECT_EQ(idsOf("hrv"), "26 ");
  // Serbian needs its full identifier because its low ten bits are 26, the value Croatian has
  // above.
  EXPECT_EQ(idsOf("srp"), std::to_string(0x0C1A) + " ");
  EXPECT_EQ(idsOf("zho"), std::to_string(0x0804) + " " + std::to_string(0x0404) + " ");
  EXPECT_EQ(idsOf("nob"), std::to_string(0x0414) + " ");
  EXPECT_EQ(idsOf("smn"), std::to_string(0x243B) + " ");
  // A row with identifier 0 gives "0 ", while a missing row would give an empty string.
  EXPECT_EQ(idsOf("kor"), "0 ");
}

TEST(LocaleItems, NamesRoundTrip) {
  // Starts at 1 because 0 is the answer for an unknown name. Numbers without a name are skipped.
  for (uint32_t item = 1; item < 0x1020; ++item) {
    const char* name = LocaleItemName(item);
    if (name == nullptr) continue;
    EXPECT_EQ(LocaleItemFromName(name), item) << name;
  }
  // The "LOCALE_" prefix is optional and letter case does not matter.
  EXPECT_EQ(LocaleItemFromName("LOCALE_SDECIMAL"), kLocaleSDecimal);
  EXPECT_EQ(LocaleItemFromName("SMonthName13"), kLocaleSMonthName13);
  EXPECT_EQ(LocaleItemFromName("sdayname7"), kLocaleSDayName1 + 6);
  // Numbered names must be in range and have no leading zero.
  for (const char* unknown : {"sdayname8", "sdayname0", "smonthname01", "nothing", ""}) {
    EXPECT_EQ(LocaleItemFromName(unknown), 0u) << unknown;
  }
}

}  // namespace
