// The logger base and the log instance with its level filter.
#include "foundation/log/log_LoggerC.h"

#include <new>

#include "foundation/log/log_LogEntryC.h"

StringC log_LoggerC::TranslateLevel(const StringC& specification) { return specification; }

log_LogInstanceC::log_LogInstanceC(log_LoggerC* logger, const StringC& specification)
    : logger_(logger), filter_(new (std::nothrow) TraceC()) {
  if (filter_ == nullptr) return;
  const StringC translated =
      logger_ != nullptr ? logger_->TranslateLevel(specification) : specification;
  // A specification with a syntax error keeps what was parsed before it.
  (void)filter_->ParseSpec(translated, true);
}

log_LogInstanceC::~log_LogInstanceC() {
  delete logger_;
  delete filter_;
}

bool log_LogInstanceC::Accepts(const log_LogEntryC& entry) const {
  return filter_ != nullptr && filter_->IsOn(entry.GetCategory(), entry.GetLevel());
}

void log_LogInstanceC::Write(const log_LogEntryC& entry) {
  if (logger_ != nullptr) logger_->Write(entry);
}

const KVXStringC& log_LogInstanceC::GetName() const {
  return logger_ != nullptr ? logger_->GetName() : emptyName_;
}
