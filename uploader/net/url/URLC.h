// URLC: the parsed form of a URL used by the upload library: upload
// locations, remote directories, redirections, the proxy cache and the
// connection pool all hold their URL in one. Every text is a byte string
// owned by the object (no character-set handling is done but the host's
// conversion to its ASCII form), null when absent. The free functions below work on URL texts:
// relative resolution with dot-segment removal, unescaping and lower-casing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/CStrings.h"

class InetAddressC;

class URLC {
 public:
  URLC();
  // Parses text against base (either may be null).
  URLC(const char* text, const char* base);
  // Duplicates every text and the port; the address is made anew on demand.
  URLC(const URLC& other);
  URLC& operator=(const URLC&) = delete;
  ~URLC();

  // Frees every text and the address, then parses text resolved against
  // base. A text that resolves to nothing leaves every field empty.
  //   - A leading "url:" (any case) is skipped.
  //   - A colon before the first slash ends the scheme (lower-cased); a
  //     text without one is "http" ("//host..." or a bare "host/path") or
  //     "file" (a single leading "/").
  //   - The authority ends at the first "/", "?" or "#" after "//"; the
  //     last "@" in it ends the user information.
  //   - A host in brackets is an IPv6 literal, kept without them
  //     ("[::1]:8080" gives the host "::1"); the port is what follows "]:".
  //   - The port is the explicit one, else (none, or empty) the scheme's
  //     default. A port that is not 1..65535 in decimal digits, or an
  //     unclosed bracket, makes the URL invalid: empty host, port 0.
  //   - The host is the empty text when the URL names none. An
  //     international host name (bytes beyond ASCII, in the ANSI code
  //     page) becomes its ASCII form ("bücher.example" gives
  //     "xn--bcher-kva.example", os/net/HostNameAscii.h), except in a
  //     "file" URL; one that has none stays as written.
  //   - A file path "/C|/x" or "C|/x" becomes "C:/x"; the path keeps any
  //     query text; the fragment loses its "#".
  void Parse(const char* text, const char* base);
#ifndef NDEBUG
  // Parses of every URL of this copy of the code so far (debug and test
  // builds only): a test sees how often a location is read again.
  static uint64_t ParseCount();
#endif
  // scheme "://" [user [":" password] "@"] host [":" port] path ["#" fragment]:
  // the password only when asked for, the port only for a non-empty host
  // whose port is not the scheme's default, a host holding ":" (an IPv6
  // literal) in brackets. Nothing is escaped. A new text (FreeCString), or
  // null without scheme, host or path.
  char* Compose(bool withPassword) const;
  // A "file" URL of a local path: the empty host, port 0; a leading drive
  // is kept; separators and ":" become "/"; letters, digits, "-", "_" and
  // "." stay; every other byte (0x80 and above too) becomes "%XX".
  void SetFromFilePath(const char* localPath);
  // The path as a local file name: percent sequences decoded (except one
  // coding byte 0, which stays as it is), "/" turned into "\", and a
  // leading "\" for a path that starts with neither "/" nor a drive. A new
  // text (FreeCString), or null when memory runs out.
  char* ToLocalPath() const;

  // The default port of the scheme (compared ignoring case), 0 for none.
  uint16_t DefaultPort() const;
  static uint16_t DefaultPortOf(const char* scheme);
  // True for "file", "http", "ftp" and "https" (any case).
  bool IsSupportedScheme() const;
  // Whether the scheme is name, ignoring the case of ASCII letters.
  bool HasScheme(const char* name) const;
  // False when the last parse met an authority that names no usable host
  // and port (see Parse).
  bool IsValid() const { return valid_; }
  // The host's address, made on first call (which starts the name lookup);
  // owned by the URL.
  InetAddressC* GetAddress();

  const char* Scheme() const { return TextOrNull(scheme_); }
  const char* User() const { return TextOrNull(user_); }
  const char* Password() const { return TextOrNull(password_); }
  const char* Host() const { return TextOrNull(host_); }
  uint16_t Port() const { return port_; }
  const char* Path() const { return TextOrNull(path_); }
  const char* Fragment() const { return TextOrNull(fragment_); }

  // Each setter stores its own copy of text (null clears the field).
  void SetScheme(const char* text);
  void SetUser(const char* text);
  void SetPassword(const char* text);
  void SetHost(const char* text);
  void SetPort(uint16_t port) { port_ = port; }
  void SetPath(const char* text);
  void SetFragment(const char* text);

 private:
  using FieldT = std::optional<std::string>;  // none: the part is absent

  // Every field empty, the address gone.
  void Reset();

  FieldT scheme_;
  FieldT user_;
  FieldT password_;
  FieldT host_;
  uint16_t port_ = 0;
  FieldT path_;
  FieldT fragment_;
  std::unique_ptr<InetAddressC> address_;
  bool valid_ = true;
};

// Resolves text against base; a new text (FreeCString) or null.
//   - An empty text gives a copy of the base (null when that is empty too).
//   - An empty base, or a text with a scheme, gives a copy of the text.
//   - Otherwise the base without its fragment is the start: a text "/..."
//     replaces the base's path, a text "#..." is appended, any other text
//     replaces the base's last path segment. The base's authority ends at
//     the first "/" after its last "//"; after "////" (a shared folder) it
//     runs over the following segment too.
//   - normalise removes the dot segments of the resulting path: "/./" and
//     a final "/." vanish; "/../" and a final "/.." take the segment
//     before them; a ".." at the top of the path is dropped, so a relative
//     text never climbs out of the base's path into its authority.
char* ResolveURL(const char* text, const char* base, bool normalise);
// A copy of text with every "%" and two hexadecimal digits replaced by the
// byte they code; a new text (FreeCString), null for null.
char* URLUnescape(const char* text);
// text up to its first byte 0 with each white-space byte as "%XX", the
// rest as it stands: a location or request target as it goes on the wire.
std::string EscapeWhiteSpace(std::string_view text);
// A name the agent composes into a URL path (an upload file's name) as one
// path segment: every byte that is not an unreserved character (ASCII
// letters and digits, "-", ".", "_", "~") becomes "%XX" with upper-case
// digits, so "#", "?", "%", "/", blanks, control characters and the UTF-8
// bytes beyond ASCII all stand for themselves. libcurl escapes alike.
std::string EscapeNameSegment(std::string_view name);
// host as written in a URL ("b%C3%BCcher.example") with each "%" and two
// hexadecimal digits replaced by the byte they code, in *decoded; false
// where a "%" codes no byte, or a byte no host name holds (a control
// character, a blank, or what only a URL's syntax holds: "%", "/", "?",
// "#", "@", ":", "[", "]", "\\").
bool DecodeHostName(std::string_view host, std::string* decoded);
// url, a URL text as libcurl takes it ([scheme "://"] [user information
// "@"] host [":" port] [path]), in *out with its host in its ASCII form
// (HostNameToAscii): libcurl converts an international name only where the
// process's locale is UTF-8, and then looks it up itself. A host of ASCII
// only (an IPv6 literal too) leaves the text as it is; a host written
// percent-encoded is decoded first (DecodeHostName). Returns 0, or the
// Win32 error of HostNameToAscii with url unchanged in *out
// (kErrorInvalidName also for a host whose codes spell no name).
uint32_t UrlWithAsciiHost(std::string_view url, std::string* out);
// Lower-cases the ASCII capitals of text in place; returns text.
char* LowerCaseString(char* text);
// The last position where part occurs in text, overlaps counted ("////"
// gives the position of its last two slashes); null when none or either
// is null or part is empty.
const char* FindLastSubstring(const char* text, const char* part);
