// The locale objects and the locale cache.
#include "common/vrdcmn/LocaleC.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/containers/HashMapM.h"
#include "common/system/Atomic.h"
#include "common/system/DynLoadC.h"
#include "common/system/OSVersionC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/locale/LcidTable.h"
#include "os/locale/LocaleItems.h"
#include "os/locale/LocaleProviderI.h"
#include "os/platform/PlatformC.h"
#include "os/text/AsciiCase.h"

namespace {

using LocaleCacheT = HashMapM<unsigned long, LocaleC*, hashOf<unsigned long>, equal<unsigned long>>;

// The locale lock guards the cache and the making of parts.
RecursiveSpinLockC g_localeLock;
// Owns the cached locales, keyed by resolved locale identifier. Null before InitCache and again
// after DestroyCache.
LocaleCacheT* g_locales = nullptr;

// True only when the registry read returns 0. Without a configuration or registry it returns false
// and leaves value untouched, so DisplayLanguageLcid works from the user's UI language alone.
bool ReadDisplayLanguageFromRegistry(StringC* value) {
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return false;
  return registry->ReadString(HKEY_LOCAL_MACHINE,
                              StringC("SOFTWARE\\Tessvale Corp\\Tessvale\\Common", "ascii"),
                              StringC("DisplayLanguage", "ascii"), value) == 0;
}

// Atomic because ResolveLocaleSelector loads it without taking the locale lock. It is never null,
// so the loaded pointer can be called directly.
std::atomic<DisplayLanguageReaderT> g_displayLanguageReader{&ReadDisplayLanguageFromRegistry};

// The low ten bits of a language identifier name the language, the bits above them the regional
// variant: 0x0407 and 0x0807 both give 7, 0x0C09 gives 9.
constexpr uint32_t PrimaryLanguage(uint32_t id) { return id & 0x3FFu; }

// Part creation, under the locale lock.
template <typename PartT>
PartT* MakePart(PartT** slot, int32_t version, uint32_t lcid, const LocaleProviderI& provider) {
  // Versions 1 and 2 share one part object; another version gets null before the lock is touched.
  if (version != 1 && version != 2) return nullptr;
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  // The part is built with the lock held, so two threads asking at once get the same object. If
  // the constructor throws, the slot stays null and the next call tries again.
  if (*slot == nullptr) *slot = new PartT(lcid, provider);
  return *slot;
}

}  // namespace

// Reads one locale item as a string. A value that is too long comes back empty rather than cut
// short, so callers see either the whole text or none.
StringC GetLocaleStringValue(const LocaleProviderI& provider, uint32_t item, uint32_t lcid) {
  std::string text = provider.GetInfo(lcid, item);
  StringC value(text.data(), static_cast<int32_t>(text.size()), "utf8");
  // WideLength is halved before the comparison: 2046 gives 1023 and passes, 2048 gives 1024 and
  // yields the empty string.
  if (value.WideLength() / 2 > 1023) return StringC();
  return value;
}

// Converts the item's text to a number. The conversion status stays here, so a caller cannot tell
// a failed conversion from a genuine value.
int32_t GetLocaleIntValue(const LocaleProviderI& provider, uint32_t item, uint32_t lcid) {
  // The two language items hold hexadecimal digits: "0409" must read as 1033, not 409. Other items
  // are decimal.
  int32_t base = (item == kLocaleILanguage || item == kLocaleIDefaultLanguage) ? 16 : 10;
  int32_t status = 0;
  return GetLocaleStringValue(provider, item, lcid).ToLong(&status, base);
}

// Packs the group sizes into decimal digits: "3;2;0" becomes 32, a group of three followed by
// groups of two as in 12,34,567. Text other than the two listed patterns, the empty text included,
// counts as plain groups of three.
int32_t ParseGrouping(const StringC& text) {
  std::string grouping = text.ToStdString();
  if (grouping == "3;0") return 3;
  if (grouping == "3;2;0") return 32;
  return 3;
}

// Returns the reader that was active before, so a caller can put it back later. Passing null
// reinstates the registry reader.
DisplayLanguageReaderT SetDisplayLanguageReader(DisplayLanguageReaderT reader) {
  return g_displayLanguageReader.exchange(reader != nullptr ? reader
                                                            : &ReadDisplayLanguageFromRegistry);
}

