// Entry points of the small shared library that the reload test builds from
// the configuration code's constants, option tables and globals: it stands
// in for the upload library, which builds the same objects each time it is
// loaded and destroys them each time it is unloaded.
//
// The file sits among the tests, so the test program compiles it too; only
// the library's own build defines WY_CONFIG_TESTLIB and gets the functions.
#if defined(WY_CONFIG_TESTLIB)

#include <cstdint>

#include "common/text/StringC.h"
#include "config/Globals.h"
#include "config/defaults/env_EnvDefaultBuilderC.h"
#include "config/names/CommonWords.h"
#include "config/names/DefaultValues.h"
#include "config/names/DefaultsTables.h"
#include "config/names/TrackerNames.h"
#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"

#define WY_TESTLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int32_t NameLengths(const env_EnvOptsC* const* options, int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += options[i]->GetName().Length();
  return sum;
}

}  // namespace

// Flags of the tracker's descriptor for a UTF-8 option name.
WY_TESTLIB_EXPORT int32_t WyCfgLookupFlags(const char* name) {
  return trk_FindOption(StringC(name, "utf8")).GetFlags();
}

// Reads every text the library built (each defaults-table entry, every
// descriptor's name, the sections and roots) and returns the sum of their
// lengths, so a stale object from an earlier load would be touched.
WY_TESTLIB_EXPORT int32_t WyCfgTouchAll() {
  int32_t sum = 0;
  for (const env_DefaultsEntryT* e = env_MainDefaultsTable; e->name != nullptr; ++e) {
    sum += e->name->Length() + e->value->Length();
  }
  for (const env_DefaultsEntryT* e = env_CheckDefaultsTable; e->name != nullptr; ++e) {
    sum += e->name->Length() + e->value->Length();
  }
  sum += NameLengths(trk_opt::kAll, trk_opt::kCount);
  sum += NameLengths(env_opt::kUploadOptions, env_opt::kUploadCount);
  sum += NameLengths(env_opt::kDirectoryServiceOptions, env_opt::kDirectoryServiceCount);
  for (const StringC* section : env_section::kAll) sum += section->Length();
  sum += env_regroot::Preferences.Length() + env_regroot::Policies.Length();
  sum += trk_text::lock::TrackerSemaphore.Length() + env_word::BoolTrue.Length();
  return sum;
}

// The operating-system default the default builder recomputes, and the
// assignment it makes.
WY_TESTLIB_EXPORT void WyCfgGetDefaultOS(StringC* out) { *out = env_default::OS; }
WY_TESTLIB_EXPORT void WyCfgSetDefaultOS(const StringC* text) { env_default::OS = *text; }

// The library's own descriptor of an upload option, as the upload library
// hands its descriptors to the program's environment.
WY_TESTLIB_EXPORT const env_EnvOptsC* WyCfgUploadOption(int32_t index) {
  if (index < 0 || index >= env_opt::kUploadCount) return nullptr;
  return env_opt::kUploadOptions[index];
}

// Runs the library's default builder on an environment of the caller's.
WY_TESTLIB_EXPORT void WyCfgBuild(env_EnvironmentI* environment) {
  env_EnvDefaultBuilderC builder;
  builder.Build(environment);
}

#endif  // WY_CONFIG_TESTLIB
