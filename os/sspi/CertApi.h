// The certificate-chain calls of "crypt32.dll": a chain engine over the
// system's CA store, chains built for a server's certificate (with the
// revocation of every certificate but the anchor checked on request, by
// the CRLs of its http distribution points; a certificate that names no
// distribution point has nothing to be checked by and is not refused for
// it), and the SSL policy, which
// turns a chain's trust status and the server's name into one status.
//
// The records are ours, with the meaning the callers expect but not a
// system layout. The TLS package hands out the server's certificate as a
// CertContextT (QueryContextAttributes, kSecpkgAttrRemoteCertContext),
// freed with CertFreeCertificateContext.
//
// The trust anchors are OpenSSL's default locations, so SSL_CERT_FILE and
// SSL_CERT_DIR choose them (tests name their own CA). CRLs are fetched
// with libcurl within the chain parameters' URL time-out (blocking),
// through the proxy the usual http_proxy variable names, else directly,
// and kept for the life of the process by URL.
//
// Calls return non-zero for success; a failure leaves its status in the
// thread's last-error word.
#pragma once

#include <cstdint>

struct CertContextT {
  uint32_t encodingType;  // kX509AsnEncoding | kPkcs7AsnEncoding
  uint8_t* encoded;       // DER
  uint32_t encodedSize;
  void* info;   // no decoded record: null
  void* store;  // the certificates the peer sent with it (opaque)
};

constexpr uint32_t kX509AsnEncoding = 0x1;
constexpr uint32_t kPkcs7AsnEncoding = 0x10000;

struct CertChainEngineConfigT {
  uint32_t size;
  void* restrictedRoot;
  void* restrictedTrust;
  void* restrictedOther;
  uint32_t additionalStores;
  void** additionalStoreList;
  uint32_t flags;
  uint32_t urlRetrievalTimeout;
  uint32_t maximumCachedCertificates;
  uint32_t cycleDetectionModulus;
};
constexpr uint32_t kCertChainCacheEndCert = 0x1;
constexpr uint32_t kCertChainUseLocalMachineStore = 0x8;
constexpr uint32_t kCertChainRevocationCheckChain = 0x20000000;

struct CertUsageMatchT {
  uint32_t type;  // 0 AND, 1 OR
  uint32_t identifiers;
  char** identifierList;
};

struct CertChainParaT {
  uint32_t size;
  CertUsageMatchT requestedUsage;
  uint32_t urlRetrievalTimeout;  // ms; 0: 15000
  int32_t checkRevocationFreshnessTime;
  uint32_t revocationFreshnessTime;
};

// Trust error bits.
constexpr uint32_t kCertTrustIsNotTimeValid = 0x1;
constexpr uint32_t kCertTrustIsRevoked = 0x4;
constexpr uint32_t kCertTrustIsNotSignatureValid = 0x8;
constexpr uint32_t kCertTrustIsUntrustedRoot = 0x20;
constexpr uint32_t kCertTrustRevocationStatusUnknown = 0x40;
constexpr uint32_t kCertTrustIsPartialChain = 0x10000;
constexpr uint32_t kCertTrustIsOfflineRevocation = 0x1000000;

struct CertTrustStatusT {
  uint32_t errorStatus;
  uint32_t infoStatus;
};

struct CertChainContextT {
  uint32_t size;
  CertTrustStatusT trustStatus;  // the union of every element's errors
  uint32_t elements;             // leaf first, anchor last
  CertTrustStatusT* elementStatus;
  void* internal;
};

constexpr uintptr_t kCertChainPolicySsl = 4;
constexpr uint32_t kAuthTypeServer = 2;

struct SslExtraCertChainPolicyParaT {
  uint32_t size;
  uint32_t authType;
  uint32_t checks;             // errors to ignore; 0: none
  const char16_t* serverName;  // null: no name check
};

struct CertChainPolicyParaT {
  uint32_t size;
  uint32_t flags;
  void* extraPolicyPara;
};

struct CertChainPolicyStatusT {
  uint32_t size;
  uint32_t error;  // 0 or the status the chain fails with
  int32_t chainIndex;
  int32_t elementIndex;
  void* extraPolicyStatus;
};

// The names CertGetNameStringA gives: with kCertNameDnsType the DNS names
// of the certificate's subject alternative name and its IP addresses
// (written out), the names a client may reach its server by; the subject's
// common name where it holds neither. Without kCertNameSearchAllNamesFlag
// the first only; with it every one, each ended by a zero and the list by
// another.
constexpr uint32_t kCertNameDnsType = 6;
constexpr uint32_t kCertNameSearchAllNamesFlag = 0x2;

extern "C" {
int CertCreateCertificateChainEngine(const CertChainEngineConfigT* config, void** engine);
void CertFreeCertificateChainEngine(void* engine);
// engine null: the default engine. time null: now (else a FILETIME).
int CertGetCertificateChain(void* engine, const CertContextT* certificate, const void* time,
                            void* additionalStore, const CertChainParaT* para, uint32_t flags,
                            void* reserved, const CertChainContextT** chain);
void CertFreeCertificateChain(const CertChainContextT* chain);
int CertVerifyCertificateChainPolicy(uintptr_t policy, const CertChainContextT* chain,
                                     const CertChainPolicyParaT* para,
                                     CertChainPolicyStatusT* status);
int CertFreeCertificateContext(const CertContextT* certificate);
// Writes the names of type (above) into name (size characters, ended by a
// zero, cut to fit) and returns the characters written with the zeros;
// with name null or size 0 the characters they need. 1 (an empty text)
// where the certificate holds no such name.
uint32_t CertGetNameStringA(const CertContextT* certificate, uint32_t type, uint32_t flags,
                            void* typePara, char* name, uint32_t size);
// Of our own: the revocation lists (URLs of CRL distribution points, any
// scheme) that the first certificate of chain whose revocation could not
// be learnt names, none of which could be had, each ended by a zero and
// the list by another (two zeros where there are none). Written into text
// and counted as CertGetNameStringA with kCertNameSearchAllNamesFlag does.
uint32_t WyCertChainUnreachedRevocation(const CertChainContextT* chain, char* text, uint32_t size);
}

// Of our own, for a libcurl transfer over OpenSSL: the revocation of a TLS
// connection's server chain checked as CertGetCertificateChain checks it
// with kCertChainRevocationCheckChain, within the handshake, once
// OpenSSL's own verification passed. A chain with a certificate revoked,
// or one whose revocation could not be learnt, fails the verification and
// so the handshake (libcurl, verifying the peer, ends with
// CURLE_PEER_FAILED_VERIFICATION before anything is sent); the record
// then holds the status and, for the second, the lists not had, ", "
// between them (cut to fit).
struct WyRevocationCheckT {
  uint32_t timeoutMs = 0;  // the bound of each CRL retrieval
  int32_t status = 0;      // 0, or the status the last refused chain fails with
  char unreached[1024] = {};
};
extern "C" {
// A CURLOPT_SSL_CTX_FUNCTION callback (CURLcode, 0 for success): libcurl's
// SSL_CTX gets the check above, user being the WyRevocationCheckT
// (CURLOPT_SSL_CTX_DATA), which must outlive the transfer.
int WyCurlRevocationCheck(void* curl, void* sslContext, void* user);
}
