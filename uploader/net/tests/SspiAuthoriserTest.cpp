// The NTLM and Negotiate authorisers: their credentials, their failures,
// and uploads to Apache (mod_auth_gssapi) and through squid on the test
// realm.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/libraries/Libraries.h"
#include "os/sspi/Sspi.h"
#include "os/status/StatusCodes.h"
#include "uploader/URLC.h"
#include "uploader/net/CredentialC.h"
#include "uploader/net/ExplicitIdentity.h"
#include "uploader/net/HTTPBasicAuthC.h"
#include "uploader/net/HTTPKerberosAuthoriserC.h"
#include "uploader/net/NTLMAuthoriserC.h"
#include "uploader/net/NTLMCredentialC.h"
#include "uploader/net/RequestOptionsC.h"
#include "uploader/net/URLMethodC.h"
#include "uploader/net/URLProxyC.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/net/tests/URLMethodOwner.h"

namespace {

using nettest::OwnerC;
using nettest::ServerPort;
using nettest::Tag;

std::string Header(CredentialC* credential) {
  std::unique_ptr<char[]> value(credential->GetHeaderValue());
  return value != nullptr ? value.get() : "";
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
  } cases[] = {{"DOM\\user", "user", "DOM"}, {"user", "user", "DEFAULT"},
               {"A\\b\\c", "b\\c", "A"}, {"\\user", "user", ""}};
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
  } cases[] = {{&ntlm, kCredNTLMToken}, {&ntlm, kCredBasic}, {&ntlm, kCredNegotiate},
               {&negotiate, kCredNegotiateToken}, {&negotiate, kCredNTLM}};
  for (const CaseT& c : cases) {
    int32_t error = 0;
    EXPECT_EQ(c.authoriser->CreateCredential(c.kind, &scope, &error, nullptr), nullptr);
    EXPECT_EQ(error, kNetErrAuthKindNotHandled) << c.kind;
  }
  EXPECT_TRUE(ntlm.Handles(kCredNTLM) && ntlm.Handles(kCredNTLMToken) && !ntlm.Handles(kCredNegotiate));
  EXPECT_TRUE(negotiate.Handles(kCredNegotiate) && negotiate.Handles(kCredNegotiateToken) &&
              !negotiate.Handles(kCredBasic));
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
  nettest::TestNetIfC netIf_;
  int32_t status_ = 0;
};

TEST_F(SspiAuthoriserTest, UploadsAuthenticateAsTheRightUser) {
  struct CaseT {
    const char* name;
    const char* folder;
    bool ticket;
    bool userFile;
    const char* user;  // UploadUser: "" none, "other" the realm's second user
    bool withNegotiate;
    uint32_t error;
  } cases[] = {
      {"negotiate with the ticket", "negotiate", true, false, "", true, 0},
      {"ntlm wrapped in negotiate", "ntlm", false, true, "", true, 0},
      {"ntlm on its own", "ntlm", false, true, "", false, 0},
      {"all schemes, nothing to offer", "any", false, false, "", true,
       static_cast<uint32_t>(kSecENoCredentials)},
      {"refused ticket, explicit identity", "other", true, false, "other", true, 0},
      {"refused ticket, no user", "other", true, false, "", true, 0xE050001F},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    if (!c.ticket) env.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/no-such-cache");
    if (c.userFile) env.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/ntlm_users");
    std::string user;
    std::string password;
    if (std::string(c.user) == "other") {
      user = realm_["realm"] + "\\" + realm_["other"];
      password = realm_["other_password"];
    }
    std::string name = std::string(c.folder) + "/" + Tag() + ".wyi";
    std::string body = "inventory of " + std::string(c.name) + "\n";
    EXPECT_EQ(static_cast<uint32_t>(Put(Apache() + "/" + name, body, user.c_str(), password.c_str(),
                                        c.withNegotiate)),
              c.error);
    EXPECT_EQ(Stored(name), c.error == 0 ? body : "");
  }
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
  std::unique_ptr<CredentialC> credential(ntlm.CreateCredential(kCredNTLM, &scope, &error, nullptr));
  return credential == nullptr ? error : 0;
}

int32_t FailingEnumerate(uint32_t* /*count*/, SecPkgInfoAT** /*packages*/) { return kSecEInternalError; }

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
// Basic authoriser answers servers only).
TEST_F(SspiAuthoriserTest, ProxiesAskingForNegotiateOrBasic) {
  struct CaseT {
    const char* name;
    const char* proxy;  // squid's port: "negotiate" or "basic"
    uint32_t error;
  } cases[] = {
      {"squid negotiate, the ticket", "negotiate", 0},
      {"squid basic, never answered", "basic", 0xE0500197},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string port = std::to_string(ServerPort("squid", c.proxy));
    netIf_.settings["http_proxy"] = "http://127.0.0.1:" + port;
    URLProxySettingsC::GetInstance()->Reset();
    HTTPBasicAuthC basic("", "");
    NTLMAuthoriserC ntlm(&basic);
    HTTPKerberosAuthoriserC negotiate(&basic);
    RequestOptionsC options;
    options.authorisers = {&basic, &ntlm, &negotiate};
    // The plain Apache as the server behind the proxy.
    URLC url(("http://127.0.0.1:" + std::to_string(ServerPort("apache", "http")) + "/hello.txt?" + Tag()).c_str(),
             nullptr);
    OwnerC owner;
    Begin();
    Run(&owner, new URLMethodC(&url, "GET", &owner, &options, nullptr, -1, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(owner.error), c.error);
    if (c.error == 0) {
      EXPECT_EQ(owner.received, "hello from apache\n");
    }
  }
}

}  // namespace
