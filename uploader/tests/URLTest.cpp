// URL parsing, composing, file-path conversion and relative resolution.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/text/CStrings.h"
#include "os/status/StatusCodes.h"
#include "uploader/net/url/URLC.h"

namespace {

// These texts come from the URL code's own allocation and have to go back through FreeCString, not
// delete.
struct FreeText {
  void operator()(char* text) const { FreeCString(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// Takes over the text and frees it once copied. A null result turns into "<null>", which keeps it
// apart from an empty text in the comparisons.
std::string Text(char* owned) {
  TextPtr holder(owned);
  return holder ? std::string(holder.get()) : std::string("<null>");
}

// For texts the URL still owns: nothing is freed here.
std::string OrNull(const char* text) { return text != nullptr ? text : "<null>"; }

struct ParseCase {
  const char* text;
  const char* base;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  uint16_t port;
  const char* path;
  const char* fragment;
};

// The "URL:" prefix is dropped and the scheme is lowered, but the host keeps its case. Without a
// scheme, text is taken as http, or as file when it begins with a single slash. The first colon of
// "joe:pa:ss" splits user from password, so the password keeps the second one. With a base, the
// text is resolved first: "../d" against "/a/b/c" gives "/a/d".
TEST(URLC, ParsesEachForm) {
  const ParseCase cases[] = {
      {"URL:HTTP://Ex.Host.COM:8080/a/b?q=1#frag", nullptr, "http", "<null>", "<null>",
       "Ex.Host.COM", 8080, "/a/b?q=1", "frag"},
      {"server.example/upload/x", nullptr, "http", "<null>", "<null>", "server.example", 80,
       "/upload/x", "<null>"},
      // A colon before the first slash always ends a scheme.
      {"myhost:8080", nullptr, "myhost", "<null>", "<null>", "", 0, "/8080", "<null>"},
      {"file:///C|/dir/name.txt", nullptr, "file", "<null>", "<null>", "", 0, "C:/dir/name.txt",
       "<null>"},
      {"ftp://joe:pa:ss@ftp.example/in/", nullptr, "ftp", "joe", "pa:ss", "ftp.example", 21, "/in/",
       "<null>"},
      {"https://u@h", nullptr, "https", "u", "<null>", "h", 443, "/", "<null>"},
      {"//h2/p", nullptr, "http", "<null>", "<null>", "h2", 80, "/p", "<null>"},
      {"/var/x", nullptr, "file", "<null>", "<null>", "", 0, "/var/x", "<null>"},
      // The last "@" ends the user information.
      {"http://a@b@h/p", nullptr, "http", "a@b", "<null>", "h", 80, "/p", "<null>"},
      {"../d", "http://h/a/b/c", "http", "<null>", "<null>", "h", 80, "/a/d", "<null>"},
      {"x", "ftp://h/dir/file", "ftp", "<null>", "<null>", "h", 21, "/dir/x", "<null>"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " base " + OrNull(c.base));
    URLC url(c.text, c.base);
    EXPECT_EQ(OrNull(url.Scheme()), c.scheme);
    EXPECT_EQ(OrNull(url.User()), c.user);
    EXPECT_EQ(OrNull(url.Password()), c.password);
    EXPECT_EQ(OrNull(url.Host()), c.host);
    EXPECT_EQ(url.Port(), c.port);
    EXPECT_EQ(OrNull(url.Path()), c.path);
    EXPECT_EQ(OrNull(url.Fragment()), c.fragment);
  }
}

TEST(URLC, AuthorityAsRfc3986Says) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    uint16_t port;
    const char* path;
    const char* fragment;
    const char* composed;
  } cases[] = {
      // A bracketed host is an IPv6 literal; the port follows "]:".
      {"http://[::1]/in/", true, "::1", 80, "/in/", "<null>", "http://[::1]/in/"},
      {"http://[::1]:8080/in/", true, "::1", 8080, "/in/", "<null>", "http://[::1]:8080/in/"},
      {"https://u@[fe80::1%25eth0]/x", true, "fe80::1%25eth0", 443, "/x", "<null>",
       "https://u@[fe80::1%25eth0]/x"},
      {"http://[::1", false, "", 0, "/", "<null>", "http:///"},
      {"http://[::1]8080/", false, "", 0, "/", "<null>", "http:///"},
      // Ports are 1..65535 in digits; an empty one is the scheme's.
      {"http://h:/p", true, "h", 80, "/p", "<null>", "http://h/p"},
      {"http://h:65535/", true, "h", 65535, "/", "<null>", "http://h:65535/"},
      {"http://h:0/", false, "", 0, "/", "<null>", "http:///"},
      {"http://h:65536/", false, "", 0, "/", "<null>", "http:///"},
      {"http://h:-1/", false, "", 0, "/", "<null>", "http:///"},
      {"http://h:12abc/", false, "", 0, "/", "<null>", "http:///"},
      {"ftp://h:99999999999999999999/", false, "", 0, "/", "<null>", "ftp:///"},
      // The authority ends at "/", "?" or "#": an "@" after them names no
      // host.
      {"http://host#f@evil/x", true, "host", 80, "/", "f@evil/x", "http://host/#f@evil/x"},
      {"http://host?x@evil/y", true, "host", 80, "/?x@evil/y", "<null>", "http://host/?x@evil/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    URLC url(c.text, nullptr);
    EXPECT_EQ(url.IsValid(), c.valid);
    EXPECT_EQ(OrNull(url.Host()), c.host);
    EXPECT_EQ(url.Port(), c.port);
    // The expected user is worked out from the text. Only the row with "u@" has one; the "@" in
    // the last two rows belongs to the fragment or the query.
    EXPECT_EQ(OrNull(url.User()),
              std::string(c.text).find("u@") != std::string::npos ? "u" : "<null>");
    EXPECT_EQ(OrNull(url.Path()), c.path);
    EXPECT_EQ(OrNull(url.Fragment()), c.fragment);
    EXPECT_EQ(Text(url.Compose(false)), c.composed);
  }
}

TEST(URLC, NothingToParseLeavesEveryFieldEmpty) {
  // The cast gives all three items one type, which the braced list needs. The "url:" prefix alone
  // counts as nothing, the same as null or empty text.
  for (const char* text : {static_cast<const char*>(nullptr), "", "url:"}) {
    URLC url(text, nullptr);
    EXPECT_EQ(url.Scheme(), nullptr);
    EXPECT_EQ(url.Host(), nullptr);
    EXPECT_EQ(url.Path(), nullptr);
    EXPECT_EQ(url.Port(), 0);
  }
}

// The second URL has no user, password, fragment or port of its own, so anything left from the
// first would show. The port must go from 2121 to the scheme's 80.
TEST(URLC, ReparsingReplacesEveryField) {
  URLC url("ftp://u:p@h:2121/x#f", nullptr);
  url.Parse("http://other/y", nullptr);
  EXPECT_EQ(OrNull(url.User()), "<null>");
  EXPECT_EQ(OrNull(url.Password()), "<null>");
  EXPECT_EQ(OrNull(url.Fragment()), "<null>");
  EXPECT_EQ(url.Port(), 80);
  EXPECT_EQ(OrNull(url.Host()), "other");
}

TEST(URLC, CopyDuplicatesEveryText) {
  auto original = std::make_unique<URLC>("ftp://u:p@h:2121/x#f", nullptr);
  URLC copy(*original);
  // The original is destroyed before the copy is read, so a text shared between the two would be
  // read after it was freed.
  original.reset();
  EXPECT_EQ(Text(copy.Compose(true)), "ftp://u:p@h:2121/x#f");
}

// A port is left out only when it is the default of its own scheme: 80 goes from http but stays
// with https. The password is written only when asked for, while the user name always stays.
TEST(URLC, Composes) {
  struct Case {
    const char* text;
    bool withPassword;
    const char* expected;
  } cases[] = {
      {"http://h:80/p", false, "http://h/p"},
      {"https://h:443/p", false, "https://h/p"},
      {"https://h:80/p", false, "https://h:80/p"},
      {"ftp://u:pw@h/p#f", true, "ftp://u:pw@h/p#f"},
      {"ftp://u:pw@h/p", false, "ftp://u@h/p"},
      // No port is ever written for an empty host.
      {"http://:81/p", false, "http:///p"},
      {"file:///C|/a b", false, "file:///C:/a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URLC url(c.text, nullptr);
    EXPECT_EQ(Text(url.Compose(c.withPassword)), c.expected);
  }
  URLC empty;
  // Without a scheme or any other part there is nothing to compose, and the result is null, not an
  // empty text.
  EXPECT_EQ(empty.Compose(true), nullptr);
}

// A server's international name is kept in its ASCII form, the form it is
// looked up, sent and certified in; a share's name (a "file" URL's host)
// and a name that has no ASCII form stay as written, and so does the rest
// of the URL.
TEST(URLC, KeepsAnInternationalHostInItsAsciiForm) {
  // Only the host is converted, so the "ü" of the user and the "Bücher" of the path stay as they
  // are. Conversion also lowers the case, but a host that is ASCII already is not touched:
  // "Files.Example" keeps its capitals.
  const struct {
    const char* text;
    const char* host;
    const char* composed;
  } cases[] = {
      {"http://bücher.example:8080/in/", "xn--bcher-kva.example",
       "http://xn--bcher-kva.example:8080/in/"},
      {"https://ü@BÜCHER.Example/Bücher/", "xn--bcher-kva.example",
       "https://ü@xn--bcher-kva.example/Bücher/"},
      {"bücher.example/upload", "xn--bcher-kva.example", "http://xn--bcher-kva.example/upload"},
      {"ftp://Files.Example/", "Files.Example", "ftp://Files.Example/"},
      {"ftp://-bücher.example/", "-bücher.example", "ftp://-bücher.example/"},
      {"file://bücher/share/x", "bücher", "file://bücher/share/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    URLC url(c.text, nullptr);
    // A name without an ASCII form, such as one beginning with a hyphen, does not make the URL
    // invalid.
    EXPECT_TRUE(url.IsValid());
    EXPECT_EQ(OrNull(url.Host()), c.host);
    EXPECT_EQ(Text(url.Compose(false)), c.composed);
  }
}

// Separators become slashes and other bytes are escaped one by one, so a space is %20 and the two
// UTF-8 bytes of "ü" are %C3%BC. The way back is not always exact: a relative path returns with a
// backslash in front. The first colon is kept as a drive's, and a second one becomes a separator,
// so "x:y:z" comes back as "x:y\z".
TEST(URLC, ConvertsLocalPaths) {
  struct Case {
    const char* local;
    const char* path;
    const char* back;
  } cases[] = {
      {"C:\\Program Files\\x.wyi", "C:/Program%20Files/x.wyi", "C:\\Program Files\\x.wyi"},
      {"/var/lib/a-b_c.d", "/var/lib/a-b_c.d", "\\var\\lib\\a-b_c.d"},
      {"dir\\M\xC3\xBCller", "dir/M%C3%BCller", "\\dir\\M\xC3\xBCller"},
      {"a:b", "a:b", "a:b"},
      {"x:y:z", "x:y/z", "x:y\\z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    URLC url;
    url.SetFromFilePath(c.local);
    EXPECT_EQ(OrNull(url.Scheme()), "file");
    EXPECT_EQ(OrNull(url.Host()), "");
    EXPECT_EQ(url.Port(), 0);
    EXPECT_EQ(OrNull(url.Path()), c.path);
    EXPECT_EQ(Text(url.ToLocalPath()), c.back);
  }
}

TEST(URLC, ToLocalPathKeepsAnEscapedZeroByteAsText) {
  // Decoding %00 would end the C string there and cut the path to "C:\a", so it stays as written.
  // %41 becomes "A", and the unfinished %4 is kept.
  URLC url("file:///C|/a%00b%41%4", nullptr);
  EXPECT_EQ(Text(url.ToLocalPath()), "C:\\a%00bA%4");
  URLC drive("file:///C|/dir/name.txt", nullptr);
  EXPECT_EQ(Text(drive.ToLocalPath()), "C:\\dir\\name.txt");
}

// Having a default port doesn't make a scheme supported, and "file" is supported without one.
// Names are compared whole and without regard to case, so "gopherx" doesn't get the port of
// "gopher".
TEST(URLC, DefaultPortsAndSupportedSchemes) {
  struct Case {
    const char* scheme;
    uint16_t port;
    bool supported;
  } cases[] = {
      {"HTTP", 80, true},    {"file", 0, true},     {"Ftp", 21, true},    {"https", 443, true},
      {"telnet", 23, false}, {"mailto", 25, false}, {"tftp", 69, false},  {"gopher", 70, false},
      {"finger", 79, false}, {"pop3", 110, false},  {"news", 119, false}, {"imap", 220, false},
      {"ldap", 389, false},  {"gopherx", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    URLC url;
    url.SetScheme(c.scheme);
    EXPECT_EQ(url.DefaultPort(), c.port);
    EXPECT_EQ(url.IsSupportedScheme(), c.supported);
  }
  // With no scheme set, both questions still have an answer: port 0 and not supported.
  URLC none;
  EXPECT_EQ(none.DefaultPort(), 0);
  EXPECT_FALSE(none.IsSupportedScheme());
}

// A relative text replaces what follows the base's last slash, so "c" against "/a/b" gives "/a/c".
// When normalising, "../d" against "/a/b/c" becomes "/a/b/../d" and then "/a/d". A text with its
// own scheme is returned untouched, even with ".." in it, and an empty one gives the base. A
// closing "." or ".." leaves no slash at the end.
TEST(ResolveURL, ResolvesAgainstTheBase) {
  struct Case {
    const char* text;
    const char* base;
    bool normalise;
    const char* expected;
  } cases[] = {
      {"", "http://h/a", true, "http://h/a"},
      {nullptr, "", true, "<null>"},
      {"x", "", true, "x"},
      {"ftp://o/p/../q", "http://h/a", true, "ftp://o/p/../q"},
      {"/root", "http://h/a/b#frag", true, "http://h/root"},
      {"#new", "http://h/a/b#old", true, "http://h/a/b#new"},
      {"c", "http://h/a/b", true, "http://h/a/c"},
      {"c", "http://h", true, "http://h/c"},
      {"../d", "http://h/a/b/c", true, "http://h/a/d"},
      {"../d", "http://h/a/b/c", false, "http://h/a/b/../d"},
      {"./e/./f/.", "http://h/a/", true, "http://h/a/e/f"},
      {"e/..", "http://h/a/", true, "http://h/a"},
      {".hidden/x", "http://h/a/", true, "http://h/a/.hidden/x"},
      // Climbing above the top of the path stays on the same server.
      {"../../../evil/x", "http://h/a", true, "http://h/evil/x"},
      {"/../x", "http://h/a", true, "http://h/x"},
      // Four slashes: the share is part of the root.
      {"/other", "file:////server/share/dir/f", true, "file:////server/share/other"},
      {"../../x", "file:////server/share/dir/f", true, "file:////server/share/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OrNull(c.text) + " against " + OrNull(c.base));
    EXPECT_EQ(Text(ResolveURL(c.text, c.base, c.normalise)), c.expected);
  }
}

// The URL libcurl is given carries the host in its ASCII form; nothing
// else of the text changes.
TEST(URLText, PutsTheHostOfALibcurlUrlInItsAsciiForm) {
  // The host is found first, after the last "@" of the authority, and only then decoded: %C3%BC
  // becomes "ü" and then part of the xn-- name. A decoded "/", "@" or zero byte is refused, since
  // it would change where the host begins or ends. On an error the text comes out unchanged.
  // Escapes outside the host stay as written.
  const struct {
    const char* text;
    uint32_t error;
    const char* out;
  } cases[] = {
      {"http://bücher.example:8080/in/a b.wyi", 0, "http://xn--bcher-kva.example:8080/in/a b.wyi"},
      {"https://ü:pä@BÜCHER.example/x", 0, "https://ü:pä@xn--bcher-kva.example/x"},
      {"http://a@b@bücher.example", 0, "http://a@b@xn--bcher-kva.example"},
      {"bücher.example/x", 0, "xn--bcher-kva.example/x"},
      {"http://host.example/bücher?q=ü#ü", 0, "http://host.example/bücher?q=ü#ü"},
      {"http://[::1]:80/ü", 0, "http://[::1]:80/ü"},
      {"http://-bücher.example/x", kErrorInvalidName, "http://-bücher.example/x"},
      // A host written percent-encoded is the name its bytes spell.
      {"https://b%C3%BCcher.example/x%20y", 0, "https://xn--bcher-kva.example/x%20y"},
      {"http://u%40:p@%62ook.example:81/", 0, "http://u%40:p@book.example:81/"},
      {"http://b%c3%bc.example", 0, "http://xn--b-eha.example"},
      // Codes that spell no name, or what only the URL's syntax holds.
      {"http://b%C3%ZZcher.example/", kErrorInvalidName, "http://b%C3%ZZcher.example/"},
      {"http://b%C3%B.example/", kErrorInvalidName, "http://b%C3%B.example/"},
      {"http://evil%2Fx.example/", kErrorInvalidName, "http://evil%2Fx.example/"},
      {"http://a%40b.example/", kErrorInvalidName, "http://a%40b.example/"},
      {"http://a%00b.example/", kErrorInvalidName, "http://a%00b.example/"},
      {"http://%C3%28.example/", kErrorInvalidName, "http://%C3%28.example/"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand to show that the call sets the output in each case, with an error or an
    // empty URL too.
    std::string out = "left over";
    EXPECT_EQ(UrlWithAsciiHost(c.text, &out), c.error);
    EXPECT_EQ(out, c.out);
  }
}

TEST(URLText, UnescapesLowerCasesAndFindsTheLastPart) {
  // Only a percent sign with two hex digits is decoded; "%zz" and the cut-off "%4" stay as text.
  EXPECT_EQ(Text(URLUnescape("a%20b%2Fc%zz%4")), "a b/c%zz%4");
  EXPECT_EQ(URLUnescape(nullptr), nullptr);
  // An array and not a literal, because the text is lowered in place. Only ASCII letters change;
  // the two bytes of "Ä" stay.
  char text[] = "MiXeD \xC3\x84";
  EXPECT_STREQ(LowerCaseString(text), "mixed \xC3\x84");
  const char* slashes = "a////b";
  // The slashes are at 1 to 4, so the last pair starts at 3. An empty text to search for is never
  // found, rather than matching at the end.
  EXPECT_EQ(FindLastSubstring(slashes, "//"), slashes + 3);
  EXPECT_EQ(FindLastSubstring(slashes, "x"), nullptr);
  EXPECT_EQ(FindLastSubstring(slashes, ""), nullptr);
}

}  // namespace
