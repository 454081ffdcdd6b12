// The own-stack upload to FTP locations: a file set sent to pyftpdlib as
// the upload user into folders made from the top down, with a trace that
// shows no password, and the retries of a location whose port closes every
// connection at once (the scripted FTP server counts them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "tests/support/TempTreeC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplModule.h"
#include "uploader/UplUploaderC.h"
#include "uploader/UploaderEntry.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingLogC;
using upltest::UplMachineC;

void NoSleep(uint32_t) {}

class FtpUpload : public upltest::UploadFixtureC {
 protected:
  UplTestSeamsT Seams() override {
    UplTestSeamsT seams;
    seams.sleepMilliseconds = NoSleep;
    return seams;
  }
};

TEST_F(FtpUpload, SendsAFileSetAsTheUploadUserWithoutTracingThePassword) {
  std::string bytes;
  for (size_t i = 0; i < 90000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  (void)source_.WriteFile("pc1.wyi.gz", bytes);
  (void)source_.WriteFile("pc2.wyi.gz", "second");
  const std::string password = nettest::ServerFile("pyftpd", "password");
  ASSERT_FALSE(password.empty());
  machine_->SetOption("UploadLocation",
                      "ftp://127.0.0.1:" + std::to_string(nettest::ServerPort("pyftpd", "ftp")) +
                          "/" + tag_ + "/in/sub/");
  machine_->SetOption("UploadUser", "wyup");
  machine_->SetOption("UploadPassword", password);

  int32_t status = 0;
  std::vector<std::string> traced;
  {
    nettest::NetTraceLinesC trace({"Communication/Network/Library/Detail/FTP"});
    status = Upload("*.wyi.gz");
    traced = trace.lines;
  }

  ASSERT_EQ(status, 0) << testing::PrintToString(log_.Codes());
  const std::string root = std::string(WY_NET_SERVERS) + "/pyftpd/root/" + tag_ + "/in/sub/";
  EXPECT_EQ(ReadWholeFile(root + "pc1.wyi.gz"), bytes);
  EXPECT_EQ(ReadWholeFile(root + "pc2.wyi.gz"), "second");

  bool sawUser = false;
  bool sawPass = false;
  std::string commands;
  for (const std::string& line : traced) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    if (line.find("SendCommand(\"USER wyup\")") != std::string::npos) sawUser = true;
    if (line.find("SendCommand(\"PASS ****\")") != std::string::npos) sawPass = true;
    const size_t at = line.find("SendCommand(\"");
    if (at != std::string::npos)
      commands += line.substr(at + 13, line.find('"', at + 13) - at - 13) + "\n";
  }
  EXPECT_TRUE(sawUser);
  EXPECT_TRUE(sawPass);
  // The folders are tested, then made from the top down.
  const size_t top = commands.find("MKD " + tag_ + "\n");
  const size_t middle = commands.find("MKD " + tag_ + "/in\n");
  const size_t deepest = commands.find("MKD " + tag_ + "/in/sub\n");
  ASSERT_NE(top, std::string::npos) << commands;
  EXPECT_LT(top, middle) << commands;
  EXPECT_LT(middle, deepest) << commands;
  EXPECT_NE(commands.find("CWD " + tag_ + "/in/sub"), std::string::npos) << commands;
}

// The exported entry point takes the same road: its seven texts become
// the options of its own run.
TEST_F(FtpUpload, TheExportedEntryPointSendsAFile) {
  (void)source_.WriteFile("pc3.wyi.gz", "third");
  const std::string password = nettest::ServerFile("pyftpd", "password");
  ASSERT_FALSE(password.empty());
  const std::string location =
      "ftp://127.0.0.1:" + std::to_string(nettest::ServerPort("pyftpd", "ftp")) + "/" + tag_ + "/";
  const int32_t status = UplUpload(StringC::FromUtf8(source_.Root() + "/pc3.wyi.gz"),
                                   StringC("false"), StringC(""), StringC::FromUtf8(location),
                                   StringC("wyup"), StringC::FromUtf8(password), StringC(""));
  EXPECT_EQ(status, 0) << testing::PrintToString(log_.Codes());
  const std::string root = std::string(WY_NET_SERVERS) + "/pyftpd/root/" + tag_ + "/";
  EXPECT_EQ(ReadWholeFile(root + "pc3.wyi.gz"), "third");
}

int Connects(const std::string& scenario) {
  std::istringstream in(nettest::ServerFile("ftpscript", scenario + ".log"));
  int count = 0;
  for (std::string line; std::getline(in, line);)
    count += line.find(" CONNECT") != std::string::npos;
  return count;
}

TEST_F(FtpUpload, RetriesALocationThatClosesEveryConnection) {
  (void)source_.WriteFile("pc1.wyi.gz", "data");
  machine_->SetOption(
      "UploadLocation",
      "ftp://127.0.0.1:" + std::to_string(nettest::ServerPort("ftpscript", "close")) + "/in/");
  // The error entries the upload keeps and logs once at its end.
  auto entries = [this] {
    std::vector<std::string> logged;
    for (const RecordingLogC::LineT& line : log_.lines) {
      if (line.code == kUplMsgErrorEntry) logged.push_back(line.text);
    }
    log_.lines.clear();
    return logged;
  };
  machine_->SetOption("UploadRetries", "0");
  EXPECT_NE(Upload("*.wyi.gz"), 0);
  const std::vector<std::string> single = entries();
  EXPECT_FALSE(single.empty());

  machine_->SetOption("UploadRetries", "2");
  const int before = Connects("close");
  EXPECT_NE(Upload("*.wyi.gz"), 0);
  EXPECT_EQ(Connects("close") - before, 3);
  // Each retry starts again from the mark: only the last attempt's entries
  // are kept.
  EXPECT_EQ(entries(), single);
}

