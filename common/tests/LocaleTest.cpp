// Locale objects: region codes from the language table, numbers, calendar
// and currency over a machine-folder provider, the display language, the
// cache behind getLocale, and the language part's catalogues.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/text/LocaleI.h"
#include "common/vrdcmn/LocaleC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/libraries/Libraries.h"
#include "os/locale/LcidTable.h"
#include "os/locale/LocaleProviderI.h"
#include "os/locale/fixture/FixtureLocaleProviderC.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"

namespace {

// Turns a StringC into a std::string, which the assertions can compare with literals and print.
// Text outside ASCII is expected as UTF-8 bytes.
std::string U(const StringC& text) { return text.ToStdString(); }

// The three settings differ so that each selector can be told from the others: the thread leads to
// 0x0407, the system interface to 0x040C, and the user interface is Austrian, which ends up as
// plain German.
constexpr const char* kMachineIni =
    "[locale]\n"
    "thread = de_DE.UTF-8\n"
    "user_ui = de_AT.UTF-8\n"
    "system_ui = fr_FR\n";

// Each section holds one locale's items. The German one is broad, while the other two give only
// what a test reads, and the omissions matter too: German has no genitive months, and only Hebrew
// has a thirteenth month.
constexpr const char* kLocales =
    "[de_DE]\n"
    "sdecimal = ,\n"
    "sthousand = .\n"
    "sgrouping = 3;0\n"
    "spositivesign = \"\"\n"
    "snegativesign = -\n"
    "ipossignposn = 3\n"
    "inegnumber = 1\n"
    "snativedigits = 0123456789\n"
    "slist = ;\n"
    "imeasure = 0\n"
    "icalendartype = 1\n"
    "idate = 1\n"
    "ildate = 1\n"
    "icentury = 1\n"
    "itlzero = 1\n"
    "idaylzero = 0\n"
    "imonlzero = 1\n"
    "ifirstdayofweek = 0\n"
    "ifirstweekofyear = 2\n"
    "s1159 = vorm.\n"
    "s2359 = nachm.\n"
    "sdayname1 = Montag\n"
    "sdayname7 = Sonntag\n"
    "sabbrevdayname7 = So\n"
    "smonthname3 = M\xC3\xA4rz\n"
    "sabbrevmonthname3 = M\xC3\xA4r\n"
    "sdate = .\n"
    "stime = :\n"
    "icurrency = 3\n"
    "inegcurr = 8\n"
    "icurrdigits = 2\n"
    "snativecurrname = Euro\n"
    "scurrency = \xE2\x82\xAC\n"
    "sintlsymbol = EUR\n"
    "smondecimalsep = ,\n"
    "smonthousandsep = .\n"
    "smongrouping = 3;2;0\n"
    "[ru_RU]\n"
    "imeasure = 1\n"
    "sgrouping = 3;2;1;0\n"
    "smonthname3 = \xD0\x9C\xD0\xB0\xD1\x80\xD1\x82\n"
    "genitivemonthname3 = \xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\n"
    "[he_IL]\n"
    "smonthname13 = Adar II\n"
    "sabbrevmonthname13 = Adar2\n";

// Each test builds its own provider from the same texts, so none depends on what another did.
FixtureLocaleProviderC FixtureProvider() {
  return FixtureLocaleProviderC(MachineIniC::Parse(kMachineIni), kLocales);
}

TEST(LocaleRegion, CodesComeFromTheLanguageTable) {
  FixtureLocaleProviderC provider = FixtureProvider();
  // In these identifiers the low ten bits are the primary language and the bits above them the
  // sublanguage. 0x041A, 0x081A and 0x141A all have the primary language 0x1A, so that part alone
  // cannot choose between Croatian, Serbian and Bosnian.
  struct CaseT {
    uint32_t lcid;
    const char* code3;
    const char* code2;
    const char* country;
  } cases[] = {
      {0x0407, "deu", "de", "DE"},
      {0x0C09, "eng", "en", "AU"},
      {0x0C1A, "srp", "sr", "RS"},  // an entry naming this very sublanguage
      {0x0804, "zho", "zh", "CN"},
      {0x0404, "zho", "zh", "TW"},
      {0x0414, "nob", "nb", "NO"},
      {0x0814, "nno", "nn", "NO"},
      // Languages that share a primary identifier are told apart by the
      // locale's own ISO code rather than by the last entry of the table.
      {0x041A, "hrv", "hr", "HR"},
      {0x081A, "srp", "sr", "RS"},
      {0x141A, "bos", "bs", "BA"},
      {0x043B, "sme", "se", "NO"},
      // The table's Korean entry has no identifier: the locale items answer.
      {0x0412, "KOR", "ko", "KR"},
      // Without a primary language: English codes, the locale's own country.
      {0x0000, "eng", "en", ""},
  };
  for (const CaseT& c : cases) {
    LocaleRegionC region(c.lcid, provider);
    // The capital letters expected for Korean show where the answer came from: the codes taken
    // from the table are in lower case.
    EXPECT_EQ(U(region.GetLanguageCode3()), c.code3) << std::hex << c.lcid;
    EXPECT_EQ(U(region.GetLanguageCode2()), c.code2) << std::hex << c.lcid;
    EXPECT_EQ(U(region.GetCountryCode()), c.country) << std::hex << c.lcid;
    // The identifier is kept as given, even where the codes fall back to another language, as they
    // do for 0x0000.
    EXPECT_EQ(region.GetLCID(), c.lcid);
  }
  EXPECT_EQ(U(LocaleRegionC(0x0409, provider).GetCountryName()), "United States");
}

TEST(LocaleParts, NumbersCalendarAndCurrencyReadTheProvider) {
  FixtureLocaleProviderC provider = FixtureProvider();
  // The locale and its parts read from the provider, which is declared first and so outlives them.
  LocaleC german(0x0407, provider);

  LocaleNumbersI* numbers = german.GetNumbers(1);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(U(numbers->GetDecimalSeparator()), ",");
  EXPECT_EQ(U(numbers->GetThousandSeparator()), ".");
  // The item 3;0 means groups of three throughout and becomes the plain number 3.
  EXPECT_EQ(numbers->GetGrouping(), 3);
  EXPECT_EQ(U(numbers->GetPositiveSign()), "");
  EXPECT_EQ(U(numbers->GetNegativeSign()), "-");
  EXPECT_EQ(numbers->GetPositiveSignPosition(), 3);
  EXPECT_EQ(numbers->GetNegativeNumberMode(), 1);
  EXPECT_EQ(U(numbers->GetNativeDigits()), "0123456789");
  // The provider gives 0 for this item, and the part translates it into a name.
  EXPECT_EQ(U(numbers->GetMeasurementSystem()), "SI");
  EXPECT_EQ(U(numbers->GetListSeparator()), ";");

  LocaleCalendarI* calendar = german.GetCalendar(2);
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->GetCalendarType(), 1);
  EXPECT_EQ(calendar->GetShortDateOrder(), 1);
  EXPECT_EQ(calendar->GetLongDateOrder(), 1);
  // These items are the texts 0 and 1 in the provider and arrive as booleans; only the leading
  // zero of the day is 0 here.
  EXPECT_TRUE(calendar->GetCenturyFormat());
  EXPECT_TRUE(calendar->GetHourLeadingZero());
  EXPECT_FALSE(calendar->GetDayLeadingZero());
  EXPECT_TRUE(calendar->GetMonthLeadingZero());
  EXPECT_EQ(calendar->GetFirstDayOfWeek(), 0);
  EXPECT_EQ(calendar->GetFirstWeekOfYear(), 2);
  EXPECT_EQ(U(calendar->GetAMDesignator()), "vorm.");
  EXPECT_EQ(U(calendar->GetPMDesignator()), "nachm.");
  // Days count from 1 for Monday to 7 for Sunday.
  EXPECT_EQ(U(calendar->GetDayName(1)), "Montag");
  EXPECT_EQ(U(calendar->GetDayName(7)), "Sonntag");
  EXPECT_EQ(U(calendar->GetAbbrevDayName(7)), "So");
  EXPECT_EQ(U(calendar->GetMonthName(3)), "M\xC3\xA4rz");
  EXPECT_EQ(U(calendar->GetAbbrevMonthName(3)), "M\xC3\xA4r");
  // Without a genitive form the month name stands in.
  EXPECT_EQ(U(calendar->GetGenitiveMonthName(3)), "M\xC3\xA4rz");
  EXPECT_EQ(U(calendar->GetDateSeparator()), ".");
  EXPECT_EQ(U(calendar->GetTimeSeparator()), ":");
  for (int32_t outside : {0, 8, -1}) EXPECT_TRUE(calendar->GetDayName(outside).IsEmpty());
  // Month 13 is within the range, since some calendars have one, so 14 is the first number beyond
  // it.
  for (int32_t outside : {0, 14, 1000}) EXPECT_TRUE(calendar->GetMonthName(outside).IsEmpty());

