// Files that must never replace another's (the security analysis, whose
// name holds the machine and the second) and files that must never stand
// cut short under their names, on both upload paths, against real and
// misbehaving servers on loopback: pyftpdlib, the scripted FTP server (a
// server without SIZE, one that refuses renames, one that dies
// mid-transfer) and the hostile HTTP server's file store (a PUT server
// that ignores If-None-Match, one whose answer to a stored PUT is lost).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/DeliveryC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {
using upltest::Names;
using upltest::ReadFile;
using upltest::WriteFile;

namespace fs = std::filesystem;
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

// The temporary a server that refused the first one gets: no leading
// dot, never longer than the file's own name (so it fits wherever that
// name fits), cut before a character, and known as a temporary; the
// first kind is known too, and a file's own name is not.
TEST(TemporaryNames, APlainTemporaryFitsWhereItsNameFits) {
  // The cut falls inside its "é": it goes before it.
  const std::string accented = std::string(70, 'x') + "\xC3\xA9" + ".wyi.gz.123";
  const std::string names[] = {std::string(140, 'n'), "pc1 at 20240501T200830 (Full).wyi.gz",
                               accented, "a.wyi", "exactly13.gz1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string plain = PlainTemporaryNameFor(name);
    EXPECT_LE(plain.size(), std::max<size_t>(name.size(), 11));
    EXPECT_NE(plain[0], '.');
    EXPECT_TRUE(plain.ends_with(".part"));
    EXPECT_TRUE(IsTemporaryName(plain));
    EXPECT_NE(PlainTemporaryNameFor(name), plain) << "each has its own letters";
    // Cut before a character: the stem is a prefix of the name that ends
    // where a UTF-8 sequence does.
    const std::string stem = plain.size() > 12 ? plain.substr(0, plain.size() - 12) : "";
    EXPECT_EQ(name.rfind(stem, 0), 0u);
    EXPECT_TRUE(stem.empty() || (static_cast<unsigned char>(name[stem.size()]) & 0xC0) != 0x80);
    EXPECT_TRUE(IsTemporaryName(TemporaryNameFor(name, 255)));
    EXPECT_FALSE(IsTemporaryName(name));
  }
  EXPECT_FALSE(IsTemporaryName("report.wyi.gz"));
  EXPECT_FALSE(IsTemporaryName("x.part"));
}

// A name's claim: the whole name (so files of two seconds claim apart)
// with ".claim", without a leading dot (no server that hides or refuses
// dot names keeps it from a run that looks for it), the same for every
// run, and cut to fit the folder before a character.
TEST(TemporaryNames, AClaimIsTheNamesOwnForEveryRun) {
  const struct {
    std::string name;
    size_t longest;
    std::string claim;
  } cases[] = {
      {"pc at 20240501T200830.vsa", 255, "pc at 20240501T200830.vsa.claim"},
      {"pc at 20240501T200831.vsa", 255, "pc at 20240501T200831.vsa.claim"},
      {std::string(140, 'n'), 143, std::string(137, 'n') + ".claim"},
      {std::string(136, 'n') + "\xC3\xA9", 143, std::string(136, 'n') + ".claim"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClaimNameFor(c.name, c.longest), c.claim) << c.name;
    EXPECT_EQ(ClaimNameFor(c.name, c.longest), ClaimNameFor(c.name, c.longest)) << c.name;
  }
}

