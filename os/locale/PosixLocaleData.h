// What a POSIX locale says about numbers, dates and money, and how that
// becomes the Windows locale items.
//
// The live provider fills PosixLocaleDataT from nl_langinfo_l; the
// derivations here are pure, so tests feed captured values inline. Where
// POSIX has no such item (native digits, the list separator, the native
// currency name) the rule each derivation follows is written beside it.
#pragma once

#include <cstdint>
#include <string>

// A numeric member that the locale leaves unspecified (CHAR_MAX in the C
// library's terms).
constexpr int kPosixUnspecified = 127;

struct PosixLocaleDataT {
  // LC_NUMERIC
  std::string decimalPoint;
  std::string thousandsSep;
  std::string grouping;  // the C library's bytes: group sizes, CHAR_MAX ends grouping
  // LC_MONETARY
  std::string monDecimalPoint;
  std::string monThousandsSep;
  std::string monGrouping;
  std::string positiveSign;
  std::string negativeSign;
  std::string currencySymbol;
  std::string intCurrSymbol;  // "EUR "
  int fracDigits = kPosixUnspecified;
  int pCsPrecedes = kPosixUnspecified;
  int pSepBySpace = kPosixUnspecified;
  int nCsPrecedes = kPosixUnspecified;
  int nSepBySpace = kPosixUnspecified;
  int pSignPosn = kPosixUnspecified;
  int nSignPosn = kPosixUnspecified;
  // LC_TIME
  std::string dateFormat;  // D_FMT
  std::string timeFormat;  // T_FMT
  std::string am;
  std::string pm;
  std::string day[7];              // DAY_1.. : Sunday first
  std::string abbrevDay[7];        // ABDAY_1..
  std::string month[12];           // MON_1..: the genitive form where the locale has two
  std::string altMonth[12];        // ALTMON_1..: the nominative form
  std::string abbrevMonth[12];     // ABMON_1..
  std::string abbrevAltMonth[12];  // _NL_ABALTMON_1..
  int week1stDay = 19971130;  // _NL_TIME_WEEK_1STDAY, a date (yyyymmdd) on the first day of a week
  int firstWeekday = 1;       // _NL_TIME_FIRST_WEEKDAY, 1 = week1stDay
  int week1stWeek = 7;        // _NL_TIME_WEEK_1STWEEK, days the first week of a year needs
  // LC_MEASUREMENT: 1 metric, 2 US customary
  int measurement = 1;
};

// The Windows text of a national-convention item (numbers, calendar,
// currency); empty for region items and items the data cannot answer.
std::string LocaleItemFromPosix(const PosixLocaleDataT& data, uint32_t item);
// The genitive month name (1 to 12; 13 is empty).
std::string GenitiveMonthFromPosix(const PosixLocaleDataT& data, int month);

// The C library's grouping bytes as Windows grouping text: "\3\3" and "\3"
// give "3;0" (threes repeated), "\3\2" gives "3;2;0", "\3\x7f" gives "3" (one
// group only); no grouping gives "0".
std::string WindowsGrouping(const std::string& bytes);

// The region items (language and country codes and names, the language
// identifiers) of an LCID from the LCID table; false when the table does not
// answer this item for this identifier.
bool RegionItemFromTable(uint32_t lcid, uint32_t item, std::string* text);