  LocaleCurrencyI* currency = german.GetCurrency(1);
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->GetPositiveFormat(), 3);
  EXPECT_EQ(currency->GetNegativeFormat(), 8);
  EXPECT_EQ(currency->GetDigits(), 2);
  EXPECT_EQ(U(currency->GetNativeCurrencyName()), "Euro");
  EXPECT_EQ(U(currency->GetCurrencySymbol()), "\xE2\x82\xAC");
  EXPECT_EQ(U(currency->GetInternationalSymbol()), "EUR");
  EXPECT_EQ(U(currency->GetDecimalSeparator()), ",");
  EXPECT_EQ(U(currency->GetThousandSeparator()), ".");
  // The item 3;2;0 asks for a first group of three and further groups of two, written as the two
  // decimal digits of 32.
  EXPECT_EQ(currency->GetGrouping(), 32);
}

TEST(LocaleParts, GenitiveMonthsThreadItemsAndThirteenthMonth) {
  FixtureLocaleProviderC provider = FixtureProvider();
  LocaleC russian(0x0419, provider);
  LocaleCalendarI* calendar = russian.GetCalendar(1);
  EXPECT_EQ(U(calendar->GetMonthName(3)), "\xD0\x9C\xD0\xB0\xD1\x80\xD1\x82");
  // Here the provider has a separate genitive form, so it is used instead of the month name.
  // German, which has none, gets the plain name.
  EXPECT_EQ(U(calendar->GetGenitiveMonthName(3)), "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0");
  // The number is valid but the Russian section has no such month, so the answer is empty as for a
  // number out of range.
  EXPECT_TRUE(calendar->GetMonthName(13).IsEmpty());
  // The measurement system is the thread's (German here), not the part's.
  EXPECT_EQ(U(russian.GetNumbers(1)->GetMeasurementSystem()), "SI");
  EXPECT_EQ(russian.GetNumbers(1)->GetGrouping(), 3);  // "3;2;1;0" is no known grouping

  LocaleC hebrew(0x040D, provider);
  EXPECT_EQ(U(hebrew.GetCalendar(1)->GetMonthName(13)), "Adar II");
  // The month name also stands in for a missing genitive in the thirteenth month.
  EXPECT_EQ(U(hebrew.GetCalendar(1)->GetGenitiveMonthName(13)), "Adar II");
}

