// Uploads that end badly, through UplUpload on the own stack and on
// libcurl, against the hostile servers of tests/servers/hostile.py: a file
// counts as delivered only when it went out whole and a whole answer
// accepted it; otherwise it stays in the upload folder as it was, the log
// names the server and the reason, and the run gives up within one
// response deadline (4 x NetworkTimeout) and a margin: never two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "tests/support/RunClockC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UploaderEntry.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {
using upltest::Content;

namespace fs = std::filesystem;
using upltest::RecordingLogC;
using upltest::UplMachineC;

constexpr int kTimeout = 2;              // NetworkTimeout of a run, seconds
constexpr int kDeadline = 4 * kTimeout;  // of a response, seconds
// libcurl's reason for a wait that ended: its own time-out or the deadline.
constexpr const char* kCurlTimedOut = "Timeout was reached|no complete answer within";
// Or the data connection failed under it first.
constexpr const char* kCurlSendFailedOrTimedOut =
    "Send failure|Timeout was reached|no complete answer within";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when the hostile server stored bytes for scenario.
bool Stored(const std::string& scenario, const std::string& bytes) {
  const fs::path folder = std::string(WY_NET_SERVERS) + "/hostile";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(scenario + "-", 0) == 0 && entry.path().extension() == ".bin" &&
        ReadAll(entry.path().string()) == bytes) {
      return true;
    }
  }
  return false;
}

struct RowT {
  const char* scenario;
  size_t size;
  bool delivered;
  // Part of the logged reason, own stack and libcurl; "|" parts
  // alternatives (of two waits, the one that ends first gives it).
  const char* ownReason;
  const char* curlReason;
};

