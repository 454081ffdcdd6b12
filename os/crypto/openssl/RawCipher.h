// Block decryption without CryptoAPI's key objects: for file formats that
// fix the key, the IV and the block layout themselves (the upload
// credentials file). OpenSSL's EVP interface in libwycrypto.so does the
// work (loaded on first use, as for the key objects); every key schedule
// and partial block it holds is wiped when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/crypto/openssl/CryptApi.h"

// Decrypts length bytes (a multiple of 16) of AES-256 in CBC mode without
// padding, starting the chain at iv, into output (length bytes; may not
// overlap input). True on success; false for a length that is not a
// multiple of 16, a failure of the cipher, or when libwycrypto.so cannot be
// loaded, with output wiped.
bool CryptAes256CbcDecryptRaw(uint8_t* output, const uint8_t* input, size_t length,
                              const uint8_t key[32], const uint8_t iv[16]);
