// Names of the locale items, as machine folders write them.
#include "os/locale/LocaleItems.h"

#include <string>

namespace {

struct ItemNameT {
  uint32_t item;
  const char* name;
};

constexpr ItemNameT kNames[] = {
    {kLocaleILanguage, "ilanguage"},
    {kLocaleSAbbrevLangName, "sabbrevlangname"},
    {kLocaleSEngCountry, "sengcountry"},
    {kLocaleIDefaultLanguage, "idefaultlanguage"},
    {kLocaleSList, "slist"},
    {kLocaleIMeasure, "imeasure"},
    {kLocaleSDecimal, "sdecimal"},
    {kLocaleSThousand, "sthousand"},
    {kLocaleSGrouping, "sgrouping"},
    {kLocaleSNativeDigits, "snativedigits"},
    {kLocaleSCurrency, "scurrency"},
    {kLocaleSIntlSymbol, "sintlsymbol"},
    {kLocaleSMonDecimalSep, "smondecimalsep"},
    {kLocaleSMonThousandSep, "smonthousandsep"},
    {kLocaleSMonGrouping, "smongrouping"},
    {kLocaleICurrDigits, "icurrdigits"},
    {kLocaleICurrency, "icurrency"},
    {kLocaleINegCurr, "inegcurr"},
    {kLocaleSDate, "sdate"},
    {kLocaleSTime, "stime"},
    {kLocaleIDate, "idate"},
    {kLocaleILDate, "ildate"},
    {kLocaleICentury, "icentury"},
    {kLocaleITLZero, "itlzero"},
    {kLocaleIDayLZero, "idaylzero"},
    {kLocaleIMonLZero, "imonlzero"},
    {kLocaleS1159, "s1159"},
    {kLocaleS2359, "s2359"},
    {kLocaleSPositiveSign, "spositivesign"},
    {kLocaleSNegativeSign, "snegativesign"},
    {kLocaleIPosSignPosn, "ipossignposn"},
    {kLocaleSIso639LangName, "siso639langname"},
    {kLocaleSIso3166CtryName, "siso3166ctryname"},
    {kLocaleSIso639LangName2, "siso639langname2"},
    {kLocaleSNativeCurrName, "snativecurrname"},
    {kLocaleICalendarType, "icalendartype"},
    {kLocaleIFirstDayOfWeek, "ifirstdayofweek"},
    {kLocaleIFirstWeekOfYear, "ifirstweekofyear"},
    {kLocaleINegNumber, "inegnumber"},
};

// The numbered names: "sdayname1".."7", "sabbrevdayname1".."7",
// "smonthname1".."13", "sabbrevmonthname1".."13".
struct SeriesT {
  const char* prefix;
  int count;
  bool month;
  bool abbreviated;
};

constexpr SeriesT kSeries[] = {
    {"sdayname", 7, false, false},
    {"sabbrevdayname", 7, false, true},
    {"smonthname", 13, true, false},
    {"sabbrevmonthname", 13, true, true},
};

uint32_t SeriesItem(const SeriesT& series, int index) {
  return series.month ? MonthNameItem(index, series.abbreviated)
                      : DayNameItem(index, series.abbreviated);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* LocaleItemName(uint32_t item) {
  for (const ItemNameT& entry : kNames) {
    if (entry.item == item) return entry.name;
  }
  // Built once: one name per item of the numbered series.
  static const std::string* names = [] {
    auto* all = new std::string[2 * 7 + 2 * 13];
    int next = 0;
    for (const SeriesT& series : kSeries) {
      for (int i = 1; i <= series.count; ++i) all[next++] = series.prefix + std::to_string(i);
    }
    return all;
  }();
  int next = 0;
  for (const SeriesT& series : kSeries) {
    for (int i = 1; i <= series.count; ++i, ++next) {
      if (SeriesItem(series, i) == item) return names[next].c_str();
    }
  }
  return nullptr;
}

uint32_t LocaleItemFromName(std::string_view name) {
  std::string lower;
  lower.reserve(name.size());
  for (char c : name) lower.push_back(Lower(c));
  if (lower.rfind("locale_", 0) == 0) lower.erase(0, 7);
  for (const ItemNameT& entry : kNames) {
    if (lower == entry.name) return entry.item;
  }
  for (const SeriesT& series : kSeries) {
    std::string_view prefix(series.prefix);
    if (lower.size() <= prefix.size() || lower.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view digits = std::string_view(lower).substr(prefix.size());
    if (digits.size() > 2 || digits[0] == '0') continue;
    int index = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        index = 0;
        break;
      }
      index = index * 10 + (c - '0');
    }
    if (index >= 1 && index <= series.count) return SeriesItem(series, index);
  }
  return 0;
}