// True when text holds one of the "|"-parted alternatives.
bool HoldsOneOf(const std::string& text, const std::string& alternatives) {
  size_t start = 0;
  for (;;) {
    const size_t bar = alternatives.find('|', start);
    if (text.find(alternatives.substr(start, bar - start)) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

class HostileUpload : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    LkiReleaseServerManager();
    lki_ReleaseNetControl();
  }

  // The lines logged of one UplUpload of file (in the upload folder) to
  // location, with NetworkTimeout timeout (and as user with password);
  // its status in *status.
  std::vector<std::string> Upload(const std::string& location, const std::string& file,
                                  int32_t* status, int timeout = kTimeout,
                                  const std::string& user = "", const std::string& password = "") {
    const std::string product = upltest::kProductKey;
    UplMachineC machine("[" + product + "\\Common]\r\n\"NetworkSense\"=\"false\"\r\n" +
                        "\"NetworkTimeout\"=\"" + std::to_string(timeout) + "\"\r\n" +
                        "\"UploadCurl\"=\"" + (GetParam() ? "true" : "false") + "\"\r\n\r\n");
    RecordingLogC log;
    (void)log_SetLogManager(&log);
    *status =
        UplUpload(StringC::FromUtf8(file), StringC("true"), StringC(), StringC::FromUtf8(location),
                  StringC::FromUtf8(user), StringC::FromUtf8(password), StringC());
    log_ReleaseLogManager(true);
    std::vector<std::string> lines;
    for (const RecordingLogC::LineT& line : log.lines) lines.push_back(line.text);
    return lines;
  }

  TempTreeC source_{"wy-hostile-src"};
};

TEST_P(HostileUpload, KeepsEveryFileNotWhollyAccepted) {
  const bool curl = GetParam();
  const RowT rows[] = {
      {"status-close", 256 * 1024, false, "closed the connection before its answer",
       "closed the connection before its answer"},
      {"headers-close", 256 * 1024, false, "closed the connection before its answer",
       "closed the connection before its answer"},
      {"early", 5 * 1024 * 1024, false, "answered before the whole file was sent",
       "answered before the whole file was sent"},
      // A cut answer after a whole request that the server accepted.
      {"short-body", 256 * 1024, true, "", ""},
      {"chunked", 256 * 1024, true, "", ""},
      {"trickle", 256 * 1024, false, "timed out", kCurlTimedOut},
      {"continue", 256 * 1024, false, "answered 100 Continue", kCurlTimedOut},
      {"flood", 256 * 1024, false, "malformed or oversized", "ran past 1000 lines"},
      {"stalled", 5 * 1024 * 1024, false, "timed out", kCurlTimedOut},
      // The PASV reply names 10.255.255.1: the data goes to the server.
      {"ftp-pasv", 256 * 1024, true, "", ""},
      {"ftp-endless", 256 * 1024, false, "reply that is too long", "ran past 1000 lines"},
      {"ftp-trickle", 256 * 1024, false, "timed out", kCurlTimedOut},
      // A final reply to STOR before the file went out whole. libcurl
      // sends the file anyway: it meets the closed or reset data
      // connection, or waits for a reply that never comes.
      {"ftp-stor-226", 256 * 1024, false, "answered before the whole file was sent",
       kCurlSendFailedOrTimedOut},
      {"ftp-stor-250", 256 * 1024, false, "answered before the whole file was sent",
       kCurlSendFailedOrTimedOut},
      {"ftp-stor-cut", 5 * 1024 * 1024, false, "answered before the whole file was sent",
       kCurlSendFailedOrTimedOut},
      // The data never read, or read whole and never confirmed: one
      // deadline, then the file stays.
      {"ftp-stalled", 5 * 1024 * 1024, false, "timed out", kCurlTimedOut},
      // A file the socket buffers take whole: the client is done sending
      // and waits for the reply, then ends the session at once.
      {"ftp-stalled", 256 * 1024, false, "timed out", kCurlTimedOut},
      {"ftp-slow-226", 256 * 1024, false, "timed out", kCurlTimedOut},
      // A server that refuses "Expect: 100-continue": a small file never
      // asks it, a large one asks, and goes again without.
      {"expect-417", 256 * 1024, true, "", ""},
      {"expect-417", 2 * 1024 * 1024, true, "", ""},
      // Whole headers of a success to the whole file, then a body that
      // never ends: the exchange ends within its deadline, and the file
      // counts as delivered.
      {"trickle-body", 256 * 1024, true, "", ""},
      {"trickle-chunked", 256 * 1024, true, "", ""},
  };
  unsigned seed = curl ? 1000 : 0;
  for (const RowT& row : rows) {
    const std::string scenario = row.scenario;
    SCOPED_TRACE(scenario + (curl ? " (libcurl)" : " (own stack)"));
    const int port = nettest::ServerPort("hostile", scenario);
    ASSERT_NE(port, 0);
    const std::string server = "127.0.0.1:" + std::to_string(port);
    const bool ftp = scenario.rfind("ftp-", 0) == 0;
    // A name of this process's own: the scenarios keep what earlier runs
    // stored.
    const std::string name = scenario + "-" + std::to_string(row.size) +
                             (curl ? "-curl-" : "-own-") + std::to_string(getpid()) + ".wyi.gz";
    const std::string bytes = Content(row.size, ++seed);
    const std::string file = source_.WriteFile(name, bytes);

    int32_t status = 0;
    RunClockC start;
    const std::vector<std::string> lines =
        Upload(std::string(ftp ? "ftp://" : "http://") + server + "/in", file, &status);
    const auto took = start.Elapsed();
    std::ostringstream logged;
    for (const std::string& line : lines) logged << line << "\n";

    EXPECT_LT(took, std::chrono::seconds(2 * kDeadline)) << start.Describe() << "\n"
                                                         << logged.str();
    if (scenario == "ftp-pasv" && !curl) {
      int warnings = 0;
      for (const std::string& line : lines)
        warnings += line.find("10.255.255.1") != std::string::npos;
      EXPECT_EQ(warnings, 1) << "the named host is logged once\n" << logged.str();
    }
    if (row.delivered) {
      EXPECT_EQ(status, 0) << logged.str();
      EXPECT_FALSE(fs::exists(file)) << "a delivered file leaves the upload folder";
      EXPECT_TRUE(Stored(scenario, bytes)) << "the server has the whole file";
    } else {
      EXPECT_NE(status, 0);
      EXPECT_TRUE(ReadAll(file) == bytes) << "the file stays as it was";
      const std::string reason = curl ? row.curlReason : row.ownReason;
      bool named = false;
      for (const std::string& line : lines) {
        if (line.find(server) != std::string::npos && HoldsOneOf(line, reason) &&
            line.find("Connecting") == std::string::npos) {
          named = true;
        }
      }
      EXPECT_TRUE(named) << "a line names " << server << " and \"" << reason << "\"\n"
                         << logged.str();
      fs::remove(file);
    }
  }
  // Only libcurl, and only for the large file, asked the expectation.
  const std::string expectLog = nettest::ServerFile("hostile", "expect-417.log");
  for (const char* size : {"262144", "2097152"}) {
    // (Its temporary copy's store.)
    const bool asked = expectLog.find(std::string("EXPECT /in/.expect-417-") + size +
                                      (curl ? "-curl" : "-own")) != std::string::npos;
    EXPECT_EQ(asked, curl && std::string(size) == "2097152") << size << "\n" << expectLog;
  }
  // The data connection came to the server's own address, never to the
  // host the PASV reply named; the own stack says so once.
  const std::string ftpLog = nettest::ServerFile("hostile", "ftp-pasv.log");
  EXPECT_NE(ftpLog.find("DATA 127.0.0.1:"), std::string::npos) << ftpLog;
  EXPECT_EQ(ftpLog.find("DATA 10.255.255.1"), std::string::npos) << ftpLog;
}

// A refusal names the server and why: the status the server answered with
// its meaning, or the connection that could not be made.
TEST_P(HostileUpload, ARefusalNamesTheServerAndTheReason) {
  const bool curl = GetParam();
  const std::string scripted =
      "127.0.0.1:" + std::to_string(nettest::ServerPort("scripted", "http"));
  const struct {
    const char* folder;
    std::string server;  // as the log names it
    const char* reason;  // "|" parts alternatives
  } rows[] = {
      {"answer-507", scripted, "answered 507 Insufficient Storage"},
      {"answer-403", scripted, "answered 403 Forbidden"},
      // Nothing listens on port 1.
      {"refused", "127.0.0.1:1", "refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.folder) + (curl ? " (libcurl)" : " (own stack)"));
    const std::string bytes = Content(64 * 1024, 7);
    const std::string file = source_.WriteFile("answer.wyi.gz", bytes);
    int32_t status = 0;
    const std::vector<std::string> lines =
        Upload("http://" + row.server + "/" + row.folder, file, &status);
    std::ostringstream logged;
    bool named = false;
    for (const std::string& line : lines) {
      logged << line << "\n";
      named = named || (line.find(row.server) != std::string::npos && HoldsOneOf(line, row.reason));
    }
    EXPECT_NE(status, 0);
    EXPECT_TRUE(ReadAll(file) == bytes) << "the file stays as it was";
    EXPECT_TRUE(named) << "a line names " << row.server << " and \"" << row.reason << "\"\n"
                       << logged.str();
    fs::remove(file);
  }
}

// A server that stores the file and then never answers the session's
// goodbye (QUIT): the file counts as delivered, the goodbye goes out, and
// the upload ends as soon as it did, not a reply deadline (4 x
// NetworkTimeout) later, however long that is.
TEST_P(HostileUpload, ADeliveredFileIsNotHeldByAGoodbyeTheServerNeverAnswers) {
  const bool curl = GetParam();
  const std::string scenario = "ftp-silent-quit";
  const int port = nettest::ServerPort("hostile", scenario);
  ASSERT_NE(port, 0);
  const std::string name = std::string("goodbye") + (curl ? "-curl" : "-own") + ".wyi.gz";
  const std::string bytes = Content(64 * 1024, curl ? 21 : 22);
  const std::string file = source_.WriteFile(name, bytes);
  int32_t status = -1;
  RunClockC start;
  // A deadline of two minutes: the server holds the session for one.
  const std::vector<std::string> lines =
      Upload("ftp://127.0.0.1:" + std::to_string(port) + "/in", file, &status, 30);
  const auto took = start.Elapsed();
  std::ostringstream logged;
  for (const std::string& line : lines) logged << line << "\n";
  EXPECT_EQ(status, 0) << logged.str();
  EXPECT_FALSE(fs::exists(file)) << "a delivered file leaves the upload folder";
  EXPECT_TRUE(Stored(scenario, bytes)) << "the server has the whole file";
  EXPECT_LT(took, std::chrono::seconds(15)) << start.Describe() << "\n" << logged.str();
  // The goodbye went out all the same: the server logs it once it read it.
  std::string commands;
  for (int i = 0; i < 100 && commands.find(" QUIT") == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    commands = nettest::ServerFile("hostile", scenario + ".log");
  }
  EXPECT_NE(commands.find(" QUIT"), std::string::npos) << commands;
}

// What the server was last sent, as its log shows it: the request line
// without its version, or the FTP command; lines the server adds of its
// own (a body's or data connection's bytes) are passed over.
std::string LastRequest(const std::string& logged) {
  std::istringstream lines(logged);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string request = line.substr(space + 1);
    if (request.rfind("BODY ", 0) == 0 || request.rfind("DATA ", 0) == 0) continue;
    const size_t version = request.rfind(" HTTP/1.");
    if (version != std::string::npos) request.erase(version);
    last = request;
  }
  return last;
}

// A run told to stop, or cancelled, while the server holds its answer or
// takes none of the file, says just that: the server and what the upload
// was waiting for (the request the server got last), on both paths; no
// other cause follows it (a folder not made, a connection closed, a
// transfer failed), and the file stays as it was.
TEST_P(HostileUpload, AStopIsToldAsAStopWithWhatItWaitedFor) {
  const bool curl = GetParam();
  const struct {
    const char* name;
    const char* scenario;
    const char* scheme;
    size_t size;
    // The server's log (after the upload began) shows the request the
    // stop comes in: a logged line holding this.
    const char* marker;
    bool cancel;
    const char* told;  // how the line ends before the request
    // The user of the location (its password a secret no line shows),
    // and the request the line names, where not the server's last one.
    const char* user = nullptr;
    const char* request = nullptr;
  } rows[] = {
      // A file the server stops reading is far larger than what the
      // kernels of both ends hold for it (the server's window is small).
      {"a silent web server, then a stop", "silent", "http", 4096, " ", false,
       "stopped while waiting for the server's answer to "},
      {"a silent web server, then a cancel", "silent", "http", 4096, " ", true,
       "cancelled while waiting for the server's answer to "},
      {"a web server that reads no more of the file", "stalled", "http", 16 * 1024 * 1024, " BODY ",
       false, "stopped while sending the data of "},
      {"a silent FTP server after the login, then a stop", "ftp-silent", "ftp", 4096, "", false,
       "stopped while waiting for the server's answer to "},
      {"an FTP server that holds its final reply, then a cancel", "ftp-slow-226", "ftp", 4096,
       " DATA ", true, "cancelled while waiting for the server's answer to "},
      {"an FTP server that reads no more of the file, then a stop", "ftp-stalled", "ftp",
       16 * 1024 * 1024, " DATA stalled", false, "stopped while sending the data of "},
      {"an FTP server silent at the login's password, then a stop", "ftp-silent", "ftp", 4096,
       " PASS ", false, "stopped while waiting for the server's answer to ", "holdpass", "PASS"},
  };
  const std::string password = "Secret-4711";
  int seed = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (curl ? " (libcurl)" : " (own stack)"));
    const int port = nettest::ServerPort("hostile", row.scenario);
    ASSERT_NE(port, 0);
    const std::string server = "127.0.0.1:" + std::to_string(port);
    const std::string folder = std::string("stop-") + std::to_string(seed) + (curl ? "-c" : "-o");
    const std::string bytes = Content(row.size, seed++);
    const std::string file = source_.WriteFile("stopped.wyi.gz", bytes);
    const std::string logName = std::string(row.scenario) + ".log";
    const size_t before = nettest::ServerFile("hostile", logName).size();
    // The stop once the server's log shows the marker after the login
    // (FTP) or the row's first request.
    ErrBufI* errors = getErrBuf(2);
    ASSERT_NE(errors, nullptr);
    errors->RecoverTo(0);
    std::atomic<bool> done{false};
    std::string awaited;
    std::thread watcher([&] {
      for (; !done.load(); std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        const std::string logged = nettest::ServerFile("hostile", logName).substr(before);
        size_t from = 0;
        if (row.scheme == std::string("ftp") && row.user == nullptr) {
          from = logged.find('\n', logged.find(" PASS "));
          if (from == std::string::npos) continue;
          ++from;
        }
        const size_t at = logged.find(row.marker, from);
        const size_t end = at == std::string::npos ? at : logged.find('\n', at);
        if (end == std::string::npos) continue;
        awaited = row.request != nullptr ? row.request : LastRequest(logged.substr(0, end + 1));
        // The server may log a request before the run, which sent it,
        // has noted what it now waits for (libcurl tells of a command
        // once it is written): that moment, on this process's clock,
        // which stands still while the run waits for a processor.
        RunClockC settle;
        while (settle.Elapsed() < std::chrono::milliseconds(200)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (row.cancel) {
          RequestProcessCancel(true);
        } else {
          RequestProcessStop(true);
        }
        return;
      }
    });
    int32_t status = 0;
    const std::vector<std::string> lines =
        Upload(std::string(row.scheme) + "://" + server + "/" + folder + "/", file, &status, 30,
               row.user != nullptr ? row.user : "", row.user != nullptr ? password : "");
    // The cause the caller shows on its standard error, where it posts
    // one: the stop, nothing else.
    std::vector<std::string> causes;
    for (int32_t i = 0; i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      const auto code = static_cast<int32_t>(entry->GetCode());
      if (code == kUplMsgUploadCause || code == kUplMsgNothingDelivered)
        causes.push_back(entry->GetText().ToStdString());
    }
    errors->RecoverTo(0);
    done.store(true);
    watcher.join();
    RequestProcessStop(false);
    RequestProcessCancel(false);
    std::ostringstream logged;
    for (const std::string& line : lines) logged << line << "\n";
    EXPECT_FALSE(awaited.empty()) << "the server never showed the marker\n" << logged.str();
    EXPECT_NE(status, 0);
    EXPECT_TRUE(ReadAll(file) == bytes) << "the file stays as it was";
    const std::string told = "The upload to " + server + " was " + row.told + awaited;
    for (const std::string& cause : causes) {
      EXPECT_NE(cause.find(server + ": " + row.told + awaited), std::string::npos) << cause;
      EXPECT_EQ(cause.find(password), std::string::npos) << cause;
    }
    EXPECT_EQ(logged.str().find(password), std::string::npos) << logged.str();
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size() && at == lines.size(); ++i) {
      if (lines[i].find(told) != std::string::npos) at = i;
    }
    if (at == lines.size()) {
      ADD_FAILURE() << "no line says \"" << told << "\"\n" << logged.str();
      fs::remove(file);
      continue;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == at) continue;
      for (const char* other : {"Failed to", "failed", "closed the connection", "timed out",
                                "was not delivered", "ERROR"}) {
        EXPECT_EQ(lines[i].find(other), std::string::npos) << "another cause: " << lines[i] << "\n"
                                                           << logged.str();
      }
    }
    fs::remove(file);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HostileUpload, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Libcurl" : "OwnStack";
                         });

}  // namespace
