// AES-256-CBC without padding over OpenSSL's EVP interface.
#include "os/crypto/openssl/RawCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

WY_CRYPT_EXPORT bool WyCryptAes256CbcDecryptRaw(uint8_t* output, const uint8_t* input,
                                                size_t length, const uint8_t* key,
                                                const uint8_t* iv) {
  if (output == nullptr || input == nullptr || key == nullptr || iv == nullptr) return false;
  if (length % 16 != 0 || length > static_cast<size_t>(INT_MAX)) return false;
  if (length == 0) return true;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  int written = 0;
  int last = 0;
  bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_DecryptUpdate(context, output, &written, input, static_cast<int>(length)) == 1 &&
            EVP_DecryptFinal_ex(context, output + written, &last) == 1 &&
            static_cast<size_t>(written + last) == length;
  // Freeing the context wipes its key schedule and any buffered block.
  EVP_CIPHER_CTX_free(context);
  if (!ok) OPENSSL_cleanse(output, length);
  return ok;
}
