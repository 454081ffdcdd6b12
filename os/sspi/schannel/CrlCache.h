// CRLs by URL for the chain engine: fetched with libcurl (http only, no
// redirects, at most timeoutMs, at most 16 MiB) and kept for the life of
// the process once one parsed. A failed fetch is not kept, so a later
// chain asks again.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>

// The CRL at url (owned by the cache), or null when it cannot be had.
X509_CRL* FetchCrl(const std::string& url, uint32_t timeoutMs);
