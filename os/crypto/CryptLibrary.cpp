// The makers of the CryptoAPI objects: they load libwycrypto.so from the
// os library's folder the first time one is asked for and call its entry
// points. The library stays loaded for the rest of the process (the objects
// it made, and libcrypto's own state, live in it); a library that cannot
// be loaded is not tried again.
#include <memory>
#include <string>

#include "os/crypto/openssl/CryptApi.h"
#include "os/crypto/openssl/RawCipher.h"
#include "os/diagnostics/OsDiagnostics.h"
#include "os/libraries/Libraries.h"
#include "os/status/IgnoreStatus.h"

namespace {

struct CryptEntriesT {
  WyCryptAcquireT acquire = nullptr;
  WyCryptGenerateKeyT generateKey = nullptr;
  WyCryptImportKeyT importKey = nullptr;
  WyCryptDeriveKeyT deriveKey = nullptr;
  WyCryptCreateHashT createHash = nullptr;
  WyCryptAes256CbcDecryptRawT decryptRaw = nullptr;
  OsLibraryT* library = nullptr;  // kept loaded for the process
};

template <typename FunctionT>
bool Find(OsLibraryT* library, const char* name, FunctionT* function) {
  *function = reinterpret_cast<FunctionT>(OsGetProcAddress(library, name));
  return *function != nullptr;
}

CryptEntriesT* Load() {
  auto* entries = new CryptEntriesT;
  const std::string folder = OsLibraryFolder();
  if (folder.empty() || folder.front() != '/') return entries;
  const std::string path = folder + "/" + kWyCryptLibrary;
  OsLibraryT* library = OsLoadLibrary(path.c_str());
  if (library == nullptr) {
    OsDiagnostic(OsDiagnosticE::kTrace, "The cryptography library '" + path +
                                            "' could not be loaded: " + OsLibraryError());
    return entries;
  }
  CryptEntriesT found;
  if (Find(library, kWyCryptAcquireExport, &found.acquire) &&
      Find(library, kWyCryptGenerateKeyExport, &found.generateKey) &&
      Find(library, kWyCryptImportKeyExport, &found.importKey) &&
      Find(library, kWyCryptDeriveKeyExport, &found.deriveKey) &&
      Find(library, kWyCryptCreateHashExport, &found.createHash) &&
      Find(library, kWyCryptAes256CbcDecryptRawExport, &found.decryptRaw)) {
    found.library = library;
    *entries = found;
  } else {
    OsDiagnostic(OsDiagnosticE::kTrace, "The cryptography library '" + path +
                                            "' lacks an entry point: " + OsLibraryError());
    IgnoreStatus(OsFreeLibrary(library),
                 "the library is given up either way; unloading it changes no result");
  }
  return entries;
}

// Made on first use and kept to the end of the process.
const CryptEntriesT& Entries() {
  static const CryptEntriesT* entries = Load();
  return *entries;
}

// Hands an object the library made to its owner (none on a failure).
template <typename ObjectT>
uint32_t Adopt(uint32_t status, ObjectT* made, std::unique_ptr<ObjectT>* owner) {
  owner->reset(status == 0 ? made : nullptr);
  if (status != 0) delete made;
  return status;
}

}  // namespace

uint32_t CryptProviderC::Acquire(uint32_t type, const CryptoProviderSetC& offered,
                                 std::unique_ptr<CryptProviderC>* provider) {
  provider->reset();
  if (Entries().acquire == nullptr) return kNteProvDllNotFound;
  CryptProviderC* made = nullptr;
  const uint32_t status = Entries().acquire(type, &offered, &made);
  return Adopt(status, made, provider);
}

// A key or hash needs a provider, which only the loaded library makes: the
// entry points are there whenever these are reached.
uint32_t CryptKeyC::Generate(const CryptProviderC& provider, uint32_t algId,
                             std::unique_ptr<CryptKeyC>* key) {
  CryptKeyC* made = nullptr;
  const uint32_t status = Entries().generateKey(&provider, algId, &made);
  return Adopt(status, made, key);
}

uint32_t CryptKeyC::Import(const CryptProviderC& provider, const uint8_t* blob, uint32_t length,
                           uint32_t flags, std::unique_ptr<CryptKeyC>* key) {
  CryptKeyC* made = nullptr;
  const uint32_t status = Entries().importKey(&provider, blob, length, flags, &made);
  return Adopt(status, made, key);
}

uint32_t CryptKeyC::Derive(const CryptProviderC& provider, uint32_t algId, CryptHashC& hash,
                           uint32_t flags, std::unique_ptr<CryptKeyC>* key) {
  CryptKeyC* made = nullptr;
  const uint32_t status = Entries().deriveKey(&provider, algId, &hash, flags, &made);
  return Adopt(status, made, key);
}

uint32_t CryptHashC::Create(const CryptProviderC& provider, uint32_t algId, const CryptKeyC* key,
                            std::unique_ptr<CryptHashC>* hash) {
  CryptHashC* made = nullptr;
  const uint32_t status = Entries().createHash(&provider, algId, key, &made);
  return Adopt(status, made, hash);
}

bool CryptAes256CbcDecryptRaw(uint8_t* output, const uint8_t* input, size_t length,
                              const uint8_t key[32], const uint8_t iv[16]) {
  if (Entries().decryptRaw == nullptr) {
    if (output != nullptr) CryptWipe(output, length);
    return false;
  }
  return Entries().decryptRaw(output, input, length, key, iv);
}
