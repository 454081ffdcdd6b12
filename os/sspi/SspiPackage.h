// What a security package gives the "secur32.dll" dispatch (os/sspi/Sspi.h).
//
// A package is a process-wide object with a name; it makes credentials,
// a credential makes contexts, and a context runs the token exchange
// (Initialize, called once per leg with the peer's input tokens and
// buffers for its own output) and, once complete, protects messages.
// The dispatch owns credentials and contexts through its handle table and
// deletes them when the caller frees their handles; it never calls a
// context after DeleteSecurityContext, nor a credential after
// FreeCredentialsHandle (a context keeps working after its credential's
// handle is freed, so a context must not rely on its credential object
// outliving it).
//
// Packages live in libraries beside the os library. The dispatch's
// package table (Sspi.cpp) names, for each package, the library file that
// provides it; that library exports kSspiPackageExport, a function
// returning the package of a given name (or null). The library is loaded
// once and kept for the life of the process.
//
// Texts reaching a package are UTF-8 whichever table the caller used;
// authData is handed on as the caller gave it, with the flag telling
// which table it came through (the identity records of the two tables
// differ). Output a package allocates for the caller (ISC_REQ_ALLOCATE_MEMORY
// tokens, attribute records) comes from malloc: FreeContextBuffer frees it.
#pragma once

#include <cstdint>

#include "os/sspi/Sspi.h"
#include "os/status/StatusCodes.h"

class SspiContextI {
 public:
  virtual ~SspiContextI() = default;
  // One leg of the exchange. target: null or the target name (UTF-8);
  // input and output as the caller gave them (either may be null). Returns
  // 0 when the context is complete, kSecIContinueNeeded when the peer must
  // answer, kSecEIncompleteMessage when more input is needed, or an error.
  virtual int32_t Initialize(const char* target, uint32_t request, SecBufferDescT* input,
                             SecBufferDescT* output, uint32_t* attributes, TimeStampT* expiry) = 0;
  // wide: the caller used the wide table (texts in the record are UTF-16).
  virtual int32_t QueryAttributes(uint32_t attribute, void* buffer, bool wide) = 0;
  virtual int32_t Encrypt(uint32_t /*qop*/, SecBufferDescT* /*message*/, uint32_t /*sequence*/) {
    return kSspiUnsupported;
  }
  virtual int32_t Decrypt(SecBufferDescT* /*message*/, uint32_t /*sequence*/, uint32_t* /*qop*/) {
    return kSspiUnsupported;
  }
  virtual int32_t MakeSignature(uint32_t /*qop*/, SecBufferDescT* /*message*/,
                                uint32_t /*sequence*/) {
    return kSspiUnsupported;
  }
  virtual int32_t VerifySignature(SecBufferDescT* /*message*/, uint32_t /*sequence*/,
                                  uint32_t* /*qop*/) {
    return kSspiUnsupported;
  }
  virtual int32_t CompleteToken(SecBufferDescT* /*token*/) { return 0; }
  virtual int32_t ApplyControlToken(SecBufferDescT* /*input*/) { return kSspiUnsupported; }

 protected:
  static constexpr int32_t kSspiUnsupported = kSecEUnsupportedFunction;
};

class SspiCredentialI {
 public:
  virtual ~SspiCredentialI() = default;
  // A new context in its initial state, or null when out of memory.
  virtual SspiContextI* NewContext() = 0;
};

struct SspiPackageInfoT {
  const char* name;  // as EnumerateSecurityPackages lists it
  const char* comment;
  uint32_t capabilities;  // kSecpkgFlag* bits
  uint16_t version;
  uint16_t rpcId;
  uint32_t maxToken;  // cbMaxToken: the largest token a context sends
};

class SspiPackageI {
 public:
  virtual ~SspiPackageI() = default;
  virtual const SspiPackageInfoT& Info() const = 0;
  // principal: null or UTF-8; use: kSecpkgCred* bits; wideAuthData: authData
  // came through AcquireCredentialsHandleW. Returns 0 with *credential set,
  // or an SSPI error (kSecENoCredentials when the package has none to use).
  virtual int32_t AcquireCredentials(const char* principal, uint32_t use, const void* authData,
                                     bool wideAuthData, SspiCredentialI** credential,
                                     TimeStampT* expiry) = 0;
};

// The export of a package library: the package named name (as the
// caller spelt it; packages compare names ignoring ASCII case), or null.
// Returned objects live as long as the process.
inline constexpr char kSspiPackageExport[] = "WySspiPackage";
using SspiPackageFnT = SspiPackageI* (*)(const char* name);
// The export of the Negotiate package's library that hands the calling
// thread's GSSAPI the ticket cache the run judged its own.
inline constexpr char kOwnTicketCacheExport[] = "WyUseOwnTicketCache";

// Registers a package object under its name ahead of the table, for a
// host or a test (a fake package); the caller keeps it alive while
// registered. False for null.
bool RegisterSspiPackage(SspiPackageI* package);
// Removes a package registered so; false when none was.
bool RemoveSspiPackage(SspiPackageI* package);