TEST(LocaleParts, PartsAreMadeOnceAndOnlyForVersionsOneAndTwo) {
  FixtureLocaleProviderC provider = FixtureProvider();
  LocaleC locale(0x0407, provider);
  // Both versions must lead to the same object, so a pointer obtained under one is also good for
  // the other.
  EXPECT_EQ(locale.GetRegion(1), locale.GetRegion(2));
  EXPECT_EQ(locale.GetLanguage(1), locale.GetLanguage(2));
  // Values on both sides of the accepted range give null for every kind of part, so callers that
  // pass a version from elsewhere have to check the result.
  for (int32_t version : {0, 3, -1}) {
    EXPECT_EQ(locale.GetRegion(version), nullptr);
    EXPECT_EQ(locale.GetNumbers(version), nullptr);
    EXPECT_EQ(locale.GetCalendar(version), nullptr);
    EXPECT_EQ(locale.GetCurrency(version), nullptr);
    EXPECT_EQ(locale.GetLanguage(version), nullptr);
  }
}

// Only a text ending in ;0 with one of the two known patterns counts. 3;2 lacks the final 0 and
// falls back to 3, where 3;2;0 gives 32.
TEST(LocaleValues, GroupingAndNumbers) {
  struct CaseT {
    const char* text;
    int32_t grouping;
  } cases[] = {{"3;0", 3}, {"3;2;0", 32}, {"3", 3}, {"", 3}, {"3;2", 3}, {"0", 3}};
  for (const CaseT& c : cases) EXPECT_EQ(ParseGrouping(StringC(c.text, "ascii")), c.grouping);

  FixtureLocaleProviderC provider = FixtureProvider();
  // Read as decimal, the digits 0407 would give 407; read as hexadecimal, they give 0x0407, which
  // is 1031.
  EXPECT_EQ(GetLocaleIntValue(provider, 0x1, 0x0407), 0x0407);  // hexadecimal
  EXPECT_EQ(GetLocaleIntValue(provider, 0x24, 0x0407), 1);
  // An item that the provider lacks reads as 0, so the caller cannot tell it from a real 0.
  EXPECT_EQ(GetLocaleIntValue(provider, 0x24, 0x0419), 0);  // not given
}

