// Windows locale items from POSIX locale data, the live provider's shape on
// this machine, and the machine-folder provider.
#include <gtest/gtest.h>

#include <string>

#include "os/locale/LocaleItems.h"
#include "os/locale/LocaleProviderI.h"
#include "os/locale/PosixLocaleData.h"
#include "os/locale/fixture/FixtureLocaleProviderC.h"
#include "os/locale/linux/PosixLocaleProviderC.h"
#include "os/machine/Machine.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// What glibc's de_DE says, as captured.
PosixLocaleDataT GermanData() {
  // Members not set here keep their defaults, so the tests also see empty strings for the positive
  // sign and most month names.
  PosixLocaleDataT d;
  d.decimalPoint = ",";
  d.thousandsSep = ".";
  // Octal escapes: two bytes of value 3, not the digit characters.
  d.grouping = "\3\3";
  d.monDecimalPoint = ",";
  d.monThousandsSep = ".";
  d.monGrouping = "\3\3";
  d.negativeSign = "-";
  // The euro sign as its three UTF-8 bytes.
  d.currencySymbol = "\xE2\x82\xAC";
  d.intCurrSymbol = "EUR ";
  d.fracDigits = 2;
  d.pCsPrecedes = 0;
  d.pSepBySpace = 1;
  d.nCsPrecedes = 0;
  d.nSepBySpace = 1;
  d.pSignPosn = 1;
  d.nSignPosn = 1;
  d.dateFormat = "%d.%m.%Y";
  d.timeFormat = "%T";
  const char* days[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                        "Donnerstag", "Freitag", "Samstag"};
  // Filled Sunday first, the order of DAY_1 onwards. Windows counts from Monday, so
  // kLocaleSDayName1 has to come from index 1 and the seventh name from index 0.
  for (int i = 0; i < 7; ++i) d.day[i] = days[i];
  // altMonth stays empty, so the expected March name also proves the fall back from the nominative
  // form to this one.
  d.month[2] = "M\xC3\xA4rz";
  d.abbrevMonth[2] = "M\xC3\xA4r";
  d.week1stDay = 19971130;
  // Counted from week1stDay, which is a Sunday, so 2 means Monday.
  d.firstWeekday = 2;
  // A first week of at least four days, which Windows writes as 2.
  d.week1stWeek = 4;
  d.measurement = 1;
  return d;
}

TEST(PosixLocaleData, GermanConventionsBecomeWindowsItems) {
  PosixLocaleDataT d = GermanData();
  // Several expectations are derived rather than copied. The list separator is ";" because the
  // comma is the decimal separator, "%T" stands for "%H:%M:%S" and so gives ":" and a padded hour,
  // and a symbol after the amount with a space is currency format 3. With the sign in front of
  // everything the negative form is 8, as in "-1,1 €".
  struct CaseT {
    uint32_t item;
    const char* text;
  } cases[] = {
      {kLocaleSDecimal, ","},
      {kLocaleSThousand, "."},
      {kLocaleSGrouping, "3;0"},
      {kLocaleSList, ";"},
      {kLocaleIMeasure, "0"},
      {kLocaleSNegativeSign, "-"},
      {kLocaleIPosSignPosn, "1"},
      {kLocaleIDate, "1"},
      {kLocaleICentury, "1"},
      {kLocaleIDayLZero, "1"},
      {kLocaleIMonLZero, "1"},
      {kLocaleITLZero, "1"},
      {kLocaleSDate, "."},
      {kLocaleSTime, ":"},
      {kLocaleIFirstDayOfWeek, "0"},  // Monday
      {kLocaleIFirstWeekOfYear, "2"},
      {kLocaleSDayName1, "Montag"},
      {kLocaleSDayName1 + 6, "Sonntag"},
      {kLocaleSMonthName1 + 2, "M\xC3\xA4rz"},
      {kLocaleSAbbrevMonthName1 + 2, "M\xC3\xA4r"},
      {kLocaleSMonthName13, ""},
      {kLocaleICurrency, "3"},
      {kLocaleINegCurr, "8"},
      {kLocaleICurrDigits, "2"},
      {kLocaleSIntlSymbol, "EUR"},
      {kLocaleSCurrency, "\xE2\x82\xAC"},
      {kLocaleSMonGrouping, "3;0"},
      {kLocaleICalendarType, "1"},
      {kLocaleSIso639LangName, ""},  // region items are the table's
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(LocaleItemFromPosix(d, c.item), c.text) << LocaleItemName(c.item);
  }
}

