// The libcurl upload path's authentication settings.
#include "uploader/UplCurlAuth.h"

#include <memory>
#include <vector>

#include "os/sspi/KdcWaits.h"
#include "os/sspi/Sspi.h"
#include "os/status/StatusCodes.h"
#include "uploader/net/auth/SspiAuthC.h"
#include "uploader/net/url/URLC.h"

void SetCurlAuth(CURL* handle, const std::string& credentials, bool http, bool negotiate) {
  const unsigned long schemes =
      negotiate ? kCurlAnsweredSchemes : kCurlAnsweredSchemes & ~CURLAUTH_NEGOTIATE;
  if (!credentials.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERPWD, credentials.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, schemes);
  } else if (http && negotiate) {
    // The account's own ticket answers Negotiate, as on the own network
    // stack: an empty user and password let libcurl take it from the
    // default credentials cache, and no other scheme is answered. A single
    // scheme alone would go with the first request; CURLAUTH_ONLY makes
    // libcurl ask without it first.
    curl_easy_setopt(handle, CURLOPT_USERPWD, ":");
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_ONLY);
  }
  curl_easy_setopt(handle, CURLOPT_PROXYAUTH, kCurlAnsweredSchemes);
}

bool CurlKdcAnswers(const std::string& host) {
  if (KdcSilent()) return false;
  // libcurl's Negotiate calls GSSAPI on this thread without credentials of
  // its own: it takes the ticket cache the run judged its own, never one
  // another account could have put at Kerberos' default name.
  UseOwnTicketCacheOnThisThread();
  // The Negotiate package's first step has the ticket for the server put
  // in the cache, within the run's bound; libcurl then finds it there.
  if (!host.empty()) (void)CurlTicketFault(host);
  return !KdcSilent();
}

bool CurlOffersNegotiateAlone(CURL* handle) {
  long offered = 0;
  return curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK &&
         (static_cast<unsigned long>(offered) & kCurlAnsweredSchemes) == CURLAUTH_NEGOTIATE;
}

int32_t CurlTicketFault(const std::string& host) {
  if (host.empty()) return 0;
  // The Negotiate package's first step with the account's own
  // credentials, as the own network stack takes it, says what is wrong
  // with the ticket.
  std::unique_ptr<SspiAuthC> sspi(SspiAuthC::NewClient());
  int32_t status = sspi->AcquireCredentials();
  if (status >= 0) {
    std::vector<uint8_t> token(sspi->GetMaxTokenSize());
    auto length = static_cast<uint32_t>(token.size());
    const std::string service = "HTTP/" + host;
    status = sspi->InitializeContext(nullptr, 0, service.c_str(), token.data(), &length);
  }
  return status == kSecETicketExpired || status == kSecETicketOtherRealm ? status : 0;
}

std::string CurlTicketFaultNote(CURL* handle, long status, const URLC& server) {
  if (status != 401 || server.Host() == nullptr) return {};
  long offered = 0;
  if (curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &offered) != CURLE_OK ||
      (static_cast<unsigned long>(offered) & CURLAUTH_NEGOTIATE) == 0) {
    return {};
  }
  const int32_t fault = CurlTicketFault(server.Host());
  return fault != 0 ? std::string("; ") + StatusDefaultText(fault) : std::string();
}
