// Option descriptors of the configuration code that both deliverables build:
// the trusted and excluded location lists, the six directory-service names
// computed on first read, and the upload options.
//
// The upload library reads the upload options through its preferences; the
// program builds the same descriptors and hands the upload parameters over
// by setting options of these names before it calls the library. The
// program's tracker has an UploadLocation descriptor of its own
// (trk_opt::UploadLocation) with the same name and flags.
#pragma once

#include "config/env/env_EnvOptsC.h"

namespace env_opt {

// The location lists (kEnvOptList | kEnvOptNoDuplicates), written by the
// default builder's trust step.
extern const env_EnvOptsC TrustedLocations;
extern const env_EnvOptsC ExcludedLocations;

// Directory-service names (kEnvOptComputed): the default builder attaches
// the directory-service name cache to each, so a value is looked up the
// first time it is read and not at all when nobody reads it.
extern const env_EnvOptsC ComputerDN;
extern const env_EnvOptsC ComputerUniqueId;
extern const env_EnvOptsC UserDN;
extern const env_EnvOptsC UserDisplayName;
extern const env_EnvOptsC UserPrincipalName;
extern const env_EnvOptsC UserUniqueId;

// The upload options (flags 0), in order.
extern const env_EnvOptsC SourceFile;
extern const env_EnvOptsC SourceRemove;
extern const env_EnvOptsC UploadLocation;
extern const env_EnvOptsC UploadRule;
extern const env_EnvOptsC UploadRuleValue;
extern const env_EnvOptsC UploadUser;
extern const env_EnvOptsC UploadPassword;
extern const env_EnvOptsC UploadCredFile;
extern const env_EnvOptsC UploadCredFileKey;
extern const env_EnvOptsC UploadProxy;
extern const env_EnvOptsC UploadRetries;
extern const env_EnvOptsC UploadType;
extern const env_EnvOptsC TempLogFiles;
extern const env_EnvOptsC MaxUploadDelay;
extern const env_EnvOptsC UploadCurl;
extern const env_EnvOptsC CurlSSLCert;
extern const env_EnvOptsC CurlSSLCertType;
extern const env_EnvOptsC CurlSSLKey;
extern const env_EnvOptsC CurlSSLKeyType;
extern const env_EnvOptsC CurlSSLKeyPassword;
extern const env_EnvOptsC CurlSSLVerifyPeer;
extern const env_EnvOptsC CurlSSLVerifyHost;
extern const env_EnvOptsC CurlSSLVerifyStatus;
extern const env_EnvOptsC CurlSSLCAInfo;
extern const env_EnvOptsC CurlSSLIssuerCert;
extern const env_EnvOptsC CurlSSLCAPath;
extern const env_EnvOptsC CurlSSLCRLFile;
extern const env_EnvOptsC CurlSSLPinnedPublicKey;

// Preferences the upload library reads and writes beside the upload
// options (flags 0): its run's network limits, the upload folders, the
// product version and the time stamp its rules name, the peer-to-peer
// switches, the remote-run switch, the names the same-location check and
// the handshake identity read, and the server location a rule's text
// names.
extern const env_EnvOptsC NetworkTimeout;
extern const env_EnvOptsC NetworkSpeed;
extern const env_EnvOptsC NetworkMaxRate;
extern const env_EnvOptsC NetworkHighSpeed;
extern const env_EnvOptsC NetworkLowUsage;
extern const env_EnvOptsC NetworkHighUsage;
extern const env_EnvOptsC UploadDirectory;
extern const env_EnvOptsC UserUploadDirectory;
extern const env_EnvOptsC MachineUploadDirectory;
extern const env_EnvOptsC ComputerName;
extern const env_EnvOptsC Version;
extern const env_EnvOptsC DateTime;
extern const env_EnvOptsC DateTimeFormat;
extern const env_EnvOptsC AllowPeerToPeer;
extern const env_EnvOptsC IgnoreConnectionWindows;
extern const env_EnvOptsC Remote;
extern const env_EnvOptsC QXMRInstallDir;
extern const env_EnvOptsC ComputerDNSName;
extern const env_EnvOptsC ComputerNTDomain;
extern const env_EnvOptsC ServerLocation;

constexpr int kDirectoryServiceCount = 6;
extern const env_EnvOptsC* const kDirectoryServiceOptions[kDirectoryServiceCount];
constexpr int kUploadCount = 28;
extern const env_EnvOptsC* const kUploadOptions[kUploadCount];

}  // namespace env_opt
