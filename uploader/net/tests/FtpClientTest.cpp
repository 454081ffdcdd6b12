// The FTP client against the scripted FTP server (tests/servers/
// ftpscript.py): the login chain and the reply handling of each quirk, the
// data connection to the address of the PASV reply, a refused login that
// ends, QUIT on destruction, an idle connection the server closed, and the
// trace that never shows a password; the refusals that demand TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/ftp/FTPC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

using nettest::ServerFile;
using nettest::ServerPort;

// The lines the scripted server logged for scenario, without the
// connection numbers; with conn, only that connection's.
std::vector<std::string> ServerLog(const std::string& scenario, int conn = 0) {
  std::istringstream in(ServerFile("ftpscript", scenario + ".log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (conn != 0 && line.substr(0, space) != std::to_string(conn)) continue;
    lines.push_back(line.substr(space + 1));
  }
  return lines;
}

// The bytes the scripted server stored for scenario's first upload.
std::string StoredBytes(const std::string& scenario) {
  for (int conn = 1; conn < 10; ++conn) {
    std::string bytes = ServerFile("ftpscript", scenario + "-" + std::to_string(conn) + ".bin");
    if (!bytes.empty()) return bytes;
  }
  return "";
}

NetTargetT Target(const std::string& scenario) {
  NetTargetT target;
  target.scheme = "ftp";
  target.host = "127.0.0.1";
  target.port = static_cast<uint16_t>(ServerPort("ftpscript", scenario));
  target.defaultPort = 21;
  return target;
}

// Watches the connection for its failures (so a failure is recorded, not
// the connection destroyed) and a data stream for a store: the payload is
// written once the transfer runs, then the stream is released.
class DriverC : public StreamWatcherC {
 public:
  void Notify(EventStreamC* stream, int event, long value) override {
    events.push_back(event);
    if (event == kStreamEventStatus) failure = static_cast<int32_t>(value);
    if (stream == data && event == kStreamEventWritable && !payload.empty()) {
      (void)data->write(payload.data(), static_cast<int64_t>(payload.size()));
      payload.clear();
      connection->SetDataStream(nullptr);
      FTPDataC* done = data;
      data = nullptr;
      done->Destroy();
    }
    if (stream == data && event == kStreamEventReadable) {
      char buffer[256];
      const int64_t count = data->read(buffer, sizeof buffer);
      if (count > 0) received.append(buffer, static_cast<size_t>(count));
    }
    if (stream == data && event == kStreamEventEnd) {
      connection->SetDataStream(nullptr);
      FTPDataC* done = data;
      data = nullptr;
      done->Destroy();
    }
  }
  int GetWatchMask(EventStreamC* stream) override {
    if (stream == data) return kStreamEventReadable | kStreamEventWritable | kStreamEventEnd;
    return kStreamEventReadable | kStreamEventStatus | kStreamEventEnd;
  }

  FTPC* connection = nullptr;
  FTPDataC* data = nullptr;
  std::string payload;
  std::string received;
  std::vector<int> events;
  int32_t failure = 0;
};

class FtpClientTest : public nettest::NetTest {
 protected:
  void SetUp() override {
    nettest::NetTest::SetUp();
    mark_ = getErrBuf(2)->GetMark();
  }
  void TearDown() override {
    if (connection_ != nullptr) connection_->Destroy();
    getErrBuf(2)->RecoverTo(mark_);
    nettest::NetTest::TearDown();
  }
  // The codes posted since the test began.
  std::vector<uint32_t> Posted() {
    std::vector<uint32_t> codes;
    ErrBufI* errors = getErrBuf(2);
    for (int32_t i = 0; i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      if (entry->GetOccurrence() >= mark_) codes.push_back(entry->GetCode());
    }
    return codes;
  }
  uint32_t mark_ = 0;

  // A pooled connection to scenario, watched by the driver.
  FTPC* Open(const std::string& scenario, const NetTargetT* proxy = nullptr) {
    int32_t error = 0;
    PersistC* pooled = GetPersistentConnectionPool()->GetStream(
        Target(scenario), proxy, nullptr, &options_, nullptr, nullptr, MakeFTPConnection, &error);
    EXPECT_EQ(error, 0);
    connection_ = static_cast<FTPC*>(pooled);
    if (connection_ != nullptr) {
      connection_->SetWatcher(&driver_);
      driver_.connection = connection_;
    }
    return connection_;
  }

  // Turns the registry while a reply or a transfer is awaited; false after
  // ten seconds.
  bool Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const int32_t state = connection_->State();
      const bool busy = state == FTPC::kAwaitReply || state == FTPC::kTransfer ||
                        (state == FTPC::kConnected && connection_->GetError() == 0);
      if (!busy) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      (void)StreamRegistryC::Poll();
    }
  }

  RequestOptionsC options_;
  DriverC driver_;
  FTPC* connection_ = nullptr;
};

