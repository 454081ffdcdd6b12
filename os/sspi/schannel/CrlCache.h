// CRLs by URL for the chain engine: fetched with libcurl (http only, no
// redirects, at most timeoutMs, at most 16 MiB) and kept for the life of
// the process once one parsed. A failed fetch (no answer, an error status,
// a body that is no CRL) is remembered for the life of the process too, so
// a distribution point that never answers costs one retrieval time-out,
// not one for every chain that names it.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>

// The CRL at url (owned by the cache), or null when it cannot be had.
X509_CRL* FetchCrl(const std::string& url, uint32_t timeoutMs);