// A readable setting decides before the user's interface language. Whatever the region asked for,
// these cases have two outcomes: de-CH and the Austrian 0x0C07 both become 0x0407, and the
// languages other than German become 0x0C09.
TEST(LocaleDisplayLanguage, GermanOrEnglishAustralia) {
  struct CaseT {
    const char* setting;  // null: not readable
    uint32_t userUI;
    uint32_t lcid;
  } cases[] = {
      {"de-CH", 0x0409, 0x0407}, {"DEU", 0x0409, 0x0407},   {"fr", 0x0407, 0x0C09},
      {nullptr, 0x0407, 0x0407}, {nullptr, 0x0C07, 0x0407}, {nullptr, 0x0409, 0x0C09},
      {"xx", 0x0407, 0x0407},   // not in the table: the user's language stays
      {"kor", 0x0407, 0x0407},  // in the table without an identifier
      {"", 0x0419, 0x0C09},
  };
  for (const CaseT& c : cases) {
    StringC setting(c.setting != nullptr ? c.setting : "", "utf8");
    // Null and an empty text are different inputs: null stands for a setting that could not be
    // read, so the pointer is passed on only when the case has one.
    EXPECT_EQ(DisplayLanguageLcid(c.userUI, c.setting != nullptr ? &setting : nullptr), c.lcid)
        << (c.setting != nullptr ? c.setting : "(none)");
  }
}

TEST(LocaleSelectors, ResolveThroughTheProvider) {
  FixtureLocaleProviderC provider = FixtureProvider();
  // The reader belongs to the whole process, so the previous one is kept and put back at the end.
  // Returning false reports that there is no readable setting, which makes selector -3 go by the
  // user's interface language.
  DisplayLanguageReaderT previous = SetDisplayLanguageReader([](StringC*) { return false; });
  EXPECT_EQ(ResolveLocaleSelector(-1, provider), 0x0407u);
  EXPECT_EQ(ResolveLocaleSelector(-2, provider), 0x040Cu);
  EXPECT_EQ(ResolveLocaleSelector(-3, provider), 0x0407u);  // the user's interface is German
  // A value that is not one of the negative selectors is taken as an identifier and returned
  // unchanged.
  EXPECT_EQ(ResolveLocaleSelector(0x0809, provider), 0x0809u);
  SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("en-GB", "ascii");
    return true;
  });
  // The setting now wins over the user's German interface, and en-GB leads to the same Australian
  // identifier as other settings that are not German.
  EXPECT_EQ(ResolveLocaleSelector(-3, provider), 0x0C09u);
  SetDisplayLanguageReader(previous);
}

