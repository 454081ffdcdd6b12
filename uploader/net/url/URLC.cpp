#include "uploader/net/url/URLC.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/text/CStrings.h"
#include "os/errors/Win32Error.h"
#include "os/net/HostNameAscii.h"
#include "os/text/AsciiCase.h"
#include "platform/net/InetAddressC.h"

namespace {

struct DefaultPortT {
  const char* scheme;
  uint16_t port;
};

constexpr DefaultPortT kDefaultPorts[] = {
    {"http", 80},   {"file", 0},   {"ftp", 21},    {"https", 443}, {"telnet", 23},
    {"mailto", 25}, {"tftp", 69},  {"gopher", 70}, {"finger", 79}, {"pop3", 110},
    {"news", 119},  {"imap", 220}, {"ldap", 389},  {"ftps", 990},
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A new text (FreeCString) holding text up to its first NUL byte.
char* CopyString(const std::string& text) { return DuplicateCString(text.c_str()); }

void Replace(std::optional<std::string>* field, const char* text) {
  if (text == nullptr) {
    field->reset();
  } else {
    *field = text;
  }
}

// The port of an authority: decimal digits naming 1..65535; 0 for any
// other text (a sign, a letter, 0, a number past 65535), which makes the
// location invalid rather than another port.
uint16_t PortFromText(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const long value = strtol(text.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// True when text names a scheme: its first "/" or ":" is a ":" that is not
// its first character.
bool HasScheme(const char* text) {
  const char* stop = strpbrk(text, "/:");
  return stop != nullptr && *stop == ':' && stop != text;
}

// Where the path of url starts: the first "/" after the authority that
// follows its last "//" (after "////", the authority takes the next segment
// too); the start of the text when it has no "//" and begins with "/".
// npos when the authority runs to the end.
size_t RootEnd(const std::string& url) {
  const char* text = url.c_str();
  const char* slashes = FindLastSubstring(text, "//");
  size_t from = 0;
  if (slashes != nullptr) {
    from = static_cast<size_t>(slashes - text) + 2;
    if (slashes - text >= 2 && slashes[-1] == '/' && slashes[-2] == '/') {
      const size_t segmentEnd = url.find('/', from);
      if (segmentEnd == std::string::npos) return std::string::npos;
      from = segmentEnd + 1;
    }
  }
  return url.find('/', from);
}

// Removes the dot segments of path (which starts with "/" or is empty). A
// ".." at the top has nothing to take and is dropped with its "/".
std::string RemoveDotSegments(const std::string& path) {
  std::string out;
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    if (path.compare(i, 3, "/./") == 0) {
      i += 2;
    } else if (i + 2 == n && path.compare(i, 2, "/.") == 0) {
      i += 2;
    } else if (path.compare(i, 4, "/../") == 0 || (i + 3 == n && path.compare(i, 3, "/..") == 0)) {
      // Takes the segment before; at the top there is none and the ".."
      // just goes, leaving the "/" after it to start the next segment.
      const size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
      i += 3;
    } else {
      out.push_back(path[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

// ---- free functions

char* LowerCaseString(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return text;
}

const char* FindLastSubstring(const char* text, const char* part) {
  if (text == nullptr || part == nullptr || *part == '\0') return nullptr;
  const char* last = nullptr;
  for (const char* at = strstr(text, part); at != nullptr; at = strstr(at + 1, part)) {
    last = at;
  }
  return last;
}

std::string EscapeWhiteSpace(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') break;
    if (isspace(static_cast<unsigned char>(c))) {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string EscapeNameSegment(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += c;
    } else {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    }
  }
  return escaped;
}

bool DecodeHostName(std::string_view host, std::string* decoded) {
  decoded->clear();
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size()) return false;
      const int high = HexValue(host[i + 1]);
      const int low = HexValue(host[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
      // What only a URL's syntax, or no name at all, holds.
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7F || strchr("%/?#@:[]\\", c) != nullptr) return false;
    }
    decoded->push_back(c);
  }
  return true;
}

uint32_t UrlWithAsciiHost(std::string_view url, std::string* out) {
  out->assign(url);
  // The authority follows the scheme's "://" (a text without one starts
  // with it) and ends at the path, the query or the fragment.
  size_t start = url.find("://");
  start = start == std::string_view::npos || start > url.find('/') ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at != std::string_view::npos) start += at + 1;
  if (start < end && url[start] == '[') return 0;  // an IPv6 literal
  const size_t colon = url.substr(start, end - start).find(':');
  if (colon != std::string_view::npos) end = start + colon;
  const std::string_view written = url.substr(start, end - start);
  // A host written percent-encoded is the name its bytes spell.
  std::string decoded;
  if (written.find('%') != std::string_view::npos && !DecodeHostName(written, &decoded)) {
    return kErrorInvalidName;
  }
  const std::string_view host = decoded.empty() ? written : std::string_view(decoded);
  if (!HostNameNeedsConversion(host)) {
    if (!decoded.empty()) out->replace(start, end - start, decoded);
    return 0;
  }
  std::string ascii;
  const uint32_t error = HostNameToAscii(host, &ascii);
  if (error == 0) out->replace(start, end - start, ascii);
  return error;
}

char* URLUnescape(const char* text) {
  if (text == nullptr) return nullptr;
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  return CopyString(out);
}

char* ResolveURL(const char* text, const char* base, bool normalise) {
  const bool noBase = base == nullptr || *base == '\0';
  if (text == nullptr || *text == '\0') return noBase ? nullptr : DuplicateCString(base);
  if (noBase || HasScheme(text)) return DuplicateCString(text);

  std::string result(base);
  const size_t hash = result.find('#');
  if (hash != std::string::npos) result.erase(hash);
  size_t root = RootEnd(result);
  if (root == std::string::npos) {
    root = result.size();
    result.push_back('/');
  }
  if (*text == '/') {
    result.erase(root);
    result += text;
  } else if (*text == '#') {
    result += text;
  } else {
    const size_t lastSlash = result.rfind('/');
    result.erase(lastSlash + 1);
    result += text;
  }
  if (normalise) {
    result = result.substr(0, root) + RemoveDotSegments(result.substr(root));
  }
  return CopyString(result);
}

// ---- URLC

URLC::URLC() = default;

URLC::URLC(const char* text, const char* base) { Parse(text, base); }

URLC::URLC(const URLC& other)
    : scheme_(other.scheme_),
      user_(other.user_),
      password_(other.password_),
      host_(other.host_),
      port_(other.port_),
      path_(other.path_),
      fragment_(other.fragment_),
      valid_(other.valid_) {}

URLC::~URLC() = default;

void URLC::Reset() {
  scheme_.reset();
  user_.reset();
  password_.reset();
  host_.reset();
  path_.reset();
  fragment_.reset();
  port_ = 0;
  address_.reset();
  valid_ = true;
}

void URLC::SetScheme(const char* text) { Replace(&scheme_, text); }
void URLC::SetUser(const char* text) { Replace(&user_, text); }
void URLC::SetPassword(const char* text) { Replace(&password_, text); }
void URLC::SetHost(const char* text) {
  Replace(&host_, text);
  address_.reset();
}
void URLC::SetPath(const char* text) { Replace(&path_, text); }
void URLC::SetFragment(const char* text) { Replace(&fragment_, text); }

#ifndef NDEBUG
namespace {
std::atomic<uint64_t> g_parseCount{0};
}  // namespace

uint64_t URLC::ParseCount() { return g_parseCount.load(); }
#endif

void URLC::Parse(const char* text, const char* base) {
#ifndef NDEBUG
  g_parseCount.fetch_add(1);
#endif
  Reset();
  if (text != nullptr && strncasecmp(text, "url:", 4) == 0) text += 4;
  char* resolved = ResolveURL(text, base, true);
  if (resolved == nullptr || *resolved == '\0') {
    FreeCString(resolved);
    return;
  }
  const std::string work(resolved);
  FreeCString(resolved);

  size_t at = 0;
  bool bareAuthority = false;
  const size_t stop = work.find_first_of("/:");
  if (stop != std::string::npos && work[stop] == ':' && stop != 0) {
    scheme_ = work.substr(0, stop);
    LowerCaseString(scheme_->data());
    at = stop + 1;
  } else {
    if (!work.empty() && work[0] == ':') at = 1;
    if (work.compare(at, 2, "//") == 0) {
      scheme_ = "http";
    } else if (at >= work.size() || work[at] != '/') {
      scheme_ = "http";
      bareAuthority = true;
    } else {
      scheme_ = "file";
    }
  }
  port_ = DefaultPortOf(Scheme());

  const bool slashes = work.compare(at, 2, "//") == 0;
  if (slashes || bareAuthority) {
    if (slashes) at += 2;
    // The authority ends at the path, the query or the fragment, so a "@"
    // in either never names another host.
    size_t end = work.find_first_of("/?#", at);
    if (end == std::string::npos) end = work.size();
    std::string authority = work.substr(at, end - at);
    at = end;
    const size_t atSign = authority.rfind('@');
    if (atSign != std::string::npos) {
      const std::string info = authority.substr(0, atSign);
      const size_t colon = info.find(':');
      if (colon != std::string::npos) {
        user_ = info.substr(0, colon);
        password_ = info.substr(colon + 1);
      } else {
        user_ = info;
      }
      authority.erase(0, atSign + 1);
    }
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
      // An IPv6 literal: the host is what the brackets hold, the port what
      // follows "]:".
      const size_t close = authority.find(']');
      if (close == std::string::npos ||
          (close + 1 < authority.size() && authority[close + 1] != ':')) {
        valid_ = false;
      } else {
        hasPort = close + 1 < authority.size();
        if (hasPort) portText = authority.substr(close + 2);
        authority = authority.substr(1, close - 1);
      }
    } else {
      const size_t colon = authority.rfind(':');
      if (colon != std::string::npos) {
        hasPort = true;
        portText = authority.substr(colon + 1);
        authority.erase(colon);
      }
    }
    // An empty port is the scheme's own.
    if (hasPort && !portText.empty()) {
      port_ = PortFromText(portText);
      if (port_ == 0) valid_ = false;
    }
    if (valid_) {
      host_ = std::move(authority);
    } else {
      port_ = 0;
    }
  }
  if (!host_) host_.emplace();
  // A server's international name is looked up, sent (Host, the TLS server
  // name, a proxy's request) and checked against its certificate in its
  // ASCII form. A name without one stays as written, for the look-up to
  // refuse by its name; a "file" URL's host is a share's, not looked up.
  // A host written percent-encoded is the name its bytes spell, converted
  // as any other; one whose codes spell no name stays as written.
  std::string decoded;
  if (*scheme_ != "file" && host_->find('%') != std::string::npos &&
      DecodeHostName(*host_, &decoded)) {
    host_ = std::move(decoded);
  }
  if (*scheme_ != "file" && HostNameNeedsConversion(*host_)) {
    std::string ascii;
    if (HostNameToAscii(*host_, &ascii) == 0) host_ = std::move(ascii);
  }

  std::string rest = work.substr(at);
  const size_t hashAt = rest.find('#');
  if (hashAt != std::string::npos) {
    fragment_ = rest.substr(hashAt + 1);
    rest.erase(hashAt);
  }

  std::string path;
  if (*scheme_ == "file") {
    auto isDrive = [&rest](size_t i) {
      return rest.size() >= i + 2 && IsAsciiLetter(rest[i]) &&
             (rest[i + 1] == ':' || rest[i + 1] == '|');
    };
    if (!rest.empty() && rest[0] == '/' && isDrive(1)) rest.erase(0, 1);
    if (isDrive(0)) {
      path.push_back(rest[0]);
      path.push_back(':');
      rest.erase(0, 2);
    }
  }
  if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) path.push_back('/');
  path += rest;
  path_ = std::move(path);
}

char* URLC::Compose(bool withPassword) const {
  if (!scheme_ || !host_ || !path_) return nullptr;
  std::string out(*scheme_);
  out += "://";
  if (user_) {
    out += *user_;
    if (withPassword && password_) {
      out += ':';
      out += *password_;
    }
    out += '@';
  }
  const bool literal = strchr(Host(), ':') != nullptr;
  if (literal) out += '[';
  out += Host();
  if (literal) out += ']';
  if (*Host() != '\0' && port_ != DefaultPort()) {
    out += ':';
    out += std::to_string(port_);
  }
  if (*Path() != '/') out += '/';
  out += Path();
  if (fragment_) {
    out += '#';
    out += Fragment();
  }
  return CopyString(out);
}

void URLC::SetFromFilePath(const char* localPath) {
  Reset();
  scheme_ = "file";
  host_.emplace();
  port_ = 0;
  const char* p = localPath != nullptr ? localPath : "";
  std::string path;
  path.reserve(strlen(p) * 3 + 3);
  if (IsAsciiLetter(p[0]) && p[1] == ':') {
    path.append(p, 2);
    p += 2;
  }
  for (; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '\\' || c == '/' || c == ':') {
      path.push_back('/');
    } else if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.') {
      path.push_back(c);
    } else {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%.2X",
               static_cast<unsigned>(static_cast<unsigned char>(c)));
      path += escaped;
    }
  }
  path_ = std::move(path);
}

