// The Windows locale items the agent asks for, by their Windows numbers, and
// the names machine folders use for them.
//
// A locale provider answers an item for a locale identifier (LCID) with the
// text Windows would give: numbers as decimal text, except the language
// items 0x1 and 0x9, which are hexadecimal.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint32_t kLocaleILanguage = 0x1;
constexpr uint32_t kLocaleSAbbrevLangName = 0x3;
constexpr uint32_t kLocaleSEngCountry = 0x6;
constexpr uint32_t kLocaleIDefaultLanguage = 0x9;
constexpr uint32_t kLocaleSList = 0xC;
constexpr uint32_t kLocaleIMeasure = 0xD;
constexpr uint32_t kLocaleSDecimal = 0xE;
constexpr uint32_t kLocaleSThousand = 0xF;
constexpr uint32_t kLocaleSGrouping = 0x10;
constexpr uint32_t kLocaleSNativeDigits = 0x13;
constexpr uint32_t kLocaleSCurrency = 0x14;
constexpr uint32_t kLocaleSIntlSymbol = 0x15;
constexpr uint32_t kLocaleSMonDecimalSep = 0x16;
constexpr uint32_t kLocaleSMonThousandSep = 0x17;
constexpr uint32_t kLocaleSMonGrouping = 0x18;
constexpr uint32_t kLocaleICurrDigits = 0x19;
constexpr uint32_t kLocaleICurrency = 0x1B;
constexpr uint32_t kLocaleINegCurr = 0x1C;
constexpr uint32_t kLocaleSDate = 0x1D;
constexpr uint32_t kLocaleSTime = 0x1E;
constexpr uint32_t kLocaleIDate = 0x21;
constexpr uint32_t kLocaleILDate = 0x22;
constexpr uint32_t kLocaleICentury = 0x24;
constexpr uint32_t kLocaleITLZero = 0x25;
constexpr uint32_t kLocaleIDayLZero = 0x26;
constexpr uint32_t kLocaleIMonLZero = 0x27;
constexpr uint32_t kLocaleS1159 = 0x28;
constexpr uint32_t kLocaleS2359 = 0x29;
// Day names 1 (Monday) to 7 (Sunday).
constexpr uint32_t kLocaleSDayName1 = 0x2A;
constexpr uint32_t kLocaleSAbbrevDayName1 = 0x31;
// Month names 1 to 12; month 13 has items of its own.
constexpr uint32_t kLocaleSMonthName1 = 0x38;
constexpr uint32_t kLocaleSAbbrevMonthName1 = 0x44;
constexpr uint32_t kLocaleSPositiveSign = 0x50;
constexpr uint32_t kLocaleSNegativeSign = 0x51;
constexpr uint32_t kLocaleIPosSignPosn = 0x52;
constexpr uint32_t kLocaleSIso639LangName = 0x59;
constexpr uint32_t kLocaleSIso3166CtryName = 0x5A;
constexpr uint32_t kLocaleSIso639LangName2 = 0x67;
constexpr uint32_t kLocaleSNativeCurrName = 0x1008;
constexpr uint32_t kLocaleICalendarType = 0x1009;
constexpr uint32_t kLocaleIFirstDayOfWeek = 0x100C;
constexpr uint32_t kLocaleIFirstWeekOfYear = 0x100D;
constexpr uint32_t kLocaleSMonthName13 = 0x100E;
constexpr uint32_t kLocaleSAbbrevMonthName13 = 0x100F;
constexpr uint32_t kLocaleINegNumber = 0x1010;

// The Windows item of day name i (1 = Monday .. 7) and of month name i
// (1 .. 13), full or abbreviated.
constexpr uint32_t DayNameItem(int day, bool abbreviated) {
  return (abbreviated ? kLocaleSAbbrevDayName1 : kLocaleSDayName1) + static_cast<uint32_t>(day - 1);
}
constexpr uint32_t MonthNameItem(int month, bool abbreviated) {
  if (month == 13) return abbreviated ? kLocaleSAbbrevMonthName13 : kLocaleSMonthName13;
  return (abbreviated ? kLocaleSAbbrevMonthName1 : kLocaleSMonthName1) +
         static_cast<uint32_t>(month - 1);
}

// The machine-folder name of an item: the Windows name without "LOCALE_",
// in lower case ("sdecimal", "smonthname3"); null for an item not listed
// above.
const char* LocaleItemName(uint32_t item);
// The item a name stands for (case ignored); 0 for an unknown name.
uint32_t LocaleItemFromName(std::string_view name);
