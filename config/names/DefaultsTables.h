// The default builder's two tables of defaults.
//
// Each entry pairs a preference name with its default, both constants of
// PreferenceNames.h, CommonWords.h and DefaultValues.h; a table ends with an
// entry whose name is null. The builder writes the entries in table order,
// replacing what the environment held, so a name listed twice (LogFile and
// ForceReboot in the main table, each time with the same default) holds that
// one default. The defaults are the constants themselves, not copies: the
// sixteen defaults that the builder recomputes on the machine are seen
// through the table with their new texts.
#pragma once

#include "common/text/StringC.h"

struct env_DefaultsEntryT {
  const StringC* name;
  const StringC* value;
};

// 221 entries and the end marker; written at the end of building the
// defaults.
constexpr int kEnvMainDefaultsCount = 221;
extern const env_DefaultsEntryT env_MainDefaultsTable[kEnvMainDefaultsCount + 1];

// 5 entries and the end marker: the trust and certificate checks.
constexpr int kEnvCheckDefaultsCount = 5;
extern const env_DefaultsEntryT env_CheckDefaultsTable[kEnvCheckDefaultsCount + 1];