char* URLC::ToLocalPath() const {
  const char* p = path_ ? path_->c_str() : "";
  std::string out;
  if (*p != '\0' && *p != '/' && !(IsAsciiLetter(p[0]) && p[1] == ':')) out.push_back('\\');
  for (; *p != '\0'; ++p) {
    if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      const int byte = HexValue(p[1]) * 16 + HexValue(p[2]);
      if (byte != 0) {
        out.push_back(static_cast<char>(byte));
        p += 2;
        continue;
      }
      out.push_back('%');
    } else if (*p == '/') {
      out.push_back('\\');
    } else {
      out.push_back(*p);
    }
  }
  return CopyString(out);
}

uint16_t URLC::DefaultPortOf(const char* scheme) {
  if (scheme == nullptr) return 0;
  for (const DefaultPortT& row : kDefaultPorts) {
    if (strcasecmp(scheme, row.scheme) == 0) return row.port;
  }
  return 0;
}

uint16_t URLC::DefaultPort() const { return DefaultPortOf(Scheme()); }

bool URLC::IsSupportedScheme() const {
  for (const char* name : {"file", "http", "ftp", "https"}) {
    if (HasScheme(name)) return true;
  }
  return false;
}

bool URLC::HasScheme(const char* name) const {
  return scheme_ && EqualsIgnoringAsciiCase(*scheme_, name);
}

InetAddressC* URLC::GetAddress() {
  if (address_ == nullptr)
    address_ = std::make_unique<InetAddressC>(Host() != nullptr ? Host() : "", true);
  return address_.get();
}
