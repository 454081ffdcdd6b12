// The standard reason phrases of HTTP and WebDAV status codes, for
// messages that name what a server answered.
#pragma once

#include <string>

// "Not Found" for 404, "Insufficient Storage" for 507; empty for a code
// without a standard phrase.
const char* HTTPReasonPhrase(int status);

// "Server <server> answered <status> <phrase>" (the phrase left out when
// the status has none).
std::string HTTPAnsweredText(const std::string& server, int status);

// The first status of a WebDAV multistatus body (a 207's) that is not a
// success and not 424 (a 424 where there is no other), as "423 Locked";
// empty where the body names none. The body is read once, from its start.
std::string MultiStatusFailure(const std::string& body);
