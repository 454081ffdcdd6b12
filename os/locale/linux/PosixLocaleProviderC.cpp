// The live locale provider.
#include "os/locale/linux/PosixLocaleProviderC.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "os/locale/LcidTable.h"
#include "os/machine/MachineI.h"

namespace {

// Answers Windows locale queries from the C library's locales. GetInfo asks the LCID table first
// and turns to DataOf only for items the table does not answer; DataOf opens the matching POSIX
// locale through ReadPosixLocale, keeps the copied data per LCID under a lock, and hands it to the
// pure derivations. The thread, user and system queries bypass that cache: they turn a locale name
// from the environment or a configuration file into an identifier on each call, with US English
// (0x0409) as the last resort.
std::string Text(nl_item item, locale_t locale) {
  const char* value = nl_langinfo_l(item, locale);
  return value != nullptr ? std::string(value) : std::string();
}

// Items whose value is one byte (the C library hands out a pointer to it).
int Byte(nl_item item, locale_t locale) {
  const char* value = nl_langinfo_l(item, locale);
  if (value == nullptr) return kPosixUnspecified;
  // The signed cast folds two cases into one: CHAR_MAX stays 127, which is kPosixUnspecified
  // already, and a byte such as 0xFF becomes -1 and is mapped to the same value.
  int byte = static_cast<signed char>(*value);
  return byte < 0 ? kPosixUnspecified : byte;
}

// The candidate names of a table locale: the UTF-8 forms, modifier kept.
std::string WithCodeset(const std::string& posixName, const char* codeset) {
  // The codeset belongs before the modifier: "sr_RS@latin" with ".UTF-8" gives
  // "sr_RS.UTF-8@latin".
  size_t at = posixName.find('@');
  if (at == std::string::npos) return posixName + codeset;
  return posixName.substr(0, at) + codeset + posixName.substr(at);
}

// A variable that is set but empty counts as unset, so an empty LC_ALL lets the caller go on to
// the next variable. The pointer refers to the process environment and is not owned.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Never returns 0: both a missing name and a name that maps to 0 become 0x0409.
uint32_t LcidOrEnglish(const char* name) {
  uint32_t lcid = name != nullptr ? LcidFromPosixName(name) : 0x0409;
  return lcid != 0 ? lcid : 0x0409;
}

}  // namespace

PosixLocaleProviderC::PosixLocaleProviderC(const MachineI& machine) : machine_(machine) {}

std::optional<PosixLocaleDataT> PosixLocaleProviderC::ReadPosixLocale(const std::string& name) {
  // A separate locale object leaves the process's and the thread's current locale untouched. It is
  // owned here until freelocale.
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  PosixLocaleDataT data;
  // Text copies each string because the pointers from nl_langinfo_l belong to the locale object
  // and must not be used after it is freed.
  data.decimalPoint = Text(RADIXCHAR, locale);
  data.thousandsSep = Text(THOUSEP, locale);
  data.grouping = Text(__GROUPING, locale);
  data.monDecimalPoint = Text(__MON_DECIMAL_POINT, locale);
  data.monThousandsSep = Text(__MON_THOUSANDS_SEP, locale);
  data.monGrouping = Text(__MON_GROUPING, locale);
  data.positiveSign = Text(__POSITIVE_SIGN, locale);
  data.negativeSign = Text(__NEGATIVE_SIGN, locale);
  data.currencySymbol = Text(__CURRENCY_SYMBOL, locale);
  data.intCurrSymbol = Text(__INT_CURR_SYMBOL, locale);
  data.fracDigits = Byte(__FRAC_DIGITS, locale);
  data.pCsPrecedes = Byte(__P_CS_PRECEDES, locale);
  data.pSepBySpace = Byte(__P_SEP_BY_SPACE, locale);
  data.nCsPrecedes = Byte(__N_CS_PRECEDES, locale);
  data.nSepBySpace = Byte(__N_SEP_BY_SPACE, locale);
  data.pSignPosn = Byte(__P_SIGN_POSN, locale);
  data.nSignPosn = Byte(__N_SIGN_POSN, locale);
  data.dateFormat = Text(D_FMT, locale);
  data.timeFormat = Text(T_FMT, locale);
  data.am = Text(AM_STR, locale);
  data.pm = Text(PM_STR, locale);
  for (int i = 0; i < 7; ++i) {
    // The item constants for days and months are consecutive, so an index added to the first one
    // selects the rest.
    data.day[i] = Text(static_cast<nl_item>(DAY_1 + i), locale);
    data.abbrevDay[i] = Text(static_cast<nl_item>(ABDAY_1 + i), locale);
  }
  for (int i = 0; i < 12; ++i) {
    data.month[i] = Text(static_cast<nl_item>(MON_1 + i), locale);
    data.altMonth[i] = Text(static_cast<nl_item>(ALTMON_1 + i), locale);
    data.abbrevMonth[i] = Text(static_cast<nl_item>(ABMON_1 + i), locale);
    data.abbrevAltMonth[i] = Text(static_cast<nl_item>(_NL_ABALTMON_1 + i), locale);
  }
  // The first day of a week is a whole word, handed out as the pointer's value.
  data.week1stDay =
      static_cast<int>(reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale)));
  data.firstWeekday = Byte(_NL_TIME_FIRST_WEEKDAY, locale);
  // Also catches the 127 that Byte returns for an unspecified value, so later weekday arithmetic
  // sees 1 to 7.
  if (data.firstWeekday < 1 || data.firstWeekday > 7) data.firstWeekday = 1;
  data.week1stWeek = Byte(_NL_TIME_WEEK_1STWEEK, locale);
  data.measurement = Byte(_NL_MEASUREMENT_MEASUREMENT, locale);
  freelocale(locale);
  return data;
}

