// A warning or error of the run said on its standard error as well as in its log,
// for what leaves the run poorer than its administrator meant (a hive not
// read, a setting not taken, a part of the system it cannot see), so that
// a cron job's mail and the journal show it too.
#pragma once

#include <cstdint>

#include "common/text/ArgListC.h"

// Says code's text formatted with args (its "WARNING: ..." or "ERROR: ..."
// words) as one line of the standard error, "wytrack: WARNING: ...", at
// the journal's priority of its severity. The caller logs it.
void trk_SayOnStandardError(uint32_t code, const ArgListC& args = NoArgs);
// The same, unless the process said that line before (a warning that the
// upload library, loaded for each of a run's uploads, says too).
void trk_SayOnceOnStandardError(uint32_t code, const ArgListC& args = NoArgs);
