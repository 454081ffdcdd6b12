// env_EnvDefaultBuilderC: the default environment builder.
//
// Build fills an environment with the program and browser paths, the
// operating system's names, version and edition, the computer's and the
// user's names and domains, the known shell folders, the processor
// architecture, the agent's data folders, the user-interface language and
// the compiled-in defaults of the two defaults tables (DefaultsTables.h).
// Later preference layers overwrite what it stores.
//
// Values are stored in three ways that treat fixed options differently:
// directly (the holder's Set: the "Fixed"/"Fxd" markers are ignored),
// through the preference layer (a fixed option keeps its value), and
// through the defaults tables (directly). Sixteen defaults of the main
// table are recomputed from the machine before the table is applied and
// keep the computed texts for the rest of the process (DefaultValues.h).
//
// The six directory-service names get the name cache's computing functions
// (only when the machine's domain could be queried); nothing is looked up
// before one of them is first read. The functions are attached only by
// the module whose code made the environment's holders, so a library that
// builds into the program's environment and is unloaded later leaves none
// of its code behind in the program's holders.
//
// Usage: env_EnvDefaultBuilderC builder; builder.Build(environment);
#pragma once

#include "config/defaults/env_EnvBuilderI.h"
#include "config/names/DefaultsTables.h"

class StringC;

class env_EnvDefaultBuilderC : public env_EnvBuilderI {
 public:
  env_EnvDefaultBuilderC() = default;
  env_EnvDefaultBuilderC(const env_EnvDefaultBuilderC&) = delete;
  env_EnvDefaultBuilderC& operator=(const env_EnvDefaultBuilderC&) = delete;

  env_EnvironmentI* BuildDefaults(env_EnvironmentI* environment) override;
  // Applies the check defaults table.
  env_EnvironmentI* BuildCheckDefaults(env_EnvironmentI* environment) override;
  // Gather nothing.
  void AddTrustedLocations(TrustLocationListsC& lists) override;
  void AddExcludedLocations(TrustLocationListsC& lists) override;

  // Replaces the value of each entry's option (made as a single value when
  // missing) with the entry's default, in table order, until the null name.
  static env_EnvironmentI* ApplyDefaultsTable(env_EnvironmentI* environment,
                                              const env_DefaultsEntryT* table);

  // The steps of BuildDefaults, in their order.
  static void BuildProgramDefaults(env_EnvironmentI* environment);
  static void BuildOSNames();
  static void BuildOSEdition(env_EnvironmentI* environment);
  static void BuildIdentity(env_EnvironmentI* environment);
  static void BuildShellFolders(env_EnvironmentI* environment);
  static void BuildArchitecture(env_EnvironmentI* environment);
  static void BuildDataFolders(env_EnvironmentI* environment);

  // The program's folder: the process record's program directory, else the
  // folder of the running program; when that is empty (a path that did not
  // fit is left empty, never cut), the registry value "InstallDir" of the
  // product key + "/bin"; empty when that is missing too.
  static StringC GetDefaultProgramPath();
  // folder, or for an empty folder the "InstallDir" fallback above.
  static StringC ProgramPathOrInstallDir(const StringC& folder);
  // The executable of the HTTP open command ("http\shell\open\command"
  // under HKEY_CLASSES_ROOT), without quotes; empty when there is none.
  static StringC GetDefaultBrowserPath();
  // The executable path of a browser command line (see above).
  static StringC BrowserPathOfCommand(const StringC& command);
};
