// The computed defaults of the environment the tracker's preferences start
// from (machine and user names, folders, operating system and the
// compiled-in default table), filled in at the start of the preference load.
#pragma once

class env_EnvironmentI;

// Runs the default environment builder over environment; what is there
// already is replaced. Nothing fails: a value that cannot be found stays
// empty.
void trk_BuildEnvironmentDefaults(env_EnvironmentI* environment);
