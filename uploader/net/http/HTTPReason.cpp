/*
 * Turns HTTP status codes into text for messages. HTTPReasonPhrase looks a code up in one constant
 * table, and the other two functions use it to complete what they report: HTTPAnsweredText for a
 * single answer, MultiStatusFailure for the failure it picks out of a WebDAV body. Nothing is kept
 * between calls.
 */
#include "uploader/net/http/HTTPReason.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr struct {
  int status;
  const char* phrase;
} kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Never returns null: a code the table lacks gives "", which callers test by its first character.
// The result is a literal and stays valid.
const char* HTTPReasonPhrase(int status) {
  for (const auto& entry : kPhrases) {
    if (entry.status == status) return entry.phrase;
  }
  return "";
}

std::string HTTPAnsweredText(const std::string& server, int status) {
  std::string text = "Server " + server + " answered " + std::to_string(status);
  const char* phrase = HTTPReasonPhrase(status);
  // 404 ends in "404 Not Found"; a code without a phrase ends in the bare number, with no trailing
  // space.
  if (phrase[0] != '\0') text.append(" ").append(phrase);
  return text;
}

std::string MultiStatusFailure(const std::string& body) {
  // Each status element holds a status line ("HTTP/1.1 423 Locked"),
  // whatever prefix its namespace has. A 424 (this resource failed because
  // another did) says less than the other's status, which is preferred.
  // Tags and lines are short: no look goes far from where it stands, so a
  // body of any shape is read in one pass.
  constexpr size_t kLongestTag = 64;
  // Counts the characters between the tag and the next '<'; a longer line is skipped, not cut.
  constexpr size_t kLongestLine = 256;
  std::string dependency;
  size_t at = 0;
  while ((at = body.find("status>", at)) != std::string::npos) {
    const size_t tagEnd = at + 7;
    size_t open = std::string::npos;
    // Walks back to the '<' that opens the tag. In "<D:status>" the match is at 3 and open becomes
    // 0. A name that merely ends in "status", such as multistatus, passes too and is dropped by
    // the "HTTP/" test below.
    for (size_t i = at; i > 0 && at - i < kLongestTag; --i) {
      if (body[i - 1] == '<') {
        open = i - 1;
        break;
      }
    }
    // Moved on before any continue, so each round starts past the last match and the loop ends.
    at = tagEnd;
    // An end tag, or "status>" in text: not a status element's start.
    if (open == std::string::npos || body[open + 1] == '/') continue;
    // One more than the longest line, so that a line of exactly 256 characters still finds its
    // '<'.
    const size_t span = std::min(body.size() - tagEnd, kLongestLine + 1);
    const void* close = memchr(body.data() + tagEnd, '<', span);
    if (close == nullptr) continue;
    const size_t end = static_cast<size_t>(static_cast<const char*>(close) - body.data());
    const std::string line = body.substr(tagEnd, end - tagEnd);
    const size_t space = line.find(' ');
    if (line.rfind("HTTP/", 0) != 0 || space == std::string::npos) continue;
    // In "HTTP/1.1 423 Locked" the space is at 8 and code becomes 9, so digits is "423" and text
    // "423 Locked".
    size_t code = space + 1;
    while (code < line.size() && line[code] == ' ') ++code;
    if (code + 3 > line.size()) continue;
    const std::string digits = line.substr(code, 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '2') continue;
    std::string text = line.substr(code);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t')) {
      text.pop_back();
    }
    // A status without its phrase gets the standard one.
    if (text.size() == 3) {
      const char* phrase = HTTPReasonPhrase(std::stoi(digits));
      if (phrase[0] != '\0') text.append(" ").append(phrase);
    }
    // The first failure other than 424 ends the search; of the 424s only the first is kept, for
    // use when nothing better follows.
    if (digits != "424") return text;
    if (dependency.empty()) dependency = text;
  }
  return dependency;
}
