// The NTLM and Negotiate authorisers: their credentials, their failures,
// and uploads to Apache (mod_auth_gssapi) and through squid on the test
// realm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text/StringC.h"
#include "os/libraries/Libraries.h"
#include "os/platform/PlatformC.h"
#include "os/sspi/Sspi.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/ExplicitIdentity.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"
#include "uploader/net/auth/NTLMCredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/URLMethodC.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/net/tests/URLMethodOwner.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

using nettest::OwnerC;
using nettest::ServerPort;
using nettest::Tag;

std::string Header(CredentialC* credential) { return credential->GetHeaderValue().c_str(); }

// The lines of one of apache_gss's logs that hold text.
std::vector<std::string> LogLines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(nettest::ServerFile("apache_gss", log));
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The mechanism Apache names for the last request holding text that
// passed ("Negotiate/krb5", "Negotiate/NTLM", "NTLM/NTLM"), else "".
// Apache logs a request after its response has gone out: when a passed
// request is expected, wait for its line (the access log is written
// before this one, so its lines are there too).
std::string Mechanism(const std::string& text, bool expectPassed = true) {
  for (int attempt = 0;; ++attempt) {
    std::string mechanism;
    for (const std::string& line : LogLines("gss.log", text)) {
      // "<request line> <status> <mechanism>"
      size_t last = line.rfind(' ');
      size_t status = line.rfind(' ', last - 1);
      if (last == std::string::npos || status == std::string::npos) continue;
      if (line[status + 1] == '2') mechanism = line.substr(last + 1);
    }
    if (!mechanism.empty() || !expectPassed || attempt == 100) return mechanism;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The client ports of the requests holding text: one per connection.
std::set<std::string> Connections(const std::string& text) {
  std::set<std::string> ports;
  for (const std::string& line : LogLines("access.log", text)) {
    ports.insert(line.substr(0, line.find(' ')));
  }
  return ports;
}

TEST(NtlmCredentialTest, HeaderValueNamesTheSchemeWithAToken) {
  const uint8_t token[] = {'t', 'o', 'k'};
  struct CaseT {
    const char* challenge;
    int32_t kind;
    const char* header;
  } cases[] = {
      {"NTLM", kCredNTLM, "NTLM dG9r"},
      {"NTLM c2VydmVy", kCredNTLMToken, "NTLM dG9r"},
      {"Negotiate", kCredNegotiate, "Negotiate dG9r"},
      {"negotiate c2VydmVy", kCredNegotiateToken, "Negotiate dG9r"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.challenge);
    AuthScopeC scope(c.challenge, "h", 80, AuthScopeC::kServer);
    NTLMCredentialC credential(&scope, token, sizeof token);
    EXPECT_EQ(credential.GetKind(), c.kind);
    EXPECT_EQ(Header(&credential), c.header);
    std::unique_ptr<CredentialC> copy(credential.Clone());
    EXPECT_EQ(Header(copy.get()), c.header);
  }
}

TEST(NtlmCredentialTest, AccountNamesSplitAtTheFirstBackslash) {
  struct CaseT {
    const char* name;
    const char* user;
    const char* domain;
  } cases[] = {{"DOM\\user", "user", "DOM"},
               {"user", "user", "DEFAULT"},
               {"A\\b\\c", "b\\c", "A"},
               {"\\user", "user", ""}};
  for (const CaseT& c : cases) {
    ExplicitIdentityT identity;
    SplitAccountName(c.name, "DEFAULT", &identity);
    EXPECT_EQ(identity.user, c.user) << c.name;
    EXPECT_EQ(identity.domain, c.domain) << c.name;
  }
}

TEST(NtlmCredentialTest, KindsOutOfTurnAreRefused) {
  NTLMAuthoriserC ntlm(nullptr);
  HTTPKerberosAuthoriserC negotiate(nullptr);
  AuthScopeC scope("NTLM", "h", 80, AuthScopeC::kServer);
  struct CaseT {
    AuthoriserC* authoriser;
    int32_t kind;
  } cases[] = {{&ntlm, kCredNTLMToken},
               {&ntlm, kCredBasic},
               {&ntlm, kCredNegotiate},
               {&negotiate, kCredNegotiateToken},
               {&negotiate, kCredNTLM}};
  for (const CaseT& c : cases) {
    int32_t error = 0;
    EXPECT_EQ(c.authoriser->CreateCredential(c.kind, &scope, &error, nullptr), nullptr);
    EXPECT_EQ(error, kNetErrAuthKindNotHandled) << c.kind;
  }
  EXPECT_TRUE(ntlm.Handles(kCredNTLM) && ntlm.Handles(kCredNTLMToken) &&
              !ntlm.Handles(kCredNegotiate));
  EXPECT_TRUE(negotiate.Handles(kCredNegotiate) && negotiate.Handles(kCredNegotiateToken) &&
              !negotiate.Handles(kCredBasic));
}

// Off Windows NT no security package is loaded: the Negotiate authoriser
// answers that the package is missing, and gives no credential.
TEST(NtlmCredentialTest, NegotiateOffNtHasNoPackage) {
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[os]\nplatform = 1\nmajor = 4\nminor = 10\n");
  ScopedPlatformC platform(machine.Path());
  HTTPKerberosAuthoriserC negotiate(nullptr);
  AuthScopeC scope("Negotiate", "localhost", 80, AuthScopeC::kServer);
  int32_t error = 0;
  EXPECT_EQ(negotiate.CreateCredential(kCredNegotiate, &scope, &error, nullptr), nullptr);
  EXPECT_EQ(error, kSecESecpkgNotFound);
}

class SspiAuthoriserTest : public nettest::RealmTest {
 protected:
  void SetUp() override {
    nettest::RealmTest::SetUp();
    URLProxySettingsC::GetInstance()->Reset();
  }
  void TearDown() override {
    netIf_.settings.clear();
    URLProxySettingsC::GetInstance()->Reset();
  }
  // Runs method on a registry of its own: servers bind NTLM to the
  // connection, so no case may inherit another's kept-alive connection.
  void Run(OwnerC* owner, URLProxyC* method) {
    owner->Run(method);
    StreamRegistryC::Terminate();
  }
  void Begin() {
    StreamRegistryC::SetStopFlag(false);
    ASSERT_TRUE(StreamRegistryC::Initialise(50, &netIf_));
  }
  static std::string Apache() {
    return "http://localhost:" + std::to_string(ServerPort("apache_gss", "http"));
  }
  // PUTs body to url with the session's authorisers (Basic with user and
  // password, then NTLM and Negotiate on it); the method's error.
  int32_t Put(const std::string& url, const std::string& body, const char* user,
              const char* password, bool withNegotiate = true) {
    HTTPBasicAuthC basic(user, password);
    NTLMAuthoriserC ntlm(&basic);
    HTTPKerberosAuthoriserC negotiate(&basic);
    RequestOptionsC options;
    options.authorisers = {&basic, &ntlm};
    if (withNegotiate) options.authorisers.push_back(&negotiate);
    URLC target(url.c_str(), nullptr);
    OwnerC owner(body);
    Begin();
    Run(&owner, new URLPutC(&target, &owner, static_cast<int64_t>(body.size()), nullptr, &options,
                            nullptr));
    status_ = owner.status;
    return owner.error;
  }
  std::string Stored(const std::string& name) {
    return nettest::ServerFile("apache_gss", "htdocs/" + name);
  }
  // An NTLM user file in tree with the realm's first user and a password
  // the servers refuse; its path.
  std::string WrongPasswordFile(const TempTreeC& tree) {
    return tree.WriteFile("ntlm_users", realm_["domain"] + ":" + realm_["user"] + ":not-" +
                                            realm_["password"] + "\n");
  }
  nettest::TestNetIfC netIf_;
  int32_t status_ = 0;
};

TEST_F(SspiAuthoriserTest, UploadsAuthenticateAsTheRightUser) {
  // The client's NTLM users: none, the realm's, or the first user with a
  // password the server refuses.
  enum UserFileE { kNoFile, kRealmFile, kWrongPassword };
  struct CaseT {
    const char* name;
    const char* folder;
    bool ticket;
    UserFileE userFile;
    const char* user;  // UploadUser: "" none, else "<realm or domain>\<second user>"
    bool withNegotiate;
    uint32_t error;
    const char* mechanism;  // as Apache logs it
    size_t connections;     // 0: not looked at
    bool viaSquid;          // through squid's Negotiate port (the ticket)
  } cases[] = {
      {"negotiate with the ticket", "negotiate", true, kNoFile, "", true, 0, "Negotiate/krb5", 1,
       false},
      {"ntlm wrapped in negotiate", "ntlm", false, kRealmFile, "", true, 0, "Negotiate/NTLM", 1,
       false},
      {"ntlm on its own", "ntlm", false, kRealmFile, "", false, 0, "NTLM/NTLM", 1, false},
      // No ticket, no NTLM credentials and no user: the server asks for
      // what the run has none of (no token went, none was refused).
      {"all schemes, nothing to offer", "any", false, kNoFile, "", true, 0xE050004D, "", 0, false},
      // A server that takes Negotiate alone asks for a ticket; a user and
      // password log in at the realm's KDC for one.
      {"negotiate alone, nothing to offer", "negotiate", false, kNoFile, "", true, 0xE0500062, "",
       0, false},
      {"negotiate alone, explicit identity", "negotiate", false, kNoFile, "realm", true, 0,
       "Negotiate/krb5", 0, false},
      // A refused handshake is begun again with the explicit identity, on
      // a connection of its own; without one, the refusal names what the
      // account sent (its ticket, or its NTLM user file's identity).
      {"refused ticket, explicit identity", "other", true, kNoFile, "realm", true, 0,
       "Negotiate/krb5", 2, false},
      {"refused ticket, no user", "other", true, kNoFile, "", true, 0xE0500060, "", 0, false},
      {"refused ntlm, explicit identity", "ntlm", false, kWrongPassword, "domain", true, 0,
       "Negotiate/NTLM", 2, false},
      {"refused ntlm, no user", "ntlm", false, kWrongPassword, "", true, 0xE0500061, "", 0, false},
      {"refused ntlm on its own, no user", "ntlm", false, kWrongPassword, "", false, 0xE0500061, "",
       0, false},
      // squid pins a connection to Apache to the client's, which must be
      // kept through the legs (Apache sees squid's connections only).
      {"ntlm through squid", "ntlm", true, kRealmFile, "", true, 0, "Negotiate/NTLM", 0, true},
      {"refused ntlm on its own, explicit identity", "ntlm", false, kWrongPassword, "domain", false,
       0, "NTLM/NTLM", 2, false},
  };
  TempTreeC tree("wy-ntlm-users");
  const std::string wrongFile = WrongPasswordFile(tree);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    netIf_.settings.clear();
    if (c.viaSquid) {
      netIf_.settings["http_proxy"] =
          "http://127.0.0.1:" + std::to_string(ServerPort("squid", "negotiate"));
    }
    URLProxySettingsC::GetInstance()->Reset();
    if (!c.ticket) env.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/no-such-cache");
    if (c.userFile == kRealmFile) env.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/ntlm_users");
    if (c.userFile == kWrongPassword) env.Set("NTLM_USER_FILE", wrongFile);
    std::string user;
    std::string password;
    if (*c.user != '\0') {
      user = realm_[c.user] + "\\" + realm_["other"];
      password = realm_["other_password"];
    }
    std::string name = std::string(c.folder) + "/" + Tag() + ".wyi";
    std::string body = "inventory of " + std::string(c.name) + "\n";
    EXPECT_EQ(static_cast<uint32_t>(Put(Apache() + "/" + name, body, user.c_str(), password.c_str(),
                                        c.withNegotiate)),
              c.error);
    EXPECT_EQ(Stored(name), c.error == 0 ? body : "");
    EXPECT_EQ(Mechanism(name, *c.mechanism != '\0'), c.mechanism);
    if (c.connections != 0) {
      EXPECT_EQ(Connections(name).size(), c.connections);
    }
  }
}

// A whole upload session on a machine of the given NT version, to Apache's
// NTLM folder with the client's NTLM user file. NT 4 has no Negotiate: the
// session speaks NTLM itself, on one connection; when the server refuses
// the user file's password, UploadUser goes as the explicit identity on a
// new connection. From NT 5 on, NTLM comes wrapped in Negotiate.
TEST_F(SspiAuthoriserTest, SessionsSpeakNtlmItselfUnderNt4) {
  struct CaseT {
    const char* name;
    int major;
    bool wrongPassword;  // else the realm's user file and no UploadUser
    const char* mechanism;
    size_t connections;
  } cases[] = {
      {"nt 4, the user file", 4, false, "NTLM/NTLM", 1},
      {"nt 4, refused, explicit identity", 4, true, "NTLM/NTLM", 2},
      {"nt 10, the user file", 10, false, "Negotiate/NTLM", 1},
  };
  UseEmptyCache();
  TempTreeC tree("wy-nt-session");
  const std::string bytes(70000, 'n');
  tree.WriteFile("src/report.wyi.gz", bytes);
  const std::string wrongFile = WrongPasswordFile(tree);
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.Path("src").c_str()), 0);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    env.Set("NTLM_USER_FILE", c.wrongPassword ? wrongFile : nettest::RealmFolder() + "/ntlm_users");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[os]\nmajor = " + std::to_string(c.major) + "\n");
    ScopedPlatformC platform(machine.Path());
    std::string user;
    std::string password;
    if (c.wrongPassword) {
      user = realm_["domain"] + "\\" + realm_["other"];
      password = realm_["other_password"];
    }
    const std::string folder = "ntlm/" + Tag() + "-session";
    {
      wyk_NetTransferC transfer(StringC((Apache() + "/" + folder).c_str(), "system-8"));
      ASSERT_EQ(transfer.Open(StringC(user.c_str(), "system-8"),
                              StringC(password.c_str(), "system-8"), StringC(""), 0, 0, 10),
                0);
      EXPECT_EQ(transfer.WriteFile(StringC("report.wyi.gz")), 0);
    }
    const std::string stored = folder + "/report.wyi.gz";
    EXPECT_EQ(Stored(stored), bytes);
    EXPECT_EQ(Mechanism(stored, *c.mechanism != '\0'), c.mechanism);
    EXPECT_EQ(Connections(folder).size(), c.connections);
  }
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