TEST(PosixLocaleData, UsConventionsAndTheCLocale) {
  PosixLocaleDataT us;
  us.decimalPoint = ".";
  us.dateFormat = "%m/%d/%Y";
  // The 12-hour form with a padded hour, so kLocaleITLZero is still "1" below.
  us.timeFormat = "%r";
  us.firstWeekday = 1;
  us.week1stWeek = 7;
  us.measurement = 2;
  us.pCsPrecedes = 1;
  us.pSepBySpace = 0;
  us.nCsPrecedes = 1;
  us.nSepBySpace = 0;
  us.nSignPosn = 1;
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleIDate), "0");
  // The comma is free to separate lists here because the decimal separator is a point.
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleSList), ",");
  // Windows numbers the systems from 0: POSIX 1 (metric) becomes "0" and 2 (US) becomes "1".
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleIMeasure), "1");
  // Windows counts weekdays from Monday as 0, which puts Sunday at 6.
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleIFirstDayOfWeek), "6");  // Sunday
  // Seven days needed means the first full week, Windows value 1.
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleIFirstWeekOfYear), "1");
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleITLZero), "1");
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleICurrency), "0");
  // Symbol first, no space, sign before both: "-$1.1" is format 1.
  EXPECT_EQ(LocaleItemFromPosix(us, kLocaleINegCurr), "1");

  // The C locale: "%m/%d/%y", no grouping, no money conventions.
  PosixLocaleDataT c;
  c.dateFormat = "%m/%d/%y";
  c.timeFormat = "%H:%M:%S";
  c.decimalPoint = ".";
  // "%y" is the two-digit year, hence "0" where "%Y" gives "1".
  EXPECT_EQ(LocaleItemFromPosix(c, kLocaleICentury), "0");
  EXPECT_EQ(LocaleItemFromPosix(c, kLocaleSGrouping), "0");
  // From here the source members are unset: an empty negative sign still yields "-", unspecified
  // fraction digits yield 2, and an unspecified sign position yields 3.
  EXPECT_EQ(LocaleItemFromPosix(c, kLocaleSNegativeSign), "-");
  EXPECT_EQ(LocaleItemFromPosix(c, kLocaleICurrDigits), "2");
  EXPECT_EQ(LocaleItemFromPosix(c, kLocaleIPosSignPosn), "3");

  // "%-m" drops the padding and "%e" and "%k" pad with a space, so none of them counts as a
  // leading zero. The hyphen is both a flag and the date separator in this format.
  PosixLocaleDataT unpadded;
  unpadded.dateFormat = "%Y-%-m-%e";
  unpadded.timeFormat = "%k:%M";
  // Year first is order 2, beside 0 for month first and 1 for day first.
  EXPECT_EQ(LocaleItemFromPosix(unpadded, kLocaleIDate), "2");
  EXPECT_EQ(LocaleItemFromPosix(unpadded, kLocaleIMonLZero), "0");
  EXPECT_EQ(LocaleItemFromPosix(unpadded, kLocaleIDayLZero), "0");
  EXPECT_EQ(LocaleItemFromPosix(unpadded, kLocaleITLZero), "0");
  EXPECT_EQ(LocaleItemFromPosix(unpadded, kLocaleSDate), "-");
}

