// The locale information of the machine, as the Windows national-language
// calls give it: locale items per locale identifier (LCID) and the three
// locales the agent asks for by role.
//
// Two providers implement it: the live one over the C library's locales
// (os/locale/linux) and one over a machine folder (os/locale/fixture), so
// tests do not depend on which locales a machine has generated. Both answer
// the region items (language and country codes and names) from the LCID
// table, which knows every locale it lists whether or not it is generated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class MachineI;

class LocaleProviderI {
 public:
  virtual ~LocaleProviderI() = default;

  // The UTF-8 text of a locale item (os/locale/LocaleItems.h) for lcid;
  // empty when the item is unknown or the locale has no value for it.
  virtual std::string GetInfo(uint32_t lcid, uint32_t item) const = 0;
  // The genitive form of month i (1 to 13), as it stands after a day
  // number ("3. März", "3 марта"); empty when the locale has none.
  virtual std::string GetGenitiveMonthName(uint32_t lcid, int month) const = 0;

  // The calling thread's locale (LC_ALL, else LANG).
  virtual uint32_t ThreadLocale() const = 0;
  // The language identifier of the user's interface (LC_ALL, LC_MESSAGES,
  // else LANG).
  virtual uint32_t UserUILanguage() const = 0;
  // The language identifier of the system's interface (the machine's
  // configured LANG).
  virtual uint32_t SystemUILanguage() const = 0;
};

// The provider of a machine: a machine folder's own, or the live one.
std::unique_ptr<LocaleProviderI> CreateLocaleProvider(const MachineI& machine);
