// Key material from a callback, and the Base64 stage.
#include "config/secrets/sec_EncryptionAlgorithmC.h"

#include <cstring>

#include "platform/Base64.h"

sec_BufferC* sec_FunctionKeyGenC::GenerateKey() {
  if (callback_ == nullptr) return nullptr;
  int32_t length = 0;
  uint8_t* material = callback_(&length);
  if (material == nullptr) return nullptr;
  if (length < 0) length = 0;
  sec_BufferC* key = new sec_BufferC(material, static_cast<uint32_t>(length));
  sec_WipeBytes(material, static_cast<size_t>(length));
  delete[] material;
  return key;
}

sec_BufferC* sec_Base64C::Encrypt(const sec_BufferC& plain) {
  char* text = Base64Encode(plain.Data(), plain.Size());
  if (text == nullptr) return nullptr;
  sec_BufferC* result = new sec_BufferC(text);
  delete[] text;
  return result;
}

namespace {

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

sec_BufferC* sec_Base64C::Decrypt(const sec_BufferC& cipher) {
  char* text = cipher.ToCString();
  bool valid = true;
  for (const char* p = text; *p != 0; ++p) valid = valid && IsBase64Character(*p);
  sec_BufferC* result = nullptr;
  if (valid) {
    int length = 0;
    if (uint8_t* bytes = Base64Decode(text, &length)) {
      result = new sec_BufferC(bytes, static_cast<uint32_t>(length));
      sec_WipeBytes(bytes, static_cast<size_t>(length));
      delete[] bytes;
    }
  }
  sec_FreeCString(text);
  return result;
}