TEST(PosixLocaleData, GenitiveAndNominativeMonths) {
  PosixLocaleDataT ru;
  ru.month[2] = "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0";  // genitive
  ru.altMonth[2] = "\xD0\x9C\xD0\xB0\xD1\x80\xD1\x82";       // nominative
  // The plain month item prefers the nominative form when the locale supplies one, while the
  // genitive call reads month directly.
  EXPECT_EQ(LocaleItemFromPosix(ru, kLocaleSMonthName1 + 2), ru.altMonth[2]);
  // Months count from 1 here, so 3 reads index 2. The two calls below lie just outside 1 to 12 and
  // must give an empty string.
  EXPECT_EQ(GenitiveMonthFromPosix(ru, 3), ru.month[2]);
  EXPECT_EQ(GenitiveMonthFromPosix(ru, 13), "");
  EXPECT_EQ(GenitiveMonthFromPosix(ru, 0), "");
}

TEST(PosixLocaleData, GroupingAndNegativeCurrencyFormats) {
  // The last size repeats unless 127 follows it, and Windows marks that repetition with a final 0.
  // Hence "\3\2\2" shrinks to "3;2;0", and a lone 127, which defines no group at all, reads like
  // empty grouping.
  struct GroupingT {
    std::string bytes;
    const char* text;
  } groupings[] = {{"\3\3", "3;0"}, {"\3", "3;0"}, {"\3\2", "3;2;0"},  {"\3\x7f", "3"},
                   {"", "0"},       {"\x7f", "0"}, {"\3\2\2", "3;2;0"}};
  for (const GroupingT& g : groupings) EXPECT_EQ(WindowsGrouping(g.bytes), g.text);

  // Position 0 means parentheses, 1 a sign before everything, 2 after everything, 3 right before
  // the symbol and 4 right after it. So {1,0,0} is "($1.1)", format 0, {1,0,4} is "$-1.1", format
  // 2, and {0,0,3} is "1.1-$", format 6.
  struct NegativeT {
    int precedes, space, position, format;
  } negatives[] = {
      {1, 0, 0, 0},  {0, 0, 0, 4},  {1, 1, 0, 14}, {0, 1, 0, 15}, {1, 0, 1, 1},
      {0, 0, 1, 5},  {1, 1, 1, 9},  {0, 1, 1, 8},  {1, 0, 2, 3},  {0, 0, 2, 7},
      {1, 1, 2, 11}, {0, 1, 2, 10}, {1, 0, 4, 2},  {1, 1, 4, 12}, {0, 0, 3, 6},
  };
  for (const NegativeT& n : negatives) {
    // Only the negative members are set, so the result cannot lean on the positive ones.
    PosixLocaleDataT d;
    d.nCsPrecedes = n.precedes;
    d.nSepBySpace = n.space;
    d.nSignPosn = n.position;
    EXPECT_EQ(LocaleItemFromPosix(d, kLocaleINegCurr), std::to_string(n.format))
        << n.precedes << n.space << n.position;
  }
}

// The live provider on whatever machine runs the test: the C locale is
// always there, and the region items never depend on generated locales.
TEST(PosixLocaleProvider, AnswersOnAnyMachine) {
  std::optional<PosixLocaleDataT> c = PosixLocaleProviderC::ReadPosixLocale("C");
  // Must stop the test on failure, since the lines below dereference the optional.
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->decimalPoint, ".");
  EXPECT_EQ(c->day[0], "Sunday");
  EXPECT_FALSE(PosixLocaleProviderC::ReadPosixLocale("xx_NOWHERE.UTF-8").has_value());

  std::unique_ptr<MachineI> machine = CreateLiveMachine();
  PosixLocaleProviderC provider(*machine);
  // Only checked for being non-empty: the separator is "," where the German locale is generated,
  // but "." where the C locale stands in.
  EXPECT_FALSE(provider.GetInfo(0x0407, kLocaleSDecimal).empty());
  EXPECT_FALSE(provider.GetInfo(0x0407, kLocaleSMonthName1).empty());
  // Exact values are possible from here on because these items come from the LCID table.
  EXPECT_EQ(provider.GetInfo(0x0407, kLocaleSIso639LangName), "de");
  EXPECT_EQ(provider.GetInfo(0x0407, kLocaleSIso639LangName2), "deu");
  EXPECT_EQ(provider.GetInfo(0x0407, kLocaleSEngCountry), "Germany");
  // The identifier is written as four lowercase hexadecimal digits.
  EXPECT_EQ(provider.GetInfo(0x0C09, kLocaleILanguage), "0c09");
  // The environment of the test run is unknown, but an unusable name still ends as US English and
  // not 0.
  EXPECT_NE(provider.ThreadLocale(), 0u);
  EXPECT_NE(provider.SystemUILanguage(), 0u);
}