TEST_F(SspiAuthoriserTest, ABrokenNtlmChallengeFailsTheStep) {
  UseNtlmUserFile();
  NTLMAuthoriserC ntlm(nullptr);
  AuthScopeC first("NTLM", "localhost", 80, AuthScopeC::kServer);
  int32_t error = 0;
  CredentialC* start = ntlm.CreateCredential(kCredNTLM, &first, &error, nullptr);
  ASSERT_NE(start, nullptr) << std::hex << error;
  EXPECT_EQ(Header(start).rfind("NTLM ", 0), 0u);
  AuthScopeC broken("NTLM @@not base64@@", "localhost", 80, AuthScopeC::kServer);
  EXPECT_EQ(ntlm.CreateCredential(kCredNTLMToken, &broken, &error, start), nullptr);
  EXPECT_EQ(error, kNetErrNtlmStepFailed);
}

// The function table is looked up once per process: a fresh process (the
// death test's re-run of this test alone) for each broken "secur32.dll".
int32_t NtlmStartError() {
  NTLMAuthoriserC ntlm(nullptr);
  AuthScopeC scope("NTLM", "localhost", 80, AuthScopeC::kServer);
  int32_t error = 0;
  std::unique_ptr<CredentialC> credential(
      ntlm.CreateCredential(kCredNTLM, &scope, &error, nullptr));
  return credential == nullptr ? error : 0;
}

