// The directory-service name cache: computes, on first read, the six
// directory-service names of the computer and the user (ComputerDN,
// ComputerUniqueId, UserDN, UserDisplayName, UserPrincipalName,
// UserUniqueId).
//
// The default builder makes one cache and attaches one function of it to
// each of the six computed options. The first read of any of them runs one
// lookup pass that stores all six in the cache's own store (empty texts for
// every name it could not find); the other five are then answered from the
// store. A machine outside a domain sends nothing on the network.
//
// A pass: find a domain controller of the machine's flat domain
// (DsGetDcNameA of the network management library, directory service
// required), create the name-translation object and translate the computer's
// SAM name (computer name + "$") and, unless the process runs as the local
// system account, the user's account name.
#pragma once

#include <memory>
#include <vector>

#include "common/text/StringC.h"
#include "config/env/WylEnvParamI.h"
#include "config/env/env_EnvironmentC.h"

// A function that fills a store of computed values.
class env_StringCacheC : public env_FunctionI {
 public:
  env_StringCacheC() = default;
  ~env_StringCacheC() override;
  env_StringCacheC(const env_StringCacheC&) = delete;
  env_StringCacheC& operator=(const env_StringCacheC&) = delete;

  env_EnvironmentC* Store() { return &store_; }

 private:
  env_EnvironmentC store_;
};

// The computing function of one option: answers from the cache's store,
// filling the store first when it lacks the option.
class env_FunCacheStringC : public env_FunctionI {
 public:
  env_FunCacheStringC(const StringC& name, env_EnvironmentC* store, env_StringCacheC* cache);
  ~env_FunCacheStringC() override;
  bool Call(StringC& value) override;

 private:
  StringC name_;
  env_EnvironmentC* store_;
  env_StringCacheC* cache_;
};

class env_ADNameCacheC : public env_StringCacheC {
 public:
  // A cache that lives until the process (or the module that made it)
  // ends, with the functions it made: holders keep the functions without
  // owning them.
  static env_ADNameCacheC* MakeLasting();

  env_ADNameCacheC() = default;
  ~env_ADNameCacheC() override;
  // Compute.
  bool Call(StringC& value) override;
  // Computes all six names into the store; value is not used.
  bool Compute(StringC& value);
  // A new function answering name from this cache, owned by the cache.
  env_FunCacheStringC* MakeFunction(const StringC& name);

 private:
  std::vector<std::unique_ptr<env_FunCacheStringC>> functions_;
};

// domain + "\" (when domain is not empty) + name + "$", replaced by the
// SAM-compatible name GetComputerObjectNameW gives when it answers.
StringC GetComputerSamName(const StringC& domain, const StringC& name);