// A copy that claims its name where no claim folder can be made shows
// the whole name (no leading dot: a listing that hides such names shows
// it) and is told apart from the copies of another name, also of the
// next second or of the same length; every kind of copy of the name is
// known as one for it.
TEST(TemporaryNames, AListedCopyShowsTheNameItIsFor) {
  const std::string name = "pc at 20240501T200830 (Full).wyi.gz";
  const std::string listed = ListedTemporaryNameFor(name, 255);
  EXPECT_EQ(listed.rfind(name + ".", 0), 0u) << listed;
  EXPECT_TRUE(IsTemporaryName(listed));
  const struct {
    std::string copy;
    bool forName;
  } cases[] = {
      {listed, true},
      {TemporaryNameFor(name, 255), true},
      {PlainTemporaryNameFor(name), true},
      {ListedTemporaryNameFor("pc at 20240501T200831 (Full).wyi.gz", 255), false},
      {PlainTemporaryNameFor("pc at 20240501T200831 (Full).wyi.gz"), false},
      {ListedTemporaryNameFor("pc at 20240501T200830 (Full).wyi.g", 255), false},
      {ListedTemporaryNameFor("pc at 20240501T200830 (Delta).wyi.gz", 255), false},
      {name, false},
      {name + ".claim", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryFor(c.copy, name, 255), c.forName) << c.copy;
  // Cut to fit the folder, as the other copies are.
  EXPECT_EQ(ListedTemporaryNameFor(std::string(140, 'n'), 143).size(), 143u);
  EXPECT_TRUE(IsTemporaryFor(ListedTemporaryNameFor(std::string(140, 'n'), 143),
                             std::string(140, 'n'), 143));
}

// One way to a location: its URL's folder, the folder the server keeps
// it in, the path, and the login.
struct RouteT {
  const char* name;
  std::string location;
  std::string stored;
  bool curl;
  bool ftpLogin = false;
};

class KeptNames : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<UplMachineC>();
    source_ = machine_->Path() + "/out";
    fs::create_directories(source_);
    (void)log_SetLogManager(&log_);
    tag_ = std::string("kept-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "-" + std::to_string(getpid());
  }
  void TearDown() override {
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  // Uploads the file name of the source folder by route through the
  // upload driver; as a security analysis (its rule) with analysis.
  int32_t Upload(const RouteT& route, const std::string& name, bool analysis) {
    const std::map<std::string, std::string> options = {
        {"SourceFile", source_ + "/" + name},
        {"UploadLocation", route.location + "/"},
        {"UploadCurl", route.curl ? "true" : "false"},
        {"NetworkSense", "false"},
        {"UploadRetries", "0"},
        {"NetworkTimeout", "10"},
        {"UploadRule", analysis ? "SecurityAnalysis" : ""},
        {"UploadUser", route.ftpLogin ? "wyup" : ""},
        {"UploadPassword", route.ftpLogin ? ReadFile(ServerDir("pyftpd") + "/password") : ""}};
    for (const auto& [option, value] : options) machine_->SetOption(option, value);
    char here[4096] = "";
    const std::string back = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(source_.c_str()), 0);
    const int32_t status = UplUploaderC::UploadFiles(FileNameC(StringC(name.c_str(), "system-8")),
                                                     S(machine_->Option("UploadLocation")));
    EXPECT_EQ(chdir(back.c_str()), 0);
    return status;
  }
  // The source folder emptied: a file left by an earlier row would keep
  // its name from the next.
  void ClearSource() {
    for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
  }
  void Write(const std::string& name, const std::string& bytes) {
    WriteFile(source_ + "/" + name, bytes);
  }
  bool Logged(uint32_t code, const std::string& part = "") const {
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
  RouteT Pyftpd(bool curl) const {
    return {curl ? "pyftpdlib, libcurl" : "pyftpdlib, own stack",
            "ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag_ + (curl ? "c" : "o"),
            ServerDir("pyftpd") + "/root/" + tag_ + (curl ? "c" : "o"), curl, true};
  }
  // A scenario of the scripted FTP server, which keeps its files.
  RouteT Scripted(const std::string& scenario, bool curl) const {
    const std::string folder = tag_ + (curl ? "c" : "o");
    return {curl ? "libcurl" : "own stack",
            "ftp://127.0.0.1:" + Port("ftpscript", scenario) + "/" + folder,
            ServerDir("ftpscript") + "/" + scenario + "-root/" + folder, curl};
  }
  // The hostile HTTP file store below prefix ("ignore", "drop").
  RouteT Store(const std::string& prefix, bool curl) const {
    const std::string folder = prefix + "/" + tag_ + (curl ? "c" : "o");
    return {curl ? "libcurl" : "own stack",
            "http://127.0.0.1:" + Port("hostile", "dav-store") + "/" + folder,
            ServerDir("hostile") + "/dav-store-root/" + folder, curl};
  }
  // The folder of the route at the server, writable
  // by the server's account.
  static void MakeFolder(const RouteT& route) {
    fs::create_directories(route.stored);
    fs::permissions(route.stored, fs::perms::all);
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string source_;
  upltest::RecordingLogC log_;
  std::string tag_;
};

constexpr char kTaken[] = "takenhost at 20240501T200830.vsa";
constexpr char kNext[] = "takenhost at 20240501T200831.vsa";
constexpr char kOthers[] = "<SecurityAnalysis>another run's</SecurityAnalysis>";
constexpr char kOwn[] = "<SecurityAnalysis>this run's</SecurityAnalysis>";

// Another run's analysis holds the name at the location: every path and
// kind of location looks before it stores, leaves it as it is and sends
// this run's analysis under the next second's name.
TEST_F(KeptNames, AnAnalysisNeverReplacesAnotherRunsFileOnAnyPath) {
  TempTreeC local("wy-kept-dest");
  const std::vector<RouteT> routes = {
      Pyftpd(false),
      Pyftpd(true),
      Scripted("nosize", false),
      Scripted("nosize", true),
      {"a local folder, own stack", "file://" + local.Root() + "/o", local.Root() + "/o", false},
      {"a local folder, libcurl", "file://" + local.Root() + "/c", local.Root() + "/c", true},
  };
  for (const RouteT& route : routes) {
    SCOPED_TRACE(std::string(route.name) + " " + route.location);
    MakeFolder(route);
    WriteFile(route.stored + "/" + kTaken, kOthers);
    Write(kTaken, kOwn);
    log_.lines.clear();
    EXPECT_EQ(Upload(route, kTaken, true), 0) << LogText();
    EXPECT_EQ(ReadFile(route.stored + "/" + kTaken), kOthers) << LogText();
    EXPECT_EQ(ReadFile(route.stored + "/" + kNext), kOwn) << LogText();
    EXPECT_EQ(Names(route.stored), (std::vector<std::string>{kTaken, kNext})) << LogText();
    EXPECT_TRUE(Logged(kUplMsgNameTakenRenamed, kTaken)) << LogText();
    fs::remove(source_ + "/" + kNext);
  }
}

// The reverse: the location holds this file's own bytes under its name,
// stored by an earlier attempt whose answer never came (the server stored
// the PUT and the connection closed). The file counts as delivered and is
// not sent again under another name.
TEST_F(KeptNames, AnAnalysisAnEarlierAttemptStoredIsDeliveredOnce) {
  struct CaseT {
    RouteT route;
    bool lostAnswer;  // the first attempt stores it and gets no answer
  };
  const std::vector<CaseT> cases = {
      {Store("drop", false), true}, {Store("drop", true), true},        {Pyftpd(false), false},
      {Pyftpd(true), false},        {Scripted("nosize", false), false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.route.name) + " " + c.route.location);
    MakeFolder(c.route);
    Write(kTaken, kOwn);
    log_.lines.clear();
    if (c.lostAnswer) {
      // The attempt fails, unless its path sends the PUT once more at
      // once: that one meets the file (412) and finds it its own.
      (void)Upload(c.route, kTaken, true);
    } else {
      WriteFile(c.route.stored + "/" + kTaken, kOwn);
    }
    ASSERT_EQ(ReadFile(c.route.stored + "/" + kTaken), kOwn) << LogText();
    EXPECT_EQ(Upload(c.route, kTaken, true), 0) << LogText();
    EXPECT_EQ(Names(c.route.stored), std::vector<std::string>{kTaken}) << LogText();
    EXPECT_TRUE(Logged(kUplMsgOwnFileThere, kTaken)) << LogText();
    EXPECT_FALSE(Logged(kUplMsgNameTakenRenamed)) << LogText();
  }
}

// An FTP upload cut mid-transfer (the server dies after 4 KiB) leaves no
// file under its final name: the file goes under a temporary name that no
// collector takes and is renamed once whole, and the run removes the
// temporary of a transfer that failed. Where the server refuses the
// rename, the file goes under its name and the log says so.
TEST_F(KeptNames, AnFtpFileStandsUnderItsNameOnlyWhole) {
  std::string bytes;
  for (size_t i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  const std::string name = "pc1 at 20240501T200830 (Full).wyi.gz";
  for (const bool curl : {false, true}) {
    {
      const RouteT route = Scripted("cut", curl);
      SCOPED_TRACE(std::string("cut, ") + route.name);
      MakeFolder(route);
      Write(name, bytes);
      EXPECT_NE(Upload(route, name, false), 0) << LogText();
      EXPECT_FALSE(fs::exists(route.stored + "/" + name)) << LogText();
      EXPECT_EQ(Names(route.stored), std::vector<std::string>{}) << LogText();
    }
    for (const char* scenario : {"nosize", "norename"}) {
      const RouteT route = Scripted(scenario, curl);
      SCOPED_TRACE(std::string(scenario) + ", " + route.name);
      MakeFolder(route);
      Write(name, bytes);
      log_.lines.clear();
      EXPECT_EQ(Upload(route, name, false), 0) << LogText();
      EXPECT_EQ(ReadFile(route.stored + "/" + name), bytes);
      EXPECT_EQ(Names(route.stored), std::vector<std::string>{name});
      EXPECT_EQ(Logged(kUplMsgMoveRefused, "127.0.0.1:" + Port("ftpscript", scenario)),
                std::string(scenario) == "norename")
          << LogText();
    }
    const RouteT route = Pyftpd(curl);
    SCOPED_TRACE(route.name);
    MakeFolder(route);
    Write(name, bytes);
    EXPECT_EQ(Upload(route, name, false), 0) << LogText();
    EXPECT_EQ(Names(route.stored), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(route.stored + "/" + name), bytes);
  }
}

// A file libcurl writes into a local folder is delivered: the attempt
// succeeds as on the own stack.
TEST_F(KeptNames, AFileDeliveredToALocalFolderCountsOnBothPaths) {
  TempTreeC local("wy-kept-dest");
  for (const bool curl : {false, true}) {
    const std::string folder = local.Root() + (curl ? "/c" : "/o");
    const RouteT route = {curl ? "libcurl" : "own stack", "file://" + folder, folder, curl};
    SCOPED_TRACE(route.name);
    MakeFolder(route);
    Write("pc1.wyi.gz", "inventory");
    log_.lines.clear();
    EXPECT_EQ(Upload(route, "pc1.wyi.gz", false), 0) << LogText();
    EXPECT_EQ(ReadFile(folder + "/pc1.wyi.gz"), "inventory");
    EXPECT_FALSE(Logged(kUplMsgCurlFailed)) << LogText();
  }
}

}  // namespace