// A refused login is logged with the server's own reply, not only as a
// failed connection.
TEST_F(FtpUpload, ARefusedLoginLogsTheServersReply) {
  (void)source_.WriteFile("pc1.wyi.gz", "data");
  machine_->SetOption(
      "UploadLocation",
      "ftp://127.0.0.1:" + std::to_string(nettest::ServerPort("pyftpd", "ftp")) + "/" + tag_ + "/");
  machine_->SetOption("UploadUser", "wyup");
  machine_->SetOption("UploadPassword", "not the password");
  machine_->SetOption("UploadRetries", "0");
  EXPECT_EQ(Upload("*.wyi.gz"), kNetTransConnectFailed);
  std::string logged;
  for (const RecordingLogC::LineT& line : log_.lines) logged += line.text + "\n";
  EXPECT_NE(logged.find("unsuccessful response code 530"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Authentication failed"), std::string::npos) << logged;
}

// A reply longer than the client reads (more lines, or a line longer,
// than it takes), or a reply line shorter than a code, ends the session
// with a line that says so and names the server, not as a time-out.
TEST_F(FtpUpload, AReplyTooLongOrWithoutACodeIsLoggedSoNamingTheServer) {
  (void)source_.WriteFile("pc1.wyi.gz", "data");
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("NetworkTimeout", "5");
  const struct {
    const char* scenario;
    const char* reason;
  } rows[] = {
      {"longreply", "reply that is too long"}, {"longline", "reply that is too long"},
      {"longbare", "reply that is too long"},  {"shortdigits", "reply without a code"},
      {"shortletter", "reply without a code"}, {"shortempty", "reply without a code"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    const std::string server =
        "127.0.0.1:" + std::to_string(nettest::ServerPort("ftpscript", row.scenario));
    machine_->SetOption("UploadLocation", "ftp://" + server + "/in/");
    log_.lines.clear();
    EXPECT_EQ(Upload("*.wyi.gz"), kNetTransConnectFailed);
    bool named = false;
    std::string logged;
    for (const RecordingLogC::LineT& line : log_.lines) {
      logged += line.text + "\n";
      named = named || (line.text.find(row.reason) != std::string::npos &&
                        line.text.find(server) != std::string::npos);
    }
    EXPECT_TRUE(named) << logged;
    EXPECT_EQ(logged.find("timed out"), std::string::npos) << logged;
  }
}

// An ftps:// session at servers that take a data connection only where it
// resumes the control connection's TLS session (vsftpd's and proftpd's
// common settings) stores every file of the session, on both paths: each
// data connection resumes a session of this control connection.
TEST_F(FtpUpload, EveryFileOfAnFtpsSessionResumesItsTlsSession) {
  const struct {
    const char* server;
    const char* folder;  // below the server's root, where the login may write
    const char* user;    // none: anonymous
  } servers[] = {{"vsftpd", "in/", nullptr}, {"proftpd", "", "wyup"}};
  nettest::ScopedEnvC env;
  constexpr int kFiles = 4;
  for (const auto& server : servers) {
    const std::map<std::string, std::string> state = nettest::ServerState(server.server);
    // Where the server cannot run here (not root, not installed), its
    // tests skip.
    if (state.count("unavailable") != 0 || state.count("ftps") == 0) continue;
    env.Set("SSL_CERT_FILE", std::string(WY_NET_SERVERS) + "/" + server.server + "/certs/ca.pem");
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(server.server) + (curl ? ", libcurl" : ", own stack"));
      const std::string folder = std::string(server.folder) + tag_ + (curl ? "-c" : "-o");
      const std::string stored =
          std::string(WY_NET_SERVERS) + "/" + server.server + "/root/" + folder + "/";
      std::filesystem::create_directories(stored);
      std::filesystem::permissions(stored, std::filesystem::perms::all);
      std::vector<std::string> names;
      for (int i = 0; i < kFiles; ++i) {
        names.push_back("s" + std::to_string(i) + (curl ? "c" : "o") + ".wyi.gz");
        (void)source_.WriteFile(names.back(), "file " + names.back());
      }
      machine_->SetOption("UploadLocation",
                          "ftps://127.0.0.1:" + state.at("ftps") + "/" + folder + "/");
      machine_->SetOption("UploadUser", server.user != nullptr ? server.user : "");
      machine_->SetOption("UploadPassword", server.user != nullptr
                                                ? nettest::ServerFile(server.server, "password")
                                                : "");
      machine_->SetOption("UploadCurl", curl ? "true" : "false");
      machine_->SetOption("UploadRetries", "0");
      machine_->SetOption("SourceRemove", "true");
      log_.lines.clear();
      std::string logged;
      const int32_t status = Upload(std::string("s*") + (curl ? "c" : "o") + ".wyi.gz");
      for (const RecordingLogC::LineT& line : log_.lines) logged += line.text + "\n";
      EXPECT_EQ(status, 0) << logged;
      for (const std::string& name : names)
        EXPECT_EQ(ReadWholeFile(stored + name), "file " + name) << logged;
    }
  }
  machine_->SetOption("UploadCurl", "false");
}

}  // namespace
