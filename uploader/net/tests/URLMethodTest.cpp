// URL methods against the scripted server and Apache: redirections and
// their limits, authentication answers and their order, and the reopen of
// a connection closed under the response; the credential kinds and the
// Basic authoriser's scope rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/URLMethodC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/URLMethodOwner.h"
#include "uploader/net/url/URLC.h"

namespace {

using nettest::HeaderValue;
using nettest::RecordsWith;
using nettest::RecordT;
using nettest::ServerPort;
using nettest::Tag;

using nettest::OwnerC;

// A stand-in for the handshake authorisers: a token credential of its
// kind at the first challenge, nothing (and no reason) when asked again.
class TokenCredentialC : public CredentialC {
 public:
  TokenCredentialC(const AuthScopeC* scope, int32_t kind) : CredentialC(scope), kind_(kind) {}
  CredentialC* Clone() const override { return new TokenCredentialC(*this); }
  int32_t GetKind() const override { return kind_; }
  SecretTextC GetHeaderValue() override {
    return SecretTextC(std::string(CredentialKindName(kind_)) + " dG9rZW4=");
  }

 private:
  int32_t kind_;
};

class StandInAuthC : public AuthoriserC {
 public:
  explicit StandInAuthC(int32_t kind) : kind_(kind) {}
  CredentialC* CreateCredential(int32_t kind, const AuthScopeC* scope, int32_t* /*error*/,
                                CredentialC* previous) override {
    bool again = previous != nullptr;
    delete previous;
    return again ? nullptr : new TokenCredentialC(scope, kind);
  }
  bool Handles(int32_t kind) override { return kind == kind_; }

