// The locale objects of getLocale and their cache.
//
// One LocaleC per locale identifier lives from its first request to the end
// of the process; its parts read their values from a locale provider
// (os/locale) once, when they are made. The cache and the making of parts
// are guarded by the locale lock, a recursive lock of the library.
//
// getLocale's selectors: -1 the calling thread's locale, -2 the system's
// interface language, -3 the product's display language (German, Germany
// when the configured or the user's language is German, else English,
// Australia); any other value is the identifier itself.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "common/errors/ErrCatalog.h"
#include "common/text/LocaleI.h"
#include "common/text/StringC.h"

class LocaleProviderI;

// A locale value as text: the provider's item for lcid; empty when it has
// none or the value is longer than 1023 characters (the size of the
// system's buffer).
StringC GetLocaleStringValue(const LocaleProviderI& provider, uint32_t item, uint32_t lcid);
// That text as a number: base 16 for the language items 0x1 and 0x9, else
// base 10; 0 when it is no number.
int32_t GetLocaleIntValue(const LocaleProviderI& provider, uint32_t item, uint32_t lcid);
// "3;0" gives 3, "3;2;0" gives 32, any other text 3.
int32_t ParseGrouping(const StringC& text);

// Reads the "DisplayLanguage" setting; false when it cannot be read.
using DisplayLanguageReaderT = bool (*)(StringC* value);
// The default reads HKEY_LOCAL_MACHINE "SOFTWARE\Tessvale Corp\Tessvale\Common"
// through getConfiguration(1); tests hand in their own. Returns the previous
// reader; null restores the default.
DisplayLanguageReaderT SetDisplayLanguageReader(DisplayLanguageReaderT reader);
// The display language's identifier for a user interface language and the
// setting (null when it could not be read): the setting's language part
// ("de" of "de-CH"), when the language table knows it, else the user's
// language decides; 0x0407 for German, else 0x0C09.
uint32_t DisplayLanguageLcid(uint32_t userUILanguage, const StringC* setting);
// The identifier a getLocale selector stands for.
uint32_t ResolveLocaleSelector(int32_t selector, const LocaleProviderI& provider);

class LocaleRegionC : public LocaleRegionI {
 public:
  LocaleRegionC(uint32_t lcid, const LocaleProviderI& provider);
  StringC GetLanguageCode3() const override { return language3_; }
  StringC GetLanguageCode2() const override { return language2_; }
  StringC GetCountryCode() const override { return countryCode_; }
  StringC GetCountryName() const override { return countryName_; }
  uint32_t GetLCID() const override { return lcid_; }
  void ApplyToThreadUILanguage() override;

 private:
  StringC language3_;
  StringC language2_;
  StringC countryCode_;
  StringC countryName_;
  uint32_t lcid_;
};

class LocaleNumbersC : public LocaleNumbersI {
 public:
  LocaleNumbersC(uint32_t lcid, const LocaleProviderI& provider);
  StringC GetPositiveSign() const override { return positiveSign_; }
  StringC GetNegativeSign() const override { return negativeSign_; }
  int32_t GetPositiveSignPosition() const override { return positiveSignPosition_; }
  int32_t GetNegativeNumberMode() const override { return negativeNumberMode_; }
  StringC GetDecimalSeparator() const override { return decimalSeparator_; }
  StringC GetThousandSeparator() const override { return thousandSeparator_; }
  int32_t GetGrouping() const override { return grouping_; }
  StringC GetNativeDigits() const override { return nativeDigits_; }
  StringC GetMeasurementSystem() const override { return measurementSystem_; }
  StringC GetListSeparator() const override { return listSeparator_; }

 private:
  StringC positiveSign_;
  StringC negativeSign_;
  int32_t positiveSignPosition_;
  int32_t negativeNumberMode_;
  StringC decimalSeparator_;
  StringC thousandSeparator_;
  int32_t grouping_;
  StringC nativeDigits_;
  StringC measurementSystem_;
  StringC listSeparator_;
};

class LocaleCalendarC : public LocaleCalendarI {
 public:
  LocaleCalendarC(uint32_t lcid, const LocaleProviderI& provider);
  int32_t GetCalendarType() const override { return calendarType_; }
  int32_t GetShortDateOrder() const override { return shortDateOrder_; }
  int32_t GetLongDateOrder() const override { return longDateOrder_; }
  bool GetCenturyFormat() const override { return century_; }
  bool GetHourLeadingZero() const override { return hourLeadingZero_; }
  bool GetDayLeadingZero() const override { return dayLeadingZero_; }
  bool GetMonthLeadingZero() const override { return monthLeadingZero_; }
  int32_t GetFirstDayOfWeek() const override { return firstDayOfWeek_; }
  int32_t GetFirstWeekOfYear() const override { return firstWeekOfYear_; }
  StringC GetAMDesignator() const override { return am_; }
  StringC GetPMDesignator() const override { return pm_; }
  StringC GetDayName(int32_t day) const override;
  StringC GetAbbrevDayName(int32_t day) const override;
  StringC GetAbbrevMonthName(int32_t month) const override;
  StringC GetMonthName(int32_t month) const override;
  StringC GetGenitiveMonthName(int32_t month) const override;
  StringC GetDateSeparator() const override { return dateSeparator_; }
  StringC GetTimeSeparator() const override { return timeSeparator_; }

