// WYTRKTRACE and the trace dump of the tracker's options.
#include "tracker/TrkTraceOptions.h"

#include <new>
#include <string>

#include "common/trace/TraceVarRefC.h"
#include "config/SecretOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/trace/DebugTrace.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "tracker/TrkPreferencesC.h"

namespace {

const TraceVarRefC kPreferencesTrace("Tracker/Preferences");

void DeleteTrace(IndentedTraceC* trace) { delete trace; }

}  // namespace

void ApplyTrackerTrace() {
  const char* spec = GetEnvironmentValue("WYTRKTRACE");
  if (spec == nullptr) return;
  const std::string text(spec);  // the lookup's buffer is reused by the next one
  IndentedTraceC* trace = GetAppTrace();
  if (trace == nullptr) {
    ProcessRecordC* record = GetCurrentProcessRecord();
    trace = new (std::nothrow) IndentedTraceC(0);
    if (record == nullptr || trace == nullptr) {
      delete trace;
      return;
    }
    record->SetTrace(trace, &DeleteTrace);
  }
  if (!trace->ParseSpec(text.c_str(), true)) {
    PostError(static_cast<uint32_t>(kTrkStatusBadTraceFlags),
              StatusDefaultText(kTrkStatusBadTraceFlags), ArgListC().Add(text.c_str()));
  }
}

bool TrkTraceOptionC::Call(StringC& value) {
  if (!kPreferencesTrace.IsEnabled()) return true;
  const std::string name = name_.ToStdString();
  const bool secret = IsSecretOption(name);
  const StringC shown = secret ? StringC(SecretValueMask(), "ascii") : value;
  const std::string raw = value.ToStdString();
  const size_t open = raw.find("$(");
  if (open != std::string::npos && raw.find(')', open + 2) != std::string::npos) {
    StringC expanded;
    if (secret) {
      expanded = shown;
    } else {
      TrkPreferencesC prefs;
      prefs.SetUndefinedAsEmpty(false);
      expanded = prefs.GetValueByName(name_, true);
    }
    IgnoreStatus(kPreferencesTrace.Print("Environment: %s=%s=%s\n",
                                         ArgListC().Add(name_).Add(shown).Add(expanded)),
                 "a trace line that cannot be written has nowhere else to go");
  } else {
    IgnoreStatus(kPreferencesTrace.Print("Environment: %s=%s\n", ArgListC().Add(name_).Add(shown)),
                 "a trace line that cannot be written has nowhere else to go");
  }
  return true;
}

bool TrkTraceEnvironmentC::Call(const StringC& name, WylEnvParamI* holder) {
  if (holder == nullptr) return true;
  TrkTraceOptionC option(name);
  (void)holder->ForEach(&option);
  return true;
}
