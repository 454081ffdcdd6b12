// A gzipped inventory sent by the upload driver to Apache's WebDAV folders
// on the test realm, over http and https, with Basic, NTLM and Negotiate,
// directly and through squid. Each stored file must equal the source byte
// for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/sspi/KdcWaits.h"
#include "tests/support/RunClockC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/NtlmMessages.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

class AuthenticatedUpload : public upltest::UploadFixtureC {
 protected:
  void SetUp() override {
    realm_ = nettest::Realm();
    ASSERT_FALSE(realm_["realm"].empty()) << "the test realm is not running";
    // The realm's krb5.conf and ticket cache, no replay cache, the
    // client's NTLM users, and the CA of Apache's certificates.
    env_.Set("KRB5_CONFIG", nettest::RealmFolder() + "/krb5.conf");
    env_.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/ccache");
    env_.Set("KRB5RCACHETYPE", "none");
    env_.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/ntlm_users");
    env_.Set("SSL_CERT_FILE", std::string(WY_NET_SERVERS) + "/apache_gss/certs/ca.pem");
    env_.Clear("http_proxy");
    UploadFixtureC::SetUp();
    // A refusal is final: no retries, no waits.
    machine_->SetOption("UploadRetries", "0");
  }

  // An inventory document gzipped into the source folder as name.
  std::string Inventory(const std::string& name, const std::string& row) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Inventory row=\"" + row + "\">\r\n";
    for (int i = 0; i < 3000; ++i) {
      xml += "  <File path=\"C:\\\\data\\\\" + std::to_string(i * 7919 % 100003) +
             ".bin\" size=\"" + std::to_string(i * 31) + "\"/>\r\n";
    }
    xml += "</Inventory>\r\n";
    gzFile gz = gzopen(source_.Path(name).c_str(), "wb");
    EXPECT_NE(gz, nullptr);
    if (gz == nullptr) return std::string();
    EXPECT_EQ(gzwrite(gz, xml.data(), static_cast<unsigned>(xml.size())),
              static_cast<int>(xml.size()));
    EXPECT_EQ(gzclose(gz), Z_OK);
    return source_.ReadFile(name);
  }

  // Uploads name, as user with password (both empty: no user) on
  // libcurl's path or the own stack's, to the folder of that path below
  // the GSSAPI Apache's documents, which is made first and open to
  // Apache's account below its first folder (libcurl makes no folders).
  int32_t UploadToFolder(const std::string& name, const std::string& folder, bool curl,
                         const std::string& user, const std::string& password) {
    const std::string htdocs = std::string(WY_NET_SERVERS) + "/apache_gss/htdocs/";
    std::filesystem::create_directories(htdocs + folder);
    for (std::filesystem::path p = std::filesystem::path(folder).parent_path(); p.has_parent_path();
         p = p.parent_path()) {
      std::filesystem::permissions(htdocs + p.string(), std::filesystem::perms::all);
    }
    machine_->SetOption(
        "UploadLocation",
        "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "http")) + "/" +
            folder);
    machine_->SetOption("UploadUser", user);
    machine_->SetOption("UploadPassword", password);
    machine_->SetOption("UploadProxy", "");
    machine_->SetOption("UploadCurl", curl ? "true" : "false");
    log_.lines.clear();
    return Upload(name);
  }

  // The upload's log, a line each.
  std::string LogText() const {
    std::string text;
    for (const upltest::RecordingLogC::LineT& line : log_.lines) text += line.text + "\n";
    return text;
  }

  std::map<std::string, std::string> realm_;
  nettest::ScopedEnvC env_;
};

