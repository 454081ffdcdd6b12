// Option descriptors that the package cache, the launcher's application list
// and the tracker of the agent's own packages read: cache folders, access
// rights and the attributes of an installed policy. Single-valued (flags 0).
// Only the program builds these.
#pragma once

#include "config/env/env_EnvOptsC.h"

namespace pkg_opt {

extern const env_EnvOptsC CacheDirectory;
extern const env_EnvOptsC CalloutAppCache;
extern const env_EnvOptsC CalloutPkgCache;
extern const env_EnvOptsC CanModifyPrivate;
extern const env_EnvOptsC CanModifyPublic;
extern const env_EnvOptsC Exclusive;
extern const env_EnvOptsC Install;
extern const env_EnvOptsC LauncherAppCache;
extern const env_EnvOptsC MachinePolicyDirectory;
extern const env_EnvOptsC MultiUserSupport;
extern const env_EnvOptsC PackageObjectId;
extern const env_EnvOptsC PolicyGuid;
extern const env_EnvOptsC PolicyInstalled;
extern const env_EnvOptsC PolicyName;
extern const env_EnvOptsC PolicyType;
extern const env_EnvOptsC PolicyVersion;
extern const env_EnvOptsC PrivateAppAccess;
extern const env_EnvOptsC PrivateAppCache;
extern const env_EnvOptsC PrivatePkgCache;
extern const env_EnvOptsC PublicAppAccess;
extern const env_EnvOptsC PublicAppCache;
extern const env_EnvOptsC PublicPkgCache;
extern const env_EnvOptsC Removable;
extern const env_EnvOptsC SecurityPatchName;
extern const env_EnvOptsC UserAccountName;

}  // namespace pkg_opt
