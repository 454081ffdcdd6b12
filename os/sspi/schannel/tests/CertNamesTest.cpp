// The names a certificate is for, as the crypt32 stand-in gives them to a
// line that says which names a server's certificate holds: the DNS names
// and addresses of its subject alternative name, else its common name.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "os/sspi/CertApi.h"
#include "os/sspi/schannel/CertContext.h"

namespace {

// A certificate with common name cn and, where alternatives is not empty,
// that subject alternative name ("DNS:a, IP:10.0.0.1" as openssl writes
// it), signed by its own key.
X509* Certificate(const char* cn, const char* alternatives) {
  X509* made = X509_new();
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509_set_pubkey(made, key);
  X509_NAME* subject = X509_get_subject_name(made);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  if (*alternatives != '\0') {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, made, made, nullptr, nullptr, 0);
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternatives);
    X509_add_ext(made, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(made, key, EVP_sha256());
  EVP_PKEY_free(key);
  return made;
}

// What CertGetNameStringA gives for certificate with flags, as a list.
std::vector<std::string> Names(const CertContextT* certificate, uint32_t flags) {
  const uint32_t size =
      CertGetNameStringA(certificate, kCertNameDnsType, flags, nullptr, nullptr, 0);
  std::string text(size, 'x');
  EXPECT_EQ(CertGetNameStringA(certificate, kCertNameDnsType, flags, nullptr, text.data(), size),
            size);
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size() && text[at] != '\0';) {
    names.emplace_back(text.c_str() + at);
    at += names.back().size() + 1;
  }
  return names;
}

TEST(CertNamesTest, ACertificateGivesTheNamesAClientMayReachItBy) {
  const struct {
    const char* cn;
    const char* alternatives;
    std::vector<std::string> all;
  } cases[] = {
      {"server", "DNS:wrong.invalid", {"wrong.invalid"}},
      {"server",
       "DNS:a.example, IP:10.0.0.1, DNS:*.b.example, IP:::1, email:x@example",
       {"a.example", "10.0.0.1", "*.b.example", "::1"}},
      // Neither a DNS name nor an address: the common name.
      {"only.example", "", {"only.example"}},
      {"only.example", "email:x@example", {"only.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alternatives);
    X509* certificate = Certificate(c.cn, c.alternatives);
    const CertContextT* context = NewCertContext(certificate, nullptr);
    X509_free(certificate);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Names(context, kCertNameSearchAllNamesFlag), c.all);
    EXPECT_EQ(Names(context, 0), std::vector<std::string>{c.all.front()});
    CertFreeCertificateContext(context);
  }
  // No certificate names nothing: an empty text.
  char text[8] = "x";
  EXPECT_EQ(CertGetNameStringA(nullptr, kCertNameDnsType, 0, nullptr, text, sizeof text), 1u);
  EXPECT_STREQ(text, "");
}

}  // namespace
