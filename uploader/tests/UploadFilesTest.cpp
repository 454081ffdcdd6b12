// The own-stack upload: files of the working directory go to WebDAV
// (Apache on loopback, directly, with Basic authentication and through
// tinyproxy) and to local folders; locked files wait for a later run,
// short names lose their '~', the random delay waits through the sleep
// seam, net control can refuse a slow location, and a refused location
// gives way to the next by priority.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/status/StatusCodes.h"
#include "platform/net/tests/DnsServer.h"
#include "tests/support/DeadAddressesC.h"
#include "tests/support/RefusedPortC.h"
#include "tests/support/RunClockC.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/FileWildcardListerC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplModule.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetAvailabilityC.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;
using upltest::RecordingLogC;
using upltest::UplMachineC;

std::vector<uint32_t> g_sleeps;
void RecordSleep(uint32_t milliseconds) { g_sleeps.push_back(milliseconds); }
uint32_t g_speed = 0;
uint32_t Measure(const StringC&, bool) { return g_speed; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Apache's access-log lines for requests whose target contains tag, once
// the line for the last expected request has been written.
std::vector<std::string> ApacheRequests(const std::string& tag, const std::string& last) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    lines.clear();
    std::istringstream log(nettest::ServerFile("apache", "access.log"));
    std::string line;
    bool seen = false;
    while (std::getline(log, line)) {
      if (line.find(tag) == std::string::npos) continue;
      // "client-port request status bytes": keep "request status".
      line = line.substr(line.find(' ') + 1);
      line = line.substr(0, line.rfind(' '));
      lines.push_back(line);
      if (line.find(last) != std::string::npos) seen = true;
    }
    if (seen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

class UploadFiles : public upltest::UploadFixtureC {
 protected:
  UplTestSeamsT Seams() override {
    UplTestSeamsT seams;
    seams.sleepMilliseconds = RecordSleep;
    seams.measureBandwidth = Measure;
    return seams;
  }
  void SetUp() override {
    g_sleeps.clear();
    g_speed = 0;
    UploadFixtureC::SetUp();
    port_ = nettest::ServerPort("apache", "http");
  }
  std::string Apache(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  std::string Stored(const std::string& path) const {
    return ReadAll(std::string(WY_NET_SERVERS) + "/apache/htdocs/" + path);
  }
  std::string Gz(const std::string& name, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7919) % 251);
    return source_.WriteFile(name, bytes);
  }

  int port_ = 0;
};

TEST_F(UploadFiles, SendsAnInventoryToWebDavCreatingItsFolders) {
  const std::string file = Gz("pc1.wyi.gz", 70000);
  machine_->SetOption("UploadLocation", Apache(tag_ + "/in/Inventories/"));
  machine_->SetOption("SourceRemove", "true");
  ASSERT_EQ(Upload("*.wyi.gz"), 0) << testing::PrintToString(log_.Codes());
  EXPECT_EQ(Stored(tag_ + "/in/Inventories/pc1.wyi.gz").size(), 70000u);
  EXPECT_FALSE(fs::exists(file)) << "SourceRemove deletes the uploaded file";
  const std::string folder = "/" + tag_ + "/in/Inventories/";
  const std::string claim = folder + "pc1.wyi.gz.claim/ HTTP/1.0";
  const std::vector<std::string> requests = ApacheRequests(tag_, "DELETE " + claim);
  // The deepest folder is tested first, then its parents; the missing ones
  // are made from the top down (a collection's URL ends with "/"); the
  // name is claimed, the file goes in whole under a temporary name of the
  // run's own ("?" a random letter or digit), the server is asked the size
  // it holds there, and the temporary takes the name by a move that
  // replaces nothing; then the claim goes.
  const std::string temporary = folder + ".pc1.wyi.gz.??????.part";
  const std::vector<std::string> expected = {
      "OPTIONS /" + tag_ + "/in/Inventories HTTP/1.0",
      "OPTIONS /" + tag_ + "/in HTTP/1.0",
      "OPTIONS /" + tag_ + " HTTP/1.0",
      "MKCOL /" + tag_ + "/ HTTP/1.0 201",
      "MKCOL /" + tag_ + "/in/ HTTP/1.0 201",
      "MKCOL /" + tag_ + "/in/Inventories/ HTTP/1.0 201",
      "MKCOL " + claim + " 201",
      "PUT " + temporary + " HTTP/1.0 201",
      "HEAD " + temporary + " HTTP/1.0 200",
      "MOVE " + temporary + " HTTP/1.0 201",
      "DELETE " + claim + " 204",
  };
  ASSERT_EQ(requests.size(), expected.size()) << testing::PrintToString(requests);
  for (size_t i = 0; i < expected.size(); ++i) {
    bool matches = requests[i].size() >= expected[i].size();
    for (size_t at = 0; matches && at < expected[i].size(); ++at) {
      matches = expected[i][at] == '?' ? isalnum(static_cast<unsigned char>(requests[i][at])) != 0
                                       : expected[i][at] == requests[i][at];
    }
    EXPECT_TRUE(matches) << requests[i] << " is not " << expected[i];
  }
  EXPECT_TRUE(log_.Has(kUplMsgFileRemoved, "File 'pc1.wyi.gz' removed from upload directory"));
}

TEST_F(UploadFiles, ReachesAServerByItsIpv6Literal) {
  const int port6 = nettest::ServerPort("apache", "http6");
  if (port6 == 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const std::string file = Gz("v6.wyi.gz", 3000);
  // Apache listens on [::1] at this port and nowhere else.
  machine_->SetOption("UploadLocation",
                      "http://[::1]:" + std::to_string(port6) + "/" + tag_ + "/in/");
  // Apache answers 400 to a Host header that is not the authority with the
  // literal in brackets.
  ASSERT_EQ(Upload("*.wyi.gz"), 0) << testing::PrintToString(log_.Codes());
  EXPECT_EQ(Stored(tag_ + "/in/v6.wyi.gz"), ReadAll(file));
}

TEST_F(UploadFiles, AuthenticatesWithBasicDirectlyAndThroughTheProxy) {
  const int proxy = nettest::ServerPort("tinyproxy", "proxy");
  struct Case {
    const char* name;
    const char* password;
    bool viaProxy;
    int32_t status;
  } cases[] = {
      {"direct", "s3cret pass", false, 0},
      {"proxied", "s3cret pass", true, 0},
      // The session's own failure comes last; the refusal is among the
      // reported entries.
      {"refused", "wrong", false, kNetTransRemoteDirectory},
  };
  for (const Case& c : cases) {
    Gz(std::string(c.name) + ".wyi.gz", 5000);
    machine_->SetOption("UploadLocation", Apache("basic/" + tag_ + "/" + c.name + "/"));
    machine_->SetOption("UploadUser", "uploader");
    machine_->SetOption("UploadPassword", c.password);
    // The proxy takes no credentials; the log must still hide the ones given.
    machine_->SetOption(
        "UploadProxy",
        c.viaProxy ? "http://pxuser:s3cret@127.0.0.1:" + std::to_string(proxy) + "/" : "");
    EXPECT_EQ(Upload(std::string(c.name) + ".wyi.gz"), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(Stored("basic/" + tag_ + "/" + c.name + "/" + c.name + ".wyi.gz"),
                ReadAll(source_.Path(std::string(c.name) + ".wyi.gz")))
          << c.name;
    }
  }
  bool refusalReported = false;
  for (const RecordingLogC::LineT& line : log_.lines) {
    if (line.code == kUplMsgErrorEntry && line.text.find("Error 0xE050001F") == 0)
      refusalReported = true;
  }
  EXPECT_TRUE(refusalReported);
  const std::string proxyLog = nettest::ServerFile("tinyproxy", "server.log");
  EXPECT_NE(proxyLog.find("PUT http://127.0.0.1:" + std::to_string(port_) + "/basic/" + tag_ +
                          "/proxied/.proxied.wyi.gz."),
            std::string::npos);
  // The password never reaches a log line.
  for (const RecordingLogC::LineT& line : log_.lines) {
    EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
  }
}

// Both stacks send what this lister finds in the working directory: the
// files (never folders) whose names match the pattern's last component,
// letters ignoring case.
TEST_F(UploadFiles, ListsTheMatchingFilesOfTheWorkingDirectory) {
  Gz("pc1.wyi.gz", 10);
  Gz("PC2.WYI.GZ", 10);
  Gz("pc3.wyi", 10);
  source_.MakeDirectory("folder.wyi.gz");
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.wyi.gz", {"PC2.WYI.GZ", "pc1.wyi.gz"}},
      {"pc?.wyi", {"pc3.wyi"}},
      {"/elsewhere/pc3.WYI", {"pc3.wyi"}},
      {"*.vsa", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<FileNameC> found;
    ASSERT_EQ(ListWorkingDirectoryFiles(FileNameC(StringC(c.pattern, "system-8")), &found), 0);
    std::vector<std::string> names;
    for (const FileNameC& name : found) names.push_back(name.GetName().ToStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(UploadFiles, SkipsALockedFileAndRenamesShortNames) {
  Gz("a.wyi", 100);
  Gz("report~1.wyi", 200);
  machine_->SetOption("UploadLocation", "file://" + source_.Path("out") + "/");
  machine_->SetOption("SourceRemove", "true");

  // A child process holds a write lock on a.wyi, as a writer still at work.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(source_.Path("a.wyi").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
    char c = locked ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  EXPECT_EQ(Upload("*.wyi"), 0);
  (void)!write(release[1], "x", 1);
  int status = 0;
  (void)waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  EXPECT_TRUE(fs::exists(source_.Path("a.wyi"))) << "a locked file stays for a later run";
  EXPECT_FALSE(fs::exists(source_.Path("out/a.wyi")));
  EXPECT_TRUE(
      log_.Has(kUplMsgCannotLockFile,
               "WARNING : Could not lock local file 'a.wyi' for upload, file will be retried"));
  EXPECT_EQ(ReadAll(source_.Path("out/reportx1.wyi")).size(), 200u);
  EXPECT_FALSE(fs::exists(source_.Path("report~1.wyi")));
  EXPECT_FALSE(fs::exists(source_.Path("reportx1.wyi"))) << "removed after its upload";
  // One result line: the uploaded file's. The skipped one reports nothing.
  int results = 0;
  for (const RecordingLogC::LineT& line : log_.lines) {
    if (line.code == kUplMsgSuccessful) ++results;
  }
  EXPECT_EQ(results, 1);
}

// A file of the set that leaves the upload folder before this run could
// send it, on either path: taken away between being found and being
// opened, or kept locked by another writer that then takes it away. It is
// neither sent nor left for a later run, so the attempt does not succeed:
// it names the file in an error, still sends the other files, and ends
// with kUplLocalFileGone.
TEST_F(UploadFiles, AFileThatLeavesTheFolderUnsentFailsTheAttemptNamingIt) {
  struct CaseT {
    const char* name;
    bool curl;
    bool held;  // another writer holds its lock, then takes it away
  };
  const CaseT cases[] = {
      {"taken away once found", false, false},
      {"locked by another writer that then takes it away", false, true},
      {"taken away once found, on the libcurl path", true, false},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    log_.lines.clear();
    const std::string prefix = tag_ + "-" + std::to_string(row++);
    const std::string taken = prefix + "-a.wyi";
    const std::string sent = prefix + "-b.wyi";
    Gz(taken, 100);
    Gz(sent, 200);
    const std::string folder = c.curl ? "" : tag_ + "/in/";
    machine_->SetOption("UploadLocation",
                        c.curl ? "http://127.0.0.1:" + std::to_string(port_) : Apache(folder));
    machine_->SetOption("UploadCurl", c.curl ? "true" : "false");
    machine_->SetOption("SourceRemove", "true");

    // The other writer: holds an open-file-description lock on the file
    // until told, then removes it and ends.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = -1;
    if (c.held) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int fd = open(source_.Path(taken).c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        char answer = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        (void)!read(release[0], &answer, 1);
        unlink(source_.Path(taken).c_str());
        _exit(0);
      }
      char answer = 0;
      ASSERT_EQ(read(ready[0], &answer, 1), 1);
      ASSERT_EQ(answer, 'y');
    }
    const std::string uploading = "Uploading file '" + taken + "'";
    const std::string skipped = "Could not lock local file '" + taken + "'";
    log_.onLine = [&](const RecordingLogC::LineT& line) {
      if (!c.held && line.text.find(uploading) != std::string::npos) {
        unlink(source_.Path(taken).c_str());
      } else if (c.held && line.text.find(skipped) != std::string::npos) {
        (void)!write(release[1], "x", 1);
        int status = 0;
        (void)waitpid(child, &status, 0);
      }
    };
    const int32_t status = Upload("*.wyi");
    log_.onLine = nullptr;
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    EXPECT_EQ(status, kUplLocalFileGone) << log_.All();
    EXPECT_TRUE(log_.Has(static_cast<uint32_t>(kUplLocalFileGone),
                         "ERROR: Local file '" + taken +
                             "' is no longer in the upload folder: this run did not send it, and "
                             "no later run can"))
        << log_.All();
    EXPECT_FALSE(fs::exists(source_.Path(taken)));
    // The other file of the set went, and only its result is reported.
    EXPECT_EQ(Stored(folder + sent).size(), 200u) << log_.All();
    EXPECT_FALSE(fs::exists(source_.Path(sent))) << "removed after its upload";
    EXPECT_EQ(log_.Count(kUplMsgSuccessful), 1) << log_.All();
  }
}

TEST_F(UploadFiles, CopiesIntoLocalFoldersPrivately) {
  Gz("pc2.wyi.gz", 3000);
  machine_->SetOption("UploadLocation", "file://" + source_.Path("x") + "/in/");
  ASSERT_EQ(Upload("*.WYI.GZ"), 0) << "the pattern ignores case";
  const std::string stored = source_.Path("x/in/pc2.wyi.gz");
  EXPECT_EQ(ReadAll(stored), ReadAll(source_.Path("pc2.wyi.gz")));
  struct stat info {};
  ASSERT_EQ(stat(stored.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A UNC location reaches the share the machine folder provides.
  fs::create_directories(machine_->Path() + "/unc/files/inv");
  machine_->SetOption("UploadLocation", "\\\\files\\inv\\in");
  ASSERT_EQ(Upload("*.wyi.gz"), 0);
  EXPECT_EQ(ReadAll(machine_->Path() + "/unc/files/inv/in/pc2.wyi.gz"),
            ReadAll(source_.Path("pc2.wyi.gz")));
}

// A name the folder takes is delivered there whatever its length, up to
// the 255 bytes of the file system: the copy written first under a
// hidden temporary name fits too, and none is left behind.
TEST_F(UploadFiles, ANameUpToTheFoldersLongestIsDeliveredToALocalFolder) {
  std::string umlauts;
  for (int i = 0; i < 124; ++i) umlauts += "ü";
  const struct {
    const char* name;
    std::string file;
  } rows[] = {
      {"242 bytes", std::string(238, 'a') + ".wyi"},
      {"243 bytes", std::string(239, 'b') + ".wyi"},
      {"255 bytes", std::string(251, 'c') + ".wyi"},
      // The temporary name is cut before a character, not inside one.
      {"255 bytes of two-byte characters", "d" + umlauts + "xy.wyi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.lines.clear();
    const std::string out = "out-" + std::to_string(&row - rows);
    fs::create_directories(source_.Path(out));
    const std::string sent = ReadAll(Gz(row.file, 4000));
    machine_->SetOption("UploadLocation", "file://" + source_.Path(out) + "/");
    machine_->SetOption("SourceRemove", "true");
    EXPECT_EQ(Upload("*.wyi"), 0) << log_.All();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(source_.Path(out))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{row.file});
    EXPECT_EQ(ReadAll(source_.Path(out + "/" + row.file)), sent);
  }
}

TEST_F(UploadFiles, WaitsTheRandomDelayThroughTheSleepSeam) {
  Gz("d.wyi", 10);
  machine_->SetOption("UploadLocation", "file://" + source_.Path("out") + "/");
  struct Case {
    const char* delay;
    bool waits;
  } cases[] = {{"0", false}, {"", false}, {"abc", false}, {"10", true}};
  for (const Case& c : cases) {
    g_sleeps.clear();
    log_.lines.clear();
    machine_->SetOption("MaxUploadDelay", c.delay);
    EXPECT_EQ(Upload("*.wyi"), 0) << c.delay;
    ASSERT_EQ(g_sleeps.size(), c.waits ? 1u : 0u) << c.delay;
    if (!c.waits) continue;
    EXPECT_LE(g_sleeps[0], 10000u);
    EXPECT_EQ(g_sleeps[0] % 1000, 0u);
    EXPECT_TRUE(
        log_.Has(kUplMsgRandomDelay, "Waiting " + std::to_string(g_sleeps[0] / 1000) +
                                         " seconds before beginning upload (random delay)"));
  }
}

TEST_F(UploadFiles, RefusesALocationNetControlFindsTooSlow) {
  Gz("s.wyi", 10);
  machine_->SetOption("UploadLocation", Apache(tag_ + "/"));
  machine_->SetOption("NetworkSense", "true");
  machine_->SetOption("NetworkMinSpeed", "1000");
  g_speed = 10;
  EXPECT_EQ(Upload("*.wyi"), kNetCtlTooSlow);
  EXPECT_EQ(machine_->Option("NetworkSpeed"), "10");
  EXPECT_TRUE(ApacheRequests(tag_, "-").empty());
}

// Once the server accepted the Basic credential, the requests below the
// same folder carry it from the start: the body goes out once, and only
// requests without a body meet a 401.
TEST_F(UploadFiles, ABasicUploadSendsItsBodyOnce) {
  const std::string file = Gz("once.wyi.gz", 5u << 20);
  const std::string folder = "basic/" + tag_ + "/deep/once/";
  machine_->SetOption("UploadLocation", Apache(folder));
  machine_->SetOption("UploadUser", "uploader");
  machine_->SetOption("UploadPassword", "s3cret pass");
  ASSERT_EQ(Upload("once.wyi.gz"), 0) << log_.All();
  EXPECT_TRUE(Stored(folder + "once.wyi.gz") == ReadAll(file));
  const std::vector<std::string> requests =
      ApacheRequests(tag_, "PUT /" + folder + "once.wyi.gz HTTP/1.0");
  int puts = 0;
  for (const std::string& request : requests) {
    if (request.rfind("PUT ", 0) == 0) ++puts;
    if (request.ends_with(" 401")) {
      EXPECT_EQ(request.rfind("PUT ", 0), std::string::npos) << request;
    }
  }
  EXPECT_EQ(puts, 1) << testing::PrintToString(requests);
}

// Twenty agents start at once into the same new folder two levels deep:
// each finds it missing, the first MKCOL makes it and the others' are
// refused, and each of them goes on once the folder is there.
TEST_F(UploadFiles, UploadsStartedAtOnceIntoOneNewFolderAllArrive) {
  constexpr int kAgents = 20;
  const std::string folder = tag_ + "/race/deep/";
  machine_->SetOption("UploadLocation", Apache(folder));
  machine_->SetOption("UploadRetries", "0");
  for (int i = 0; i < kAgents; ++i) Gz("a" + std::to_string(i) + ".wyi", 2000 + i);
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> agents;
  for (int i = 0; i < kAgents; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char c = 0;
      (void)!read(start[0], &c, 1);  // the parent's close starts every agent
      _exit(Upload("a" + std::to_string(i) + ".wyi") == 0 ? 0 : 1);
    }
    agents.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  int failed = 0;
  for (pid_t pid : agents) {
    int status = 0;
    (void)waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  for (int i = 0; i < kAgents; ++i) {
    EXPECT_EQ(Stored(folder + "a" + std::to_string(i) + ".wyi").size(), 2000u + i) << i;
  }
}

// Network sensing as the library does it by default: echoes to the
// location's host before anything is sent.
TEST_F(UploadFiles, SensesTheNetworkWithEchoesBeforeSending) {
  UplTestSeams().measureBandwidth = nullptr;
  machine_->SetOption("NetworkSense", "true");
  machine_->SetOption("NetworkMinSpeed", "1");
  Gz("e.wyi", 100);
  // A host whose name does not resolve answers no echo: refused, and told
  // as the name it is, not as a bandwidth of 0.
  machine_->SetOption("UploadLocation", "http://" + tag_ + ".invalid/in/");
  EXPECT_EQ(Upload("*.wyi"), kNetCtlTooSlow);
  EXPECT_TRUE(log_.Contains(kUplMsgNameUnresolved, ".invalid could not be resolved")) << log_.All();
  EXPECT_FALSE(log_.Contains(kNetCtlBandwidthTooLow, "bandwidth of just 0")) << log_.All();
  bool raw = false;
  const int handle = IcmpProxyC::CreateFile(&raw);
  IcmpProxyC::CloseHandle(handle);
  if (handle < 0) GTEST_SKIP() << "this process may open neither a ping nor a raw ICMP socket";
  machine_->SetOption("UploadLocation", Apache(tag_ + "/in/"));
  EXPECT_EQ(Upload("*.wyi"), 0) << log_.All();
  EXPECT_TRUE(log_.Contains(kNetCtlBandwidthSufficient, "Bandwidth to 127.0.0.1 measured as"))
      << log_.All();
  EXPECT_NE(machine_->Option("NetworkSpeed"), "0");
  EXPECT_EQ(Stored(tag_ + "/in/e.wyi").size(), 100u);
}

}  // namespace

namespace {

TEST_F(UploadFiles, ARefusedLocationGivesWayToTheNextByPriority) {
  const std::string product = upltest::kProductKey;
  auto location = [&](const std::string& name, const std::string& directory,
                      const std::string& priority) {
    return "[" + product + "\\Common\\UploadSettings\\" + name + "]\r\n\"Protocol\"=\"http\"\r\n" +
           "\"Host\"=\"127.0.0.1\"\r\n\"Port\"=\"" + std::to_string(port_) + "\"\r\n" +
           "\"Directory\"=\"" + directory + "\"\r\n\"Priority\"=\"" + priority + "\"\r\n\r\n";
  };
  machine_.reset();
  machine_ = std::make_unique<UplMachineC>(
      "[" + product + "\\Common\\Rules]\r\n\"Inv\"=\"Inventories/$(MachineId).wyi\"\r\n\r\n" +
      location("refusing", "forbidden/" + tag_, "1") + location("open", tag_ + "/open", "2"));
  machine_->SetOption("NetworkSense", "false");
  machine_->SetOption("MachineId", "m42");
  machine_->SetOption("UploadRule", "Inv");
  const std::string file = Gz("m42.wyi", 900);
  machine_->SetOption("SourceFile", source_.Path("*.wyi"));
  UplUploaderC uploader;
  EXPECT_EQ(uploader.UploadFileSet(), 0);
  EXPECT_TRUE(Stored(tag_ + "/open/Inventories/m42.wyi") == ReadAll(file));
  const std::vector<std::string> requests =
      ApacheRequests(tag_, "PUT /" + tag_ + "/open/Inventories/m42.wyi");
  // The first location refused every request; nothing was stored there.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], "OPTIONS /forbidden/" + tag_ + "/Inventories HTTP/1.0 403");
  for (const std::string& r : requests) {
    if (r.find("/forbidden/") != std::string::npos) {
      EXPECT_NE(r.find(" 403"), std::string::npos) << r;
    }
  }
}

}  // namespace

// A server that cannot be reached is reported as a failed connection with
// its cause, never as a folder that is invalid or could not be made.
TEST_F(UploadFiles, AServerThatCannotBeReachedIsAFailedConnection) {
  RefusedPortC closed;
  ASSERT_NE(closed.port, 0);
  Gz("r.wyi", 10);
  machine_->SetOption("UploadLocation",
                      "http://127.0.0.1:" + std::to_string(closed.port) + "/in/deep/");
  machine_->SetOption("UploadRetries", "0");
  EXPECT_EQ(Upload("*.wyi"), kNetTransConnectFailed);
  const std::string lines = log_.All();
  EXPECT_NE(lines.find("actively refused"), std::string::npos) << lines;
  EXPECT_TRUE(log_.Has(kUplMsgConnectionFailed, "ERROR: Connection failed")) << lines;
  EXPECT_EQ(lines.find("remote directory"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Remote directory"), std::string::npos) << lines;
}

// A host name whose many addresses never take a connection costs one
// NetworkTimeout, and the log names the host and how many of its
// addresses were tried, on both paths.
TEST_F(UploadFiles, AHostWithManyDeadAddressesFailsWithinOneTimeout) {
  constexpr int kDead = 12;
  DeadAddressesC dead(kDead);
  ASSERT_NE(dead.Port(), 0);
  const std::string hostsFile = source_.Path("dead-hosts");
  {
    std::ofstream hosts(hostsFile);
    for (int i = 0; i < kDead; ++i) hosts << DeadAddressesC::Address(i) << " many.wy.test\n";
  }
  DnsServerC dns({}, hostsFile, {"--local=/wy.test/"});
  ASSERT_TRUE(dns.Running()) << "dnsmasq did not start";
  setenv("WY_DNS_SERVERS", dns.Address().c_str(), 1);
  Gz("d.wyi", 10);
  const std::string server = "many.wy.test:" + std::to_string(dead.Port());
  machine_->SetOption("UploadLocation", "http://" + server + "/in/");
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("NetworkTimeout", "4");
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    log_.lines.clear();
    machine_->SetOption("UploadCurl", curl ? "true" : "false");
    RunClockC start;
    EXPECT_EQ(Upload("*.wyi"), curl ? kUplCurlTransferFailed : kNetTransConnectFailed);
    const auto took = start.Elapsed();
    // One time-out of 4 s (whole seconds), a generous margin, far below one
    // time-out per address.
    EXPECT_LT(took, std::chrono::seconds(15)) << start.Describe();
    const std::string lines = log_.All();
    EXPECT_NE(lines.find("No address of " + server +
                         " took the connection: 12 of its 12 addresses tried within 4 seconds"),
              std::string::npos)
        << lines;
    EXPECT_TRUE(fs::exists(source_.Path("d.wyi"))) << "the file stays";
  }
  machine_->SetOption("UploadCurl", "false");
  unsetenv("WY_DNS_SERVERS");
}

// A server whose name cannot be resolved, whose one address never takes the
// connection, or that takes it and never answers the TLS hello, is told by
// its host and port and what happened, within one NetworkTimeout and a
// margin: a failure of the name server never reads as a refusal by the
// server, nor as a time-out of a connection that was never made. A name
// that cannot be resolved is told the same way on the libcurl path.
TEST_F(UploadFiles, AFailedLookupOrTlsHelloIsToldByHostPortAndCause) {
  const int dns = nettest::ServerPort("dnsscript", "dns");
  ASSERT_NE(dns, 0);
  SilentPortC silent;
  ASSERT_NE(silent.Port(), 0);
  DeadAddressesC dead(1);
  ASSERT_NE(dead.Port(), 0);
  const std::string notTls =
      "127.0.0.1:" + std::to_string(nettest::ServerPort("hostile", "connect-not-tls"));
  setenv("WY_DNS_SERVERS", ("127.0.0.1:" + std::to_string(dns)).c_str(), 1);
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("NetworkTimeout", "2");
  const std::string longLabel = std::string(70, 'l') + ".wy.test:8080";
  std::string longName;
  while (longName.size() < 260) longName += "name.";
  longName += "wy.test:8080";
  const struct {
    const char* name;
    std::string server;  // host:port of the location
    const char* scheme;
    std::string cause;
    std::string proxy = {};  // host:port of UploadProxy; none when empty
  } rows[] = {
      {"no such name", "nxdomain.wy.test:8080", "http",
       "could not be resolved: the name server "
       "knows no such name (NXDOMAIN)"},
      {"name server failure", "servfail.wy.test:8080", "http",
       "could not be resolved: the name server failed (SERVFAIL)"},
      {"name server failure over TCP", "tcpfail.wy.test:8080", "http",
       "could not be resolved: the name server failed (SERVFAIL)"},
      {"name server refusal", "refused.wy.test:8080", "http",
       "could not be resolved: the name server refused to answer (REFUSED)"},
      {"a compression loop in the answer", "loop.wy.test:8080", "http",
       "could not be resolved: the name server sent a malformed answer"},
      {"a name pointing past the answer's end", "pastend.wy.test:8080", "http",
       "could not be resolved: the name server sent a malformed answer"},
      // The empty answer to the other question does not hide the fault.
      {"a malformed A answer beside an empty AAAA answer", "badaempty.wy.test:8080", "http",
       "could not be resolved: the name server sent a malformed answer"},
      // Refused before any question is asked.
      {"a label of 70 bytes", longLabel, "http",
       "could not be resolved: it is not a valid host name"},
      {"a name of more than 255 bytes", longName, "http",
       "could not be resolved: it is not a valid host name"},
      {"truncated, then reset", "truncated.wy.test:8080", "http",
       "could not be resolved: no name server could be reached"},
      {"no answer", "silent.wy.test:8080", "http",
       "could not be resolved: no name server answered within 2 seconds"},
      {"spoofed answer", "spoofed.wy.test:8080", "http",
       "could not be resolved: no name server answered within 2 seconds"},
      // The name server's failure code in answers no resolver takes for one.
      {"answers cut short", "cut.wy.test:8080", "http",
       "could not be resolved: no name server answered within 2 seconds"},
      {"TLS hello swallowed", "127.0.0.1:" + std::to_string(silent.Port()), "https",
       "took the connection but did not answer the TLS hello within 2 seconds"},
      {"an address that never takes the connection",
       DeadAddressesC::Address(0) + ":" + std::to_string(dead.Port()), "http",
       "took the connection: 1 of its 1 addresses tried within 2 seconds"},
      // The proxy answered CONNECT with 200, then sent a page of its own:
      // the proxy is named, not only the server it never reached.
      {"a proxy's tunnel that carries no TLS", "127.0.0.1:9", "https",
       "The proxy " + notTls +
           " opened the tunnel to the server 127.0.0.1:9, but what then "
           "came through it is not TLS",
       notTls},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.lines.clear();
    Gz("n.wyi", 10);
    machine_->SetOption("UploadLocation", std::string(row.scheme) + "://" + row.server + "/in/");
    machine_->SetOption("UploadProxy", row.proxy.empty() ? "" : "http://" + row.proxy + "/");
    RunClockC start;
    EXPECT_EQ(Upload("*.wyi"), kNetTransConnectFailed);
    const auto took = start.Elapsed();
    EXPECT_LT(took, std::chrono::seconds(12)) << start.Describe();
    const std::string lines = log_.All();
    bool named = false;
    for (const auto& line : log_.lines) {
      named = named || (line.text.find(row.server) != std::string::npos &&
                        line.text.find(row.cause) != std::string::npos);
    }
    EXPECT_TRUE(named) << lines;
    EXPECT_EQ(lines.find("actively refused"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("%1$s"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(source_.Path("n.wyi"))) << "the file stays";
    if (std::string(row.cause).find("could not be resolved") == std::string::npos) continue;
    // The libcurl path looks the name up the same way.
    machine_->SetOption("UploadCurl", "true");
    log_.lines.clear();
    RunClockC curlStart;
    EXPECT_EQ(Upload("*.wyi"), kUplCurlTransferFailed);
    EXPECT_LT(curlStart.Elapsed(), std::chrono::seconds(12)) << curlStart.Describe();
    EXPECT_TRUE(log_.Contains(
        kUplMsgCurlFailed, "The name of the server " + row.server + " " + std::string(row.cause)))
        << log_.All();
    EXPECT_TRUE(fs::exists(source_.Path("n.wyi"))) << "the file stays";
    machine_->SetOption("UploadCurl", "false");
  }
  unsetenv("WY_DNS_SERVERS");
}

// A host whose live address lies behind dead ones is reached on both
// paths, as on the own stack's dialling: ten IPv4 addresses that never
// take the connection before the one that does (libcurl alone gives each
// address half the time left and never reaches the eleventh), and a dead
// IPv4 address beside a live IPv6 one (both families are asked for and
// dialled).
TEST_F(UploadFiles, AHostWhoseLiveAddressFollowsDeadOnesIsReachedOnBothPaths) {
  DeadAddressesC ten(10, port_);  // 127.0.1.1 .. 127.0.1.10 at Apache's port
  ASSERT_NE(ten.Port(), 0);
  const int port6 = nettest::ServerPort("apache", "http6");  // Apache on [::1] only
  std::unique_ptr<DeadAddressesC> one;
  if (port6 != 0) one = std::make_unique<DeadAddressesC>(1, port6);
  const std::string hostsFile = source_.Path("live-behind-dead-hosts");
  {
    std::ofstream hosts(hostsFile);
    for (int i = 0; i < 10; ++i) hosts << DeadAddressesC::Address(i) << " ten.wy.test\n";
    hosts << "127.0.0.1 ten.wy.test\n";
    hosts << DeadAddressesC::Address(0) << " dual.wy.test\n";
    hosts << "::1 dual.wy.test\n";
    hosts << "127.0.0.1 proxy.wy.test\n";
    hosts << "::1 proxy.wy.test\n";
  }
  DnsServerC dns({}, hostsFile, {"--local=/wy.test/"});
  ASSERT_TRUE(dns.Running()) << "dnsmasq did not start";
  setenv("WY_DNS_SERVERS", dns.Address().c_str(), 1);
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("NetworkTimeout", "10");
  // A proxy's name is dialled at each address too: its IPv6 one (first
  // in the resolver's order) refuses, tinyproxy listens on 127.0.0.1.
  const std::string proxy =
      "proxy.wy.test:" + std::to_string(nettest::ServerPort("tinyproxy", "proxy"));
  const struct {
    const char* name;
    std::string server;  // host:port
    std::string proxy;   // host:port, none when empty
  } rows[] = {
      {"ten-dead-then-live", "ten.wy.test:" + std::to_string(port_), ""},
      {"dead-ipv4-live-ipv6", "dual.wy.test:" + std::to_string(port6), ""},
      {"proxy-refusing-ipv6", "127.0.0.1:" + std::to_string(port_), proxy},
  };
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.Clear(name);
  }
  for (const auto& row : rows) {
    if (row.server.ends_with(":0")) continue;  // no IPv6 loopback here
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (curl ? " on libcurl" : " on the own stack"));
      log_.lines.clear();
      // The own stack makes the folder; libcurl then puts its file beside.
      const std::string folder = tag_ + "/" + row.name;
      const std::string file = std::string(curl ? "curl" : "own") + ".wyi";
      Gz(file, 1000);
      machine_->SetOption("UploadCurl", curl ? "true" : "false");
      machine_->SetOption("UploadLocation", "http://" + row.server + "/" + folder);
      // The own stack's proxy is UploadProxy, libcurl's the environment's.
      machine_->SetOption("UploadProxy", row.proxy.empty() || curl ? "" : "http://" + row.proxy);
      if (curl && !row.proxy.empty()) {
        env.Set("http_proxy", "http://" + row.proxy);
      } else {
        env.Clear("http_proxy");
      }
      EXPECT_EQ(Upload(file), 0) << log_.All();
      EXPECT_EQ(Stored(folder + "/" + file).size(), 1000u);
    }
  }
  machine_->SetOption("UploadCurl", "false");
  machine_->SetOption("UploadProxy", "");
  unsetenv("WY_DNS_SERVERS");
}

// A name server (or a middlebox before it) that answers a name's A question
// and drops its AAAA question, or the reverse: the lookup takes the
// addresses that came once it gives the other question up, and the upload
// goes through on both paths. The other question is given two of the
// resolver's tries (RES_OPTIONS sets them short here), and never more than
// NetworkTimeout.
TEST_F(UploadFiles, ANameServerThatAnswersOneOfItsTwoQuestionsGivesThatAnswerOnBothPaths) {
  const int dns = nettest::ServerPort("dnsscript", "dns");
  ASSERT_NE(dns, 0);
  const int port6 = nettest::ServerPort("apache", "http6");  // Apache on [::1] only
  setenv("WY_DNS_SERVERS", ("127.0.0.1:" + std::to_string(dns)).c_str(), 1);
  machine_->SetOption("UploadRetries", "0");
  const struct {
    const char* name;
    std::string host;  // its first label tells the name server what to drop
    int port;
    const char* networkTimeout;
    const char* resolverOptions;  // RES_OPTIONS; none when empty
  } rows[] = {
      {"aaaa-dropped-until-the-time-out", "aonly", port_, "2", ""},  // 127.0.0.1
      {"a-dropped-until-the-time-out", "aaaaonly", port6, "2", ""},  // ::1
      {"aaaa-dropped-for-two-tries", "aonly", port_, "60", "timeout:1 attempts:4"},
  };
  nettest::ScopedEnvC env;
  for (const char* name :
       {"http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "RES_OPTIONS"}) {
    env.Clear(name);
  }
  for (const auto& row : rows) {
    if (row.port == 0) continue;  // no IPv6 loopback here
    machine_->SetOption("NetworkTimeout", row.networkTimeout);
    if (*row.resolverOptions != '\0') env.Set("RES_OPTIONS", row.resolverOptions);
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (curl ? " on libcurl" : " on the own stack"));
      log_.lines.clear();
      const std::string folder = tag_ + "/" + row.name;
      const std::string file = std::string(curl ? "curl" : "own") + ".wyi";
      Gz(file, 1000);
      machine_->SetOption("UploadCurl", curl ? "true" : "false");
      // A name of its own for each path: no answer of the other's is kept.
      machine_->SetOption("UploadLocation",
                          "http://" + row.host + "." + row.name + (curl ? ".curl" : ".own") +
                              ".wy.test:" + std::to_string(row.port) + "/" + folder);
      EXPECT_EQ(Upload(file), 0) << log_.All();
      EXPECT_EQ(Stored(folder + "/" + file).size(), 1000u);
    }
    env.Clear("RES_OPTIONS");
  }
  machine_->SetOption("UploadCurl", "false");
  unsetenv("WY_DNS_SERVERS");
}

// A name whose answer holds thousands of addresses (as many as one answer
// holds, over TCP) is dialled at its first 32 only: the name server is
// asked once, no address past them is probed or dialled, and the failure
// says how many were tried.
TEST_F(UploadFiles, ANameOfThousandsOfAddressesIsDialledAtItsFirstOnly) {
  const int dns = nettest::ServerPort("dnsscript", "dns");
  ASSERT_NE(dns, 0);
  RefusedPortC closed;  // nothing listens at this port on any loopback address
  ASSERT_NE(closed.port, 0);
  setenv("WY_DNS_SERVERS", ("127.0.0.1:" + std::to_string(dns)).c_str(), 1);
  auto asked = [] {
    const std::string log = nettest::ServerFile("dnsscript", "queries.log");
    size_t count = 0;
    for (size_t at = 0; (at = log.find("tcp 1 many.answer.wy.test\n", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  };
  const size_t before = asked();
  Gz("m.wyi", 10);
  const std::string server = "many.answer.wy.test:" + std::to_string(closed.port);
  machine_->SetOption("UploadLocation", "http://" + server + "/in/");
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("NetworkTimeout", "2");
  EXPECT_EQ(Upload("*.wyi"), kNetTransConnectFailed);
  unsetenv("WY_DNS_SERVERS");
  const std::string lines = log_.All();
  const std::string told = " took the connection: 32 of its 32 addresses tried";
  EXPECT_NE(lines.find("No address of " + server + told), std::string::npos) << lines;
  EXPECT_EQ(asked() - before, 1u);
  EXPECT_TRUE(fs::exists(source_.Path("m.wyi"))) << "the file stays";
}

// Folders made by many agents at once: the server may answer the MKCOL
// that lost the race with any refusal (403, 500, not only 405). The folder
// is asked for again, and the file goes into it when it is there; a folder
// still missing fails the upload and keeps the file.
TEST_F(UploadFiles, AFolderAnotherClientMadeMeanwhileTakesTheFileWhateverMkcolAnswered) {
  const int port = nettest::ServerPort("hostile", "mkcol-race");
  ASSERT_NE(port, 0);
  const struct {
    const char* top;  // the folder below the server's root
    int32_t status;
  } rows[] = {{"race-403", 0}, {"race-500", 0}, {"refused-403", kNetTransRemoteDirectory}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.top);
    const std::string name = std::string(row.top) + ".wyi.gz";
    const std::string file = Gz(name, 3000 + static_cast<size_t>(&row - rows));
    const std::string bytes = ReadAll(file);
    machine_->SetOption("UploadLocation", "http://127.0.0.1:" + std::to_string(port) + "/" +
                                              row.top + "/" + tag_ + "/in/");
    machine_->SetOption("UploadRetries", "0");
    log_.lines.clear();
    EXPECT_EQ(Upload(name), row.status) << log_.All();
    bool stored = false;
    for (const auto& entry : fs::directory_iterator(std::string(WY_NET_SERVERS) + "/hostile")) {
      const std::string stem = entry.path().filename().string();
      stored = stored || (stem.rfind("mkcol-race-", 0) == 0 && ReadAll(entry.path()) == bytes);
    }
    EXPECT_EQ(stored, row.status == 0);
    EXPECT_EQ(fs::exists(file), true) << "SourceRemove is off: the file stays either way";
    if (row.status != 0) {
      EXPECT_NE(log_.All().find("Failed to create remote directory /" + std::string(row.top)),
                std::string::npos)
          << log_.All();
    }
  }
}

// A server that redirects within itself (scheme, host and port) is still
// answered with the credential it accepted, so each hop's PUT carries it
// and the body goes out once per hop; the redirect to another server
// carries none, and that server's refusal is logged under its own name.
TEST_F(UploadFiles, RedirectsWithinTheServerKeepItsCredentialAndAnotherServerIsNamed) {
  const int port = nettest::ServerPort("hostile", "redirect-auth");
  ASSERT_NE(port, 0);
  const std::string self = "127.0.0.1:" + std::to_string(port);
  const std::string other = "localhost:" + std::to_string(port);
  machine_->SetOption("UploadUser", "uploader");
  machine_->SetOption("UploadPassword", "s3cret pass");
  machine_->SetOption("UploadRetries", "0");
  // The PUT lines the server logged for the file name of this test.
  auto puts = [&](const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream log(nettest::ServerFile("hostile", "redirect-auth.log"));
    for (std::string line; std::getline(log, line);) {
      // A store goes to a temporary name of the run's: shown as the file's.
      const size_t temporary = line.find(tag_ + "/." + name + ".");
      const size_t part = line.find(".part ", temporary);
      if (temporary != std::string::npos && part != std::string::npos) {
        line.replace(temporary, part + 5 - temporary, tag_ + "/" + name);
      }
      if (line.find(" PUT /") != std::string::npos &&
          line.find(tag_ + "/" + name + " ") != std::string::npos) {
        lines.push_back(line.substr(line.find(' ') + 1));
      }
    }
    return lines;
  };

  Gz("same.wyi.gz", 20000);
  machine_->SetOption("UploadLocation", "http://" + self + "/same/" + tag_ + "/");
  EXPECT_EQ(Upload("same.wyi.gz"), 0) << log_.All();
  const std::string path = tag_ + "/same.wyi.gz HTTP/1.0 ";
  const std::vector<std::string> expected = {"PUT /same/" + path + self + " AUTH",
                                             "PUT /hop/" + path + self + " AUTH",
                                             "PUT /stored/" + path + self + " AUTH"};
  EXPECT_EQ(puts("same.wyi.gz"), expected);

  Gz("other.wyi.gz", 20000);
  machine_->SetOption("UploadLocation", "http://" + self + "/other/" + tag_ + "/");
  log_.lines.clear();
  EXPECT_NE(Upload("other.wyi.gz"), 0);
  EXPECT_TRUE(fs::exists(source_.Path("other.wyi.gz")));
  std::vector<std::string> toOther;
  for (const std::string& line : puts("other.wyi.gz")) {
    if (line.find(" " + other + " ") != std::string::npos) toOther.push_back(line);
  }
  EXPECT_EQ(toOther, std::vector<std::string>{"PUT /stored/" + tag_ + "/other.wyi.gz HTTP/1.0 " +
                                              other + " NONE"});
  const std::string lines = log_.All();
  EXPECT_NE(lines.find("Server http://" + other + "/stored/" + tag_ + "/.other.wyi.gz."),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(".part answered 401 Unauthorized"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(self + "/ answered 401"), std::string::npos) << lines;
}

namespace {

// The paths below folder, relative to it.
std::vector<std::string> PathsBelow(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    paths.push_back(fs::relative(entry.path(), folder).string());
  }
  return paths;
}

}  // namespace

// A list in UploadLocation, with the rule the program uses: the first
// location that takes the file has it in its own folder for the rule, and
// no piece of the list becomes part of another's path.
TEST_F(UploadFiles, ALocationListFailsOverToTheNextServer) {
  RefusedPortC closed;
  ASSERT_NE(closed.port, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port) + "/dead/";
  struct Case {
    const char* name;
    std::string list;
    std::string stored;  // below the tag's folder
  } cases[] = {
      {"closed then up", refused + ";" + Apache(tag_ + "/second/"), "second/Inventories/m42.wyi"},
      {"both up", Apache(tag_ + "/first/") + ";" + Apache(tag_ + "/second/"),
       "first/Inventories/m42.wyi"},
  };
  machine_.reset();
  machine_ = std::make_unique<UplMachineC>("[" + std::string(upltest::kProductKey) +
                                           "\\Common\\Rules]\r\n\"Inv\"=\"$(ServerLocation)/"
                                           "Inventories/$(MachineId).wyi\"\r\n\r\n");
  machine_->SetOption("NetworkSense", "false");
  machine_->SetOption("UploadRetries", "0");
  machine_->SetOption("MachineId", "m42");
  machine_->SetOption("UploadRule", "Inv");
  const std::string file = Gz("m42.wyi", 900);
  machine_->SetOption("SourceFile", source_.Path("*.wyi"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LkiReleaseServerManager();
    machine_->SetOption("UploadLocation", c.list);
    UplUploaderC uploader;
    EXPECT_EQ(uploader.Run(), 0) << log_.All();
    EXPECT_TRUE(Stored(tag_ + "/" + c.stored) == ReadAll(file)) << log_.All();
  }
  const std::vector<std::string> paths =
      PathsBelow(fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag_);
  EXPECT_EQ(paths.size(), 6u) << testing::PrintToString(paths);
  for (const std::string& path : paths) {
    EXPECT_EQ(path.find(';'), std::string::npos) << path;
    EXPECT_EQ(path.find("http:"), std::string::npos) << path;
  }
}

TEST_F(UploadFiles, UploadCurlTakesTheLibcurlPath) {
  // libcurl PUTs into an existing folder.
  const std::string folder = std::string(WY_NET_SERVERS) + "/apache/htdocs/" + tag_;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);  // Apache's account writes into it
  (void)Gz("pc2.wyi.gz", 5000);
  machine_->SetOption("UploadLocation", Apache(tag_ + "/"));
  machine_->SetOption("UploadCurl", "true");
  ASSERT_EQ(Upload("*.wyi.gz"), 0) << testing::PrintToString(log_.Codes());
  EXPECT_EQ(Stored(tag_ + "/pc2.wyi.gz").size(), 5000u);
  const std::vector<uint32_t> codes = log_.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<uint32_t>(kUplMsgUsingCurl)),
            codes.end());
}