TEST(LocaleCache, OneObjectPerIdentifier) {
  LocaleI* german = getLocale(0x0407);
  ASSERT_NE(german, nullptr);
  // Asking again must give the same pointer, so callers may compare locales by address.
  EXPECT_EQ(getLocale(0x0407), german);
  EXPECT_NE(getLocale(0x0409), german);
  EXPECT_EQ(getLocale(-1), getLocale(-1));
  // getLocale takes no provider and works with the platform's own, so the expected value is asked
  // from there instead of being a constant.
  EXPECT_EQ(getLocale(-1)->GetRegion(1)->GetLCID(), Platform().LocaleProvider().ThreadLocale());
  EXPECT_EQ(getLocale(-2)->GetRegion(1)->GetLCID(),
            DefaultLcidOfLanguage(Platform().LocaleProvider().SystemUILanguage()));
  EXPECT_EQ(getLocale(-1)->GetRegion(3), nullptr);

  DisplayLanguageReaderT previous = SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("de", "ascii");
    return true;
  });
  // The selector is resolved before the cache is searched, so -3 under a German setting finds the
  // object already made for 0x0407.
  EXPECT_EQ(getLocale(-3), german);
  SetDisplayLanguageReader([](StringC* value) {
    *value = StringC("en", "ascii");
    return true;
  });
  // The same selector gives another object once the setting has changed: it is resolved on each
  // call, and the cache goes by the resulting identifier.
  LocaleI* display = getLocale(-3);
  EXPECT_EQ(display, getLocale(0x0C09));
  EXPECT_EQ(U(display->GetRegion(1)->GetLanguageCode3()), "eng");
  EXPECT_EQ(U(display->GetRegion(1)->GetCountryCode()), "AU");
  // The only fatal assertion comes before the reader is replaced, so a failed check in between
  // does not skip this.
  SetDisplayLanguageReader(previous);
}

// Checks the texts for codes of several kinds. 0x80070002 carries the system error 2 in its low 16
// bits and gives that error's text, and a bare 5 is looked up directly.
TEST(LocaleLanguage, CataloguesForTheProcess) {
  LocaleLanguageC language(0x0409);
  ErrCatalogI* catalog = language.GetErrCatalog();
  EXPECT_EQ(language.GetReserved(), 0);
  struct CaseT {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x80070002u, "The system cannot find the file specified."},
      {5, "Access is denied."},
      {0xE0D700C8u, ""},  // a catalogue code that no file holds
      {0xE0000002u, ""},  // set 0 goes to the system messages, which do not know it
  };
  for (const CaseT& c : cases) {
    StringC text;
    // Starts at a value that no case expects, so the 4 below must have been written by GetMessage,
    // including where it finds no text.
    int32_t severity = -1;
    catalog->GetMessage(&text, &severity, c.code, "default", nullptr);
    EXPECT_EQ(U(text), c.text) << std::hex << c.code;
    EXPECT_EQ(severity, 4);
  }
}

// Takes the place of the thread's setting. It begins as English so that a switch to German is
// visible.
uint16_t g_threadUILanguage = 0x0409;
// This pair must keep the signatures that the caller expects, because the symbol table stores them
// as plain void pointers and no compiler check remains.
uint16_t GetThreadUILanguageStandIn() { return g_threadUILanguage; }
uint16_t SetThreadUILanguageStandIn(uint16_t language) {
  g_threadUILanguage = language;
  return language;
}

TEST(LocaleRegion, AppliesItsLanguageToTheThreadWhereTheSystemOffersIt) {
  FixtureLocaleProviderC provider = FixtureProvider();
  // Built before the two functions are registered and used again afterwards, so the lookup has to
  // happen when the language is applied and not on construction.
  LocaleRegionC german(0x0407, provider);
  german.ApplyToThreadUILanguage();  // the kernel32 stand-in has no such calls: nothing happens
  EXPECT_EQ(g_threadUILanguage, 0x0409);

  const LibrarySymbolT table[] = {
      {"GetThreadUILanguage", reinterpret_cast<void*>(&GetThreadUILanguageStandIn)},
      {"SetThreadUILanguage", reinterpret_cast<void*>(&SetThreadUILanguageStandIn)},
  };
  // The last argument is the number of entries in the table and must be kept in step with it.
  ASSERT_TRUE(RegisterLibraryStandIn("kernel32.dll", table, 2));
  german.ApplyToThreadUILanguage();
  EXPECT_EQ(g_threadUILanguage, 0x0407);
  LocaleRegionC(0x0000, provider).ApplyToThreadUILanguage();  // no primary language
  // Still German from the call before: a region without a primary language has nothing to apply
  // and leaves the thread alone.
  EXPECT_EQ(g_threadUILanguage, 0x0407);
  // The registration holds for the whole process, so it is undone here for the sake of the tests
  // that follow.
  RestoreLibraryStandIns();
}

}  // namespace
