// The secure channel under the TLS stream: the SSPI function table of
// "secur32.dll" (SChannelInterfaceC), the growable SSPI buffer array
// (SChannelBuffers), the certificate-chain calls of "crypt32.dll" loaded by
// name (Crypt32ProxyC), and the client context of one connection
// (SChannelC), which checks the server's certificate itself once the
// handshake completes.
//
// The handshake's tokens come from SSPI in memory it allocates, so a token
// of any size (a client certificate chain can be larger than the stream's
// buffers) is taken whole and appended to the caller's send buffer, which
// grows for it; no step is ever repeated with the same input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/sspi/CertApi.h"
#include "os/sspi/Sspi.h"

struct OsLibraryT;

// The bound of each revocation list's retrieval while a server's
// certificate is checked, on both upload paths.
constexpr uint32_t kCrlRetrievalTimeoutMs = 20000;

// Makes room for more bytes behind the used ones, doubling the buffer's
// size until they fit.
void ReserveBytes(std::vector<uint8_t>* buffer, size_t used, size_t more);

class SChannelInterfaceC {
 public:
  SChannelInterfaceC();
  ~SChannelInterfaceC();
  SChannelInterfaceC(const SChannelInterfaceC&) = delete;
  SChannelInterfaceC& operator=(const SChannelInterfaceC&) = delete;

  // Loads "security.dll" on Windows NT 4, else "secur32.dll", and takes its
  // ANSI table; without either the interface has no table.
  void Load();
  SecurityFunctionTableAT* Table() const { return table_; }

  CredHandleT credential{~uintptr_t{0}, ~uintptr_t{0}};
  CtxtHandleT context{~uintptr_t{0}, ~uintptr_t{0}};
  OsLibraryT* library = nullptr;
  SecurityFunctionTableAT* table_ = nullptr;
  SchannelCredT* settingsAddress = nullptr;
  SecPkgInfoAT* packageInfo = nullptr;
  SchannelCredT settings{};
  SecPkgContextStreamSizesT sizes{};
  bool win9x = false;
};

// A SecBufferDescT over a growable array of buffers: the descriptor always
// counts and points at the array.
class SChannelBuffers : public SecBufferDescT {
 public:
  SChannelBuffers();
  void Clear();
  void Add(uint32_t type, void* data, uint32_t size);
  SecBufferT& operator[](size_t index) { return entries_[index]; }
  size_t Count() const { return entries_.size(); }

 private:
  std::vector<SecBufferT> entries_;
};

// The crypt32.dll functions the certificate check needs, looked up once
// per process. Each wrapper clears the last error and calls; LastError()
// gives the failure: 0xE0502EE0 without the library, 0xE0502EE1..EE6
// without the function, else the call's own last error.
class Crypt32ProxyC {
 public:
  static Crypt32ProxyC& Get();
  ~Crypt32ProxyC();

  bool CreateChainEngine(const CertChainEngineConfigT* config, void** engine);
  void FreeChainEngine(void* engine);
  bool GetChain(void* engine, const CertContextT* certificate, const void* time, void* store,
                const CertChainParaT* para, uint32_t flags, const CertChainContextT** chain);
  void FreeChain(const CertChainContextT* chain);
  bool VerifyChainPolicy(uintptr_t policy, const CertChainContextT* chain,
                         const CertChainPolicyParaT* para, CertChainPolicyStatusT* status);
  void FreeCertificateContext(const CertContextT* certificate);
  // The host names (and addresses) certificate is for, ", " between them;
  // empty where it names none or the library cannot tell.
  std::string CertificateNames(const CertContextT* certificate);
  // The revocation lists a chain's certificate names that could not be
  // had (WyCertChainUnreachedRevocation), ", " between them; empty where
  // there are none or the library cannot tell.
  std::string UnreachedRevocation(const CertChainContextT* chain);
  // The revocation check of a libcurl connection's server chain
  // (WyCurlRevocationCheck), null where the library has none.
  decltype(&WyCurlRevocationCheck) CurlRevocationCheck() const { return curlRevocationCheck_; }
  int32_t LastError() const { return lastError_; }