// Reduces the display language to one of two locales. A setting found in the language table
// overrides userUILanguage; a null or unknown setting leaves it in force. "de-CH" is looked up as
// "de" and ends as 0x0407, while "fr" ends as 0x0C09.
uint32_t DisplayLanguageLcid(uint32_t userUILanguage, const StringC* setting) {
  uint32_t language = userUILanguage;
  if (setting != nullptr) {
    std::string text = setting->ToStdString();
    text = text.substr(0, text.find('-'));  // "de" of "de-CH"
    size_t count = 0;
    const LanguageEntryT* table = LanguageTable(&count);
    for (size_t i = 0; i < count; ++i) {
      // A language without a two-letter code has none (null) in the table.
      const char* code2 = table[i].code2;
      if (EqualsIgnoringAsciiCase(text, table[i].code3) ||
          (code2 != nullptr && EqualsIgnoringAsciiCase(text, code2))) {
        // A matching entry without an identifier keeps the user's UI language, and the search
        // still ends there.
        if (table[i].langId != 0) language = table[i].langId;
        break;
      }
    }
  }
  // Only the primary language counts: 0x0807 masks to 7 and gives 0x0407, and whatever is not 7
  // gives 0x0C09.
  return PrimaryLanguage(language) == 7 ? 0x0407u : 0x0C09u;
}

// Turns the selectors -1, -2 and -3 into a concrete locale identifier. Other values are taken as
// identifiers already and pass through unchecked, so 1031 becomes 0x0407.
uint32_t ResolveLocaleSelector(int32_t selector, const LocaleProviderI& provider) {
  switch (selector) {
    case -1:
      return provider.ThreadLocale();
    case -2:
      return DefaultLcidOfLanguage(provider.SystemUILanguage());
    case -3: {
      StringC setting;
      bool known = g_displayLanguageReader.load()(&setting);
      // The setting is handed on only when the reader reported success; otherwise null makes the
      // user's UI language decide.
      return DisplayLanguageLcid(provider.UserUILanguage(), known ? &setting : nullptr);
    }
    default:
      return static_cast<uint32_t>(selector);
  }
}

// ---- region ----

LocaleRegionC::LocaleRegionC(uint32_t lcid, const LocaleProviderI& provider) : lcid_(lcid) {
  // Drops the sort bits above the language identifier, so 0x00010407 is looked up as 0x0407.
  uint32_t id = lcid & 0xFFFFu;
  uint32_t primary = PrimaryLanguage(id);
  // An identifier without a primary language is looked up in the table as 0x0409. The provider
  // queries below still use the original lcid.
  if (primary == 0) {
    id = 0x0409;
    primary = 9;
  }
  size_t count = 0;
  const LanguageEntryT* table = LanguageTable(&count);
  // An exact entry wins; without one, the last entry of the primary language.
  const char* code3 = nullptr;
  const char* code2 = nullptr;
  bool exact = false;
  int languages = 0;
  for (size_t i = 0; i < count; ++i) {
    const LanguageEntryT& entry = table[i];
    if (entry.langId == 0 || PrimaryLanguage(entry.langId) != primary) continue;
    // Counts changes of code between successive matches, not distinct codes. Only "more than one"
    // matters: it means the last match may belong to a different language.
    if (code3 == nullptr || std::strcmp(code3, entry.code3) != 0) ++languages;
    code3 = entry.code3;
    if (entry.code2 != nullptr) code2 = entry.code2;
    if (entry.langId == id) {
      exact = true;
      break;
    }
  }
  if (code3 != nullptr && !exact && languages > 1) {
    // Several languages share this primary identifier (Croatian, Serbian and
    // Bosnian; the Sami and the Sorbian languages), so "the last one" would
    // name the wrong language; the locale's own ISO code picks among them.
    std::string own = provider.GetInfo(lcid, kLocaleSIso639LangName2);
    // If no entry carries the locale's own code, the result of the first pass stands.
    for (size_t i = 0; i < count; ++i) {
      const LanguageEntryT& entry = table[i];
      if (entry.langId != 0 && PrimaryLanguage(entry.langId) == primary && own == entry.code3) {
        code3 = entry.code3;
        code2 = entry.code2;
        break;
      }
    }
  }
  if (code3 != nullptr) {
    language3_ = StringC(code3, "utf8");
    language2_ = StringC(code2, "utf8");
  } else {
    // The table has no entry for this primary language, so the names come from the provider
    // instead.
    language3_ = GetLocaleStringValue(provider, kLocaleSAbbrevLangName, lcid);
    language2_ = GetLocaleStringValue(provider, kLocaleSIso639LangName, lcid);
    // The provider's name may have three letters; the field keeps at most two.
    if (language2_.Length() > 2) language2_ = language2_.Left(2);
  }
  countryCode_ = GetLocaleStringValue(provider, kLocaleSIso3166CtryName, lcid);
  countryName_ = GetLocaleStringValue(provider, kLocaleSEngCountry, lcid);
}

