// The live locale provider: the C library's locales, opened with newlocale
// and read with nl_langinfo_l.
//
// An LCID is opened as the UTF-8 form of its POSIX locale ("de_DE.UTF-8");
// when the machine has not generated that locale the C locale answers the
// national conventions, while the region items still come from the LCID
// table. The thread's and the user's locale come from the process
// environment, the system's from the machine's configured LANG
// (/etc/default/locale, else /etc/locale.conf).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "os/locale/LocaleProviderI.h"
#include "os/locale/PosixLocaleData.h"

class MachineI;

class PosixLocaleProviderC : public LocaleProviderI {
 public:
  // The machine must outlive the provider.
  explicit PosixLocaleProviderC(const MachineI& machine);

  std::string GetInfo(uint32_t lcid, uint32_t item) const override;
  std::string GetGenitiveMonthName(uint32_t lcid, int month) const override;
  uint32_t ThreadLocale() const override;
  uint32_t UserUILanguage() const override;
  uint32_t SystemUILanguage() const override;

  // Reads a POSIX locale by name ("de_DE.UTF-8"); nothing when the machine
  // has not generated it.
  static std::optional<PosixLocaleDataT> ReadPosixLocale(const std::string& name);

 private:
  const PosixLocaleDataT& DataOf(uint32_t lcid) const;

  const MachineI& machine_;
  mutable std::mutex lock_;
  mutable std::map<uint32_t, PosixLocaleDataT> cache_;
};

// The LANG of a machine's locale configuration text ("LANG=de_DE.UTF-8"
// lines, optionally quoted); empty when it names none.
std::string LangFromLocaleConf(const std::string& text);
