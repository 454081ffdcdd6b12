// The list of secret options and the masking every output uses.
#include "config/SecretOptions.h"

#include <iterator>
#include <string>

#include "os/text/AsciiCase.h"

namespace {

constexpr const char* kSecretNames[] = {
    "UploadPassword",
    "CurlSSLKeyPassword",
    "UploadCredFileKey",
    "ServerAuthentication",
    // Upload credentials file: the setting with the initialisation vector
    // and the one naming a file that holds it (its default key text is
    // "UploadCredFilePassPhrase", which the "PassPhrase" rule covers).
    "UploadCredFileIV",
    "UploadCredFileIVFile",
};

constexpr const char* kSecretParts[] = {
    "Password",
    "PassPhrase",
};

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t start = 0; start + part.size() <= text.size(); ++start) {
    if (EqualsIgnoringAsciiCase(text.substr(start, part.size()), part)) return true;
  }
  return false;
}

}  // namespace

bool IsSecretOption(std::string_view name) {
  for (const char* secret : kSecretNames) {
    if (EqualsIgnoringAsciiCase(name, secret)) return true;
  }
  for (const char* part : kSecretParts) {
    if (ContainsNoCase(name, part)) return true;
  }
  return false;
}

bool IsSecretOption(const char* name) {
  return name != nullptr && IsSecretOption(std::string_view(name));
}

bool IsSecretOption(const StringC& name) {
  const char* bytes = name.ToUtf8();
  bool secret = bytes != nullptr && IsSecretOption(std::string_view(bytes));
  name.FreeUtf8(bytes);
  return secret;
}

const char* const* SecretOptionNames(size_t* count) {
  if (count != nullptr) *count = std::size(kSecretNames);
  return kSecretNames;
}

const char* const* SecretOptionNameParts(size_t* count) {
  if (count != nullptr) *count = std::size(kSecretParts);
  return kSecretParts;
}

const char* SecretValueMask() { return "********"; }

const char* MaskSecretValue(std::string_view name, const char* value) {
  return value != nullptr && IsSecretOption(name) ? SecretValueMask() : value;
}