 private:
  int32_t kind_;
};

class URLMethodTest : public nettest::NetTest {
 protected:
  void SetUp() override {
    nettest::NetTest::SetUp();
    URLProxySettingsC::GetInstance()->Reset();
  }
  void TearDown() override {
    netIf_.settings.clear();
    URLProxySettingsC::GetInstance()->Reset();
    nettest::NetTest::TearDown();
  }
  static std::string Base(const std::string& kind) {
    return "http://127.0.0.1:" + std::to_string(ServerPort(kind, "http"));
  }
};

TEST_F(URLMethodTest, RedirectionsAreFollowedOnlyWhileSound) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  struct CaseT {
    const char* path;
    uint32_t error;
    size_t requests;
    const char* body;
  } cases[] = {
      // The first request and ten redirections; the eleventh is refused.
      {"/redirect-loop", 0xE050012E, 11, ""},
      {"/redirect-file", 0xE050012E, 1, ""},
      {"/redirect-bare", 0xE050012E, 1, ""},
      // A relative Location stays on the server; the redirect's own body
      // never reaches the owner.
      {"/redirect-relative", 0, 2, "hello"},
      // A connection closed under the response is reopened once.
      {"/closed", 0xE0500012, 2, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path);
    std::string tag = Tag();
    URLC url((Base("scripted") + c.path + "?" + tag).c_str(), nullptr);
    RequestOptionsC options;
    OwnerC owner;
    owner.Run(new URLGetC(&url, &owner, &options, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    EXPECT_EQ(owner.received, c.body);
    EXPECT_EQ(RecordsWith(tag).size(), c.requests);
  }
}

TEST_F(URLMethodTest, ChallengesAreAnsweredInOrderAndNeverTwice) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  HTTPBasicAuthC basic("u", "p");
  HTTPBasicAuthC noUser("", "");
  StandInAuthC negotiate(kCredNegotiate);
  StandInAuthC ntlm(kCredNTLM);
  struct CaseT {
    const char* name;
    const char* path;
    std::vector<AuthoriserC*> authorisers;
    bool withOptions;
    uint32_t error;
    std::vector<std::string> authorization;  // per request, in order
  } cases[] = {
      {"basic accepted once, refused again",
       "/basic",
       {&basic},
       true,
       0xE050001F,
       {"", "Basic dTpw"}},
      // Nothing was sent, so nothing was refused: the run has no pair.
      {"no user", "/basic", {&noUser}, true, 0xE050004D, {""}},
      {"no request options", "/basic", {&basic}, false, 0xE0500191, {""}},
      {"no authoriser for the scheme", "/digest", {&basic}, true, 0xE0500016, {""}},
      {"no authoriser at all", "/all-schemes", {}, true, 0xE0500016, {""}},
      // The list order of the session is Basic, NTLM, Negotiate; the
      // answer order is Negotiate, NTLM, Basic. A stand-in that gives
      // neither credential nor reason ends with the status.
      {"negotiate first",
       "/all-schemes",
       {&basic, &ntlm, &negotiate},
       true,
       0xE0500191,
       {"", "Negotiate dG9rZW4="}},
      {"then ntlm", "/all-schemes", {&basic, &ntlm}, true, 0xE0500191, {"", "NTLM dG9rZW4="}},
      {"then basic", "/all-schemes", {&basic}, true, 0xE050001F, {"", "Basic dTpw"}},
      // Several challenges in one header line.
      {"one line, basic", "/one-line", {&basic}, true, 0xE050001F, {"", "Basic dTpw"}},
      {"one line, ntlm first",
       "/one-line",
       {&basic, &ntlm},
       true,
       0xE0500191,
       {"", "NTLM dG9rZW4="}},
      // Credentials follow a redirection on the same server only.
      {"same host", "/redirect-same-host", {&basic}, true, 0xE050001F, {"", "", "Basic dTpw"}},
      {"other host", "/redirect-other-host", {&basic}, true, 0xE0500191, {"", ""}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tag = Tag();
    URLC url((Base("scripted") + c.path + "?" + tag).c_str(), nullptr);
    RequestOptionsC options;
    options.authorisers = c.authorisers;
    OwnerC owner;
    owner.Run(new URLMethodC(&url, "GET", &owner, c.withOptions ? &options : nullptr, nullptr, -1,
                             nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    std::vector<RecordT> records = RecordsWith(tag);
    std::vector<std::string> sent;
    for (const RecordT& r : records) sent.push_back(HeaderValue(r, "Authorization"));
    EXPECT_EQ(sent, c.authorization);
  }
  // The redirection to another host really went there.
  std::string tag = Tag();
  URLC url((Base("scripted") + "/redirect-other-host?" + tag).c_str(), nullptr);
  RequestOptionsC options;
  options.authorisers = {&basic};
  OwnerC owner;
  owner.Run(new URLMethodC(&url, "GET", &owner, &options, nullptr, -1, nullptr));
  std::vector<RecordT> records = RecordsWith(tag);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(HeaderValue(records[1], "Host"),
            "localhost:" + std::to_string(ServerPort("scripted", "http")));
}

// What a server accepted (here a session's protection space for "/hop/")
// goes on across its redirections within the server, also to a folder
// outside that space: the Basic credential itself, or a new Negotiate
// token. A redirection to another host carries none.
TEST_F(URLMethodTest, ARedirectionWithinTheServerKeepsWhatItAccepted) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  HTTPBasicAuthC basic("u", "p");
  StandInAuthC negotiate(kCredNegotiate);
  // The scope of the scripted server's Basic challenge.
  const AuthScopeC scope("Basic realm=\"scripted\"", "127.0.0.1",
                         static_cast<uint16_t>(ServerPort("scripted", "http")),
                         AuthScopeC::kServer);
  const BasicCredentialC accepted(&scope, "u", "p");
  const TokenCredentialC token(&scope, kCredNegotiate);
  struct CaseT {
    const char* name;
    const char* path;
    AuthoriserC* authoriser;
    const CredentialC* accepted;
    uint32_t error;
    std::vector<std::string> authorization;  // per request, in order
  } cases[] = {
      // The redirection's target then refuses it: a credential goes once.
      {"basic",
       "/hop/redirect-same-host",
       &basic,
       &accepted,
       0xE050001F,
       {"Basic dTpw", "Basic dTpw"}},
      {"negotiate",
       "/hop/redirect-same-host",
       &negotiate,
       &token,
       0xE0500016,
       {"Negotiate dG9rZW4=", "Negotiate dG9rZW4="}},
      {"other host", "/hop/redirect-other-host", &basic, &accepted, 0xE0500191, {"Basic dTpw", ""}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tag = Tag();
    URLC url((Base("scripted") + c.path + "?" + tag).c_str(), nullptr);
    RequestOptionsC options;
    options.authorisers = {c.authoriser};
    options.spaces.Accept(url, *c.accepted);
    OwnerC owner;
    owner.Run(new URLMethodC(&url, "GET", &owner, &options, nullptr, -1, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    std::vector<std::string> sent;
    for (const RecordT& r : RecordsWith(tag)) sent.push_back(HeaderValue(r, "Authorization"));
    EXPECT_EQ(sent, c.authorization);
  }
}

TEST_F(URLMethodTest, BasicNeverAnswersAProxy) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  netIf_.settings["http_proxy"] = Base("scripted");
  URLProxySettingsC::GetInstance()->Reset();
  HTTPBasicAuthC basic("u", "p");
  RequestOptionsC options;
  options.authorisers = {&basic};
  std::string tag = Tag();
  // Through the scripted server as proxy, to a server it never reaches.
  URLC url(("http://upload.invalid/proxy-basic?" + tag).c_str(), nullptr);
  OwnerC owner;
  owner.Run(new URLMethodC(&url, "GET", &owner, &options, nullptr, -1, nullptr));
  EXPECT_EQ(static_cast<uint32_t>(owner.error), 0xE0500197u);
  std::vector<RecordT> records = RecordsWith(tag);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(HeaderValue(records[0], "Proxy-Authorization"), "");
}

// Test programs running side by side share the scripted server and its
// log: a test finds its own requests there by its whole tag, never by one
// another test's tag merely holds (process 1523's "1523-1", the twelfth
// tag "523-12" of process 523).
TEST_F(URLMethodTest, ATestFindsOnlyItsOwnRequestsAtTheSharedServer) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  const std::string tag = Tag();
  for (const std::string& query : {"1" + tag, tag + "2", tag}) {
    URLC url((Base("scripted") + "/ok?" + query).c_str(), nullptr);
    OwnerC owner;
    owner.Run(new URLGetC(&url, &owner, nullptr, nullptr));
    EXPECT_EQ(owner.error, 0) << query;
  }
  std::vector<std::string> lines;
  for (const RecordT& r : RecordsWith(tag)) lines.push_back(r.line);
  EXPECT_EQ(lines, std::vector<std::string>{"GET /ok?" + tag + " HTTP/1.0"});
}

TEST_F(URLMethodTest, ApacheBasicTakesTheRightPasswordOnly) {
  ASSERT_NE(ServerPort("apache", "http"), 0);
  struct CaseT {
    const char* password;
    uint32_t error;
    bool stored;
  } cases[] = {{"s3cret pass", 0, true}, {"wrong", 0xE050001F, false}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.password);
    std::string name = "basic/" + Tag() + ".txt";
    std::string body = "inventory bytes\n";
    HTTPBasicAuthC basic("uploader", c.password);
    RequestOptionsC options;
    options.authorisers = {&basic};
    URLC url((Base("apache") + "/" + name).c_str(), nullptr);
    OwnerC owner(body);
    owner.Run(
        new URLPutC(&url, &owner, static_cast<int64_t>(body.size()), nullptr, &options, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    if (c.stored) {
      EXPECT_EQ(owner.status, 201);
    }
    EXPECT_EQ(nettest::ServerFile("apache", "htdocs/" + name), c.stored ? body : "");
  }
}

TEST_F(URLMethodTest, DownloadRateWindow) {
  ASSERT_NE(ServerPort("scripted", "http"), 0);
  struct RateNetIfC : nettest::TestNetIfC {
    int32_t GetMaxRate() override { return rate; }
    int32_t rate = -1;
  };
  struct CaseT {
    int32_t rate;
    uint32_t allowance;  // after the first poll
    uint32_t error;
  } cases[] = {{1000, 1000, 0}, {-1, 0xFFFFFFFF, 0}, {0, 0, 0xE050001B}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.rate);
    // A registry of its own, with this interface.
    StreamRegistryC::Terminate();
    RateNetIfC netIf;
    netIf.rate = c.rate;
    ASSERT_TRUE(StreamRegistryC::Initialise(50, &netIf));
    URLC url((Base("scripted") + "/ok?" + Tag()).c_str(), nullptr);
    RequestOptionsC options;
    OwnerC owner;
    auto* get = new URLGetC(&url, &owner, &options, nullptr);
    (void)StreamRegistryC::Poll();
    EXPECT_EQ(get->Allowance(), c.allowance);
    EXPECT_EQ(static_cast<uint32_t>(get->GetError()), c.error);
    get->Destroy();
    StreamRegistryC::Terminate();
    ASSERT_TRUE(StreamRegistryC::Initialise(50, &netIf_));
  }
}

// The network trace shows a server's port as the number it is: a port
// above 32767 (here one above the kernel's range for connecting sockets,
// where the test servers never listen) never reads as negative.
TEST_F(URLMethodTest, TheTraceShowsEveryPortAsItIs) {
  // A server of one answer on the first free port from 61000 on.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int port = 0;
  for (int candidate = 61000 + getpid() % 4000; port == 0 && candidate < 65536; ++candidate) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(candidate));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      port = candidate;
    }
  }
  ASSERT_NE(port, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread server([listener] {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[1024];
    ssize_t got = 0;
    while (request.find("\r\n\r\n") == std::string::npos &&
           (got = recv(client, buffer, sizeof buffer, 0)) > 0) {
      request.append(buffer, static_cast<size_t>(got));
    }
    const char answer[] = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    (void)send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(client);
  });
  std::vector<std::string> lines;
  {
    nettest::NetTraceLinesC trace({"Communication/Network/Library/Basic/PersistentConnections",
                                   "Communication/Network/Library/Detail/PersistentConnections",
                                   "Communication/Network/Library/Detail/HTTP",
                                   "Communication/Network/Library/Basic/Socket"});
    URLC url(("http://127.0.0.1:" + std::to_string(port) + "/ok").c_str(), nullptr);
    RequestOptionsC options;
    OwnerC owner;
    owner.Run(new URLGetC(&url, &owner, &options, nullptr));
    EXPECT_EQ(owner.received, "hello");
    lines = trace.lines;
  }
  server.join();
  close(listener);
  const std::string shown = ":" + std::to_string(port);
  size_t naming = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(":-"), std::string::npos) << line;
    if (line.find(shown) != std::string::npos) ++naming;
  }
  // The proxy choice, the pool's wish and its new connection, the HTTP
  // connection, the dial.
  EXPECT_GE(naming, 5u) << testing::PrintToString(lines);
}