 private:
  int32_t calendarType_;
  int32_t shortDateOrder_;
  int32_t longDateOrder_;
  bool century_;
  bool hourLeadingZero_;
  bool dayLeadingZero_;
  bool monthLeadingZero_;
  int32_t firstDayOfWeek_;
  int32_t firstWeekOfYear_;
  StringC am_;
  StringC pm_;
  // Index 0 unused: days 1 to 7 and months 1 to 13.
  StringC dayNames_[8];
  StringC abbrevDayNames_[8];
  StringC abbrevMonthNames_[14];
  StringC monthNames_[14];
  StringC genitiveMonthNames_[14];
  StringC dateSeparator_;
  StringC timeSeparator_;
};

class LocaleCurrencyC : public LocaleCurrencyI {
 public:
  LocaleCurrencyC(uint32_t lcid, const LocaleProviderI& provider);
  int32_t GetPositiveFormat() const override { return positiveFormat_; }
  int32_t GetNegativeFormat() const override { return negativeFormat_; }
  int32_t GetDigits() const override { return digits_; }
  StringC GetNativeCurrencyName() const override { return nativeName_; }
  StringC GetCurrencySymbol() const override { return symbol_; }
  StringC GetInternationalSymbol() const override { return internationalSymbol_; }
  StringC GetDecimalSeparator() const override { return decimalSeparator_; }
  StringC GetThousandSeparator() const override { return thousandSeparator_; }
  int32_t GetGrouping() const override { return grouping_; }

 private:
  int32_t positiveFormat_;
  int32_t negativeFormat_;
  int32_t digits_;
  StringC nativeName_;
  StringC symbol_;
  StringC internationalSymbol_;
  StringC decimalSeparator_;
  StringC thousandSeparator_;
  int32_t grouping_;
};

// The process catalogue of a locale: its catalogue file (none until
// SetCatalogFile) for codes with the catalogue bit, and the system messages
// for the codes of Windows (and those of set 0).
class LocaleLanguageC : public LocaleLanguageI, public ErrCatalogI {
 public:
  explicit LocaleLanguageC(uint32_t lcid);
  ~LocaleLanguageC() override;
  LocaleLanguageC(const LocaleLanguageC&) = delete;
  LocaleLanguageC& operator=(const LocaleLanguageC&) = delete;

  void SetCatalogFile(const StringC& path) override;
  ErrCatalogI* GetErrCatalog() override { return this; }
  int32_t GetReserved() override { return 0; }

  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                      const StringC* selector) override;
  int32_t SetContext(const StringC& text) override;

 private:
  // Lookups share the lock; replacing the catalogue file holds it alone, as
  // the part serves every thread of the process.
  mutable std::shared_mutex lock_;
  StringC path_;
  StringC context_;
  ErrCatalogC* fileCatalog_;
  ErrSystemCatalogC* systemCatalog_;
  int32_t reserved_ = 0;
  uint32_t lcid_;
};

class LocaleC : public LocaleI {
 public:
  // The provider must outlive the locale.
  LocaleC(uint32_t lcid, const LocaleProviderI& provider);
  // Over the locale provider of the process's platform, as it is when a
  // part is first asked for.
  explicit LocaleC(uint32_t lcid);
  virtual ~LocaleC();
  LocaleC(const LocaleC&) = delete;
  LocaleC& operator=(const LocaleC&) = delete;

  LocaleRegionI* GetRegion(int32_t version) override;
  LocaleNumbersI* GetNumbers(int32_t version) override;
  LocaleCalendarI* GetCalendar(int32_t version) override;
  LocaleCurrencyI* GetCurrency(int32_t version) override;
  LocaleLanguageI* GetLanguage(int32_t version) override;
  uint32_t GetLCID() const { return lcid_; }

  // The cached locale of a getLocale selector, over the process's platform's provider;
  // null after the library's shut-down.
  static LocaleC* Get(int32_t selector);
  // Start-up and shut-down steps of the library.
  static void InitCache();
  static void DestroyCache();

 private:
  LocaleRegionC* region_ = nullptr;
  LocaleNumbersC* numbers_ = nullptr;
  LocaleCalendarC* calendar_ = nullptr;
  LocaleCurrencyC* currency_ = nullptr;
  LocaleLanguageC* language_ = nullptr;
  uint32_t lcid_;
  const LocaleProviderI& Provider() const;

  const LocaleProviderI* provider_;
};
