// Windows locale items derived from POSIX locale data.
#include "os/locale/PosixLocaleData.h"

#include <cstdio>
#include <vector>

#include "os/locale/LcidTable.h"
#include "os/locale/LocaleItems.h"

namespace {

// One piece of a strftime picture: a conversion (with whether it pads with
// zeros) or literal text.
struct PieceT {
  char conversion = 0;  // 0 for literal text
  bool noPadding = false;
  std::string text;
};

// Splits a picture, expanding the composite conversions %D, %F, %T, %R and
// %r so that the parts they stand for are seen.
void Split(const std::string& picture, std::vector<PieceT>* pieces, int depth = 0) {
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '%' || i + 1 >= picture.size()) {
      if (pieces->empty() || pieces->back().conversion != 0) pieces->push_back(PieceT{});
      pieces->back().text.push_back(picture[i]);
      continue;
    }
    bool noPadding = false;
    size_t j = i + 1;
    // Flags, a width, and the E and O modifiers.
    while (j < picture.size() &&
           (picture[j] == '-' || picture[j] == '_' || picture[j] == '0' || picture[j] == '^' ||
            picture[j] == '#' || (picture[j] >= '1' && picture[j] <= '9'))) {
      if (picture[j] == '-' || picture[j] == '_') noPadding = true;
      ++j;
    }
    if (j < picture.size() && (picture[j] == 'E' || picture[j] == 'O')) ++j;
    if (j >= picture.size()) break;
    char c = picture[j];
    i = j;
    const char* composite = nullptr;
    switch (c) {
      case 'D':
        composite = "%m/%d/%y";
        break;
      case 'F':
        composite = "%Y-%m-%d";
        break;
      case 'T':
        composite = "%H:%M:%S";
        break;
      case 'R':
        composite = "%H:%M";
        break;
      case 'r':
        composite = "%I:%M:%S %p";
        break;
      default:
        break;
    }
    if (composite != nullptr && depth == 0) {
      Split(composite, pieces, depth + 1);
      continue;
    }
    if (c == '%') {
      if (pieces->empty() || pieces->back().conversion != 0) pieces->push_back(PieceT{});
      pieces->back().text.push_back('%');
      continue;
    }
    PieceT piece;
    piece.conversion = c;
    piece.noPadding = noPadding || c == 'e' || c == 'k' || c == 'l';
    pieces->push_back(piece);
  }
}

char FieldOf(char conversion) {
  switch (conversion) {
    case 'd':
    case 'e':
      return 'D';
    case 'm':
    case 'b':
    case 'B':
    case 'h':
      return 'M';
    case 'y':
    case 'Y':
    case 'C':
    case 'G':
    case 'g':
      return 'Y';
    case 'H':
    case 'I':
    case 'k':
    case 'l':
      return 'h';
    default:
      return 0;
  }
}

const PieceT* FirstOf(const std::vector<PieceT>& pieces, char field) {
  for (const PieceT& piece : pieces) {
    if (piece.conversion != 0 && FieldOf(piece.conversion) == field) return &piece;
  }
  return nullptr;
}

// 0 month-day-year, 1 day-month-year, 2 year-month-day.
int DateOrder(const std::string& picture) {
  std::vector<PieceT> pieces;
  Split(picture, &pieces);
  std::string order;
  for (const PieceT& piece : pieces) {
    char field = FieldOf(piece.conversion);
    if ((field == 'D' || field == 'M' || field == 'Y') && order.find(field) == std::string::npos) {
      order.push_back(field);
    }
  }
  if (order.rfind("DM", 0) == 0) return 1;
  if (order.rfind("Y", 0) == 0) return 2;
  return 0;
}

// The literal text between the first two conversions of a picture.
std::string Separator(const std::string& picture) {
  std::vector<PieceT> pieces;
  Split(picture, &pieces);
  bool seenConversion = false;
  for (const PieceT& piece : pieces) {
    if (piece.conversion != 0) {
      seenConversion = true;
    } else if (seenConversion) {
      return piece.text;
    }
  }
  return std::string();
}

std::string Flag(bool value) { return value ? "1" : "0"; }

bool Padded(const std::string& picture, char field, bool otherwise) {
  std::vector<PieceT> pieces;
  Split(picture, &pieces);
  const PieceT* piece = FirstOf(pieces, field);
  if (piece == nullptr) return otherwise;
  if (piece->conversion == 'b' || piece->conversion == 'B' || piece->conversion == 'h') {
    return otherwise;  // a month name has no leading zero to speak of
  }
  return !piece->noPadding;
}

