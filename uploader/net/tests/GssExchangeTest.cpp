// The Negotiate and NTLM token exchanges over GSSAPI, run against the test
// realm: the client side under test, the server side an acceptor in this
// process with the realm's HTTP keytab and NTLM users.
#include <gssapi/gssapi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/process/ProcessStop.h"
#include "os/sspi/KdcWaits.h"
#include "os/sspi/gssapi/GssExchange.h"
#include "os/status/StatusCodes.h"
#include "tests/support/RunClockC.h"
#include "uploader/net/tests/RealmSupport.h"

namespace {

using nettest::RealmFolder;

// The server side of one exchange. Accept takes a client token and gives
// the answer; Peer names the client once the context is complete.
class AcceptorC {
 public:
  ~AcceptorC() {
    OM_uint32 minor = 0;
    if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    if (peer_ != GSS_C_NO_NAME) gss_release_name(&minor, &peer_);
  }
  // GSS major status.
  OM_uint32 Accept(const std::vector<uint8_t>& token, std::vector<uint8_t>* answer) {
    OM_uint32 minor = 0;
    gss_buffer_desc in{token.size(), const_cast<uint8_t*>(token.data())};
    gss_buffer_desc out{0, nullptr};
    if (peer_ != GSS_C_NO_NAME) gss_release_name(&minor, &peer_);
    OM_uint32 major = gss_accept_sec_context(&minor, &context_, GSS_C_NO_CREDENTIAL, &in,
                                             GSS_C_NO_CHANNEL_BINDINGS, &peer_, nullptr, &out,
                                             nullptr, nullptr, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(out.value);
    answer->assign(bytes, bytes + out.length);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return major;
  }
  std::string Peer() const {
    if (peer_ == GSS_C_NO_NAME) return {};
    OM_uint32 minor = 0;
    gss_buffer_desc text{0, nullptr};
    if (gss_display_name(&minor, peer_, &text, nullptr) != GSS_S_COMPLETE) return {};
    std::string name(static_cast<const char*>(text.value), text.length);
    gss_release_buffer(&minor, &text);
    return name;
  }

 private:
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  gss_name_t peer_ = GSS_C_NO_NAME;
};

class GssExchangeTest : public nettest::RealmTest {
 protected:
  void SetUp() override {
    nettest::RealmTest::SetUp();
    env_.Set("KRB5_KTNAME", "FILE:" + RealmFolder() + "/http.keytab");
  }

  // Runs the whole exchange; returns the client's last status and leaves
  // the acceptor's view in peer_ and the package in package_.
  int32_t Exchange(GssMechE mech, const GssIdentityT* identity, const std::string& target) {
    std::unique_ptr<GssCredentialC> cred;
    int32_t status = GssCredentialC::Acquire(mech, identity, &cred);
    if (status != 0) return status;
    GssContextC context(mech, cred->Shared());
    cred.reset();  // the context keeps what it needs
    AcceptorC acceptor;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    for (int leg = 0; leg < 6; ++leg) {
      status = context.Step(target, 0x80C, in.data(), in.size(), &out);
      if (status < 0) return status;
      EXPECT_LE(out.size(), kGssMaxToken);
      if (out.empty()) break;
      OM_uint32 major = acceptor.Accept(out, &in);
      if (GSS_ERROR(major)) {
        accepted_ = false;
        return status;
      }
      if (major == GSS_S_COMPLETE && status == 0) break;
      if (major == GSS_S_COMPLETE && in.empty()) break;
    }
    accepted_ = true;
    peer_ = acceptor.Peer();
    package_ = context.NegotiatedPackage();
    return status;
  }

