// The security-package calls of "secur32.dll" (also loaded as
// "security.dll"): credentials and contexts of a named package, message
// protection and the package list, reached through the function tables
// InitSecurityInterfaceA and InitSecurityInterfaceW hand out.
//
// The calls dispatch on the credential's package (os/sspi/SspiPackage.h);
// the packages themselves live in libraries of their own beside the os
// library, loaded when a package is first named. Handles are numbers of a
// process-wide table, so a stale or forged handle gives kSecEInvalidHandle
// rather than touching freed memory.
//
// Memory a call hands back (package information, package lists, tokens of
// a context that allocates its output) is freed with FreeContextBuffer.
// Texts of the ANSI calls are UTF-8 (the system code page), of the wide
// calls UTF-16.
#pragma once

#include <cstdint>

// Both halves all ones: no handle.
struct SecHandleT {
  uintptr_t lower;
  uintptr_t upper;
};
using CredHandleT = SecHandleT;
using CtxtHandleT = SecHandleT;

// 100-ns intervals since 1601, as FILETIME.
struct TimeStampT {
  uint32_t lowPart;
  int32_t highPart;
};

// Buffer types.
constexpr uint32_t kSecBufferEmpty = 0;
constexpr uint32_t kSecBufferData = 1;
constexpr uint32_t kSecBufferToken = 2;
constexpr uint32_t kSecBufferExtra = 5;
constexpr uint32_t kSecBufferStreamTrailer = 6;
constexpr uint32_t kSecBufferStreamHeader = 7;
constexpr uint32_t kSecBufferAlert = 17;
constexpr uint32_t kSecBufferVersion = 0;
// Flag bits of a buffer's type.
constexpr uint32_t kSecBufferAttrMask = 0xF0000000u;

struct SecBufferT {
  uint32_t size;
  uint32_t type;
  void* data;
};

struct SecBufferDescT {
  uint32_t version;
  uint32_t count;
  SecBufferT* buffers;
};

// Credential use.
constexpr uint32_t kSecpkgCredInbound = 1;
constexpr uint32_t kSecpkgCredOutbound = 2;

// Context requests and attributes (ISC_REQ_* / ISC_RET_*, same bits).
constexpr uint32_t kIscReqDelegate = 0x1;
constexpr uint32_t kIscReqMutualAuth = 0x2;
constexpr uint32_t kIscReqReplayDetect = 0x4;
constexpr uint32_t kIscReqSequenceDetect = 0x8;
constexpr uint32_t kIscReqConfidentiality = 0x10;
constexpr uint32_t kIscReqUseSessionKey = 0x20;
constexpr uint32_t kIscReqAllocateMemory = 0x100;
constexpr uint32_t kIscReqConnection = 0x800;
constexpr uint32_t kIscReqExtendedError = 0x4000;
constexpr uint32_t kIscReqStream = 0x8000;
constexpr uint32_t kIscReqIntegrity = 0x10000;

constexpr uint32_t kSecurityNativeDrep = 0x10;

// Context attributes for QueryContextAttributes.
constexpr uint32_t kSecpkgAttrSizes = 0;
constexpr uint32_t kSecpkgAttrNames = 1;
constexpr uint32_t kSecpkgAttrStreamSizes = 4;
constexpr uint32_t kSecpkgAttrPackageInfo = 10;
constexpr uint32_t kSecpkgAttrRemoteCertContext = 0x53;
constexpr uint32_t kSecpkgAttrConnectionInfo = 0x5A;

struct SecPkgContextStreamSizesT {
  uint32_t header;
  uint32_t trailer;
  uint32_t maximumMessage;
  uint32_t buffers;
  uint32_t blockSize;
};

struct SecPkgContextSizesT {
  uint32_t maxToken;
  uint32_t maxSignature;
  uint32_t blockSize;
  uint32_t securityTrailer;
};

// Protocol bits of a connection (SP_PROT_*, client side).
constexpr uint32_t kSpProtSsl3Client = 0x20;
constexpr uint32_t kSpProtTls1Client = 0x80;
constexpr uint32_t kSpProtTls11Client = 0x200;
constexpr uint32_t kSpProtTls12Client = 0x800;
constexpr uint32_t kSpProtTls13Client = 0x2000;

struct SecPkgContextConnectionInfoT {
  uint32_t protocol;  // one kSpProt* bit
  uint32_t cipher;
  uint32_t cipherStrength;
  uint32_t hash;
  uint32_t hashStrength;
  uint32_t exchange;
  uint32_t exchangeStrength;
};

