// The tracker's environment defaults: what the shared default environment
// builder knows before any preference is loaded.
#include "tracker/TrkEnvironmentDefaults.h"

#include "config/defaults/env_EnvDefaultBuilderC.h"

void trk_BuildEnvironmentDefaults(env_EnvironmentI* environment) {
  if (environment == nullptr) return;
  // Program and data folders, the operating system, identity, known
  // folders and the defaults tables.
  env_EnvDefaultBuilderC builder;
  (void)builder.Build(environment);
}