TEST_F(AuthenticatedUpload, SendsAGzippedInventoryOverEveryRouteAndScheme) {
  const std::string http =
      "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "http"));
  const std::string https =
      "https://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "https"));
  auto squid = [](const char* port) {
    return "http://127.0.0.1:" + std::to_string(nettest::ServerPort("squid", port)) + "/";
  };
  // The routes: "direct"; "squid", whose port asks for nothing (https by
  // CONNECT, which carries no proxy credentials; plain http with NTLM and
  // Negotiate through squid's pinning of the connection to Apache's);
  // "squid negotiate", whose port asks for Negotiate itself, answered with
  // the ticket before the server's scheme.
  struct CaseT {
    const char* name;
    bool tls;
    const char* folder;  // Apache's location: "basic", "ntlm" or "negotiate"
    const char* route;
  } cases[] = {
      {"http basic direct", false, "basic", "direct"},
      {"http ntlm direct", false, "ntlm", "direct"},
      {"http negotiate direct", false, "negotiate", "direct"},
      {"https basic direct", true, "basic", "direct"},
      {"https ntlm direct", true, "ntlm", "direct"},
      {"https negotiate direct", true, "negotiate", "direct"},
      {"http basic via squid", false, "basic", "open"},
      {"http ntlm via squid", false, "ntlm", "open"},
      {"http negotiate via squid", false, "negotiate", "open"},
      {"https basic via squid", true, "basic", "open"},
      {"https ntlm via squid", true, "ntlm", "open"},
      {"https negotiate via squid", true, "negotiate", "open"},
      {"http basic via squid negotiate", false, "basic", "negotiate"},
      {"http ntlm via squid negotiate", false, "ntlm", "negotiate"},
      {"http negotiate via squid negotiate", false, "negotiate", "negotiate"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::string row = c.name;
    for (char& ch : row) ch = ch == ' ' ? '-' : ch;
    const std::string name = row + ".wyi.gz";
    const std::string bytes = Inventory(name, row);
    const std::string folder = std::string(c.folder) + "/" + tag_ + "/" + row + "/";
    machine_->SetOption("UploadLocation", (c.tls ? https : http) + "/" + folder);
    const bool basic = std::string(c.folder) == "basic";
    machine_->SetOption("UploadUser", basic ? "uploader" : "");
    machine_->SetOption("UploadPassword", basic ? "s3cret pass" : "");
    machine_->SetOption("UploadProxy", std::string(c.route) == "direct" ? "" : squid(c.route));
    log_.lines.clear();
    EXPECT_EQ(Upload(name), 0) << LogText();
    const std::string stored = nettest::ServerFile("apache_gss", "htdocs/" + folder + name);
    EXPECT_EQ(stored.size(), bytes.size());
    EXPECT_TRUE(stored == bytes) << "the stored file differs from the source";
  }
}

// With only the account's Kerberos ticket (no UploadUser), a server that
// asks for Negotiate takes the file on both paths: the ticket of the
// default credentials cache answers the challenge, and the server's log
// says Kerberos authenticated the request. Without a ticket nothing is
// sent in answer, and the file stays.
TEST_F(AuthenticatedUpload, OnlyATicketAnswersNegotiateOnBothPaths) {
  const struct {
    const char* name;
    bool curl;
    bool ticket;
  } rows[] = {
      {"own-ticket", false, true},
      {"curl-ticket", true, true},
      {"curl-no-ticket", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env_.Set("KRB5CCNAME", "FILE:" + (row.ticket ? nettest::RealmFolder() + "/ccache"
                                                 : source_.Path("no-ticket")));
    const std::string name = std::string(row.name) + ".wyi.gz";
    const std::string bytes = Inventory(name, row.name);
    const std::string folder = "negotiate/" + tag_ + "/" + row.name + "/";
    const int32_t status = UploadToFolder(name, folder, row.curl, "", "");
    const std::string stored = nettest::ServerFile("apache_gss", "htdocs/" + folder + name);
    if (row.ticket) {
      EXPECT_EQ(status, 0) << LogText();
      EXPECT_TRUE(stored == bytes) << "the stored file differs from the source";
      const std::string gss = nettest::ServerFile("apache_gss", "gss.log");
      bool byKerberos = false;
      std::istringstream lines(gss);
      for (std::string line; std::getline(lines, line);) {
        // libcurl writes the location's final "/" and its own.
        byKerberos = byKerberos || (line.rfind("PUT /" + folder, 0) == 0 &&
                                    line.find("/." + name + ".") != std::string::npos &&
                                    line.ends_with(" 201 Negotiate/krb5"));
      }
      EXPECT_TRUE(byKerberos) << gss;
    } else {
      EXPECT_NE(status, 0) << LogText();
      EXPECT_TRUE(stored.empty());
      EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays";
    }
  }
  machine_->SetOption("UploadCurl", "false");
}

// Apache's auth.log lines (method, status, scheme of the request's
// Authorization or "-") of the requests at or below path, in their order.
std::vector<std::vector<std::string>> AuthLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream log(nettest::ServerFile("apache_gss", "auth.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(" /" + path) == std::string::npos) continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // "METHOD target HTTP/1.1 status scheme"
    if (fields.size() == 5) lines.push_back({fields[0], fields[3], fields[4]});
  }
  return lines;
}

// Neither path sends a credential that no one asked for: a folder that
// asks nothing, and a Basic folder without a user, see no Authorization
// header at all; a Negotiate or Basic folder gets one only after it
// answered 401, and then takes the file (Negotiate with the account's
// ticket).
TEST_F(AuthenticatedUpload, ACredentialGoesOnlyInAnswerToAChallengeOnBothPaths) {
  const struct {
    const char* name;
    bool curl;
    const char* folder;  // "open" asks nothing
    bool user;           // UploadUser "uploader" (Basic's)
    bool stored;
    const char* scheme;  // sent once asked, or null for none at all
  } rows[] = {
      {"own-open", false, "open", false, true, nullptr},
      {"curl-open", true, "open", false, true, nullptr},
      {"curl-open-user", true, "open", true, true, nullptr},
      {"own-basic-no-user", false, "basic", false, false, nullptr},
      {"curl-basic-no-user", true, "basic", false, false, nullptr},
      {"curl-basic-user", true, "basic", true, true, "Basic"},
      {"own-negotiate", false, "negotiate", false, true, "Negotiate"},
      {"curl-negotiate", true, "negotiate", false, true, "Negotiate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string(row.name) + ".wyi.gz";
    const std::string bytes = Inventory(name, row.name);
    // A folder of the row's own below the scheme's, so that every request
    // of the row (the own stack's looks at the folders on the way too) is
    // told by its path; libcurl makes no folders, so it is there.
    const std::string own = std::string(row.folder) + "/" + tag_ + "-" + row.name;
    const std::string folder = own + "/in/";
    const int32_t status = UploadToFolder(name, folder, row.curl, row.user ? "uploader" : "",
                                          row.user ? "s3cret pass" : "");
    const std::string stored = nettest::ServerFile("apache_gss", "htdocs/" + folder + name);
    if (row.stored) {
      EXPECT_EQ(status, 0) << LogText();
      EXPECT_TRUE(stored == bytes) << "the stored file differs from the source";
    } else {
      EXPECT_NE(status, 0) << LogText();
      EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays";
    }
    // Apache writes a request's line once it answered it.
    std::vector<std::vector<std::string>> lines;
    for (int wait = 0; wait < 100; ++wait) {
      lines = AuthLines(own);
      if (!lines.empty() && (!row.stored || lines.back()[1] == "201")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(lines.empty());
    bool asked = false;
    for (const std::vector<std::string>& line : lines) {
      const std::string what = testing::PrintToString(line);
      if (line[2] != "-") {
        EXPECT_TRUE(asked) << "a credential before any challenge: " << what;
        EXPECT_TRUE(row.scheme != nullptr && line[2] == row.scheme) << what;
      }
      asked = asked || line[1] == "401";
    }
    if (row.scheme != nullptr && row.stored) {
      EXPECT_EQ(lines.back()[2], row.scheme) << testing::PrintToString(lines);
    }
  }
  machine_->SetOption("UploadCurl", "false");
}

// An account's credentials cache whose ticket cannot serve (it expired,
// or it is of another realm) gives way to the configured user and
// password on the own stack; without a configured user the failure says
// what is wrong with the ticket, on both paths. libcurl's Negotiate takes the account's
// ticket only: with a user configured it cannot use the password for
// Negotiate, and its failure says what is wrong with the ticket too.
TEST_F(AuthenticatedUpload, ATicketThatCannotServeGivesWayToThePasswordAndIsNamed) {
  env_.Clear("NTLM_USER_FILE");
  const char* const kExpired = "credentials cache has expired";
  const char* const kOtherRealm = "credentials cache is of another realm";
  const struct {
    const char* name;
    const char* cache;
    bool curl;
    bool user;
    const char* fault;  // named in the log, or null: stored
  } rows[] = {
      {"own-expired-password", "ccache-expired", false, true, nullptr},
      {"own-other-password", "ccache-other", false, true, nullptr},
      {"own-expired", "ccache-expired", false, false, kExpired},
      {"own-other", "ccache-other", false, false, kOtherRealm},
      {"curl-expired", "ccache-expired", true, false, kExpired},
      {"curl-other-password", "ccache-other", true, true, kOtherRealm},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env_.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/" + row.cache);
    const std::string name = std::string(row.name) + ".wyi.gz";
    const std::string bytes = Inventory(name, row.name);
    const std::string folder = "negotiate/" + tag_ + "/" + row.name + "/";
    const int32_t status = UploadToFolder(name, folder, row.curl,
                                          row.user ? realm_["realm"] + "\\" + realm_["user"] : "",
                                          row.user ? realm_["password"] : "");
    const std::string stored = nettest::ServerFile("apache_gss", "htdocs/" + folder + name);
    if (row.fault == nullptr) {
      EXPECT_EQ(status, 0) << LogText();
      EXPECT_TRUE(stored == bytes) << "the stored file differs from the source";
    } else {
      EXPECT_NE(status, 0) << LogText();
      EXPECT_TRUE(stored.empty());
      EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays";
      EXPECT_NE(LogText().find(row.fault), std::string::npos) << LogText();
    }
  }
  machine_->SetOption("UploadCurl", "false");
}

// A server's 401 is told as what the server asked for and what it refused:
// a server that takes Negotiate alone asks for a ticket, on both paths
// (which a user and password get from the realm's KDC on the own stack
// only); the account's own ticket or NTLM identity, sent where the run has
// no user, was refused.
TEST_F(AuthenticatedUpload, A401SaysWhatTheServerAskedForAndWhatItRefused) {
  const std::string ntlmUsers = source_.WriteFile(
      "ntlm_users", realm_["domain"] + ":" + realm_["user"] + ":not-" + realm_["password"] + "\n");
  const std::string server =
      "The server http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "http"));
  const std::string asksTicket =
      server +
      " answered 401 Unauthorized offering Negotiate alone: it asks for a Kerberos ticket, and "
      "this run has none: get the account one (kinit, or a keytab)";
  const std::string kdcWayOut =
      ", or set UploadUser (as REALM\\user) and UploadPassword (key Common), or give such a pair "
      "in the upload credentials file (UploadCredFile), with which the run asks the realm's KDC "
      "for one";
  const std::string ticketAlone = "; libcurl answers Negotiate with the account's ticket alone";
  const struct {
    const char* name;
    bool curl;
    const char* folder;
    bool ticket;     // the realm's ticket of its first user, else none
    bool wrongNtlm;  // an NTLM user file the server refuses, else none
    bool realmUser;  // UploadUser the realm's first user, else none
    std::string said;
  } rows[] = {
      {"own-negotiate-alone", false, "negotiate", false, false, false, asksTicket + kdcWayOut},
      {"curl-negotiate-alone", true, "negotiate", false, false, false, asksTicket + ticketAlone},
      {"curl-negotiate-alone-user", true, "negotiate", false, false, true,
       asksTicket + ticketAlone},
      {"own-refused-ticket", false, "other", true, false, false,
       server +
           " answered 401 Unauthorized to the account's Kerberos ticket: it refused the "
           "ticket's user; set UploadUser and UploadPassword (key Common) to a user it admits"},
      {"own-refused-ntlm", false, "ntlm", false, true, false,
       server + " answered 401 Unauthorized to the account's own NTLM identity (the user and "
                "password of its NTLM user file, NTLM_USER_FILE): it refused them"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env_.Set("KRB5CCNAME", "FILE:" + (row.ticket ? nettest::RealmFolder() + "/ccache"
                                                 : source_.Path("no-ticket")));
    if (row.wrongNtlm) {
      env_.Set("NTLM_USER_FILE", ntlmUsers);
    } else {
      env_.Clear("NTLM_USER_FILE");
    }
    const std::string user = row.realmUser ? realm_["realm"] + "\\" + realm_["user"] : "";
    const std::string password = row.realmUser ? realm_["password"] : "";
    const std::string name = std::string(row.name) + ".wyi.gz";
    const std::string bytes = Inventory(name, row.name);
    const std::string folder = std::string(row.folder) + "/" + tag_ + "/" + row.name + "/";
    EXPECT_NE(UploadToFolder(name, folder, row.curl, user, password), 0) << LogText();
    EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays";
    EXPECT_NE(LogText().find(row.said), std::string::npos) << LogText();
    // Nothing that was sent is told as missing, and no server that asks
    // for a ticket as one that asks for a password.
    EXPECT_EQ(LogText().find("it asks for a user name and password"), std::string::npos)
        << LogText();
  }
  machine_->SetOption("UploadCurl", "false");
}

// An agent running as root has neither a ticket nor an NTLM user file: the
// configured UploadUser and UploadPassword begin the handshake of either
// scheme, and on NT 4, which has no Negotiate, NTLM's own.
TEST_F(AuthenticatedUpload, AConfiguredIdentityLogsInWithoutTicketOrUserFile) {
  const std::string http =
      "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "http"));
  env_.Set("KRB5CCNAME", "FILE:" + source_.Path("no-ticket"));
  env_.Clear("NTLM_USER_FILE");
  struct CaseT {
    const char* name;
    const char* folder;
    std::string user;
    int major;  // the NT version of the machine
  } cases[] = {
      {"negotiate", "negotiate", realm_["realm"] + "\\" + realm_["user"], 10},
      {"ntlm in negotiate", "ntlm", realm_["domain"] + "\\" + realm_["user"], 10},
      {"ntlm on nt 4", "ntlm", realm_["domain"] + "\\" + realm_["user"], 4},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.reset();  // its platform and context go before the next one's come
    machine_ = std::make_unique<upltest::UplMachineC>(
        "", "[os]\nmajor = " + std::to_string(c.major) + "\n");
    machine_->SetOption("NetworkSense", "false");
    machine_->SetOption("UploadRetries", "0");
    std::string row = std::string("identity ") + c.name;
    for (char& ch : row) ch = ch == ' ' ? '-' : ch;
    const std::string name = row + ".wyi.gz";
    const std::string bytes = Inventory(name, row);
    const std::string folder = std::string(c.folder) + "/" + tag_ + "/" + row + "/";
    machine_->SetOption("UploadLocation", http + "/" + folder);
    machine_->SetOption("UploadUser", c.user);
    machine_->SetOption("UploadPassword", realm_["password"]);
    log_.lines.clear();
    EXPECT_EQ(Upload(name), 0) << LogText();
    EXPECT_TRUE(nettest::ServerFile("apache_gss", "htdocs/" + folder + name) == bytes)
        << "the stored file differs from the source";
  }
}

// The client ports of the connections that carried the GSSAPI Apache's
// requests below folder (access.log), each once, and the number of those
// requests.
std::vector<std::string> GssConnections(const std::string& folder, size_t* requests) {
  std::vector<std::string> ports;
  *requests = 0;
  std::istringstream log(nettest::ServerFile("apache_gss", "access.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(" /" + folder) == std::string::npos) continue;
    ++*requests;
    const std::string port = line.substr(0, line.find(' '));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

// libcurl keeps an NTLM handshake on its connection, whatever request
// carries it (the folder test's OPTIONS, a HEAD for a size): through a
// proxy that asks for NTLM and binds the handshake to its connection, with
// the identity in its address, the file is stored, every request over one
// connection; at Apache's
// NTLM folder, whose security package cannot read libcurl's first NTLM
// message, the run ends with the server's 401 after a few requests over
// one connection (not with a new connection for each leg, over and over
// until the answers' headers overflowed libcurl's bound).
TEST_F(AuthenticatedUpload, LibcurlKeepsAnNtlmHandshakeOnItsConnection) {
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) env_.Clear(name);
  env_.Clear("NTLM_USER_FILE");
  const std::string user = realm_["domain"] + "\\" + realm_["user"];
  {
    SCOPED_TRACE("through an NTLM proxy");
    const std::string challenges = std::to_string(nettest::ServerPort("challenges", "http"));
    const std::string cases = std::string(WY_NET_SERVERS) + "/challenges/";
    const std::string tag = "curl-proxy-" + std::to_string(getpid());
    const ntlmtest::BytesT challenge = ntlmtest::Challenge();
    std::ofstream(cases + tag + ".proxy.token", std::ios::binary)
        << std::string(challenge.begin(), challenge.end());
    env_.Set("KRB5CCNAME", "FILE:" + source_.Path("no-ticket"));
    env_.Set("http_proxy", "http://WYDOM%5Cproxyuser:pr0xy%20pass@127.0.0.1:" + challenges + "/");
    const std::string name = "proxied.wyi.gz";
    const std::string bytes = Inventory(name, "proxied");
    machine_->SetOption("UploadLocation",
                        "http://localhost:" + challenges + "/ntlm-bound/" + tag + "/");
    machine_->SetOption("UploadUser", "");
    machine_->SetOption("UploadPassword", "");
    machine_->SetOption("UploadCurl", "true");
    log_.lines.clear();
    EXPECT_EQ(Upload(name), 0) << LogText();
    env_.Clear("http_proxy");
    EXPECT_TRUE(nettest::ServerFile("challenges", tag + ".bin") == bytes);
    // "<connection> <request line> <leg>"
    std::set<std::string> connections;
    std::istringstream seen(nettest::ServerFile("challenges", "requests.log"));
    for (std::string line; std::getline(seen, line);) {
      if (line.find("/ntlm-bound/" + tag + "/") != std::string::npos)
        connections.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(connections.size(), 1u) << nettest::ServerFile("challenges", "requests.log");
  }
  const struct {
    const char* name;
    bool ticket;  // the account has a Kerberos ticket too (the folder refuses it)
  } rows[] = {{"curl-ntlm-password", false}, {"curl-ntlm-password-ticket", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env_.Set("KRB5CCNAME", "FILE:" + (row.ticket ? nettest::RealmFolder() + "/ccache"
                                                 : source_.Path("no-ticket")));
    const std::string name = std::string(row.name) + ".wyi.gz";
    Inventory(name, row.name);
    const std::string folder = "ntlm/" + tag_ + "-" + row.name + "/";
    EXPECT_NE(UploadToFolder(name, folder, true, user, realm_["password"]), 0) << LogText();
    EXPECT_NE(LogText().find("answered 401 Unauthorized"), std::string::npos) << LogText();
    size_t requests = 0;
    const std::vector<std::string> connections = GssConnections(folder, &requests);
    EXPECT_EQ(connections.size(), 1u) << testing::PrintToString(connections);
    // A folder test after another, each a request and its NTLM leg.
    EXPECT_LT(requests, 10u);
    EXPECT_TRUE(source_.ReadFile(name).size() > 0) << "the file stays";
  }
  machine_->SetOption("UploadCurl", "false");
}

// A handshake runs on the requests without a body: Basic's credential and
// a Kerberos token go with the PUT from the start, and NTLM's connection
// is already authenticated when the PUT comes. The body goes out once.
TEST_F(AuthenticatedUpload, TheBodyGoesOutOnceWithEveryScheme) {
  const std::string http =
      "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache_gss", "http"));
  struct CaseT {
    const char* folder;
    bool basic;
  } cases[] = {{"basic", true}, {"negotiate", false}, {"ntlm", false}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string row = std::string("once-") + c.folder;
    const std::string name = row + ".wyi.gz";
    const std::string bytes = Inventory(name, row);
    const std::string folder = std::string(c.folder) + "/" + tag_ + "/" + row + "/deep/";
    machine_->SetOption("UploadLocation", http + "/" + folder);
    machine_->SetOption("UploadUser", c.basic ? "uploader" : "");
    machine_->SetOption("UploadPassword", c.basic ? "s3cret pass" : "");
    machine_->SetOption("UploadProxy", "");
    EXPECT_EQ(Upload(name), 0) << LogText();
    EXPECT_TRUE(nettest::ServerFile("apache_gss", "htdocs/" + folder + name) == bytes);
    // "client-port request status bytes", written after each response: the
    // stored PUT's line comes last.
    std::vector<std::string> puts;
    for (int wait = 0; wait < 100; ++wait) {
      puts.clear();
      std::istringstream log(nettest::ServerFile("apache_gss", "access.log"));
      for (std::string line; std::getline(log, line);) {
        if (line.find("PUT /" + folder + "." + name + ".") != std::string::npos)
          puts.push_back(line);
      }
      if (!puts.empty() && puts.back().find(" 201 ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(puts.size(), 1u) << testing::PrintToString(puts);
  }
}

// A KDC that takes the question for the server's ticket and never answers
// (on TCP and UDP) holds neither path past NetworkTimeout: the own stack's
// Negotiate package and libcurl's (whose ticket the package has first, so
// that libcurl does not wait on the KDC itself) ask it once, within the
// bound, and the run says the KDC did not answer; the password that
// follows on the own stack does not ask it again.
TEST_F(AuthenticatedUpload, AKdcThatDoesNotAnswerHoldsNeitherPathPastItsTimeOut) {
  nettest::SilentKdcC kdc;
  ASSERT_TRUE(kdc.Ready());
  // A ticket-granting ticket alone, from the realm's own KDC: the ticket
  // for the server is asked of the silent one.
  TempTreeC caches("wy-tgt");
  const std::string cache = "FILE:" + caches.Path("tgt");
  const std::string kinit = "KRB5_CONFIG='" + nettest::RealmFolder() + "/krb5.conf' kinit -c '" +
                            cache + "' " + realm_["user"] + " >/dev/null 2>&1";
  FILE* login = popen(kinit.c_str(), "w");
  ASSERT_NE(login, nullptr);
  std::fputs((realm_["password"] + "\n").c_str(), login);
  ASSERT_EQ(pclose(login), 0) << kinit;
  env_.Set("KRB5_CONFIG", kdc.Conf());
  env_.Set("KRB5CCNAME", cache);
  machine_->SetOption("NetworkTimeout", "2");
  const struct {
    const char* name;
    bool curl;
    bool user;
  } rows[] = {
      {"own stack, ticket", false, false},
      {"own stack, ticket then password", false, true},
      {"libcurl, ticket", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetKdcSilent(false);
    const std::string name =
        std::string("kdc-") + (row.curl ? "c" : "o") + (row.user ? "u" : "t") + ".wyi.gz";
    Inventory(name, row.name);
    OsDiagnosticCaptureC told;
    RunClockC start;
    const int32_t status = UploadToFolder(
        name, std::string("negotiate/kdc-silent-") + (row.curl ? "c/" : "o/"), row.curl,
        row.user ? realm_["other"] : "", row.user ? realm_["other_password"] : "");
    const auto waited = start.Elapsed();
    EXPECT_NE(status, 0) << LogText();
    // Each question to such a KDC waits 27 s and more in the library.
    EXPECT_LT(waited, std::chrono::seconds(20)) << start.Describe() << "\n" << LogText();
    int said = 0;
    for (const auto& [kind, text] : told.Take()) {
      if (text.starts_with("The Kerberos KDC did not answer within 2 s")) ++said;
    }
    EXPECT_EQ(said, 1) << LogText();
  }
  SetKdcSilent(false);
  SetKdcWaitBound(0);
}

}  // namespace

// A server's challenge whose buffers do not hold together never reaches
// the security package: the exchange ends with a log line naming the
// server and the file stays as it was; a well-formed challenge with
// 65,000 bytes of target information passes the check.
TEST_F(AuthenticatedUpload, AMalformedNtlmChallengeEndsTheExchangeAndKeepsTheFile) {
  using ntlmtest::BytesT;
  using ntlmtest::Challenge;
  using ntlmtest::Put16;
  using ntlmtest::Put32;
  const int port = nettest::ServerPort("challenges", "http");
  ASSERT_NE(port, 0);
  const std::string server = "127.0.0.1:" + std::to_string(port);
  env_.Set("KRB5CCNAME", "FILE:" + source_.Path("no-ticket"));
  env_.Clear("NTLM_USER_FILE");
  machine_->SetOption("UploadUser", realm_["domain"] + "\\" + realm_["user"]);
  machine_->SetOption("UploadPassword", realm_["password"]);
  machine_->SetOption("UploadProxy", "");
  // Challenge() with one change.
  auto changed = [](const std::function<void(BytesT*)>& change) {
    BytesT bytes = Challenge();
    change(&bytes);
    return bytes;
  };
  const BytesT crashing = ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex);
  const char* const kMalformed = "malformed NTLM challenge";
  // The target information's own pairs and the padding pair's header.
  const size_t kPairsAround = ntlmtest::TargetInfo().size() + 4;
  const char* const kBare = "answered the Negotiate token with a bare NTLM challenge";
  const char* const kStepFailed = "NTLM authentication step failed";
  const struct {
    const char* name;
    const char* scheme;  // "ntlm" or "negotiate"
    BytesT token;
    const char* reason;           // of the failure
    const char* offer = nullptr;  // the first 401's challenges, when not the scheme's alone
  } rows[] = {
      {"crashing", "ntlm", crashing, kMalformed},
      {"name-outside", "ntlm",
       changed([](BytesT* b) { Put32(b, ntlmtest::kNameFields + 4, 0x7FFFFFF0); }), kMalformed},
      {"name-past-max", "ntlm", changed([](BytesT* b) { Put16(b, ntlmtest::kNameFields + 2, 1); }),
       kMalformed},
      {"info-outside", "ntlm", changed([](BytesT* b) { b->resize(b->size() - 3); }), kMalformed},
      {"info-past-max", "ntlm", changed([](BytesT* b) { Put16(b, ntlmtest::kInfoFields + 2, 8); }),
       kMalformed},
      {"pair-truncated", "ntlm", Challenge(BytesT{2, 0, 0x40, 0, 'A', 0}), kMalformed},
      {"pairs-not-ended", "ntlm", Challenge(ntlmtest::Pair(2, {'A', 0})), kMalformed},
      {"wrong-type", "ntlm", changed([](BytesT* b) { Put32(b, ntlmtest::kType, 3); }), kMalformed},
      {"spnego-crashing", "negotiate", ntlmtest::SpnegoAnswer(ntlmtest::kNtlmOid, crashing),
       kMalformed},
      {"bare-crashing", "negotiate", crashing, kMalformed},
      // 65,000 bytes of target information pass the check and reach the
      // package, whose own step then refuses this made-up challenge: the
      // failure is the step's, not the check's.
      {"large-info", "ntlm", Challenge(ntlmtest::TargetInfo(65000 - kPairsAround)), kStepFailed},
      // A server offering Negotiate and NTLM that answers the Negotiate
      // token with a bare (well-formed) NTLM challenge: no answer goes, and
      // the line says what the server did, not that it refused the
      // password.
      {"bare-offered-both", "negotiate", Challenge(), kBare, "Negotiate, NTLM"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = std::string(WY_NET_SERVERS) + "/challenges/";
    const std::string token(row.token.begin(), row.token.end());
    std::ofstream(folder + row.name + ".token", std::ios::binary) << token;
    if (row.offer != nullptr) std::ofstream(folder + row.name + ".offer") << row.offer;
    const std::string name = std::string("challenge-") + row.name + ".wyi.gz";
    const std::string bytes = Inventory(name, row.name);
    machine_->SetOption("UploadLocation",
                        "http://" + server + "/" + row.scheme + "/" + row.name + "/");
    log_.lines.clear();
    const int32_t status = Upload(name);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays as it was";
    // A challenge refused before the package is told by the server's name.
    const bool stepFailed = std::string(row.reason) == kStepFailed;
    bool named = false;
    for (const upltest::RecordingLogC::LineT& line : log_.lines) {
      named = named || (line.text.find(row.reason) != std::string::npos &&
                        (stepFailed || line.text.find(server) != std::string::npos));
    }
    EXPECT_TRUE(named) << LogText();
    if (stepFailed) {
      EXPECT_EQ(LogText().find(kMalformed), std::string::npos) << LogText();
    }
    EXPECT_EQ(LogText().find("refused the user name and password"), std::string::npos) << LogText();
  }
}

// A proxy's malformed NTLM challenge is logged as the proxy's, naming the
// proxy, never blamed on the server behind it.
TEST_F(AuthenticatedUpload, AProxysMalformedNtlmChallengeIsLoggedAsTheProxys) {
  const int port = nettest::ServerPort("challenges", "http");
  ASSERT_NE(port, 0);
  const std::string proxy = "127.0.0.1:" + std::to_string(port);
  // The same server under another name stands for the server behind the
  // proxy, which the request never reaches.
  const std::string server = "localhost:" + std::to_string(port);
  // A proxy gets the account's own identity only: its NTLM user, no ticket.
  env_.Set("KRB5CCNAME", "FILE:" + source_.Path("no-ticket"));
  const ntlmtest::BytesT token = ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex);
  std::ofstream(std::string(WY_NET_SERVERS) + "/challenges/proxy.token", std::ios::binary)
      << std::string(token.begin(), token.end());
  const std::string name = "proxy-crashing.wyi.gz";
  const std::string bytes = Inventory(name, "proxy-crashing");
  machine_->SetOption("UploadLocation", "http://" + server + "/ntlm/proxy-crashing/");
  machine_->SetOption("UploadProxy", "http://" + proxy + "/");
  EXPECT_NE(Upload(name), 0);
  EXPECT_TRUE(source_.ReadFile(name) == bytes) << "the file stays as it was";
  bool proxyNamed = false;
  for (const upltest::RecordingLogC::LineT& line : log_.lines) {
    if (line.text.find("malformed NTLM challenge") == std::string::npos) continue;
    proxyNamed = proxyNamed || line.text.find("proxy " + proxy) != std::string::npos;
    EXPECT_EQ(line.text.find(server), std::string::npos) << line.text;
  }
  EXPECT_TRUE(proxyNamed) << LogText();
}
