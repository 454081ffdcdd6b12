// Whom the libcurl upload path lets libcurl send a credential to, and
// what it tells when the account's own Kerberos ticket could not answer.
//
// A password or a token goes only in answer to a challenge that asks for
// it: libcurl is always allowed more than one scheme (or told to ask
// first), so it sends its first request without credentials and answers
// a 401 (or 407) with the strongest scheme offered of those the own
// network stack answers. With the configured user that is Negotiate with
// the account's ticket, then NTLM or Basic with the password; without a
// user only the account's ticket answers, and only Negotiate. A proxy
// (libcurl's own, from the environment) gets credentials only when its
// address carries an identity, and only once it asked.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

class URLC;

// The schemes libcurl may answer a server's or a proxy's challenge with.
inline constexpr unsigned long kCurlAnsweredSchemes =
    CURLAUTH_NEGOTIATE | CURLAUTH_NTLM | CURLAUTH_BASIC;

// Sets the authentication of handle's next request. credentials: the
// configured "user:password", empty without a user; libcurl reads it
// while the handle uses it, so it outlives that use. http: the location
// speaks HTTP (an FTP login sends its user and password as the protocol
// asks). negotiate false leaves Negotiate out (the configured user asks
// once more with the other schemes after the account's ticket failed;
// without a user nothing is answered then).
void SetCurlAuth(CURL* handle, const std::string& credentials, bool http, bool negotiate);

// Whether libcurl may answer Negotiate for host: libcurl asks the KDC for
// the server's ticket inside a wait of its own that nothing bounds, so the
// ticket is had first through the Negotiate package (bounded by the run's
// NetworkTimeout, ended by a stop) and libcurl finds it in the cache.
// False once the KDC gave no answer during the run: libcurl does not ask
// it again.
bool CurlKdcAnswers(const std::string& host);

// Whether the server's last answer over handle offered Negotiate and none
// of the other schemes libcurl answers.
bool CurlOffersNegotiateAlone(CURL* handle);

// What keeps the ticket of the account's credentials cache from serving
// host (kSecETicketExpired, kSecETicketOtherRealm), else 0.
int32_t CurlTicketFault(const std::string& host);

// After the final answer status of a transfer over handle to server: where
// it is a 401 that offered Negotiate and the account's ticket cannot serve
// the server, "; " and what keeps it from serving; else empty.
std::string CurlTicketFaultNote(CURL* handle, long status, const URLC& server);
