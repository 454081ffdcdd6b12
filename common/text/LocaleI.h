// Locale information handed out by getLocale: per Windows locale identifier
// (LCID) an object with five parts (region, numbers, calendar, currency and
// the language's message catalogues). Each part is made on its first
// request and then read-only; a part version other than 1 or 2 gives null.
// Nothing here is released by its caller. The order of the virtual
// operations is shared by every deliverable and only ever appended to.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class ErrCatalogI;
class LocaleRegionI;
class LocaleNumbersI;
class LocaleCalendarI;
class LocaleCurrencyI;
class LocaleLanguageI;

class LocaleI {
 public:
  virtual LocaleRegionI* GetRegion(int32_t version) = 0;
  virtual LocaleNumbersI* GetNumbers(int32_t version) = 0;
  virtual LocaleCalendarI* GetCalendar(int32_t version) = 0;
  virtual LocaleCurrencyI* GetCurrency(int32_t version) = 0;
  virtual LocaleLanguageI* GetLanguage(int32_t version) = 0;

 protected:
  ~LocaleI() = default;
};

// Language and country of the locale.
class LocaleRegionI {
 public:
  // ISO 639-2 ("deu"), ISO 639-1 ("de"), ISO 3166 ("DE"), English country name.
  virtual StringC GetLanguageCode3() const = 0;
  virtual StringC GetLanguageCode2() const = 0;
  virtual StringC GetCountryCode() const = 0;
  virtual StringC GetCountryName() const = 0;
  virtual uint32_t GetLCID() const = 0;
  // Makes the locale's language the calling thread's interface language,
  // where the system lets a thread have one.
  virtual void ApplyToThreadUILanguage() = 0;
  virtual ~LocaleRegionI() = default;
};

class LocaleNumbersI {
 public:
  virtual StringC GetPositiveSign() const = 0;
  virtual StringC GetNegativeSign() const = 0;
  virtual int32_t GetPositiveSignPosition() const = 0;
  virtual int32_t GetNegativeNumberMode() const = 0;
  virtual StringC GetDecimalSeparator() const = 0;
  virtual StringC GetThousandSeparator() const = 0;
  // 3 for groups of three, 32 for three then twos.
  virtual int32_t GetGrouping() const = 0;
  virtual StringC GetNativeDigits() const = 0;
  // "SI" or "US", for the calling thread's locale.
  virtual StringC GetMeasurementSystem() const = 0;
  virtual StringC GetListSeparator() const = 0;
  virtual ~LocaleNumbersI() = default;
};

class LocaleCalendarI {
 public:
  // For the calling thread's locale.
  virtual int32_t GetCalendarType() const = 0;
  // 0 month-day-year, 1 day-month-year, 2 year-month-day.
  virtual int32_t GetShortDateOrder() const = 0;
  virtual int32_t GetLongDateOrder() const = 0;
  virtual bool GetCenturyFormat() const = 0;
  virtual bool GetHourLeadingZero() const = 0;
  virtual bool GetDayLeadingZero() const = 0;
  virtual bool GetMonthLeadingZero() const = 0;
  // 0 Monday to 6 Sunday.
  virtual int32_t GetFirstDayOfWeek() const = 0;
  virtual int32_t GetFirstWeekOfYear() const = 0;
  virtual StringC GetAMDesignator() const = 0;
  virtual StringC GetPMDesignator() const = 0;
  // Days 1 (Monday) to 7, months 1 to 13; empty outside that range.
  virtual StringC GetDayName(int32_t day) const = 0;
  virtual StringC GetAbbrevDayName(int32_t day) const = 0;
  virtual StringC GetAbbrevMonthName(int32_t month) const = 0;
  virtual StringC GetMonthName(int32_t month) const = 0;
  // The form that follows a day number ("3. März", "3 марта").
  virtual StringC GetGenitiveMonthName(int32_t month) const = 0;
  virtual StringC GetDateSeparator() const = 0;
  virtual StringC GetTimeSeparator() const = 0;
  virtual ~LocaleCalendarI() = default;
};

class LocaleCurrencyI {
 public:
  virtual int32_t GetPositiveFormat() const = 0;
  virtual int32_t GetNegativeFormat() const = 0;
  virtual int32_t GetDigits() const = 0;
  virtual StringC GetNativeCurrencyName() const = 0;
  virtual StringC GetCurrencySymbol() const = 0;
  virtual StringC GetInternationalSymbol() const = 0;
  virtual StringC GetDecimalSeparator() const = 0;
  virtual StringC GetThousandSeparator() const = 0;
  virtual int32_t GetGrouping() const = 0;
  virtual ~LocaleCurrencyI() = default;
};

// The message catalogues of the locale: a catalogue file (none until one is
// set) and the system messages.
class LocaleLanguageI {
 public:
  // Replaces the catalogue file; the kept context text is passed on to it.
  virtual void SetCatalogFile(const StringC& path) = 0;
  // The part's catalogue face.
  virtual ErrCatalogI* GetErrCatalog() = 0;
  // Always 0.
  virtual int32_t GetReserved() = 0;
  virtual ~LocaleLanguageI() = default;
};