// Package capabilities (SECPKG_FLAG_*).
constexpr uint32_t kSecpkgFlagIntegrity = 0x1;
constexpr uint32_t kSecpkgFlagPrivacy = 0x2;
constexpr uint32_t kSecpkgFlagConnection = 0x10;
constexpr uint32_t kSecpkgFlagMultiRequired = 0x20;
constexpr uint32_t kSecpkgFlagExtendedError = 0x200;
constexpr uint32_t kSecpkgFlagImpersonation = 0x400;
constexpr uint32_t kSecpkgFlagAcceptWin32Name = 0x800;
constexpr uint32_t kSecpkgFlagStream = 0x1000;
constexpr uint32_t kSecpkgFlagNegotiable = 0x2000;
constexpr uint32_t kSecpkgFlagMutualAuth = 0x10000;

struct SecPkgInfoAT {
  uint32_t capabilities;
  uint16_t version;
  uint16_t rpcId;
  uint32_t maxToken;
  char* name;
  char* comment;
};

struct SecPkgInfoWT {
  uint32_t capabilities;
  uint16_t version;
  uint16_t rpcId;
  uint32_t maxToken;
  char16_t* name;
  char16_t* comment;
};

// The settings of a TLS credential (an SCHANNEL_CRED of version 4).
constexpr uint32_t kSchannelCredVersion = 4;
constexpr uint32_t kSchCredNoSystemMapper = 0x2;
constexpr uint32_t kSchCredNoServernameCheck = 0x4;
constexpr uint32_t kSchCredManualCredValidation = 0x8;
// No default client certificate is offered (the TLS package offers the
// user's, WY_TLS_CLIENT_CERT, to a server that asks for one).
constexpr uint32_t kSchCredNoDefaultCreds = 0x10;
// The control token (ApplyControlToken) that asks a TLS context for its
// close notification.
constexpr uint32_t kSchannelShutdown = 1;
struct SchannelCredT {
  uint32_t version;
  uint32_t certificates;
  const void* const* certificateContexts;
  void* rootStore;
  uint32_t mappers;
  void** mapperList;
  uint32_t supportedAlgs;
  uint32_t* algList;
  uint32_t enabledProtocols;  // kSpProt* bits, 0: the package's default
  uint32_t minimumCipherStrength;
  uint32_t maximumCipherStrength;
  uint32_t sessionLifespan;
  uint32_t flags;
  uint32_t credFormat;
};

// The name the TLS package is known by.
inline constexpr char kUnisp[] = "Microsoft Unified Security Protocol Provider";

// Every call returns an SSPI status: 0, a kSecI* success or a kSecE* error
// (os/status/StatusTable.def).
extern "C" {
int32_t EnumerateSecurityPackagesA(uint32_t* count, SecPkgInfoAT** packages);
int32_t EnumerateSecurityPackagesW(uint32_t* count, SecPkgInfoWT** packages);
int32_t QuerySecurityPackageInfoA(const char* package, SecPkgInfoAT** info);
int32_t QuerySecurityPackageInfoW(const char16_t* package, SecPkgInfoWT** info);
// authData: the package's own record (an SchannelCredT for TLS, an
// identity for the authentication packages), or null.
int32_t AcquireCredentialsHandleA(const char* principal, const char* package, uint32_t use,
                                  void* logonId, void* authData, void* getKeyFn,
                                  void* getKeyArgument, CredHandleT* credential,
                                  TimeStampT* expiry);
int32_t AcquireCredentialsHandleW(const char16_t* principal, const char16_t* package, uint32_t use,
                                  void* logonId, void* authData, void* getKeyFn,
                                  void* getKeyArgument, CredHandleT* credential,
                                  TimeStampT* expiry);
int32_t FreeCredentialsHandle(CredHandleT* credential);
// context null (or a handle with both halves all ones) on the first call;
// newContext receives the context's handle (the same handle afterwards).
int32_t InitializeSecurityContextA(CredHandleT* credential, CtxtHandleT* context,
                                   const char* target, uint32_t request, uint32_t reserved1,
                                   uint32_t dataRepresentation, SecBufferDescT* input,
                                   uint32_t reserved2, CtxtHandleT* newContext,
                                   SecBufferDescT* output, uint32_t* attributes,
                                   TimeStampT* expiry);
int32_t InitializeSecurityContextW(CredHandleT* credential, CtxtHandleT* context,
                                   const char16_t* target, uint32_t request, uint32_t reserved1,
                                   uint32_t dataRepresentation, SecBufferDescT* input,
                                   uint32_t reserved2, CtxtHandleT* newContext,
                                   SecBufferDescT* output, uint32_t* attributes,
                                   TimeStampT* expiry);
int32_t CompleteAuthToken(CtxtHandleT* context, SecBufferDescT* token);
int32_t DeleteSecurityContext(CtxtHandleT* context);
int32_t ApplyControlToken(CtxtHandleT* context, SecBufferDescT* input);
int32_t QueryContextAttributesA(CtxtHandleT* context, uint32_t attribute, void* buffer);
int32_t QueryContextAttributesW(CtxtHandleT* context, uint32_t attribute, void* buffer);
int32_t EncryptMessage(CtxtHandleT* context, uint32_t qualityOfProtection, SecBufferDescT* message,
                       uint32_t sequence);
int32_t DecryptMessage(CtxtHandleT* context, SecBufferDescT* message, uint32_t sequence,
                       uint32_t* qualityOfProtection);
int32_t MakeSignature(CtxtHandleT* context, uint32_t qualityOfProtection, SecBufferDescT* message,
                      uint32_t sequence);
int32_t VerifySignature(CtxtHandleT* context, SecBufferDescT* message, uint32_t sequence,
                        uint32_t* qualityOfProtection);
int32_t FreeContextBuffer(void* buffer);
}