TEST(FtpReplyParsing, PassiveRepliesAndQuotedNames) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } passive[] = {
      {"Entering Passive Mode (192,168,1,2,19,137)", true, "192.168.1.2", 5001},
      {"=127,0,0,2,200,10", true, "127.0.0.2", 51210},
      {"Entering Passive Mode (10,0,0,1,4)", false, "", 0},
      {"no numbers", false, "", 0},
      // Every number is 0..255.
      {"(1,2,3,4,2147483647,1)", false, "", 0},
      {"(1,2,3,4,99999999999999999999,1)", false, "", 0},
      {"(256,0,0,1,4,1)", false, "", 0},
      {"(1,2,3,4,-1,1)", false, "", 0},
      {"(127,0,0,1,255,255)", true, "127.0.0.1", 65535},
  };
  for (const auto& c : passive) {
    SCOPED_TRACE(c.text);
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(ParsePassiveReply(c.text, &host, &port), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  const struct {
    const char* text;
    const char* name;
  } quoted[] = {
      {"\"/home/u\" is current", "/home/u"},
      {"  \"/a\"\"b\" created", "/a\"b"},
      {"/no/quotes", ""},
      {"\"unterminated", "unterminated"},
  };
  for (const auto& c : quoted) EXPECT_EQ(ParseQuotedName(c.text), c.name) << c.text;
  const struct {
    const char* text;
    bool ok;
    uint16_t port;
  } extended[] = {
      {"Entering Extended Passive Mode (|||6446|)", true, 6446},
      {"(!!!21!)", true, 21},
      {"(|||0|)", false, 0},
      {"(|||65536|)", false, 0},
      {"(||6446|)", false, 0},
      {"no port", false, 0},
  };
  for (const auto& c : extended) {
    SCOPED_TRACE(c.text);
    uint16_t port = 0;
    ASSERT_EQ(ParseExtendedPassiveReply(c.text, &port), c.ok);
    if (c.ok) {
      EXPECT_EQ(port, c.port);
    }
  }
}

// A refused USER or PASS that says the server takes no login before TLS
// (the RFC's 534, the words of common servers), apart from a refused
// password or account.
TEST(FtpReplyParsing, RefusalsThatDemandTls) {
  const struct {
    int32_t code;
    const char* text;
    bool demands;
  } cases[] = {
      {534, "Request denied for policy reasons.", true},
      {530, "Anonymous sessions must use encryption.", true},
      {530, "Non-anonymous sessions must use encryption.", true},
      {550, "SSL/TLS required on the control channel", true},
      {530, "Policy requires SSL.", true},
      {530, "Login incorrect.", false},
      {530, "This FTP server is anonymous only.", false},
      {331, "Please specify the password.", false},
      {421, "TLS session ended", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FTPC::DemandsTls(c.code, c.text), c.demands) << c.code << " " << c.text;
  }
}

TEST_F(FtpClientTest, LogsInStoresThroughThePassiveAddressAndQuits) {
  // Traces on: the password must not appear in them.
  auto trace = std::make_unique<nettest::NetTraceLinesC>(
      std::vector<std::string>{"Communication/Network/Library/Detail/FTP"});
  ASSERT_NE(Open("basic"), nullptr);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(connection_->State(), FTPC::kReady);
  EXPECT_EQ(connection_->CurrentDirectory(), "/home/u");
  EXPECT_EQ(std::string(connection_->Key().user), "anonymous");

  driver_.payload = "inventory bytes\r\n";
  driver_.data = connection_->OpenStore("up.bin");
  ASSERT_NE(driver_.data, nullptr);
  driver_.data->SetWatcher(&driver_);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(connection_->State(), FTPC::kReady);
  EXPECT_EQ(connection_->LastCode(), 226);

  // A retrieval: SIZE is refused, STAT's listing line gives the size.
  FTPDataC* get = connection_->OpenRetrieve("a.wyi");
  ASSERT_NE(get, nullptr);
  driver_.data = get;
  get->SetWatcher(&driver_);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(driver_.received, "retrieved bytes");

  connection_->Destroy();
  connection_ = nullptr;
  const std::vector<std::string> traced = trace->lines;
  trace.reset();

  // The server logs QUIT on its own time.
  std::vector<std::string> log = ServerLog("basic");
  for (int i = 0; i < 200 && (log.empty() || log.back() != "QUIT"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = ServerLog("basic");
  }
  const std::vector<std::string> login(log.begin(), log.begin() + std::min<size_t>(7, log.size()));
  EXPECT_EQ(login, (std::vector<std::string>{"USER anonymous",
                                             std::string("PASS ") + kFtpAnonymousPassword, "REST 0",
                                             "SITE UMASK 022", "TYPE I", "PWD", "PASV"}));
  std::string joined;
  for (const std::string& line : log) joined += line + "\n";
  // The replies named 127.0.0.2: the data went to the server's own address,
  // and the other host is reported once (a warning), not for each reply.
  EXPECT_NE(joined.find("STOR up.bin\nDATA 127.0.0.1:"), std::string::npos) << joined;
  EXPECT_EQ(Posted(), std::vector<uint32_t>{kFtpMsgPassiveHostIgnored});
  EXPECT_NE(joined.find("SIZE a.wyi\nSTAT a.wyi\nPASV\nRETR a.wyi\n"), std::string::npos) << joined;
  EXPECT_EQ(log.back(), "QUIT");
  EXPECT_EQ(StoredBytes("basic"), "inventory bytes\r\n");

  bool sawPass = false;
  for (const std::string& line : traced) {
    EXPECT_EQ(line.find(kFtpAnonymousPassword), std::string::npos) << line;
    if (line.find("SendCommand(\"PASS ****\")") != std::string::npos) sawPass = true;
  }
  EXPECT_TRUE(sawPass);
}

TEST_F(FtpClientTest, MultiLineGreetingUserAcceptedAndRestRefused) {
  ASSERT_NE(Open("quirky"), nullptr);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(connection_->State(), FTPC::kReady);
  EXPECT_FALSE(connection_->RestartSupported());
  // A resumed retrieval no longer asks for REST.
  const uint32_t offset = 100;
  FTPDataC* get = connection_->OpenRetrieve("b.wyi");
  ASSERT_NE(get, nullptr);
  ASSERT_TRUE(get->SetParam(kParamRange, reinterpret_cast<const char*>(&offset)));
  driver_.data = get;
  get->SetWatcher(&driver_);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(driver_.received, "retrieved bytes");
  const std::vector<std::string> log = ServerLog("quirky");
  ASSERT_GE(log.size(), 4u);
  // 230 to USER: no PASS.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2),
            (std::vector<std::string>{"USER anonymous", "REST 0"}));
  for (const std::string& line : log) EXPECT_NE(line.rfind("REST 100", 0), 0u) << line;
}

TEST_F(FtpClientTest, RefusedLoginEndsAfterItsBound) {
  ASSERT_NE(Open("refuselogin"), nullptr);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(connection_->State(), FTPC::kFailed);
  EXPECT_EQ(driver_.failure, kFtpErrLoginRefused);
  int passes = 0;
  for (const std::string& line : ServerLog("refuselogin")) passes += line.rfind("PASS", 0) == 0;
  EXPECT_EQ(passes, FTPC::kMostLogins);
}

TEST_F(FtpClientTest, AnIdleConnectionTheServerClosedIsNotReused) {
  ASSERT_NE(Open("hangup"), nullptr);
  ASSERT_TRUE(Settle());
  FTPC* first = connection_;
  first->SetWatcher(nullptr);
  GetPersistentConnectionPool()->DoneStream(first);
  connection_ = nullptr;
  // Time for the server's close to arrive.
  for (int i = 0; i < 20; ++i) (void)StreamRegistryC::Poll();
  ASSERT_NE(Open("hangup"), nullptr);
  EXPECT_TRUE(Settle());
  int users = 0;
  for (const std::string& line : ServerLog("hangup")) users += line.rfind("USER", 0) == 0;
  EXPECT_EQ(users, 2);
}

TEST_F(FtpClientTest, ArgumentsWithLineBreaksAreRefused) {
  // A proxy is no way for FTP: the connection goes to the server itself.
  NetTargetT proxy;
  proxy.host = "127.0.0.1";
  proxy.port = 1;  // nobody listens on port 1
  ASSERT_NE(Open("pasvlocal", &proxy), nullptr);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(connection_->MakeDirectory("evil\r\nDELE x"));
  EXPECT_EQ(driver_.failure, kFtpErrBadArgument);
  for (const std::string& line : ServerLog("pasvlocal")) EXPECT_NE(line, "DELE x");
}

}  // namespace
