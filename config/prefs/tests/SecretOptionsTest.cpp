// The one list of secret options.
#include <gtest/gtest.h>

#include "config/SecretOptions.h"

namespace {

TEST(SecretOptionsTest, NamesAndRules) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"UploadPassword", true},
      {"uploadpassword", true},
      {"CurlSSLKeyPassword", true},
      {"UploadCredFileKey", true},
      {"SERVERAUTHENTICATION", true},
      {"ProxyPassword", true},
      {"PasswordListPassPhrase", true},
      {"LocationPassphrase", true},
      {"UploadCredFileIV", true},
      {"UploadCredFilePassPhraseFile", true},
      {"UploadPasswordPassPhrase", true},
      {"UploadCredFile", false},
      {"CurlSSLKey", false},
      {"ServerAuthenticationTimeout", false},
      {"LogLevel", false},
      {"Passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSecretOption(c.name), c.secret) << c.name;
    EXPECT_EQ(IsSecretOption(StringC(c.name, "ascii")), c.secret) << c.name;
  }
  EXPECT_FALSE(IsSecretOption(static_cast<const char*>(nullptr)));
  EXPECT_STREQ(MaskSecretValue("UploadPassword", "x"), SecretValueMask());
  EXPECT_STREQ(MaskSecretValue("LogLevel", "4"), "4");
  EXPECT_EQ(MaskSecretValue("UploadPassword", nullptr), nullptr);
  size_t count = 0;
  SecretOptionNames(&count);
  EXPECT_EQ(count, 6u);
}

}  // namespace