// Makes the locale's language the UI language of the calling thread. It quietly does nothing on an
// unsupported system, for an identifier without a primary language, or when either system function
// cannot be found.
void LocaleRegionC::ApplyToThreadUILanguage() {
  // Determined once per process, on the first call: Windows NT with a major version above 5.
  static const bool supported = [] {
    const OSVersionC& version = GetOSVersion();
    return version.GetKind() == OSVersionC::kKindNt && version.GetMajorVersion() > 5;
  }();
  uint16_t language = static_cast<uint16_t>(lcid_ & 0xFFFFu);
  if (!supported || PrimaryLanguage(language) == 0) return;
  // Both functions are looked up at run time, so a system lacking them needs no special build and
  // simply leaves the thread unchanged.
  DynLoadC kernel(StringC("kernel32.dll", "ascii"), false);
  auto get = reinterpret_cast<uint16_t (*)()>(kernel.GetSymbol("GetThreadUILanguage"));
  auto set = reinterpret_cast<uint16_t (*)(uint16_t)>(kernel.GetSymbol("SetThreadUILanguage"));
  if (get == nullptr || set == nullptr) return;
  if (get() != language) set(language);
}

// ---- numbers ----

LocaleNumbersC::LocaleNumbersC(uint32_t lcid, const LocaleProviderI& provider)
    : positiveSign_(GetLocaleStringValue(provider, kLocaleSPositiveSign, lcid)),
      negativeSign_(GetLocaleStringValue(provider, kLocaleSNegativeSign, lcid)),
      positiveSignPosition_(GetLocaleIntValue(provider, kLocaleIPosSignPosn, lcid)),
      negativeNumberMode_(GetLocaleIntValue(provider, kLocaleINegNumber, lcid)),
      decimalSeparator_(GetLocaleStringValue(provider, kLocaleSDecimal, lcid)),
      thousandSeparator_(GetLocaleStringValue(provider, kLocaleSThousand, lcid)),
      grouping_(ParseGrouping(GetLocaleStringValue(provider, kLocaleSGrouping, lcid))),
      nativeDigits_(GetLocaleStringValue(provider, kLocaleSNativeDigits, lcid)),
      measurementSystem_(
          GetLocaleStringValue(provider, kLocaleIMeasure, provider.ThreadLocale()).ToStdString() ==
                  "0"
              ? "SI"
              : "US",
          "ascii"),
      listSeparator_(GetLocaleStringValue(provider, kLocaleSList, lcid)) {}

// ---- calendar ----

LocaleCalendarC::LocaleCalendarC(uint32_t lcid, const LocaleProviderI& provider)
    : calendarType_(GetLocaleIntValue(provider, kLocaleICalendarType, provider.ThreadLocale())),
      shortDateOrder_(GetLocaleIntValue(provider, kLocaleIDate, lcid)),
      longDateOrder_(GetLocaleIntValue(provider, kLocaleILDate, lcid)),
      century_(GetLocaleIntValue(provider, kLocaleICentury, lcid) != 0),
      hourLeadingZero_(GetLocaleIntValue(provider, kLocaleITLZero, lcid) != 0),
      dayLeadingZero_(GetLocaleIntValue(provider, kLocaleIDayLZero, lcid) != 0),
      monthLeadingZero_(GetLocaleIntValue(provider, kLocaleIMonLZero, lcid) != 0),
      firstDayOfWeek_(GetLocaleIntValue(provider, kLocaleIFirstDayOfWeek, lcid)),
      firstWeekOfYear_(GetLocaleIntValue(provider, kLocaleIFirstWeekOfYear, lcid)),
      am_(GetLocaleStringValue(provider, kLocaleS1159, lcid)),
      pm_(GetLocaleStringValue(provider, kLocaleS2359, lcid)),
      dateSeparator_(GetLocaleStringValue(provider, kLocaleSDate, lcid)),
      timeSeparator_(GetLocaleStringValue(provider, kLocaleSTime, lcid)) {
  // Days and months are stored under their own numbers, starting at 1; the getters accept the same
  // ranges.
  for (int day = 1; day <= 7; ++day) {
    dayNames_[day] = GetLocaleStringValue(provider, DayNameItem(day, false), lcid);
    abbrevDayNames_[day] = GetLocaleStringValue(provider, DayNameItem(day, true), lcid);
  }
  for (int month = 1; month <= 13; ++month) {
    // The abbreviation is read first because it decides whether month 13 exists. When it is empty,
    // the full and genitive names of month 13 stay empty too.
    abbrevMonthNames_[month] = GetLocaleStringValue(provider, MonthNameItem(month, true), lcid);
    // A calendar of twelve months leaves month 13 empty.
    if (month == 13 && abbrevMonthNames_[13].IsEmpty()) break;
    monthNames_[month] = GetLocaleStringValue(provider, MonthNameItem(month, false), lcid);
    // Languages without a separate genitive form give an empty text here; the plain month name
    // then stands in, so callers need no fallback of their own.
    std::string genitive = provider.GetGenitiveMonthName(lcid, month);
    genitiveMonthNames_[month] =
        genitive.empty() ? monthNames_[month]
                         : StringC(genitive.data(), static_cast<int32_t>(genitive.size()), "utf8");
  }
}

