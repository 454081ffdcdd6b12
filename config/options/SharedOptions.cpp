// The shared option descriptors (see the header), built in this order: the
// location lists, the directory-service names, the upload options.
#include "config/options/SharedOptions.h"

namespace env_opt {

const env_EnvOptsC TrustedLocations(StringC("TrustedLocations", "ascii"),
                                    kEnvOptList | kEnvOptNoDuplicates);
const env_EnvOptsC ExcludedLocations(StringC("ExcludedLocations", "ascii"),
                                     kEnvOptList | kEnvOptNoDuplicates);

const env_EnvOptsC ComputerDN(StringC("ComputerDN", "ascii"), kEnvOptComputed);
const env_EnvOptsC ComputerUniqueId(StringC("ComputerUniqueId", "ascii"), kEnvOptComputed);
const env_EnvOptsC UserDN(StringC("UserDN", "ascii"), kEnvOptComputed);
const env_EnvOptsC UserDisplayName(StringC("UserDisplayName", "ascii"), kEnvOptComputed);
const env_EnvOptsC UserPrincipalName(StringC("UserPrincipalName", "ascii"), kEnvOptComputed);
const env_EnvOptsC UserUniqueId(StringC("UserUniqueId", "ascii"), kEnvOptComputed);

const env_EnvOptsC SourceFile(StringC("SourceFile", "system-8"), 0);
const env_EnvOptsC SourceRemove(StringC("SourceRemove", "system-8"), 0);
const env_EnvOptsC UploadLocation(StringC("UploadLocation", "system-8"), 0);
const env_EnvOptsC UploadRule(StringC("UploadRule", "system-8"), 0);
const env_EnvOptsC UploadRuleValue(StringC("UploadRuleValue", "system-8"), 0);
const env_EnvOptsC UploadUser(StringC("UploadUser", "system-8"), 0);
const env_EnvOptsC UploadPassword(StringC("UploadPassword", "system-8"), 0);
const env_EnvOptsC UploadCredFile(StringC("UploadCredFile", "system-8"), 0);
const env_EnvOptsC UploadCredFileKey(StringC("UploadCredFileKey", "system-8"), 0);
const env_EnvOptsC UploadProxy(StringC("UploadProxy", "system-8"), 0);
const env_EnvOptsC UploadRetries(StringC("UploadRetries", "system-8"), 0);
const env_EnvOptsC UploadType(StringC("UploadType", "system-8"), 0);
const env_EnvOptsC TempLogFiles(StringC("TempLogFiles", "system-8"), 0);
const env_EnvOptsC MaxUploadDelay(StringC("MaxUploadDelay", "system-8"), 0);
const env_EnvOptsC UploadCurl(StringC("UploadCurl", "system-8"), 0);
const env_EnvOptsC CurlSSLCert(StringC("CurlSSLCert", "system-8"), 0);
const env_EnvOptsC CurlSSLCertType(StringC("CurlSSLCertType", "system-8"), 0);
const env_EnvOptsC CurlSSLKey(StringC("CurlSSLKey", "system-8"), 0);
const env_EnvOptsC CurlSSLKeyType(StringC("CurlSSLKeyType", "system-8"), 0);
const env_EnvOptsC CurlSSLKeyPassword(StringC("CurlSSLKeyPassword", "system-8"), 0);
const env_EnvOptsC CurlSSLVerifyPeer(StringC("CurlSSLVerifyPeer", "system-8"), 0);
const env_EnvOptsC CurlSSLVerifyHost(StringC("CurlSSLVerifyHost", "system-8"), 0);
const env_EnvOptsC CurlSSLVerifyStatus(StringC("CurlSSLVerifyStatus", "system-8"), 0);
const env_EnvOptsC CurlSSLCAInfo(StringC("CurlSSLCAInfo", "system-8"), 0);
const env_EnvOptsC CurlSSLIssuerCert(StringC("CurlSSLIssuerCert", "system-8"), 0);
const env_EnvOptsC CurlSSLCAPath(StringC("CurlSSLCAPath", "system-8"), 0);
const env_EnvOptsC CurlSSLCRLFile(StringC("CurlSSLCRLFile", "system-8"), 0);
const env_EnvOptsC CurlSSLPinnedPublicKey(StringC("CurlSSLPinnedPublicKey", "system-8"), 0);

const env_EnvOptsC NetworkTimeout(StringC("NetworkTimeout", "system-8"), 0);
const env_EnvOptsC NetworkSpeed(StringC("NetworkSpeed", "system-8"), 0);
const env_EnvOptsC NetworkMaxRate(StringC("NetworkMaxRate", "system-8"), 0);
const env_EnvOptsC NetworkHighSpeed(StringC("NetworkHighSpeed", "system-8"), 0);
const env_EnvOptsC NetworkLowUsage(StringC("NetworkLowUsage", "system-8"), 0);
const env_EnvOptsC NetworkHighUsage(StringC("NetworkHighUsage", "system-8"), 0);
const env_EnvOptsC UploadDirectory(StringC("UploadDirectory", "system-8"), 0);
const env_EnvOptsC UserUploadDirectory(StringC("UserUploadDirectory", "system-8"), 0);
const env_EnvOptsC MachineUploadDirectory(StringC("MachineUploadDirectory", "system-8"), 0);
const env_EnvOptsC ComputerName(StringC("ComputerName", "system-8"), 0);
const env_EnvOptsC Version(StringC("Version", "system-8"), 0);
const env_EnvOptsC DateTime(StringC("DateTime", "system-8"), 0);
const env_EnvOptsC DateTimeFormat(StringC("DateTimeFormat", "system-8"), 0);
const env_EnvOptsC AllowPeerToPeer(StringC("AllowPeerToPeer", "system-8"), 0);
const env_EnvOptsC IgnoreConnectionWindows(StringC("IgnoreConnectionWindows", "system-8"), 0);
const env_EnvOptsC Remote(StringC("Remote", "system-8"), 0);
const env_EnvOptsC QXMRInstallDir(StringC("QXMRInstallDir", "system-8"), 0);
const env_EnvOptsC ComputerDNSName(StringC("ComputerDNSName", "system-8"), 0);
const env_EnvOptsC ComputerNTDomain(StringC("ComputerNTDomain", "system-8"), 0);
const env_EnvOptsC ServerLocation(StringC("ServerLocation", "system-8"), 0);

const env_EnvOptsC* const kDirectoryServiceOptions[kDirectoryServiceCount] = {
    &ComputerDN, &ComputerUniqueId, &UserDN, &UserDisplayName, &UserPrincipalName, &UserUniqueId,
};

const env_EnvOptsC* const kUploadOptions[kUploadCount] = {
    &SourceFile,        &SourceRemove,      &UploadLocation,      &UploadRule,
    &UploadRuleValue,   &UploadUser,        &UploadPassword,      &UploadCredFile,
    &UploadCredFileKey, &UploadProxy,       &UploadRetries,       &UploadType,
    &TempLogFiles,      &MaxUploadDelay,    &UploadCurl,          &CurlSSLCert,
    &CurlSSLCertType,   &CurlSSLKey,        &CurlSSLKeyType,      &CurlSSLKeyPassword,
    &CurlSSLVerifyPeer, &CurlSSLVerifyHost, &CurlSSLVerifyStatus, &CurlSSLCAInfo,
    &CurlSSLIssuerCert, &CurlSSLCAPath,     &CurlSSLCRLFile,      &CurlSSLPinnedPublicKey,
};

}  // namespace env_opt
