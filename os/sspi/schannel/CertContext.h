// The certificate records the TLS package hands out and the chain calls
// take: a CertContextT whose DER bytes are its own, with the certificates
// the peer sent beside it.
#pragma once

#include <openssl/x509.h>

#include "os/sspi/CertApi.h"

// A new context for leaf, keeping copies of sent (may be null); null when
// out of memory. Freed with CertFreeCertificateContext.
CertContextT* NewCertContext(X509* leaf, STACK_OF(X509)* sent);