// The returned reference outlives the lock: map nodes do not move on insertion, and entries are
// neither erased nor changed once stored. Loading happens under the lock, so concurrent callers do
// not open the same locale twice.
const PosixLocaleDataT& PosixLocaleProviderC::DataOf(uint32_t lcid) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = cache_.find(lcid);
  if (found != cache_.end()) return found->second;
  std::optional<PosixLocaleDataT> data;
  if (const LcidEntryT* entry = FindLcid(lcid)) {
    std::string posix(entry->posixName);
    for (const char* codeset : {".UTF-8", ".utf8"}) {
      data = ReadPosixLocale(WithCodeset(posix, codeset));
      if (data) break;
    }
  }
  // Not generated here, or not a locale of the table: the C locale's
  // conventions rather than no decimal separator at all.
  if (!data) data = ReadPosixLocale("C.UTF-8");
  if (!data) data = ReadPosixLocale("C");
  if (!data) data = PosixLocaleDataT{};
  // The fallback is stored under the requested LCID too. A failed search is therefore not
  // repeated, and a locale generated later is not noticed by this provider.
  return cache_.emplace(lcid, std::move(*data)).first->second;
}

std::string PosixLocaleProviderC::GetInfo(uint32_t lcid, uint32_t item) const {
  std::string text;
  if (RegionItemFromTable(lcid, item, &text)) return text;
  return LocaleItemFromPosix(DataOf(lcid), item);
}

std::string PosixLocaleProviderC::GetGenitiveMonthName(uint32_t lcid, int month) const {
  return GenitiveMonthFromPosix(DataOf(lcid), month);
}

// Keeps the whole identifier, whereas the two UI language methods cut it to 16 bits.
uint32_t PosixLocaleProviderC::ThreadLocale() const {
  const char* name = Environment("LC_ALL");
  if (name == nullptr) name = Environment("LANG");
  return LcidOrEnglish(name);
}

// LC_MESSAGES sits between the other two because it governs the language of messages. The mask
// leaves the language identifier, the low word of an LCID.
uint32_t PosixLocaleProviderC::UserUILanguage() const {
  const char* name = Environment("LC_ALL");
  if (name == nullptr) name = Environment("LC_MESSAGES");
  if (name == nullptr) name = Environment("LANG");
  return LcidOrEnglish(name) & 0xFFFFu;
}

uint32_t PosixLocaleProviderC::SystemUILanguage() const {
  for (const char* file : {"etc/default/locale", "etc/locale.conf"}) {
    std::string text;
    // An unreadable file and a file without a LANG value both lead on to the next file.
    if (machine_.ReadSystemFile(file, &text, 64 * 1024) != 0) continue;
    std::string lang = LangFromLocaleConf(text);
    // The first file that names a LANG decides, even when the name is unknown and English results.
    if (!lang.empty()) return LcidOrEnglish(lang.c_str()) & 0xFFFFu;
  }
  return 0x0409;
}

std::string LangFromLocaleConf(const std::string& text) {
  std::string lang;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Without a final newline this puts pos past the end, which stops the loop.
    pos = end + 1;
    size_t start = line.find_first_not_of(" \t");
    // Comparing all five characters rejects "LANGUAGE=fr", and a commented line fails on its "#".
    if (start == std::string::npos || line.compare(start, 5, "LANG=") != 0) continue;
    std::string value = line.substr(start + 5);
    // Trailing blanks and the carriage return go first, since they would hide a closing quote from
    // the check below.
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
      value.pop_back();
    }
    // The length check keeps a single quote character from serving as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    lang = value;  // a later line wins, as the shell reads it
  }
  return lang;
}
