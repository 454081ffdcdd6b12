// Status codes of the cryptography layer and of the password encryption and
// saved-credential list built on it, as one table: name, value, default
// text. The CryptoAPI codes (0x8009xxxx) are those Windows reports for the
// same failures, because the agent traces and posts them as it would there;
// the 0xE1B0xxxx codes are the password encryption's own message set.
//
// The constants are generated from the table, so a code is written once.
#pragma once

#include <cstdint>

// X(name, value, default text)
#define WY_CRYPT_STATUS_TABLE(X)                                                                  \
  X(kNteBadHash, 0x80090002u, "Invalid hash.")                                                    \
  X(kNteBadKey, 0x80090003u, "Bad Key.")                                                          \
  X(kNteBadLen, 0x80090004u, "Bad Length.")                                                       \
  X(kNteBadData, 0x80090005u, "Bad Data.")                                                        \
  X(kNteBadAlgId, 0x80090008u, "Invalid algorithm specified.")                                    \
  X(kNteBadFlags, 0x80090009u, "Invalid flags specified.")                                        \
  X(kNteBadType, 0x8009000Au, "Invalid type specified.")                                          \
  X(kNteBadKeyState, 0x8009000Bu, "Key not valid for use in specified state.")                    \
  X(kNteBadHashState, 0x8009000Cu, "Hash not valid for use in specified state.")                  \
  X(kNteNoMemory, 0x8009000Eu, "Insufficient memory available for the operation.")                \
  X(kNteBadProvType, 0x80090014u, "Invalid provider type specified.")                             \
  X(kNteProvTypeNotDef, 0x80090017u, "Provider type not defined.")                                \
  X(kNteFail, 0x80090020u, "An internal error occurred.")                                         \
  X(kErrCryptAlgorithmUnavailable, 0xE1B00001u,                                                   \
    "Encryption algorithm %s is not available on this system")                                    \
  X(kErrCryptAlgorithmUnknown, 0xE1B00002u, "Encryption algorithm %s is not recognized")          \
  X(kErrCryptNoAlgorithm, 0xE1B00003u, "No encryption algorithm is available on this system")     \
  X(kErrCryptFunctionFailed, 0xE1B00004u, "Crypto library function %s failed")                    \
  X(kErrCryptFunctionArgFailed, 0xE1B00005u, "Crypto library function %1$s(%2$#lx) failed")       \
  X(kErrCryptEncryptFailed, 0xE1B00007u, "Encryption operation failed")                           \
  X(kErrCryptDecryptFailed, 0xE1B00008u, "Decryption operation failed")                           \
  X(kErrPassPhraseFileRefused, 0xE1B00009u,                                                       \
    "The pass-phrase file %1$s is not used: %2$s (it must be a plain file of mode 0600 owned by " \
    "the account that runs the agent)")                                                           \
  X(kErrPassPhraseFileUnreadable, 0xE1B0000Au, "The pass-phrase file %1$s cannot be read: %2$s")

#define WY_CRYPT_STATUS_CONSTANT(name, value, text) inline constexpr uint32_t name = value;
WY_CRYPT_STATUS_TABLE(WY_CRYPT_STATUS_CONSTANT)
#undef WY_CRYPT_STATUS_CONSTANT

// The default text of a code of the table; null for any other code.
constexpr const char* CryptStatusText(uint32_t code) {
#define WY_CRYPT_STATUS_CASE(name, value, text) \
  if (code == (value)) return text;
  WY_CRYPT_STATUS_TABLE(WY_CRYPT_STATUS_CASE)
#undef WY_CRYPT_STATUS_CASE
  return nullptr;
}