TEST(PosixLocaleProvider, ReadsTheMachinesLang) {
  EXPECT_EQ(LangFromLocaleConf("# comment\nLANG=de_DE.UTF-8\n"), "de_DE.UTF-8");
  // Covers four rules at once: "LANGUAGE=" is not "LANG=", leading blanks are skipped, the
  // carriage return is trimmed, and the quotes come off.
  EXPECT_EQ(LangFromLocaleConf("LANGUAGE=fr\n  LANG=\"en_GB.UTF-8\"\r\n"), "en_GB.UTF-8");
  // LC_ALL has no say in the configuration file, unlike in the environment.
  EXPECT_EQ(LangFromLocaleConf("LC_ALL=C\n"), "");
  EXPECT_EQ(LangFromLocaleConf("LANG=a\nLANG=b\n"), "b");

  TempMachineFolderC folder;
  // The live provider asks the machine for this relative path, so a folder can stand in for the
  // real system's file.
  folder.Write("etc/default/locale", "LANG=fr_CA.UTF-8\n");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  PosixLocaleProviderC provider(*machine);
  EXPECT_EQ(provider.SystemUILanguage(), 0x0C0Cu);
}

TEST(FixtureLocaleProvider, ReadsTheMachineFolder) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[locale]\nthread = ru_RU.UTF-8\nsystem_ui = de_CH\n");
  // The section is named without a codeset. The quotes around the thousands separator keep its
  // single space from being lost as padding.
  folder.Write("locale/locales.ini",
               "[ru_RU]\nsdecimal = ,\nsthousand = \" \"\ngenitivemonthname3 = marta\n"
               "siso3166ctryname = XX\n");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  // Given a folder machine, the factory returns a provider that answers from the folder instead of
  // the C library's locales.
  std::unique_ptr<LocaleProviderI> provider = CreateLocaleProvider(*machine);
  EXPECT_EQ(provider->ThreadLocale(), 0x0419u);
  EXPECT_EQ(provider->SystemUILanguage(), 0x0807u);
  EXPECT_EQ(provider->UserUILanguage(), 0x0409u);  // not given: English (United States)
  EXPECT_EQ(provider->GetInfo(0x0419, kLocaleSDecimal), ",");
  EXPECT_EQ(provider->GetInfo(0x0419, kLocaleSThousand), " ");
  EXPECT_EQ(provider->GetInfo(0x0419, kLocaleSIso3166CtryName), "XX");  // the folder's own
  EXPECT_EQ(provider->GetInfo(0x0419, kLocaleSIso639LangName), "ru");   // the table's
  // An item that neither the folder nor the table has stays empty. No C locale steps in, unlike in
  // the live provider.
  EXPECT_EQ(provider->GetInfo(0x0419, kLocaleSCurrency), "");
  EXPECT_EQ(provider->GetInfo(0x0407, kLocaleSDecimal), "");  // no section
  EXPECT_EQ(provider->GetGenitiveMonthName(0x0419, 3), "marta");
  // Only month 3 has a genitive entry, so month 4 is empty and does not borrow another form.
  EXPECT_EQ(provider->GetGenitiveMonthName(0x0419, 4), "");
}

}  // namespace
