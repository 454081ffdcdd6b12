// The trusted and excluded location lists that the default builder's trust
// step writes into the list options TrustedLocations and
// ExcludedLocations.
//
// A record carries one location as five text fields. Serialised, each field
// is passed through the record's escaper (separator ',', escape '\') and the
// fields are joined by ',', so a field holding ',' or '\' reads back with
// lsc_FieldEscaperC::TakeField. The default builder gathers no locations;
// the lists are there for builders that do.
#pragma once

#include <memory>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/text/KVXStringC.h"
#include "foundation/text/lsc_FieldEscaperC.h"

class env_EnvOptsC;
class env_EnvironmentI;

class TrustLocationRecordC {
 public:
  static constexpr int kFieldCount = 5;
  static constexpr char kSeparator = ',';
  static constexpr char kEscape = '\\';

  TrustLocationRecordC();
  TrustLocationRecordC(const KVXStringC& first, const KVXStringC& second, const KVXStringC& third,
                       const KVXStringC& fourth, const KVXStringC& fifth);
  // Reads a serialised record back; missing fields are empty.
  static TrustLocationRecordC Parse(const KVXStringC& text);

  const KVXStringC& Field(int index) const { return fields_[index]; }
  KVXStringC Serialize() const;

 private:
  KVXStringC fields_[kFieldCount];
  lsc_FieldEscaperC escaper_{kSeparator, kEscape};
};

class TrustLocationListsC {
 public:
  TrustLocationListsC() = default;
  TrustLocationListsC(const TrustLocationListsC&) = delete;
  TrustLocationListsC& operator=(const TrustLocationListsC&) = delete;

  void AddTrusted(const TrustLocationRecordC& record);
  void AddExcluded(const TrustLocationRecordC& record);
  void ClearTrusted() { trusted_.clear(); }
  void ClearExcluded() { excluded_.clear(); }

  // Writes the trusted list to TrustedLocations, then the excluded list to
  // ExcludedLocations. Both options exist afterwards, even with no record.
  void WriteTo(env_EnvironmentI* environment) const;
  // Appends each record's serialised text to the option's values (the
  // option is made when missing; values it held stay in front).
  static void WriteList(env_EnvironmentI* environment, const env_EnvOptsC& opts,
                        const std::vector<TrustLocationRecordC>& list);

 private:
  std::vector<TrustLocationRecordC> trusted_;
  std::vector<TrustLocationRecordC> excluded_;
};