StringC LocaleCalendarC::GetDayName(int32_t day) const {
  return day >= 1 && day <= 7 ? dayNames_[day] : StringC();
}

StringC LocaleCalendarC::GetAbbrevDayName(int32_t day) const {
  return day >= 1 && day <= 7 ? abbrevDayNames_[day] : StringC();
}

// Month 13 is a valid argument and gives an empty string in a twelve-month calendar, just as a
// number out of range does.
StringC LocaleCalendarC::GetAbbrevMonthName(int32_t month) const {
  return month >= 1 && month <= 13 ? abbrevMonthNames_[month] : StringC();
}

StringC LocaleCalendarC::GetMonthName(int32_t month) const {
  return month >= 1 && month <= 13 ? monthNames_[month] : StringC();
}

StringC LocaleCalendarC::GetGenitiveMonthName(int32_t month) const {
  return month >= 1 && month <= 13 ? genitiveMonthNames_[month] : StringC();
}

// ---- currency ----

LocaleCurrencyC::LocaleCurrencyC(uint32_t lcid, const LocaleProviderI& provider)
    : positiveFormat_(GetLocaleIntValue(provider, kLocaleICurrency, lcid)),
      negativeFormat_(GetLocaleIntValue(provider, kLocaleINegCurr, lcid)),
      digits_(GetLocaleIntValue(provider, kLocaleICurrDigits, lcid)),
      nativeName_(GetLocaleStringValue(provider, kLocaleSNativeCurrName, lcid)),
      symbol_(GetLocaleStringValue(provider, kLocaleSCurrency, lcid)),
      internationalSymbol_(GetLocaleStringValue(provider, kLocaleSIntlSymbol, lcid)),
      decimalSeparator_(GetLocaleStringValue(provider, kLocaleSMonDecimalSep, lcid)),
      thousandSeparator_(GetLocaleStringValue(provider, kLocaleSMonThousandSep, lcid)),
      grouping_(ParseGrouping(GetLocaleStringValue(provider, kLocaleSMonGrouping, lcid))) {}

// ---- language ----

LocaleLanguageC::LocaleLanguageC(uint32_t lcid)
    : fileCatalog_(new ErrCatalogC(StringC())),
      systemCatalog_(new ErrSystemCatalogC()),
      lcid_(lcid) {}

// Both catalogs are created in the constructor and owned here.
LocaleLanguageC::~LocaleLanguageC() {
  delete fileCatalog_;
  delete systemCatalog_;
}

// Replaces the message file while other threads may be reading messages: the new catalog is
// prepared first, swapped in under the exclusive lock, and the old one deleted afterwards.
void LocaleLanguageC::SetCatalogFile(const StringC& path) {
  // Opened before the lock is taken: opening may ask the locale service.
  auto* catalog = new ErrCatalogC(path);
  ErrCatalogC* old;
  {
    std::unique_lock<std::shared_mutex> guard(lock_);
    // Copied under the same lock as the swap, so a concurrent SetContext reaches either the new
    // catalog directly or context_ before it is read here.
    catalog->SetContext(context_);
    old = fileCatalog_;
    fileCatalog_ = catalog;
    path_ = path;
  }
  // Lookups use the catalog pointer only while holding the shared lock, so after the swap no
  // thread can still be inside the old catalog.
  delete old;
}