  bool accepted_ = false;
  std::string peer_;
  std::string package_;
};

TEST_F(GssExchangeTest, CredentialsReachTheServerAsTheirUser) {
  struct CaseT {
    const char* name;
    GssMechE mech;
    bool ticket;
    bool userFile;
    bool explicitOther;  // the realm's second user by password
    const char* target;
    const char* package;
    const char* peer;  // "user" or "other", qualified below
  } cases[] = {
      {"negotiate, ticket", GssMechE::kNegotiate, true, false, false, "HTTP/localhost", "Kerberos",
       "user"},
      {"negotiate, ticket, by address", GssMechE::kNegotiate, true, false, false, "HTTP/127.0.0.1",
       "Kerberos", "user"},
      {"negotiate, password", GssMechE::kNegotiate, false, false, true, "HTTP/localhost",
       "Kerberos", "other"},
      {"negotiate, user file only", GssMechE::kNegotiate, false, true, false, "HTTP/localhost",
       "NTLM", "user"},
      {"ntlm, user file", GssMechE::kNtlm, false, true, false, "", "NTLM", "user"},
      {"ntlm, password", GssMechE::kNtlm, false, false, true, "", "NTLM", "other"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    if (!c.ticket) env.Set("KRB5CCNAME", "FILE:" + RealmFolder() + "/no-such-cache");
    // The acceptor's NTLM users are the same file.
    env.Set("NTLM_USER_FILE", RealmFolder() + "/ntlm_users");
    if (!c.userFile && c.mech == GssMechE::kNtlm && !c.explicitOther) env.Clear("NTLM_USER_FILE");
    GssIdentityT other{realm_["other"],
                       c.mech == GssMechE::kNtlm ? realm_["domain"] : realm_["realm"],
                       realm_["other_password"]};
    accepted_ = false;
    int32_t status = Exchange(c.mech, c.explicitOther ? &other : nullptr, c.target);
    EXPECT_GE(status, 0);
    EXPECT_TRUE(accepted_);
    EXPECT_EQ(package_, c.package);
    std::string user = realm_[c.peer];
    if (std::string(c.package) == "Kerberos") {
      EXPECT_EQ(peer_, user + "@" + realm_["realm"]);
    } else {
      EXPECT_NE(peer_.find(user), std::string::npos) << peer_;
    }
  }
}

TEST_F(GssExchangeTest, FailuresHaveTheirSecurityStatus) {
  struct CaseT {
    const char* name;
    GssMechE mech;
    bool emptyCache;
    int32_t status;
  } cases[] = {
      {"negotiate without ticket or user file", GssMechE::kNegotiate, true, kSecENoCredentials},
      {"ntlm without user file", GssMechE::kNtlm, false, kSecENoCredentials},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    if (c.emptyCache) UseEmptyCache();
    std::unique_ptr<GssCredentialC> cred;
    EXPECT_EQ(GssCredentialC::Acquire(c.mech, nullptr, &cred), c.status);
    EXPECT_EQ(cred, nullptr);
  }
}

// A ticket in the default cache that cannot serve is told by its fault,
// whichever call meets it (the credential or the first token), and the
// look at the cache finds nothing wrong with a good ticket.
TEST_F(GssExchangeTest, ATicketThatCannotServeIsToldByItsFault) {
  const struct {
    const char* cache;
    int32_t fault;
  } rows[] = {
      {"ccache", 0},
      {"ccache-expired", kSecETicketExpired},
      {"ccache-other", kSecETicketOtherRealm},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cache);
    nettest::ScopedEnvC env;
    env.Set("KRB5CCNAME", "FILE:" + RealmFolder() + "/" + row.cache);
    EXPECT_EQ(GssDefaultTicketFault("HTTP/127.0.0.1"), row.fault);
    std::unique_ptr<GssCredentialC> cred;
    int32_t status = GssCredentialC::Acquire(GssMechE::kNegotiate, nullptr, &cred);
    if (status == 0) {
      GssContextC context(GssMechE::kNegotiate, cred->Shared());
      std::vector<uint8_t> out;
      status = context.Step("HTTP/127.0.0.1", 0x80C, nullptr, 0, &out);
    }
    EXPECT_EQ(status, row.fault == 0 ? kSecIContinueNeeded : row.fault);
  }
}

// GSSAPI reads its list of mechanisms once per process: a fresh process
// (the death test's re-run of this test alone) with none configured.
TEST_F(GssExchangeTest, AMissingMechanismIsAMissingPackage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("GSS_MECH_CONFIG", "/dev/null", 1);
        std::unique_ptr<GssCredentialC> cred;
        int32_t status = GssCredentialC::Acquire(GssMechE::kNtlm, nullptr, &cred);
        std::_Exit(status == kSecESecpkgNotFound && cred == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GssExchangeTest, ABrokenServerTokenIsAnInvalidToken) {
  for (GssMechE mech : {GssMechE::kNegotiate, GssMechE::kNtlm}) {
    nettest::ScopedEnvC env;
    env.Set("NTLM_USER_FILE", RealmFolder() + "/ntlm_users");
    std::unique_ptr<GssCredentialC> cred;
    ASSERT_EQ(GssCredentialC::Acquire(mech, nullptr, &cred), 0);
    GssContextC context(mech, cred->Shared());
    std::vector<uint8_t> out;
    ASSERT_EQ(context.Step("HTTP/localhost", 0x80C, nullptr, 0, &out), kSecIContinueNeeded);
    EXPECT_FALSE(out.empty());
    const uint8_t junk[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(context.Step("HTTP/localhost", 0x80C, junk, sizeof junk, &out), kSecEInvalidToken);
    EXPECT_TRUE(out.empty());
  }
}

// A KDC that holds its answer holds no call longer than the run's network
// time-out, nor past a stop (looked at every 100 ms): a login with a
// password and a ticket for a server alike. The run says once that the
// KDC did not answer, and asks it no more: the next call that would ask
// it fails at once, the login that follows a refused ticket included.
TEST_F(GssExchangeTest, AKdcThatDoesNotAnswerHoldsNoCallPastItsBoundOrAStop) {
  nettest::SilentKdcC kdc;
  ASSERT_TRUE(kdc.Ready());
  env_.Set("KRB5_CONFIG", kdc.Conf());
  const GssIdentityT other{realm_["other"], realm_["realm"], realm_["other_password"]};
  // A server whose ticket no cache holds: the KDC is asked for it.
  const std::string target = "HTTP/kdc-silent.example";
  const auto login = [&] {
    std::unique_ptr<GssCredentialC> cred;
    return GssCredentialC::Acquire(GssMechE::kNegotiate, &other, &cred);
  };
  const auto ticket = [&] {
    std::unique_ptr<GssCredentialC> cred;
    int32_t status = GssCredentialC::Acquire(GssMechE::kNegotiate, nullptr, &cred);
    if (status != 0) return status;
    GssContextC context(GssMechE::kNegotiate, cred->Shared());
    std::vector<uint8_t> out;
    return context.Step(target, 0x80C, nullptr, 0, &out);
  };
  struct CaseT {
    const char* name;
    bool password;  // a login, else a ticket
    bool stop;      // a stop 300 ms in, and no time bound
    int32_t status;
    const char* said;
  } const cases[] = {
      {"a login, bounded", true, false, kNetErrTimedOut,
       "The Kerberos KDC did not answer within 2 s (the login of 'bob@WY.TEST')"},
      {"a ticket, bounded", false, false, kNetErrTimedOut,
       "The Kerberos KDC did not answer within 2 s (a ticket for 'HTTP@kdc-silent.example')"},
      {"a ticket, stopped", false, true, kNetErrStopped,
       "The Kerberos KDC did not answer before the run was stopped (a ticket for "
       "'HTTP@kdc-silent.example')"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    SetKdcSilent(false);
    SetKdcWaitBound(c.stop ? 0 : 2000);
    std::thread stopper;
    if (c.stop) {
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RequestProcessStop(true);
      });
    }
    OsDiagnosticCaptureC told;
    RunClockC start;
    EXPECT_EQ(c.password ? login() : ticket(), c.status);
    const auto waited = start.Elapsed();
    if (stopper.joinable()) stopper.join();
    RequestProcessStop(false);
    // The library on its own waits 27 s and more for such a KDC.
    EXPECT_LT(waited, std::chrono::seconds(10)) << start.Describe();
    // Asked no more: the other kind of call fails at once, unsaid.
    RunClockC again;
    EXPECT_EQ(c.password ? ticket() : login(), kNetErrTimedOut);
    EXPECT_LT(again.Elapsed(), std::chrono::seconds(2)) << again.Describe();
    const auto lines = told.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, std::string(c.said) + "; it is not asked again during this run");
  }
  SetKdcSilent(false);
  SetKdcWaitBound(0);
}

}  // namespace