TEST(CredentialTest, KindsOfChallenges) {
  struct CaseT {
    const char* challenge;
    int32_t kind;
  } cases[] = {
      {nullptr, kCredNone},
      {"", kCredNone},
      {"NTLM", kCredNTLM},
      {"NTLM TlRMTVNTUAAB", kCredNTLMToken},
      {"Negotiate", kCredNegotiate},
      {"negotiate YIIG", kCredNegotiateToken},
      {"Basic realm=\"x\"", kCredBasic},
      {"Digest realm=\"x\"", kCredDigest},
      {"Bearer", kCredNone},
      {"Basi", kCredNone},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(CredentialKind(c.challenge), c.kind) << (c.challenge ? c.challenge : "null");
  }
  // Several challenges in one header value; commas inside quoted strings
  // and between one challenge's parameters do not part challenges.
  const struct {
    const char* value;
    std::vector<std::string> challenges;
  } lists[] = {
      {nullptr, {}},
      {"", {}},
      {" , ,", {}},
      {"Basic realm=\"x\"", {"Basic realm=\"x\""}},
      {"Bogus0 realm=\"x\", Basic realm=\"probe\"",
       {"Bogus0 realm=\"x\"", "Basic realm=\"probe\""}},
      {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\", now\", Basic "
       "realm=\"simple\"",
       {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\", now\"",
        "Basic realm=\"simple\""}},
      {"NTLM, Negotiate YIIG==, Basic realm = x ,Digest",
       {"NTLM", "Negotiate YIIG==", "Basic realm = x", "Digest"}},
      {"realm=x, NTLM", {"realm=x", "NTLM"}},
      {"Basic realm=\"unterminated, NTLM", {"Basic realm=\"unterminated, NTLM"}},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(SplitChallenges(list.value), list.challenges) << (list.value ? list.value : "null");
  }
  EXPECT_STREQ(CredentialKindName(4), "NTLM ");
  EXPECT_STREQ(CredentialKindName(9), "Invalid CredType");
  AuthScopeC scope("Basic realm=\"x\"", "h", 80, AuthScopeC::kServer);
  BasicCredentialC credential(&scope, "a", "b");
  const SecretTextC value = credential.GetHeaderValue();
  EXPECT_STREQ(value.c_str(), "Basic YTpi");
}