// The function tables, slot order as the callers expect; a slot the
// stand-in lacks is null. The two reserved slots after
// QuerySecurityPackageInfo are the message sealing calls of old systems
// (the same functions as EncryptMessage and DecryptMessage here).
struct SecurityFunctionTableAT {
  uint32_t version;
  decltype(&EnumerateSecurityPackagesA) enumerateSecurityPackages;
  void* queryCredentialsAttributes;
  decltype(&AcquireCredentialsHandleA) acquireCredentialsHandle;
  decltype(&FreeCredentialsHandle) freeCredentialsHandle;
  void* reserved2;
  decltype(&InitializeSecurityContextA) initializeSecurityContext;
  void* acceptSecurityContext;
  decltype(&CompleteAuthToken) completeAuthToken;
  decltype(&DeleteSecurityContext) deleteSecurityContext;
  decltype(&ApplyControlToken) applyControlToken;
  decltype(&QueryContextAttributesA) queryContextAttributes;
  void* impersonateSecurityContext;
  void* revertSecurityContext;
  decltype(&MakeSignature) makeSignature;
  decltype(&VerifySignature) verifySignature;
  decltype(&FreeContextBuffer) freeContextBuffer;
  decltype(&QuerySecurityPackageInfoA) querySecurityPackageInfo;
  decltype(&EncryptMessage) reserved3;  // sealing
  decltype(&DecryptMessage) reserved4;  // unsealing
  void* exportSecurityContext;
  void* importSecurityContext;
  void* addCredentials;
  void* reserved8;
  void* querySecurityContextToken;
  decltype(&EncryptMessage) encryptMessage;
  decltype(&DecryptMessage) decryptMessage;
};

struct SecurityFunctionTableWT {
  uint32_t version;
  decltype(&EnumerateSecurityPackagesW) enumerateSecurityPackages;
  void* queryCredentialsAttributes;
  decltype(&AcquireCredentialsHandleW) acquireCredentialsHandle;
  decltype(&FreeCredentialsHandle) freeCredentialsHandle;
  void* reserved2;
  decltype(&InitializeSecurityContextW) initializeSecurityContext;
  void* acceptSecurityContext;
  decltype(&CompleteAuthToken) completeAuthToken;
  decltype(&DeleteSecurityContext) deleteSecurityContext;
  decltype(&ApplyControlToken) applyControlToken;
  decltype(&QueryContextAttributesW) queryContextAttributes;
  void* impersonateSecurityContext;
  void* revertSecurityContext;
  decltype(&MakeSignature) makeSignature;
  decltype(&VerifySignature) verifySignature;
  decltype(&FreeContextBuffer) freeContextBuffer;
  decltype(&QuerySecurityPackageInfoW) querySecurityPackageInfo;
  decltype(&EncryptMessage) reserved3;
  decltype(&DecryptMessage) reserved4;
  void* exportSecurityContext;
  void* importSecurityContext;
  void* addCredentials;
  void* reserved8;
  void* querySecurityContextToken;
  decltype(&EncryptMessage) encryptMessage;
  decltype(&DecryptMessage) decryptMessage;
};

// Has the Negotiate package hand the calling thread's GSSAPI the Kerberos
// ticket cache the run judged its own (the default one judged as any
// file another account could have put there), so that GSSAPI calls this
// thread makes without the package's credentials (libcurl's Negotiate)
// open no other; nothing where the package is not there. Loads the
// package's library: called only where Negotiate is asked for.
void UseOwnTicketCacheOnThisThread();

extern "C" {
SecurityFunctionTableAT* InitSecurityInterfaceA();
SecurityFunctionTableWT* InitSecurityInterfaceW();
}
