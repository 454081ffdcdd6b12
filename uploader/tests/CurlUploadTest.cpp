// The libcurl upload path against the network tests' servers: Apache over
// HTTP and HTTPS, the scripted server for refusals, the challenges server
// for authentication and squid as the proxy of libcurl's environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "platform/FileNameC.h"
#include "tests/support/HeldFtpAnswerC.h"
#include "tests/support/PrivateNameServerC.h"
#include "tests/support/RefusedPortC.h"
#include "tests/support/RunClockC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplCurlChallenge.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/tests/NtlmMessages.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::PercentDecoded;
using upltest::RecordingLogC;
using upltest::S;
using upltest::UplMachineC;

std::string ServerDir(const std::string& kind) { return std::string(WY_NET_SERVERS) + "/" + kind; }

std::string Port(const std::string& kind, const std::string& name) {
  std::ifstream in(ServerDir(kind) + "/state");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CurlUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<UplMachineC>();
    source_ = machine_->Path() + "/out";
    std::filesystem::create_directories(source_);
    (void)log_SetLogManager(&log_);
  }
  void TearDown() override {
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  // Uploads the files of the source folder matching pattern with options,
  // on the libcurl path; with driver, through the attempt of the upload
  // driver, which takes the path UploadCurl names.
  int32_t Upload(const std::string& pattern, const std::map<std::string, std::string>& options,
                 bool driver = false) {
    machine_->SetOption("SourceFile", source_ + "/" + pattern);
    for (const auto& [name, value] : options) machine_->SetOption(name, value);
    char here[4096] = "";
    std::string back = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(source_.c_str()), 0);
    const FileNameC files(StringC(pattern.c_str(), "system-8"));
    int32_t status = 0;
    if (driver) {
      status = UplUploaderC::UploadFiles(files, S(machine_->Option("UploadLocation")));
    } else {
      const NetLocationC location(S(machine_->Option("UploadLocation")));
      status = UplUploaderC::UploadWithLibcurl(files, location);
    }
    EXPECT_EQ(chdir(back.c_str()), 0);
    return status;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(source_ + "/" + name, std::ios::binary) << text;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(source_ + "/" + name); }
  // A line of code whose text holds part.
  bool Logged(uint32_t code, const std::string& part = "") {
    for (const auto& line : log_.lines) {
      if (line.code == code && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string LogText() const {
    std::string text;
    for (const auto& line : log_.lines) text += line.text + "\n";
    return text;
  }

  // One way of an upload to the test servers: an HTTP or FTP location,
  // on the own stack or on libcurl.
  struct RouteT {
    const char* name;
    std::string location;
    std::string stored;  // the server's folder of the location
    bool curl;
  };
  // The four routes: http and ftp, each on both paths.
  static std::vector<RouteT> FourRoutes(const std::string& http, const std::string& httpStored,
                                        const std::string& ftp, const std::string& ftpStored) {
    return {{"http-own", http, httpStored, false},
            {"http-curl", http, httpStored, true},
            {"ftp-own", ftp, ftpStored, false},
            {"ftp-curl", ftp, ftpStored, true}};
  }
  // Uploads the file name by route through the driver, an FTP location as
  // the FTP server's user; no retries.
  int32_t UploadBy(const RouteT& route, const std::string& name) {
    const bool overFtp = route.location.rfind("ftp", 0) == 0;
    const std::string password = overFtp ? ReadFile(ServerDir("pyftpd") + "/password") : "";
    return Upload(name,
                  {{"UploadLocation", route.location},
                   {"UploadCurl", route.curl ? "true" : "false"},
                   {"NetworkSense", "false"},
                   {"UploadRetries", "0"},
                   {"UploadUser", overFtp ? "wyup" : ""},
                   {"UploadPassword", password}},
                  true);
  }
  // A folder below a server's root that the server's account may write.
  static void MakeServerFolder(const std::string& root, const std::string& folder) {
    std::filesystem::create_directories(root + "/" + folder);
    struct stat owner {};
    ASSERT_EQ(stat(root.c_str(), &owner), 0);
    ASSERT_EQ(chown((root + "/" + folder).c_str(), owner.st_uid, owner.st_gid), 0);
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string source_;
  RecordingLogC log_;
};

TEST_F(CurlUpload, PutsOverHttpAndHttpsAndKeepsRefusedFiles) {
  const std::string tag = std::to_string(getpid());
  const std::string ca = ServerDir("apache") + "/certs/ca.pem";
  const std::string http = "http://127.0.0.1:" + Port("apache", "http");
  const std::string https = "https://localhost:" + Port("apache", "https");
  const std::string scripted = "http://127.0.0.1:" + Port("scripted", "http");
  struct CaseT {
    const char* name;
    std::string file;     // written to the source folder
    std::string arrives;  // name on the server (Apache's folder), empty: not checked
    std::map<std::string, std::string> options;
    int32_t status;
    bool kept;
  } cases[] = {
      {"http, a '~' becomes 'x'",
       "a~b" + tag + ".wyi",
       "axb" + tag + ".wyi",
       {{"UploadLocation", http}},
       0,
       true},
      {"https with the CA, removed after",
       "s" + tag + ".wyi",
       "s" + tag + ".wyi",
       {{"UploadLocation", https}, {"CurlSSLCAInfo", ca}, {"SourceRemove", "true"}},
       0,
       false},
      {"https without the CA: verified by default",
       "n" + tag + ".wyi",
       "",
       {{"UploadLocation", https}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
      {"https, verification turned off",
       "o" + tag + ".wyi",
       "o" + tag + ".wyi",
       {{"UploadLocation", https}, {"CurlSSLVerifyPeer", "false"}, {"CurlSSLVerifyHost", "false"}},
       0,
       true},
      {"401",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-401"}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
      // Every name of the file refused where the server took its claim:
      // the file alone is refused, and the run's other files would go on.
      {"403",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-403"}, {"SourceRemove", "true"}},
       kNetDirRefusedForGood,
       true},
      {"500",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-500"}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_);
    const std::string body = std::string("inventory of ") + c.name;
    Write(c.file, body);
    EXPECT_EQ(Upload(c.file.find('~') != std::string::npos ? "a~b*.wyi" : c.file, c.options),
              c.status);
    const std::string local = c.arrives.empty() ? c.file : c.arrives;
    EXPECT_EQ(Exists(local), c.kept);
    if (!c.arrives.empty()) {
      EXPECT_EQ(ReadFile(ServerDir("apache") + "/htdocs/" + c.arrives), body);
    }
    if (c.status != 0) {
      // The refusal's own status is in the log line.
      const std::string name = c.name;
      EXPECT_TRUE(Logged(kUplMsgCurlFailed, name.size() == 3 ? name : ""))
          << "the failure is logged";
    }
    log_.lines.clear();
    for (const char* name :
         {"CurlSSLCAInfo", "CurlSSLVerifyPeer", "CurlSSLVerifyHost", "SourceRemove"}) {
      machine_->SetOption(name, "");
    }
  }
}

// A certificate its CA revoked is judged alike on both paths, as the
// setting CheckCertificateRevocation says: with its default (True) the
// chain is refused before anything is sent and the file stays; with False
// the revocation is not asked for, and the file is delivered.
TEST_F(CurlUpload, ARevokedCertificateIsJudgedAlikeOnBothPaths) {
  const std::string tag = "revoked-" + std::to_string(getpid());
  const std::string https = "https://localhost:" + Port("apache", "https_revoked");
  nettest::ScopedEnvC env;
  env.Set("SSL_CERT_FILE", ServerDir("apache") + "/certs/ca.pem");
  const struct {
    const char* name;
    bool curl;
    const char* check;  // CheckCertificateRevocation
    bool delivered;
  } rows[] = {
      {"own stack, checked", false, "True", false},
      {"libcurl, checked", true, "True", false},
      {"own stack, not checked", false, "False", true},
      {"libcurl, not checked", true, "False", true},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string name = tag + "-" + std::to_string(++row) + ".wyi";
    Write(name, std::string("inventory of ") + r.name);
    log_.lines.clear();
    const int32_t status = Upload(name,
                                  {{"UploadLocation", https},
                                   {"UploadCurl", r.curl ? "true" : "false"},
                                   {"CheckCertificateRevocation", r.check},
                                   {"NetworkSense", "false"},
                                   {"UploadRetries", "0"},
                                   {"SourceRemove", "true"}},
                                  true);
    EXPECT_EQ(status == 0, r.delivered) << LogText();
    EXPECT_EQ(Exists(name), !r.delivered);
    EXPECT_EQ(std::filesystem::exists(ServerDir("apache") + "/htdocs/" + name), r.delivered);
    EXPECT_EQ(LogText().find("The certificate is revoked") != std::string::npos, !r.delivered)
        << LogText();
  }
}

// The header lines of each request squid's header log holds whose line
// holds part, in the order squid ended them ("Name: value", decoded).
std::vector<std::vector<std::string>> ProxiedHeaders(const std::string& part) {
  std::vector<std::vector<std::string>> requests;
  std::istringstream log(ReadFile(ServerDir("squid") + "/headers.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(part) == std::string::npos) continue;
    // "method URL headers", the headers' bytes percent-coded.
    const size_t at = line.find(' ', line.find(' ') + 1);
    const std::string text = PercentDecoded(at == std::string::npos ? "" : line.substr(at + 1));
    std::vector<std::string> headers;
    std::istringstream lines(text);
    for (std::string header; std::getline(lines, header);) {
      if (!header.empty() && header.back() == '\r') header.pop_back();
      if (!header.empty()) headers.push_back(header);
    }
    requests.push_back(headers);
  }
  return requests;
}

bool HasHeader(const std::vector<std::string>& headers, const std::string& name) {
  for (const std::string& header : headers) {
    if (header.size() > name.size() && header[name.size()] == ':' &&
        strncasecmp(header.c_str(), name.c_str(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The user's password goes to a server only in answer to its challenge:
// the first request carries no credentials, a server offering NTLM alone
// never sees Basic, and a proxy (libcurl's, from its environment) sees no
// credentials of its own unless it asked for them and an identity for it
// is configured. The file then arrives.
TEST_F(CurlUpload, CredentialsGoOnlyInAnswerToAChallenge) {
  const std::string server = "http://127.0.0.1:" + Port("challenges", "http");
  std::map<std::string, std::string> realm = nettest::Realm();
  auto squid = [](const char* port, const std::string& identity) {
    return "http://" + identity + "127.0.0.1:" + Port("squid", port);
  };
  const struct {
    const char* name;
    const char* scheme;  // the server's path: "basic", "ntlm" or "negotiate-basic"
    std::string proxy;   // http_proxy, empty for none
    bool proxyAsks;
    bool ticket;  // the account has a Kerberos ticket (which the server refuses)
  } rows[] = {
      {"basic", "basic", "", false, false},
      {"ntlm", "ntlm", "", false, false},
      {"basic-open-proxy", "basic", squid("open", ""), false, false},
      {"ntlm-open-proxy", "ntlm", squid("open", ""), false, false},
      {"basic-asking-proxy", "basic", squid("basic", realm["user"] + ":" + realm["password"] + "@"),
       true, false},
      // Negotiate goes first, with the account's ticket; without one, or
      // refused, the configured user answers Basic.
      {"negotiate-basic", "negotiate-basic", "", false, false},
      {"negotiate-basic-ticket", "negotiate-basic", "", false, true},
  };
  nettest::ScopedEnvC env;
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) env.Clear(name);
  env.Set("KRB5_CONFIG", nettest::RealmFolder() + "/krb5.conf");
  env.Set("KRB5RCACHETYPE", "none");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env.Set("KRB5CCNAME",
            "FILE:" + (row.ticket ? nettest::RealmFolder() + "/ccache" : source_ + "-no-ticket"));
    const std::string tag = std::string("curl-") + row.name + "-" + std::to_string(getpid());
    const ntlmtest::BytesT challenge = ntlmtest::Challenge();
    std::ofstream(ServerDir("challenges") + "/" + tag + ".token", std::ios::binary)
        << std::string(challenge.begin(), challenge.end());
    if (row.proxy.empty()) {
      env.Clear("http_proxy");
    } else {
      env.Set("http_proxy", row.proxy);
    }
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_);
    const std::string body = std::string("inventory sent with ") + row.name;
    Write("auth.wyi", body);
    log_.lines.clear();
    const std::string folder = std::string("/") + row.scheme + "/" + tag + "/";
    EXPECT_EQ(Upload("auth.wyi", {{"UploadLocation", server + "/" + row.scheme + "/" + tag},
                                  {"UploadUser", "WYDOM\\uploader"},
                                  {"UploadPassword", "s3cret pass"}}),
              0)
        << LogText();
    EXPECT_EQ(ReadFile(ServerDir("challenges") + "/" + tag + ".bin"), body);

    // "<n> <request line> <leg>" of each store the server saw.
    std::vector<std::string> legs;
    std::istringstream seen(ReadFile(ServerDir("challenges") + "/requests.log"));
    for (std::string line; std::getline(seen, line);) {
      if (line.find(" PUT " + folder) != std::string::npos)
        legs.push_back(line.substr(line.rfind(' ') + 1));
    }
    const std::string told = testing::PrintToString(legs);
    ASSERT_FALSE(legs.empty());
    EXPECT_EQ(legs.front(), "none") << told;
    EXPECT_NE(legs.back(), "none") << told;
    if (std::string(row.scheme) == "ntlm") {
      EXPECT_EQ(std::count(legs.begin(), legs.end(), "basic"), 0) << told;
    }
    if (row.proxy.empty()) continue;
    // squid logs a request when it has ended: every one the server saw,
    // and its own refusals.
    std::vector<std::vector<std::string>> proxied;
    for (int wait = 0; wait < 100; ++wait) {
      proxied = ProxiedHeaders(folder);
      if (proxied.size() >= legs.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(proxied.size(), legs.size());
    EXPECT_FALSE(HasHeader(proxied.front(), "Authorization"));
    EXPECT_FALSE(HasHeader(proxied.front(), "Proxy-Authorization"));
    bool answered = false;
    for (const auto& headers : proxied)
      answered = answered || HasHeader(headers, "Proxy-Authorization");
    EXPECT_EQ(answered, row.proxyAsks);
  }
}

// A failure names who answered: the URL that answered (without the user
// and password of the location), or the proxy (libcurl's, from its
// environment) for its own 407, for its malformed NTLM challenge (which is
// never answered) and for its refusal of the tunnel; never the server
// behind the proxy. A redirection is not followed, so the
// credential never reaches another server. A folder the server refused to
// make is told with its answer, never as no answer at all.
TEST_F(CurlUpload, AFailureNamesWhoAnswered) {
  const std::string tag = "curl-named-" + std::to_string(getpid());
  const std::string redirects = "127.0.0.1:" + Port("hostile", "redirect-auth");
  const std::string challenges = Port("challenges", "http");
  const std::string squid = "127.0.0.1:" + Port("squid", "basic");
  const std::string https = "localhost:" + Port("apache", "https");
  const std::string apache = "127.0.0.1:" + Port("apache", "http");
  std::ofstream(ServerDir("challenges") + "/" + tag + ".proxy.token") << "not an NTLM message";
  const struct {
    const char* name;
    std::string location;
    std::string proxy;   // http_proxy, or https_proxy for an https location
    std::string named;   // a failure line holds it
    std::string blamed;  // no failure line holds it
  } rows[] = {
      {"a redirection to another server",
       "http://someone:loc-secret@" + redirects + "/other/" + tag, "",
       "Server http://" + redirects + "/other/" + tag + "/.named.wyi.", "loc-secret"},
      {"the proxy's 407", "http://127.0.0.1:" + challenges + "/basic/" + tag, "http://" + squid,
       "The proxy " + squid + " answered 407 Proxy Authentication Required", ":" + challenges},
      {"the proxy's malformed NTLM challenge", "http://localhost:" + challenges + "/ntlm/" + tag,
       "http://proxyuser:pr0xy-secret@127.0.0.1:" + challenges,
       "The proxy 127.0.0.1:" + challenges + " sent a malformed NTLM challenge", "localhost"},
      {"the proxy's refusal of the tunnel", "https://" + https, "http://" + squid,
       "The proxy " + squid + " answered 407 Proxy Authentication Required to the tunnel to " +
           https,
       https + ": "},
      // Below "/nofolders/" Apache refuses MKCOL (the folder itself is made
      // first, as other tests may have made it: the run's own folder is
      // the one refused).
      {"a folder the server refuses to make", "http://" + apache + "/nofolders/" + tag, "",
       "Server http://" + apache + "/nofolders/" + tag + "/ answered 403 Forbidden", "no answer"},
  };
  std::filesystem::create_directories(ServerDir("apache") + "/htdocs/nofolders");
  nettest::ScopedEnvC env;
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"})
    env.Clear(name);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool secure = row.location.rfind("https", 0) == 0;
    env.Clear(secure ? "http_proxy" : "https_proxy");
    if (row.proxy.empty()) {
      env.Clear(secure ? "https_proxy" : "http_proxy");
    } else {
      env.Set(secure ? "https_proxy" : "http_proxy", row.proxy);
    }
    Write("named.wyi", std::string("inventory of ") + row.name);
    log_.lines.clear();
    EXPECT_EQ(Upload("named.wyi", {{"UploadLocation", row.location},
                                   {"UploadUser", "uploader"},
                                   {"UploadPassword", "s3cret pass"},
                                   {"CurlSSLCAInfo", ServerDir("apache") + "/certs/ca.pem"}}),
              kUplCurlTransferFailed);
    EXPECT_TRUE(Exists("named.wyi"));
    EXPECT_TRUE(Logged(kUplMsgCurlFailed, row.named)) << LogText();
    for (const auto& line : log_.lines) {
      if (line.code != kUplMsgCurlFailed) continue;
      EXPECT_EQ(line.text.find(row.blamed), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    }
  }
  // The server redirected to was never asked.
  std::istringstream seen(ReadFile(ServerDir("hostile") + "/redirect-auth.log"));
  for (std::string line; std::getline(seen, line);) {
    if (line.find(tag) != std::string::npos) {
      EXPECT_EQ(line.find("localhost"), std::string::npos) << line;
    }
  }
}

// The Base64 text of bytes.
std::string Base64Of(const ntlmtest::BytesT& bytes) {
  std::string text(Base64EncodedLength(bytes.size()), '\0');
  Base64EncodeTo(bytes.data(), bytes.size(), text.data());
  return text;
}

// What the libcurl path lets libcurl answer, header value by header value:
// only tokens the own stack's check accepts, an NTLM challenge only when
// libcurl answers it with NTLMv2 and its answer can hold the target
// information, and the first challenge that may not be answered decides.
TEST(CurlChallenge, LetsOnlyAWellFormedVersionTwoChallengeOfAnswerableSizeThrough) {
  using ntlmtest::BytesT;
  using ntlmtest::Challenge;
  const BytesT crashing = ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex);
  BytesT versionOne = Challenge();
  ntlmtest::Put32(&versionOne, 20, 0x02898205u & ~0x00080000u);
  const std::string sound = Base64Of(Challenge());
  const size_t room = CurlNtlmTargetInfoRoom("WYDOM\\uploader", "host");
  const size_t kPairsAround = ntlmtest::TargetInfo().size() + 4;
  const struct {
    const char* name;
    std::string value;
    CurlChallengeE kind;
    bool ntlm;
  } rows[] = {
      {"bare schemes", "NTLM, Negotiate, Basic realm=\"x\"", CurlChallengeE::kNone, false},
      {"sound", "NTLM " + sound, CurlChallengeE::kAnswerable, true},
      {"sound after others", "Negotiate, Basic realm=\"a, NTLM x\", NTLM " + sound,
       CurlChallengeE::kAnswerable, true},
      {"not Base64", "NTLM T!RMTVNTUAAC", CurlChallengeE::kMalformed, true},
      {"crashing", "NTLM " + Base64Of(crashing), CurlChallengeE::kMalformed, true},
      {"crashing inside Negotiate",
       "Negotiate " + Base64Of(ntlmtest::SpnegoAnswer(ntlmtest::kNtlmOid, crashing)),
       CurlChallengeE::kMalformed, false},
      {"malformed before sound", "NTLM " + Base64Of(crashing) + ", NTLM " + sound,
       CurlChallengeE::kMalformed, true},
      {"version one", "NTLM " + Base64Of(versionOne), CurlChallengeE::kNtlmVersionOne, true},
      {"target information that fits",
       "NTLM " + Base64Of(Challenge(ntlmtest::TargetInfo(room - kPairsAround - 2))),
       CurlChallengeE::kAnswerable, true},
      {"target information that does not fit",
       "NTLM " + Base64Of(Challenge(ntlmtest::TargetInfo(room - kPairsAround + 2))),
       CurlChallengeE::kNtlmOversized, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CurlChallengeT checked = CheckCurlChallenge(row.value.c_str(), room);
    EXPECT_EQ(checked.kind, row.kind);
    EXPECT_EQ(checked.ntlm, row.ntlm);
  }
  EXPECT_EQ(CheckCurlChallenge(nullptr, room).kind, CurlChallengeE::kNone);
}

// The NTLM answers (type 3) the challenges server saw below folder: the
// length of each one's NT response.
std::vector<int> NtlmAnswers(const std::string& folder) {
  std::vector<int> lengths;
  std::istringstream log(ReadFile(ServerDir("challenges") + "/ntlm.log"));
  for (std::string line; std::getline(log, line);) {
    const size_t nt = line.find(" nt=");
    if (line.find(folder) != std::string::npos && nt != std::string::npos) {
      lengths.push_back(std::stoi(line.substr(nt + 4)));
    }
  }
  return lengths;
}

// libcurl answers a server's NTLM challenge only when the own network
// stack's check accepts it, never with an NTLMv1 response, and once per
// attempt: a server that answers the NTLM answer with yet another
// challenge ends the attempt. A challenge too large to answer is told as
// the server's, never as the program's want of memory. Wherever the
// exchange ends without a success the file stays, and the failure names
// the server and why.
TEST_F(CurlUpload, NtlmIsAnsweredOnceWithVersionTwoToAWellFormedChallengeOnly) {
  using ntlmtest::BytesT;
  using ntlmtest::Challenge;
  const std::string port = Port("challenges", "http");
  const std::string server = "127.0.0.1:" + port;
  // Challenge() with other flags and, unless 0, another target-information
  // offset.
  auto changed = [](uint32_t flags, uint32_t infoOffset) {
    BytesT bytes = Challenge();
    ntlmtest::Put32(&bytes, 20, flags);
    if (infoOffset != 0) ntlmtest::Put32(&bytes, ntlmtest::kInfoFields + 4, infoOffset);
    return bytes;
  };
  // Challenge()'s flags without extended session security, which libcurl
  // answers with NTLMv1.
  constexpr uint32_t kWithoutVersionTwo = 0x02898205u & ~0x00080000u;
  const size_t kPairsAround = ntlmtest::TargetInfo().size() + 4;
  std::string manyChallenges;
  for (int i = 0; i < 10000; ++i) {
    manyChallenges +=
        (i == 0 ? "" : ", ") + std::string("Basic realm=\"r") + std::to_string(i) + "\"";
  }
  const struct {
    const char* name;
    const char* scheme;  // the server's path: "ntlm", or "ntlm-again" (every answer refused)
    BytesT token;        // the server's challenge
    std::string offer;   // the server's first WWW-Authenticate line, empty for "NTLM"
    bool delivered;
    std::string reason;  // of the failure
    size_t answers;      // NTLM answers the server sees
  } rows[] = {
      {"sound", "ntlm", Challenge(), "", true, "", 1},
      {"answered-again", "ntlm-again", Challenge(), "", false,
       "The server " + server + " refused the NTLM answer", 1},
      {"malformed", "ntlm", changed(0x41414141u, 0x7000), "", false,
       "The server " + server + " sent a malformed NTLM challenge", 0},
      {"crashing", "ntlm", ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex), "", false,
       "The server " + server + " sent a malformed NTLM challenge", 0},
      {"version-one", "ntlm", changed(kWithoutVersionTwo, 0), "", false, "NTLMv1", 0},
      {"large-info", "ntlm", Challenge(ntlmtest::TargetInfo(65000 - kPairsAround)), "", false,
       "The server " + server + " sent an oversized authentication challenge", 0},
      {"many-challenges", "ntlm", Challenge(), manyChallenges, false,
       "The server " + server + " sent an oversized authentication challenge", 0},
  };
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
    env.Clear(name);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tag = std::string("curl-ntlm-") + row.name + "-" + std::to_string(getpid());
    std::ofstream(ServerDir("challenges") + "/" + tag + ".token", std::ios::binary)
        << std::string(row.token.begin(), row.token.end());
    if (!row.offer.empty()) {
      std::ofstream(ServerDir("challenges") + "/" + tag + ".offer", std::ios::binary) << row.offer;
    }
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_);
    const std::string body = std::string("inventory answering ") + row.name;
    Write("ntlm.wyi", body);
    log_.lines.clear();
    const std::string folder = std::string("/") + row.scheme + "/" + tag + "/";
    EXPECT_EQ(Upload("ntlm.wyi", {{"UploadLocation", "http://" + server + folder},
                                  {"UploadUser", "WYDOM\\uploader"},
                                  {"UploadPassword", "s3cret pass"},
                                  {"NetworkTimeout", "5"}}),
              row.delivered ? 0 : kUplCurlTransferFailed)
        << LogText();
    EXPECT_EQ(Exists("ntlm.wyi"), true);
    const std::vector<int> answers = NtlmAnswers(folder);
    EXPECT_EQ(answers.size(), row.answers) << testing::PrintToString(answers);
    for (const int length : answers) EXPECT_GT(length, 24) << "an NTLMv2 response";
    if (row.delivered) {
      EXPECT_EQ(ReadFile(ServerDir("challenges") + "/" + tag + ".bin"), body);
    } else {
      EXPECT_TRUE(Logged(kUplMsgCurlFailed, row.reason)) << LogText();
    }
    EXPECT_EQ(LogText().find("Out of memory"), std::string::npos) << LogText();
  }
}

// The UploadProxy option is not the libcurl path's: the log says so, with
// any password in it masked, beside the proxy the request goes through
// (none here), and the file goes where it would without it.
TEST_F(CurlUpload, SaysTheUploadProxyIsNotUsed) {
  const std::string tag = std::to_string(getpid());
  Write("p" + tag + ".wyi", "proxy not used");
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) env.Clear(name);
  EXPECT_EQ(
      Upload("p" + tag + ".wyi", {{"UploadLocation", "http://127.0.0.1:" + Port("apache", "http")},
                                  {"UploadProxy", "http://proxyuser:pr0xy-secret@127.0.0.1:1/"}}),
      0)
      << LogText();
  EXPECT_EQ(ReadFile(ServerDir("apache") + "/htdocs/p" + tag + ".wyi"), "proxy not used");
  EXPECT_TRUE(Logged(kUplMsgCurlProxyUnused, "http://proxyuser:")) << LogText();
  EXPECT_TRUE(Logged(kUplMsgUploadProxy, "Upload proxy is ''")) << LogText();
  EXPECT_EQ(LogText().find("pr0xy-secret"), std::string::npos) << LogText();
}

// A location with white space reaches the same folder on both paths, over
// HTTP and FTP: its blanks go escaped.
TEST_F(CurlUpload, ALocationWithABlankReachesTheSameFolderOnBothPaths) {
  const std::string tag = std::to_string(getpid());
  const std::string folder = "with blank " + tag;
  const std::string htdocs = ServerDir("apache") + "/htdocs";
  const std::string ftpRoot = ServerDir("pyftpd") + "/root";
  for (const std::string& root : {htdocs, ftpRoot}) MakeServerFolder(root, folder);
  const std::string http = "http://127.0.0.1:" + Port("apache", "http") + "/" + folder;
  const std::string ftp = "ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + folder;
  nettest::ScopedEnvC env;
  env.Clear("http_proxy");
  for (const RouteT& route : FourRoutes(http, htdocs + "/" + folder, ftp, ftpRoot + "/" + folder)) {
    SCOPED_TRACE(route.name);
    const std::string name = std::string(route.name) + ".wyi";
    Write(name, std::string("sent by ") + route.name);
    log_.lines.clear();
    EXPECT_EQ(UploadBy(route, name), 0) << LogText();
    EXPECT_EQ(ReadFile(route.stored + "/" + name), std::string("sent by ") + route.name);
  }
}

// A file's name begins with the account's name, which may hold "#", "?",
// "%", blanks, control characters and letters beyond ASCII: on both paths
// the server stores the file under its whole name, nothing else beside it
// (no name cut at "#" or "?", no "%41" read as "A", no 400 for "%zz"); a
// name that begins the path on FTP keeps its leading "%XX". The location
// is sent as the administrator typed it ("%20" is the blank of its folder).
TEST_F(CurlUpload, AFileIsStoredUnderItsWholeNameOnBothPaths) {
  const std::string tag = std::to_string(getpid());
  const std::string folder = "names " + tag;
  const std::string htdocs = ServerDir("apache") + "/htdocs";
  MakeServerFolder(htdocs, folder);
  const std::string http = "http://127.0.0.1:" + Port("apache", "http") + "/names%20" + tag;
  // The login folder itself: the name begins the path.
  const std::string ftp = "ftp://127.0.0.1:" + Port("pyftpd", "ftp");
  nettest::ScopedEnvC env;
  env.Clear("http_proxy");
  const char* const kNames[] = {"raute#1", "anteil%41", "frage?1", "zz%zz",     "%41dmin",
                                "%zz",     "a b",       "tab\t1",  "f\xC3\xBCr"};
  std::vector<std::string> sentOverHttp;
  for (const RouteT& route :
       FourRoutes(http, htdocs + "/" + folder, ftp, ServerDir("pyftpd") + "/root")) {
    const bool overFtp = route.location.rfind("ftp", 0) == 0;
    for (const char* start : kNames) {
      const std::string name = std::string(start) + "-" + route.name + "-" + tag + ".wyi";
      SCOPED_TRACE(name);
      const std::string bytes = "sent as " + name;
      Write(name, bytes);
      log_.lines.clear();
      const int32_t status = UploadBy(route, name);
      if (route.curl && overFtp && name.find('\t') != std::string::npos) {
        // libcurl sends no control character in an FTP command: the file
        // stays for a later run.
        EXPECT_NE(status, 0) << LogText();
        EXPECT_TRUE(Exists(name));
        continue;
      }
      EXPECT_EQ(status, 0) << LogText();
      EXPECT_EQ(ReadFile(route.stored + "/" + name), bytes);
      if (!overFtp) sentOverHttp.push_back(name);
    }
  }
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(htdocs + "/" + folder)) {
    stored.push_back(entry.path().filename().string());
  }
  std::sort(stored.begin(), stored.end());
  std::sort(sentOverHttp.begin(), sentOverHttp.end());
  EXPECT_EQ(stored, sentOverHttp);
}

// A password written into the location itself reaches the server, never
// the log: every line that shows the location masks it, on both paths.
TEST_F(CurlUpload, APasswordInTheLocationIsNeverLogged) {
  const std::string tag = std::to_string(getpid());
  const std::string ftpRoot = ServerDir("pyftpd") + "/root";
  const std::string password = ReadFile(ServerDir("pyftpd") + "/password");
  const std::string ftp = "ftp://wyup:" + password + "@127.0.0.1:" + Port("pyftpd", "ftp");
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    const std::string name = std::string("login-in-location-") + (curl ? "curl-" : "own-") + tag;
    Write(name + ".wyi", "sent with the login in the location");
    log_.lines.clear();
    EXPECT_EQ(Upload(name + ".wyi",
                     {{"UploadLocation", ftp},
                      {"UploadCurl", curl ? "true" : "false"},
                      {"NetworkSense", "false"},
                      {"UploadUser", "wyup"},
                      {"UploadPassword", password}},
                     true),
              0)
        << LogText();
    EXPECT_EQ(ReadFile(ftpRoot + "/" + name + ".wyi"), "sent with the login in the location");
    EXPECT_TRUE(Logged(kUplMsgConnecting, "ftp://wyup:")) << LogText();
    EXPECT_EQ(LogText().find(password), std::string::npos) << LogText();
  }
}

TEST_F(CurlUpload, NoMatchingFileConnectsNowhere) {
  EXPECT_EQ(Upload("*.none", {{"UploadLocation", "http://127.0.0.1:1"}}), 0);
  EXPECT_FALSE(Logged(kUplMsgConnecting));
}

}  // namespace

namespace {

// A kept-alive connection that the server drops under the next PUT,
// unanswered once the request's head came, or its body too: libcurl sends
// the request again on a new connection, and that request carries the
// whole file, whatever of it was read for the first.
TEST_F(CurlUpload, ARequestSentAgainOnANewConnectionCarriesTheWholeFile) {
  const std::string tag = std::to_string(getpid());
  const std::string port = Port("hostile", "drop-reused");
  ASSERT_FALSE(port.empty());
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) env.Clear(name);
  const struct {
    const char* drop;  // the server's way of dropping the connection
    size_t size;
  } rows[] = {{"head", 529}, {"body", 529}, {"body", 300000}};
  for (const auto& row : rows) {
    const std::string name = std::string(row.drop) + "-" + std::to_string(row.size);
    SCOPED_TRACE(name);
    // Two files over one connection: the second request on it is dropped.
    std::vector<std::string> sent;
    for (const char* which : {"a", "b"}) {
      const std::string file = which + name + "-" + tag + ".wyi";
      // The file's own name first: no other run's file has its bytes.
      std::string bytes = file;
      for (size_t i = bytes.size(); i < row.size; ++i) {
        bytes += static_cast<char>((i * 131) % 251);
      }
      Write(file, bytes);
      sent.push_back(bytes);
    }
    log_.lines.clear();
    EXPECT_EQ(Upload("*" + name + "-" + tag + ".wyi",
                     {{"UploadLocation", "http://127.0.0.1:" + port + "/" + row.drop + "/in"},
                      {"NetworkTimeout", "5"}}),
              0)
        << LogText();
    // What the server stored whole, by its bytes.
    int arrived = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ServerDir("hostile"))) {
      const std::string stem = entry.path().filename().string();
      if (stem.rfind("drop-reused-", 0) != 0) continue;
      const std::string stored = ReadFile(entry.path());
      arrived += static_cast<int>(std::count(sent.begin(), sent.end(), stored));
    }
    EXPECT_EQ(arrived, 2) << ReadFile(ServerDir("hostile") + "/drop-reused.log");
    const std::string log = ReadFile(ServerDir("hostile") + "/drop-reused.log");
    EXPECT_NE(log.find(" DROP PUT /" + std::string(row.drop) + "/in/"), std::string::npos) << log;
  }
}

}  // namespace

namespace {

// "named" when a failure line of libcurl's path names server and cause,
// else the log.
std::string NamedOrLog(const RecordingLogC& log, const std::string& server,
                       const std::string& cause, uint32_t code = kUplMsgCurlFailed) {
  std::string all;
  for (const auto& line : log.lines) {
    if (line.code == code && line.text.find(server) != std::string::npos &&
        line.text.find(cause) != std::string::npos) {
      return "named";
    }
    all += line.text + "\n";
  }
  return all;
}

// A name server that truncates its answer over UDP and then holds the TCP
// connection (silent after the question, a length that promises more than
// comes, the answer a byte a second) holds a libcurl upload no longer than
// NetworkTimeout: the lookup ends within it, with a line naming the host,
// the port and the cause, and the file stays. The system's resolver asks
// that name server too (in namespaces of the test's own), so a lookup left
// to it would be held as long as the name server likes.
TEST_F(CurlUpload, ANameServerThatHoldsItsAnswerHoldsTheUploadNoLongerThanNetworkTimeout) {
  TempTreeC folder("wy-held-dns");
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) env.Clear(name);
  const std::vector<std::string> rows = {"tcphold", "tcplong", "tcptrickle"};
  PrivateNameServerChildC child(folder.Root(), [&] {
    std::string report;
    for (const std::string& row : rows) {
      Write(row + ".wyi", "kept");
      log_.lines.clear();
      RunClockC start;
      const int32_t status = Upload(
          row + ".wyi",
          {{"UploadLocation", "http://" + row + ".wy.test:8080/in"}, {"NetworkTimeout", "2"}});
      // On the clock of the child's processes, which stands still while
      // they wait for a processor.
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(start.Elapsed());
      report += row + " " + std::to_string(status) + " " + std::to_string(took.count()) + " " +
                (Exists(row + ".wyi") ? "kept" : "gone") + " " +
                NamedOrLog(log_, row + ".wy.test:8080",
                           "could not be resolved: no name server answered within 2 seconds") +
                "\n";
    }
    return report;
  });
  // Each row within its bound, with a margin; a lookup held by the name
  // server takes a minute or more.
  const std::optional<std::string> report = child.Report(60);
  if (!report && child.Why().rfind("no namespaces", 0) == 0) GTEST_SKIP() << child.Why();
  if (!report && child.Why().rfind("not root", 0) == 0) GTEST_SKIP() << child.Why();
  ASSERT_TRUE(report) << child.Why();
  std::istringstream lines(*report);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    std::string name, status, took, kept, named;
    lines >> name >> status >> took >> kept;
    std::getline(lines, named);
    EXPECT_EQ(name, row);
    EXPECT_EQ(status, std::to_string(kUplCurlTransferFailed));
    EXPECT_LT(std::stol(took), 8000) << "milliseconds";
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(named, " named");
  }
}

// A run told to stop (SIGTERM) while a name is being looked up ends within
// seconds, however long NetworkTimeout is and the name server holds its
// answer: the lookup is given up, the failure names the host, the file
// stays, and no lookup left running is waited for.
TEST_F(CurlUpload, ARunToldToStopWhileANameIsLookedUpEndsWithinSeconds) {
  TempTreeC folder("wy-held-dns");
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) env.Clear(name);
  Write("stop.wyi", "kept");
  PrivateNameServerChildC child(folder.Root(), [&] {
    struct sigaction action {};
    action.sa_handler = [](int) { RequestProcessStop(true); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    const int32_t status = Upload("stop.wyi", {{"UploadLocation", "http://tcphold.wy.test:8080/in"},
                                               {"NetworkTimeout", "60"}});
    return std::to_string(status) + " " + (Exists("stop.wyi") ? "kept" : "gone") + " " +
           NamedOrLog(log_, "tcphold.wy.test:8080",
                      "could not be resolved: The network operation was stopped");
  });
  // Told to stop once the name server holds the question over TCP.
  bool asked = false;
  for (int i = 0; i < 300 && !asked && child.Why().empty(); ++i) {
    asked = ReadFile(folder.Path("queries.log")).find("tcp 1 tcphold.wy.test") != std::string::npos;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::optional<std::string> report;
  auto took = std::chrono::steady_clock::duration{};
  if (asked) {
    RunClockC start(child.Pid());
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    report = child.Report(10, &start);
    took = start.Elapsed();
  } else {
    report = child.Report(1);
  }
  if (!report && child.Why().rfind("no namespaces", 0) == 0) GTEST_SKIP() << child.Why();
  if (!report && child.Why().rfind("not root", 0) == 0) GTEST_SKIP() << child.Why();
  ASSERT_TRUE(asked) << "the name server never had the question over TCP";
  ASSERT_TRUE(report) << child.Why();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(*report, std::to_string(kUplCurlTransferFailed) + " kept named");
}

}  // namespace

namespace {

// The proxy of the environment decides which names the libcurl path looks
// up: through an HTTP proxy the server's name is the proxy's to resolve
// (the file goes, though the name server knows no such name), around it
// (no_proxy) the server's name is looked up, and a proxy's own name that
// cannot be resolved is told with its host, its port and the cause.
TEST_F(CurlUpload, TheProxyOfTheEnvironmentDecidesWhichNamesAreLookedUp) {
  const std::string tag = std::to_string(getpid());
  const std::string proxy = "http://127.0.0.1:" + Port("scripted", "http");
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.Clear(name);
  }
  env.Set("WY_DNS_SERVERS", "127.0.0.1:" + Port("dnsscript", "dns"));
  const std::string nxdomain = "could not be resolved: the name server knows no such name";
  const struct {
    const char* name;
    std::string proxy;    // http_proxy
    const char* noProxy;  // no_proxy, null for none
    std::string server;   // host:port of the location
    int32_t status;
    std::string failure;  // a line of the libcurl path, when it fails
  } rows[] = {
      {"through the proxy", proxy, nullptr, "nxdomain.wy.test:8080", 0, ""},
      {"around the proxy", proxy, "wy.test", "nxdomain.wy.test:8080", kUplCurlTransferFailed,
       "The name of the server nxdomain.wy.test:8080 " + nxdomain},
      {"the proxy's name", "http://nxdomain.wy.test:3128", nullptr, "127.0.0.1:1",
       kUplCurlTransferFailed, "The name of the proxy nxdomain.wy.test:3128 " + nxdomain},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env.Set("http_proxy", row.proxy);
    if (row.noProxy != nullptr) {
      env.Set("no_proxy", row.noProxy);
    } else {
      env.Clear("no_proxy");
    }
    std::string file = std::string(row.name) + "-" + tag + ".wyi";
    for (char& c : file) c = c == ' ' || c == '\'' ? '-' : c;
    Write(file, "through or around");
    log_.lines.clear();
    EXPECT_EQ(
        Upload(file, {{"UploadLocation", "http://" + row.server + "/in"}, {"NetworkTimeout", "5"}}),
        row.status)
        << LogText();
    if (row.status == 0) {
      // The proxy had the whole URL, the server's name in it (HTTP/1.0 or
      // 1.1: libcurl speaks 1.0 to a server that answered the folder's
      // test in 1.0).
      EXPECT_NE(ReadFile(ServerDir("scripted") + "/requests.log")
                    .find("MOVE http://" + row.server + "/in/." + file + "."),
                std::string::npos);
    } else {
      EXPECT_TRUE(Logged(kUplMsgCurlFailed, row.failure)) << LogText();
      EXPECT_TRUE(Exists(file));
    }
  }
}

// curl, the command-line program over the same libcurl, run with this
// process's environment and args: its exit code, -1 when it did not run.
int RunCurl(std::vector<std::string> args) {
  args.insert(args.begin(), {"curl", "-sS", "--max-time", "30", "-o", "/dev/null"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every request of the libcurl path goes where curl sends it in the same
// environment: through the proxy its variables name (tinyproxy, P, or one
// that refuses every connection, Q) or straight to the server (Apache), by
// libcurl's own rules (a variable set empty counts as unset, no_proxy's
// entries as libcurl reads them), so a location's password for a server
// asking Basic never passes a proxy that curl would not use either. The
// log names the proxy the request went through.
TEST_F(CurlUpload, EachRequestGoesWhereCurlSendsItInTheSameEnvironment) {
  const std::string tag = std::to_string(getpid());
  const std::string p = "http://127.0.0.1:" + Port("tinyproxy", "proxy");
  RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  const std::string q = "http://127.0.0.1:" + std::to_string(refused.port);
  const std::string http = Port("apache", "http");
  const std::string https = Port("apache", "https");
  const std::string http6 = Port("apache", "http6");  // empty without IPv6 loopback
  const std::string ca = ServerDir("apache") + "/certs/ca.pem";
  const std::string proxyLog = ServerDir("tinyproxy") + "/server.log";
  nettest::ScopedEnvC env;
  enum WayE { kThroughP, kDirect, kThroughQ };
  const char* kWays[] = {"through P", "direct", "through Q"};
  struct RowT {
    const char* name;
    std::vector<std::pair<const char*, std::string>> set;
    std::string server;  // scheme://host:port
    WayE way;
    bool basic = false;  // to Apache's folder asking Basic, with its user
  };
  const std::string local = "http://127.0.0.1:" + http;
  std::vector<RowT> rows = {
      {"http_proxy", {{"http_proxy", p}}, local, kThroughP},
      {"HTTP_PROXY is never read", {{"HTTP_PROXY", p}}, local, kDirect},
      {"an empty http_proxy leaves all_proxy",
       {{"http_proxy", ""}, {"all_proxy", p}},
       local,
       kThroughP},
      {"http_proxy before all_proxy", {{"http_proxy", q}, {"all_proxy", p}}, local, kThroughQ},
      {"an empty https_proxy leaves HTTPS_PROXY",
       {{"https_proxy", ""}, {"HTTPS_PROXY", p}},
       "https://localhost:" + https,
       kThroughP},
      {"https_proxy before HTTPS_PROXY",
       {{"https_proxy", q}, {"HTTPS_PROXY", p}},
       "https://localhost:" + https,
       kThroughQ},
      {"an empty no_proxy leaves NO_PROXY",
       {{"http_proxy", p}, {"no_proxy", ""}, {"NO_PROXY", "localhost"}},
       "http://localhost:" + http,
       kDirect},
      {"an empty no_proxy leaves NO_PROXY, Basic",
       {{"http_proxy", p}, {"no_proxy", ""}, {"NO_PROXY", "localhost"}},
       "http://localhost:" + http,
       kDirect,
       true},
      {"no_proxy *", {{"http_proxy", p}, {"no_proxy", "*"}}, local, kDirect},
      {"no_proxy ' *'", {{"http_proxy", p}, {"no_proxy", " *"}}, local, kThroughP},
      {"no_proxy '* '", {{"http_proxy", p}, {"no_proxy", "* "}}, local, kThroughP},
      {"no_proxy 127.0.0.0/0", {{"http_proxy", p}, {"no_proxy", "127.0.0.0/0"}}, local, kThroughP},
      {"no_proxy 127.0.0.1/abc",
       {{"http_proxy", p}, {"no_proxy", "127.0.0.1/abc"}},
       local,
       kDirect},
      {"no_proxy 127.0.0.1, server 127.1",
       {{"http_proxy", p}, {"no_proxy", "127.0.0.1"}},
       "http://127.1:" + http,
       kDirect},
      {"no_proxy localhost, server 127.0.0.1",
       {{"http_proxy", p}, {"no_proxy", "localhost"}},
       local,
       kThroughP},
  };
  if (!http6.empty()) {
    const std::string local6 = "http://[::1]:" + http6;
    for (const auto& [entry, way] :
         std::vector<std::pair<std::string, WayE>>{{"::1", kDirect},
                                                   {"::1/128", kThroughP},
                                                   {"0:0:0:0:0:0:0:1", kThroughP},
                                                   {"fd00::/8", kThroughP}}) {
      rows.push_back({"", {{"http_proxy", p}, {"no_proxy", entry}}, local6, way});
    }
  }
  int number = 0;
  for (const RowT& row : rows) {
    const std::string name =
        row.name[0] != '\0' ? row.name : "no_proxy " + row.set.back().second + ", server ::1";
    SCOPED_TRACE(name);
    for (const char* variable :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
          "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env.Clear(variable);
    }
    for (const auto& [variable, value] : row.set) env.Set(variable, value);
    const std::string folder = row.basic ? "/basic" : "";
    const bool secure = row.server.rfind("https", 0) == 0;
    // Where a request went: through P when the proxy's log names it (the
    // file or its temporary copy, or the tunnel to the server, in whatever
    // form libcurl writes the host), direct when Apache has the file,
    // through Q when it failed.
    const std::string host = row.server.substr(row.server.find("//") + 2);
    auto wentThroughP = [&](const std::string& file, size_t before) {
      const std::string told = ReadFile(proxyLog).substr(before);
      if (secure) return told.find("CONNECT " + host) != std::string::npos;
      return told.find(folder + "/" + file + " HTTP/") != std::string::npos ||
             told.find(folder + "/." + file + ".") != std::string::npos;
    };
    auto way = [&](bool failed, bool viaP, const std::string& file) {
      const bool stored = ReadFile(ServerDir("apache") + "/htdocs" + folder + "/" + file) == file;
      if (failed || !stored) return std::string(failed && !viaP ? "through Q" : "failed");
      return std::string(viaP ? "through P" : "direct");
    };
    // libcurl's path.
    const std::string ours = "route" + tag + "-" + std::to_string(++number) + ".wyi";
    Write(ours, ours);
    log_.lines.clear();
    size_t before = ReadFile(proxyLog).size();
    std::map<std::string, std::string> options = {{"UploadLocation", row.server + folder},
                                                  {"NetworkTimeout", "10"}};
    if (secure) options["CurlSSLCAInfo"] = ca;
    if (row.basic) {
      options["UploadUser"] = "uploader";
      options["UploadPassword"] = "s3cret pass";
    }
    const int32_t status = Upload(ours, options);
    EXPECT_EQ(way(status != 0, wentThroughP(ours, before), ours), kWays[row.way]) << LogText();
    const std::string named = row.way == kThroughP ? p : row.way == kThroughQ ? q : "";
    EXPECT_TRUE(Logged(kUplMsgUploadProxy, "Upload proxy is '" + named + "'")) << LogText();
    // curl's.
    const std::string theirs = "curl" + tag + "-" + std::to_string(number) + ".wyi";
    Write(theirs, theirs);
    before = ReadFile(proxyLog).size();
    std::vector<std::string> args = {"-T", source_ + "/" + theirs,
                                     row.server + folder + "/" + theirs};
    if (secure) args.insert(args.end(), {"--cacert", ca});
    if (row.basic) args.insert(args.end(), {"--anyauth", "-u", "uploader:s3cret pass"});
    const int exit = RunCurl(args);
    ASSERT_NE(exit, -1) << "curl did not run";
    EXPECT_EQ(way(exit != 0, wentThroughP(theirs, before), theirs), kWays[row.way]);
    for (const char* option : {"CurlSSLCAInfo", "UploadUser", "UploadPassword"}) {
      machine_->SetOption(option, "");
    }
  }
}

}  // namespace

namespace {

// An FTP server that took the file whole and holds its final answer holds
// the upload no longer than NetworkTimeout, and a stop of the run ends
// that wait at once, however long NetworkTimeout is: the file stays, and
// the line says why, naming the server (and, for the stop, what the upload
// waited for).
TEST_F(CurlUpload, AnFtpServerHoldingItsFinalAnswerHoldsTheUploadNoLongerThanNetworkTimeout) {
  const struct {
    const char* name;
    const char* timeout;  // NetworkTimeout
    bool stop;            // told to stop once the server has the file
    const char* why;
    uint32_t code;  // of the line
  } rows[] = {
      {"held", "3", false, "no complete answer within 3 seconds", kUplMsgCurlFailed},
      {"stopped", "20", true, "was stopped while waiting for the server's answer to STOR ",
       kUplMsgStoppedAwaitingAnswer},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HeldFtpAnswerC server;
    ASSERT_NE(server.Port(), 0);
    const std::string name = std::string(row.name) + ".wyi";
    Write(name, std::string(200 * 1024, 'f'));
    log_.lines.clear();
    std::thread stopper([&] {
      if (row.stop && server.FileTaken(30000)) RequestProcessStop(true);
    });
    RunClockC start;
    const int32_t status =
        Upload(name, {{"UploadLocation", "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"},
                      {"NetworkTimeout", row.timeout}});
    const auto took = start.Elapsed();
    stopper.join();
    RequestProcessStop(false);
    EXPECT_TRUE(server.FileTaken(0));
    EXPECT_EQ(status, kUplCurlTransferFailed);
    EXPECT_TRUE(Exists(name));
    EXPECT_EQ(NamedOrLog(log_, "127.0.0.1:" + std::to_string(server.Port()), row.why, row.code),
              "named");
    // Within NetworkTimeout and a margin (a held answer: 4 x that before).
    EXPECT_LT(took, std::chrono::seconds(9)) << start.Describe() << "\n" << LogText();
  }
}

}  // namespace