bool FourDigitYear(const std::string& picture) {
  std::vector<PieceT> pieces;
  Split(picture, &pieces);
  const PieceT* piece = FirstOf(pieces, 'Y');
  return piece != nullptr && (piece->conversion == 'Y' || piece->conversion == 'G');
}

// Day of the week of a yyyymmdd date, 0 = Sunday.
int WeekdayOf(int date) {
  int y = date / 10000;
  int m = (date / 100) % 100;
  int d = date % 100;
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  int weekday = (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
  return weekday < 0 ? weekday + 7 : weekday;
}

bool Specified(int value) { return value >= 0 && value != kPosixUnspecified; }

// Windows LOCALE_ICURRENCY: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
int PositiveCurrencyFormat(const PosixLocaleDataT& data) {
  if (!Specified(data.pCsPrecedes)) return 0;
  bool precedes = data.pCsPrecedes != 0;
  bool space = Specified(data.pSepBySpace) && data.pSepBySpace != 0;
  if (precedes) return space ? 2 : 0;
  return space ? 3 : 1;
}

// Windows LOCALE_INEGCURR (0 to 15) from the position of the symbol, the
// blank and the sign.
int NegativeCurrencyFormat(const PosixLocaleDataT& data) {
  if (!Specified(data.nCsPrecedes)) return 0;
  bool precedes = data.nCsPrecedes != 0;
  bool space = Specified(data.nSepBySpace) && data.nSepBySpace != 0;
  int position = Specified(data.nSignPosn) ? data.nSignPosn : 1;
  switch (position) {
    case 0:                                 // parentheses
      if (precedes) return space ? 14 : 0;  // ($ 1.1)  ($1.1)
      return space ? 15 : 4;                // (1.1 $)  (1.1$)
    case 2:                                 // sign after quantity and symbol
      if (precedes) return space ? 11 : 3;  // $ 1.1-   $1.1-
      return space ? 10 : 7;                // 1.1 $-   1.1$-
    case 3:                                 // sign right before the symbol
      if (precedes) return space ? 9 : 1;   // -$ 1.1   -$1.1
      return space ? 13 : 6;                // 1.1- $   1.1-$
    case 4:                                 // sign right after the symbol
      if (precedes) return space ? 12 : 2;  // $ -1.1   $-1.1
      return space ? 10 : 7;                // 1.1 $-   1.1$-
    default:                                // 1: sign before quantity and symbol
      if (precedes) return space ? 9 : 1;   // -$ 1.1   -$1.1
      return space ? 8 : 5;                 // -1.1 $   -1.1$
  }
}

std::string Number(int value) { return std::to_string(value); }

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

std::string WindowsGrouping(const std::string& bytes) {
  std::vector<int> sizes;
  bool repeats = true;
  for (char byte : bytes) {
    int size = static_cast<unsigned char>(byte);
    if (size == 0) break;
    if (size >= kPosixUnspecified) {
      repeats = false;
      break;
    }
    sizes.push_back(size);
  }
  if (sizes.empty()) return "0";
  // The last size repeats by itself, so a run of equal sizes at the end is
  // one size.
  if (repeats) {
    while (sizes.size() > 1 && sizes[sizes.size() - 1] == sizes[sizes.size() - 2]) sizes.pop_back();
  }
  std::string text;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i != 0) text.push_back(';');
    text += std::to_string(sizes[i]);
  }
  if (repeats) text += ";0";
  return text;
}