 private:
  Crypt32ProxyC();
  bool Ready(void* function, int32_t missing);

  OsLibraryT* library_ = nullptr;
  decltype(&CertCreateCertificateChainEngine) createEngine_ = nullptr;
  decltype(&CertFreeCertificateChainEngine) freeEngine_ = nullptr;
  decltype(&CertGetCertificateChain) getChain_ = nullptr;
  decltype(&CertFreeCertificateChain) freeChain_ = nullptr;
  decltype(&CertVerifyCertificateChainPolicy) verifyPolicy_ = nullptr;
  decltype(&CertFreeCertificateContext) freeContext_ = nullptr;
  decltype(&CertGetNameStringA) getNames_ = nullptr;
  decltype(&WyCertChainUnreachedRevocation) getUnreached_ = nullptr;
  decltype(&WyCurlRevocationCheck) curlRevocationCheck_ = nullptr;
  int32_t lastError_ = 0;
};

class SChannelC {
 public:
  // A client context (flag 1): outbound credentials.
  static SChannelC* MakeClient();
  ~SChannelC();
  SChannelC(const SChannelC&) = delete;
  SChannelC& operator=(const SChannelC&) = delete;

  // The SSPI status of AcquireCredentialsHandleA. With tls12Only the
  // credential offers TLS 1.2 alone (its sessions resume any number of
  // times), else TLS 1.2 and 1.3.
  int32_t AcquireCredentials(bool tls12Only = false);
  // Uses the credential of other (which stays its owner, and must outlive
  // this context's first handshake step) instead of one of its own: the
  // secure channel then offers the session other's handshake made with the
  // same server name again.
  void ShareCredentialsOf(const SChannelC& other);
  // The close notification of an established context, appended to *out
  // at *outLength as InitializeContext appends a token: 0, or the status.
  int32_t Shutdown(std::vector<uint8_t>* out, size_t* outLength);
  // One handshake step. The token SChannel answers with is appended to
  // *out at *outLength (out grows when it does not fit) and *outLength
  // moves past it; a failed step appends nothing, and on Windows 9x, whose
  // secure channel hands over at most 0xFFFF bytes, a longer token fails
  // the step with SEC_E_INSUFFICIENT_MEMORY. 1: continue; 0: complete
  // and the certificate accepted; negative: the SSPI status (that of the
  // failed AcquireCredentials when there is no credential) or the
  // certificate's failure.
  int32_t InitializeContext(const char* serverName, SChannelBuffers* input,
                            std::vector<uint8_t>* out, size_t* outLength);
  int32_t DecryptMessage(SChannelBuffers* buffers);
  int32_t EncryptMessage(SChannelBuffers* buffers);
  // 0, or why the server's certificate is not accepted.
  int32_t CheckServerCertificate();
  // Where the check found the certificate for other names than the server
  // asked for (0x800B010F): the names it is for, as CertificateNames gives
  // them.
  const std::string& CertificateNames() const { return certificateNames_; }
  // Where the revocation of the server's certificate could not be learnt
  // (0x80092013): the revocation lists named for it that could not be
  // had, as UnreachedRevocation gives them.
  const std::string& UnreachedRevocation() const { return unreachedRevocation_; }
  const SecPkgContextStreamSizesT& Sizes() const { return interface_->sizes; }

 private:
  SChannelC();
  // Moves the token SSPI allocated behind the caller's bytes and frees it.
  int32_t TakeToken(SecBufferT* token, std::vector<uint8_t>* out, size_t* outLength);

  SChannelInterfaceC* interface_;
  uint32_t flags_ = 16;
  Crypt32ProxyC* crypt32_ = nullptr;
  std::vector<char> serverName_;
  std::string certificateNames_;
  std::string unreachedRevocation_;
  int32_t acquireStatus_ = 0;
  bool ownsCredential_ = true;
};
