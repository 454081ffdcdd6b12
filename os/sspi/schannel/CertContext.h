// The certificate records the TLS package hands out and the chain calls
// take: a CertContextT whose DER bytes are its own, with the certificates
// the peer sent beside it.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "os/sspi/CertApi.h"

// A new context for leaf, keeping copies of sent (may be null); null when
// out of memory. Freed with CertFreeCertificateContext.
CertContextT* NewCertContext(X509* leaf, STACK_OF(X509) * sent);

// True for an IPv4 or IPv6 address literal (IPv6 also in brackets).
bool IsAddressLiteral(const std::string& name);
