// Locale information handed out by getLocale: region, numbers, calendar,
// currency and language. Its operations arrive with the locale tables.
#pragma once

#include <cstdint>

class LocaleI {
 public:
  virtual int32_t GetLocaleId() const = 0;

 protected:
  ~LocaleI() = default;
};