// Searches the file catalog first, then the system catalog. A code with the catalog bit and a
// nonzero set that the file lacks yields an empty text with severity 4 and never reaches the
// system catalog. severity may be null; result must not be.
StringC* LocaleLanguageC::GetMessage(StringC* result, int32_t* severity, uint32_t code,
                                     const char* defaultText, const StringC* selector) {
  int32_t dummy = 0;
  if (severity == nullptr) severity = &dummy;
  *severity = 4;
  // Filled with the raw entry under the lock, so the text can be selected after the lock is
  // released, even if SetCatalogFile replaces the catalog meanwhile.
  std::string entry;
  bool found;
  {
    std::shared_lock<std::shared_mutex> guard(lock_);
    found = fileCatalog_->LookupRaw(code, &entry);
  }
  if (found) {
    *result = SelectCatalogText(entry, severity, selector);
  } else if ((code & kErrCodeCatalogBit) != 0 && ErrCodeSet(code) != 0) {
    *result = StringC();
  } else {
    systemCatalog_->GetMessage(result, severity, code, defaultText, selector);
  }
  return result;
}

// Keeps the text for catalogs opened later as well as passing it to the current one; without the
// stored copy, SetCatalogFile would lose it.
int32_t LocaleLanguageC::SetContext(const StringC& text) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  context_ = text;
  fileCatalog_->SetContext(text);
  return 0;
}

// ---- locale and cache ----

LocaleC::LocaleC(uint32_t lcid, const LocaleProviderI& provider)
    : lcid_(lcid), provider_(&provider) {}

// Stores no provider, so Provider() asks the platform each time a part is requested. The cache
// creates its locales this way.
LocaleC::LocaleC(uint32_t lcid) : lcid_(lcid), provider_(nullptr) {}

const LocaleProviderI& LocaleC::Provider() const {
  return provider_ != nullptr ? *provider_ : Platform().LocaleProvider();
}

// Parts that were never requested are still null, which delete accepts. Pointers obtained from the
// part getters end with the locale.
LocaleC::~LocaleC() {
  delete region_;
  delete numbers_;
  delete calendar_;
  delete currency_;
  delete language_;
}

LocaleRegionI* LocaleC::GetRegion(int32_t version) {
  return MakePart(&region_, version, lcid_, Provider());
}

// The measurement system inside comes from the thread locale of whichever thread asks first, not
// from lcid_, and stays fixed afterwards.
LocaleNumbersI* LocaleC::GetNumbers(int32_t version) {
  return MakePart(&numbers_, version, lcid_, Provider());
}

// As with the numbers, the calendar type is that of the first asking thread's locale; the names
// and formats follow lcid_.
LocaleCalendarI* LocaleC::GetCalendar(int32_t version) {
  return MakePart(&calendar_, version, lcid_, Provider());
}

LocaleCurrencyI* LocaleC::GetCurrency(int32_t version) {
  return MakePart(&currency_, version, lcid_, Provider());
}

// Repeats the steps of MakePart because this part's constructor takes no provider.
LocaleLanguageI* LocaleC::GetLanguage(int32_t version) {
  if (version != 1 && version != 2) return nullptr;
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  if (language_ == nullptr) language_ = new LocaleLanguageC(lcid_);
  return language_;
}

// Must run before the first Get and before other threads use locales, since it resets the lock
// without holding it.
void LocaleC::InitCache() {
  g_localeLock.SetFree();
  g_locales = new LocaleCacheT();
}

// Deletes every cached locale along with its parts, so pointers returned by Get must no longer be
// used. A second call finds null and returns.
void LocaleC::DestroyCache() {
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  if (g_locales == nullptr) return;
  // The library unloads with the process: the locales go with the cache.
  auto iterator = g_locales->Iterate(true);
  int32_t status = 0;
  for (auto result = iterator.Current(&status); result; result = iterator.Next(&status)) {
    delete result.GetValue();
  }
  delete g_locales;
  // Null tells a later Get that the cache is gone, so it returns null instead of reaching into
  // freed memory.
  g_locales = nullptr;
}

// Returns the shared locale for a selector, creating it on first use. The cache keeps ownership
// and callers must not delete it.
LocaleC* LocaleC::Get(int32_t selector) {
  // The selector is resolved outside the lock: the display language reads
  // the registry.
  const LocaleProviderI& provider = Platform().LocaleProvider();
  uint32_t lcid = ResolveLocaleSelector(selector, provider);
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  if (g_locales == nullptr) return nullptr;  // after the library's shut-down
  // The key is the resolved identifier, so different selectors share one object: with a German
  // display language, -3 and 1031 both find 0x0407.
  auto found = g_locales->Find(lcid);
  if (found) return found.GetValue();
  // Cheap enough to do under the lock, since the constructor reads no locale data; the parts are
  // made on request.
  auto* locale = new LocaleC(lcid);
  g_locales->Set(lcid, locale);
  return locale;
}