std::string LocaleItemFromPosix(const PosixLocaleDataT& data, uint32_t item) {
  for (int i = 1; i <= 7; ++i) {
    // Windows counts from Monday, the C library from Sunday.
    if (item == DayNameItem(i, false)) return data.day[i % 7];
    if (item == DayNameItem(i, true)) return data.abbrevDay[i % 7];
  }
  for (int i = 1; i <= 12; ++i) {
    // Windows month names are the nominative forms.
    if (item == MonthNameItem(i, false)) {
      return data.altMonth[i - 1].empty() ? data.month[i - 1] : data.altMonth[i - 1];
    }
    if (item == MonthNameItem(i, true)) {
      return data.abbrevAltMonth[i - 1].empty() ? data.abbrevMonth[i - 1]
                                                : data.abbrevAltMonth[i - 1];
    }
  }
  switch (item) {
    case kLocaleSMonthName13:
    case kLocaleSAbbrevMonthName13:
      return std::string();  // the C library's calendars have twelve months
    case kLocaleSDecimal:
      return data.decimalPoint;
    case kLocaleSThousand:
      return data.thousandsSep;
    case kLocaleSGrouping:
      return WindowsGrouping(data.grouping);
    case kLocaleSPositiveSign:
      return data.positiveSign;
    // The C locale leaves the sign empty; numbers are still written with "-".
    case kLocaleSNegativeSign:
      return data.negativeSign.empty() ? "-" : data.negativeSign;
    case kLocaleIPosSignPosn:
      return Number(Specified(data.pSignPosn) && data.pSignPosn <= 4 ? data.pSignPosn : 3);
    case kLocaleINegNumber:
      return "1";  // "-1.1": POSIX has no separate rule for numbers
    case kLocaleSNativeDigits:
      return "0123456789";
    case kLocaleIMeasure:
      return data.measurement == 2 ? "1" : "0";
    // Where the decimal separator is a comma, lists are separated by
    // semicolons, as Windows does it.
    case kLocaleSList:
      return data.decimalPoint == "," ? ";" : ",";
    case kLocaleICalendarType:
      return "1";  // Gregorian
    case kLocaleIDate:
      return Number(DateOrder(data.dateFormat));
    case kLocaleILDate:
      return Number(DateOrder(data.dateFormat));
    case kLocaleICentury:
      return Flag(FourDigitYear(data.dateFormat));
    case kLocaleITLZero:
      return Flag(Padded(data.timeFormat, 'h', true));
    case kLocaleIDayLZero:
      return Flag(Padded(data.dateFormat, 'D', true));
    case kLocaleIMonLZero:
      return Flag(Padded(data.dateFormat, 'M', true));
    case kLocaleIFirstDayOfWeek: {
      int sundayBased = (WeekdayOf(data.week1stDay) + data.firstWeekday - 1) % 7;
      return Number((sundayBased + 6) % 7);  // 0 = Monday
    }
    case kLocaleIFirstWeekOfYear:
      if (data.week1stWeek == 7) return "1";  // the first full week
      if (data.week1stWeek == 4) return "2";  // the first week of four days
      return "0";                             // the week of 1 January
    case kLocaleS1159:
      return data.am;
    case kLocaleS2359:
      return data.pm;
    case kLocaleSDate:
      return Separator(data.dateFormat);
    case kLocaleSTime:
      return Separator(data.timeFormat);
    case kLocaleICurrency:
      return Number(PositiveCurrencyFormat(data));
    case kLocaleINegCurr:
      return Number(NegativeCurrencyFormat(data));
    case kLocaleICurrDigits:
      return Number(Specified(data.fracDigits) ? data.fracDigits : 2);
    case kLocaleSNativeCurrName:
      return std::string();  // POSIX does not name the currency
    case kLocaleSCurrency:
      return data.currencySymbol;
    case kLocaleSIntlSymbol:
      return TrimRight(data.intCurrSymbol);
    case kLocaleSMonDecimalSep:
      return data.monDecimalPoint;
    case kLocaleSMonThousandSep:
      return data.monThousandsSep;
    case kLocaleSMonGrouping:
      return WindowsGrouping(data.monGrouping);
    default:
      return std::string();
  }
}

std::string GenitiveMonthFromPosix(const PosixLocaleDataT& data, int month) {
  if (month < 1 || month > 12) return std::string();
  return data.month[month - 1];
}

bool RegionItemFromTable(uint32_t lcid, uint32_t item, std::string* text) {
  const LcidEntryT* entry = FindLcid(lcid);
  if (entry == nullptr) return false;
  char hex[8];
  switch (item) {
    case kLocaleILanguage:
    case kLocaleIDefaultLanguage:
      std::snprintf(hex, sizeof hex, "%04x", entry->lcid & 0xFFFFu);
      *text = hex;
      return true;
    case kLocaleSAbbrevLangName:
      *text = entry->abbrevName;
      return true;
    case kLocaleSEngCountry:
      *text = entry->countryName;
      return true;
    case kLocaleSIso639LangName:
      *text = entry->iso639_1;
      return true;
    case kLocaleSIso639LangName2:
      *text = entry->iso639_2;
      return true;
    case kLocaleSIso3166CtryName:
      *text = entry->iso3166;
      return true;
    default:
      return false;
  }
}
