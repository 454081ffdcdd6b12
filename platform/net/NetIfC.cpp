/*
 * Supplies default network settings: fixed limits, named values from the preference file, and
 * trace lines on standard error.
 */
#include "platform/net/NetIfC.h"

#include <cstdio>

#include "common/text/StringC.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/text/System8ViewC.h"

void* NetIfC::GetTrace() { return nullptr; }

void NetIfC::Trace(const char* format, ArgListC args) {
  if (format == nullptr) return;
  System8ViewC line(StringC::Format(StringC(format, "system-8"), args));
  // Through "%s", a percent sign in the finished line prints as itself.
  fprintf(stderr, "%s", line.Bytes());
}

const char* NetIfC::GetSetting(const char* name) {
  return name != nullptr ? GetPreferenceValue(name, "Environment") : nullptr;
}

int32_t NetIfC::GetTimeout() { return 30; }

int32_t NetIfC::GetMaxRate() { return -1; }