int32_t FailingEnumerate(uint32_t* /*count*/, SecPkgInfoAT** /*packages*/) {
  return kSecEInternalError;
}

SecurityFunctionTableAT* BrokenTable() {
  static SecurityFunctionTableAT table{};
  table.enumerateSecurityPackages = &FailingEnumerate;
  return &table;
}

// A "secur32.dll" whose table cannot list the packages.
void RegisterBrokenSecur32() {
  LibrarySymbolT row{"InitSecurityInterfaceA", reinterpret_cast<void*>(&BrokenTable)};
  RegisterLibraryStandIn("secur32", &row, 1);
}

TEST(NtlmBackendTest, AMissingOrBrokenSecur32Fails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RemoveLibraryStandIn("secur32");
        std::_Exit(NtlmStartError() == kNetErrSspiTableMissing ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        RegisterBrokenSecur32();
        std::_Exit(NtlmStartError() == kNetErrSspiPackagesFailed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The proxy's Negotiate is answered with the ticket; its Basic never (the
// Basic authoriser answers servers only). Apache's NTLM proxy binds the
// handshake to the connection: its legs share one kept-alive connection.
TEST_F(SspiAuthoriserTest, ProxiesAskingForNegotiateOrBasic) {
  struct CaseT {
    const char* name;
    const char* server;  // the proxy: squid or apache_gss
    const char* port;    // its port: squid's "negotiate" or "basic", Apache's "http"
    bool ntlmUsers;      // the client has the realm's NTLM users and no ticket
    uint32_t error;
  } cases[] = {
      {"squid negotiate, the ticket", "squid", "negotiate", false, 0},
      {"squid basic, never answered", "squid", "basic", false, 0xE0500197},
      {"apache ntlm, one connection", "apache_gss", "http", true, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    if (c.ntlmUsers) {
      env.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/no-such-cache");
      env.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/ntlm_users");
    }
    std::string port = std::to_string(ServerPort(c.server, c.port));
    netIf_.settings["http_proxy"] = "http://127.0.0.1:" + port;
    URLProxySettingsC::GetInstance()->Reset();
    HTTPBasicAuthC basic("", "");
    NTLMAuthoriserC ntlm(&basic);
    HTTPKerberosAuthoriserC negotiate(&basic);
    RequestOptionsC options;
    options.authorisers = {&basic, &ntlm, &negotiate};
    // The plain Apache as the server behind the proxy.
    const std::string path = "/hello.txt?" + Tag();
    URLC url(("http://127.0.0.1:" + std::to_string(ServerPort("apache", "http")) + path).c_str(),
             nullptr);
    OwnerC owner;
    Begin();
    Run(&owner, new URLMethodC(&url, "GET", &owner, &options, nullptr, -1, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    if (c.error == 0) {
      EXPECT_EQ(owner.received, "hello from apache\n");
    }
    if (std::string(c.server) == "apache_gss") {
      EXPECT_EQ(Mechanism(path + " "), "Negotiate/NTLM");
      EXPECT_EQ(Connections(path + " ").size(), 1u);
    }
  }
}

}  // namespace