TEST(CredentialTest, BasicAuthoriserScopes) {
  const AuthScopeC server("Basic realm=\"x\"", "Host.example", 80, AuthScopeC::kServer);
  struct CaseT {
    const char* name;
    const char* user;
    const AuthScopeC previous;
    const AuthScopeC wanted;
    bool credential;
    uint32_t error;
    int32_t target;                    // of the answer's scope
    const char* sentUser = "ftpuser";  // the user of previous
  } cases[] = {
      {"same scope", "u", server, server, false, 0xE050001F, 0},
      {"host differs in case only", "u", server,
       AuthScopeC("Basic realm=\"x\"", "host.EXAMPLE", 80, 0), false, 0xE050001F, 0},
      {"stored star matches any text", "u", AuthScopeC("*", "Host.example", 80, 0), server, false,
       0xE050001F, 0},
      {"other port", "u", server, AuthScopeC("Basic realm=\"x\"", "Host.example", 81, 0), true, 0,
       0},
      {"proxy", "u", server, AuthScopeC("Basic realm=\"p\"", "proxy", 3128, 1), false, 0, 0},
      {"no user, FTP login carried over", "", AuthScopeC("FTP", "ftp", 21, 3),
       AuthScopeC("FTP", "ftp", 21, 2), true, 0, 2},
      {"no user, other server", "", AuthScopeC("FTP", "ftp", 21, 3),
       AuthScopeC("FTP", "other", 21, 2), false, 0xE050001F, 0},
      // The carried login went and was refused: a pair the server refused,
      // or the anonymous login, which tells that the run has no pair.
      {"no user, FTP login refused", "", AuthScopeC("FTP", "ftp", 21, 2),
       AuthScopeC("FTP", "ftp", 21, 2), false, 0xE050001F, 0},
      {"no user, anonymous login refused", "", AuthScopeC("FTP", "ftp", 21, 2),
       AuthScopeC("FTP", "ftp", 21, 2), false, 0xE0500064, 0, "anonymous"},
      {"a user named anonymous, refused", "anonymous", AuthScopeC("FTP", "ftp", 21, 2),
       AuthScopeC("FTP", "ftp", 21, 2), false, 0xE050001F, 0, "anonymous"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPBasicAuthC authoriser(c.user, "pw");
    int32_t error = 0;
    std::unique_ptr<CredentialC> answer(authoriser.CreateCredential(
        kCredBasic, &c.wanted, &error, new BasicCredentialC(&c.previous, c.sentUser, "x")));
    EXPECT_EQ(answer != nullptr, c.credential);
    EXPECT_EQ(static_cast<uint32_t>(error), c.error);
    if (answer != nullptr) {
      EXPECT_EQ(answer->Scope()->Target(), c.target);
    }
  }
}

}  // namespace
