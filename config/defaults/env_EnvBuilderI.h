// env_EnvBuilderI: the interface of environment builders.
//
// A builder fills an environment with what is known before any preference
// is loaded. Build runs BuildDefaults, BuildTrust and FinishBuild in this
// order; BuildTrust runs BuildTrustDatabase (the trusted and excluded
// locations, unless the trust database is fixed), then BuildCheckDefaults.
// The environment-returning operations return their argument.
//
// The program and the upload library each carry a builder, so the
// declaration order below is kept; operations may only be appended.
#pragma once

class env_EnvironmentI;
class TrustLocationListsC;

class env_EnvBuilderI {
 public:
  virtual ~env_EnvBuilderI() = default;
  // Returns environment unchanged; not called by the system.
  virtual env_EnvironmentI* PassEnvironment(env_EnvironmentI* environment, void* argument);
  virtual env_EnvironmentI* Build(env_EnvironmentI* environment);
  // Answer false; not called by the system.
  virtual bool ReturnFalse(void* first, void* second);
  virtual bool AnswerFalseA(void* argument);
  virtual bool AnswerFalseB(void* argument);
  virtual env_EnvironmentI* BuildDefaults(env_EnvironmentI* environment) = 0;
  virtual env_EnvironmentI* BuildTrust(env_EnvironmentI* environment);
  virtual env_EnvironmentI* BuildCheckDefaults(env_EnvironmentI* environment) = 0;
  // Unless TrustDatabaseFixed, else TrustDatabaseFxd, reads as true: gathers
  // the trusted and then the excluded locations and writes both lists.
  virtual env_EnvironmentI* BuildTrustDatabase(env_EnvironmentI* environment);
  virtual void AddTrustedLocations(TrustLocationListsC& lists) = 0;
  virtual void AddExcludedLocations(TrustLocationListsC& lists) = 0;
  // Returns argument; not called by the system.
  virtual void* PassArgument(void* argument);
  virtual env_EnvironmentI* FinishBuild(env_EnvironmentI* environment);
};
