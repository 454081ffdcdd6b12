// The process-wide configuration and the cached locale objects.
#pragma once

#include <cstdint>

#include "common/ConfigurationI.h"
#include "common/LocaleI.h"

class ConfigurationC : public ConfigurationI {
 public:
  virtual ~ConfigurationC() = default;
  static ConfigurationC* Instance();
};

class LocaleC : public LocaleI {
 public:
  explicit LocaleC(int32_t lcid) : lcid_(lcid) {}
  virtual ~LocaleC() = default;
  int32_t GetLocaleId() const override { return lcid_; }

  // One object per identifier, made under the cache lock.
  static LocaleC* Get(int32_t lcid);
  static void InitCache();
  static void DestroyCache();

 private:
  int32_t lcid_;
};
