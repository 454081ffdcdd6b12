// Option descriptors of the package cache and the launcher (see the header).
#include "config/options/PackageOptions.h"

namespace pkg_opt {

const env_EnvOptsC CacheDirectory(StringC("CacheDirectory", "system-8"), 0);
const env_EnvOptsC CalloutAppCache(StringC("CalloutAppCache", "system-8"), 0);
const env_EnvOptsC CalloutPkgCache(StringC("CalloutPkgCache", "system-8"), 0);
const env_EnvOptsC CanModifyPrivate(StringC("CanModifyPrivate", "system-8"), 0);
const env_EnvOptsC CanModifyPublic(StringC("CanModifyPublic", "system-8"), 0);
const env_EnvOptsC Exclusive(StringC("Exclusive", "system-8"), 0);
const env_EnvOptsC Install(StringC("Install", "system-8"), 0);
const env_EnvOptsC LauncherAppCache(StringC("LauncherAppCache", "system-8"), 0);
const env_EnvOptsC MachinePolicyDirectory(StringC("MachinePolicyDirectory", "system-8"), 0);
const env_EnvOptsC MultiUserSupport(StringC("MultiUserSupport", "system-8"), 0);
const env_EnvOptsC PackageObjectId(StringC("PackageObjectId", "system-8"), 0);
const env_EnvOptsC PolicyGuid(StringC("PolicyGuid", "system-8"), 0);
const env_EnvOptsC PolicyInstalled(StringC("PolicyInstalled", "system-8"), 0);
const env_EnvOptsC PolicyName(StringC("PolicyName", "system-8"), 0);
const env_EnvOptsC PolicyType(StringC("PolicyType", "system-8"), 0);
const env_EnvOptsC PolicyVersion(StringC("PolicyVersion", "system-8"), 0);
const env_EnvOptsC PrivateAppAccess(StringC("PrivateAppAccess", "system-8"), 0);
const env_EnvOptsC PrivateAppCache(StringC("PrivateAppCache", "system-8"), 0);
const env_EnvOptsC PrivatePkgCache(StringC("PrivatePkgCache", "system-8"), 0);
const env_EnvOptsC PublicAppAccess(StringC("PublicAppAccess", "system-8"), 0);
const env_EnvOptsC PublicAppCache(StringC("PublicAppCache", "system-8"), 0);
const env_EnvOptsC PublicPkgCache(StringC("PublicPkgCache", "system-8"), 0);
const env_EnvOptsC Removable(StringC("Removable", "system-8"), 0);
const env_EnvOptsC SecurityPatchName(StringC("SecurityPatchName", "system-8"), 0);
const env_EnvOptsC UserAccountName(StringC("UserAccountName", "system-8"), 0);

}  // namespace pkg_opt
