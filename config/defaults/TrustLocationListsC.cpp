// Trusted and excluded location records and their writer (see the header).
#include "config/defaults/TrustLocationListsC.h"

#include "config/env/env_EnvironmentI.h"
#include "config/options/SharedOptions.h"

TrustLocationRecordC::TrustLocationRecordC() = default;

TrustLocationRecordC::TrustLocationRecordC(const KVXStringC& first, const KVXStringC& second,
                                           const KVXStringC& third, const KVXStringC& fourth,
                                           const KVXStringC& fifth)
    : fields_{first, second, third, fourth, fifth} {}

TrustLocationRecordC TrustLocationRecordC::Parse(const KVXStringC& text) {
  TrustLocationRecordC record;
  KVXStringC rest(text);
  for (int i = 0; i < kFieldCount; ++i) {
    record.fields_[i] = record.escaper_.TakeField(&rest, i + 1 < kFieldCount);
  }
  return record;
}

KVXStringC TrustLocationRecordC::Serialize() const {
  KVXStringC text;
  for (int i = 0; i < kFieldCount; ++i) {
    if (i > 0) text.AppendChar(kSeparator);
    text.Append(escaper_.Escape(fields_[i]));
  }
  return text;
}

void TrustLocationListsC::AddTrusted(const TrustLocationRecordC& record) {
  trusted_.push_back(record);
}

void TrustLocationListsC::AddExcluded(const TrustLocationRecordC& record) {
  excluded_.push_back(record);
}

void TrustLocationListsC::WriteTo(env_EnvironmentI* environment) const {
  WriteList(environment, env_opt::TrustedLocations, trusted_);
  WriteList(environment, env_opt::ExcludedLocations, excluded_);
}

void TrustLocationListsC::WriteList(env_EnvironmentI* environment, const env_EnvOptsC& opts,
                                    const std::vector<TrustLocationRecordC>& list) {
  if (environment == nullptr) return;
  WylEnvParamI* holder = environment->GetParam(opts);
  if (holder == nullptr) return;
  for (const TrustLocationRecordC& record : list) {
    KVXStringC text = record.Serialize();
    holder->MoveToEnd();
    (void)holder->Add(StringC(text.CStr(), "system-8"));
  }
}
