// File sets: the working directory, failover over the locations in
// priority order with each location's own credentials, distribution
// servers, credential pairs, and the results logged per status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/FileNameC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplUploaderC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingHooksC;
using upltest::RecordingLogC;
using upltest::UplMachineC;

const std::string kProduct = upltest::kProductKey;

std::string Location(const std::string& name, const std::string& priority) {
  return "[" + kProduct + "\\Common\\UploadSettings\\" + name + "]\r\n" +
         "\"Protocol\"=\"http\"\r\n\"Host\"=\"" + name + ".example\"\r\n" +
         "\"Directory\"=\"in\"\r\n\"Priority\"=\"" + priority + "\"\r\n" + "\"User\"=\"u-" + name +
         "\"\r\n\"Password\"=\"p-" + name + "\"\r\n\"Proxy\"=\"px-" + name + "\"\r\n\r\n";
}

const char kRules[] = "\\Common\\Rules]\r\n\"Inv\"=\"Inventories/$(MachineId).wyi\"\r\n\r\n";

std::string Cwd() {
  char buffer[4096] = "";
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class FileSet : public ::testing::Test {
 protected:
  // A machine with the given locations (and extra registry lines), the
  // option set of a rule upload of <machine>/in/*.wyi, a recording log and
  // recording hooks.
  void Start(const std::string& registry) {
    machine_ = std::make_unique<UplMachineC>("[" + kProduct + kRules + registry);
    inbox_ = machine_->Path() + "/in";
    std::filesystem::create_directories(inbox_);
    machine_->SetOption("MachineId", "m42");
    machine_->SetOption("SourceFile", inbox_ + "/*.wyi");
    machine_->SetOption("UploadRule", "Inv");
    (void)log_SetLogManager(&log_);
  }
  void TearDown() override {
    LkiReleaseServerManager();
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  int32_t Upload() {
    UplUploaderC uploader;
    return uploader.UploadFileSet();
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string inbox_;
  RecordingLogC log_;
  RecordingHooksC hooks_;
};

TEST_F(FileSet, FailsOverToTheNextLocationWithItsOwnCredentials) {
  Start(Location("l30", "30") + Location("l10", "10") + Location("l20", "20"));
  const std::string before = Cwd();
  hooks_.answers = {kNetTransConnectFailed, 0};
  EXPECT_EQ(Upload(), 0);
  ASSERT_EQ(hooks_.transfers.size(), 2u);
  const upltest::TransferT& second = hooks_.transfers[1];
  EXPECT_EQ(hooks_.transfers[0].location, "http://u-l10@l10.example/in/Inventories");
  EXPECT_EQ(second.location, "http://u-l20@l20.example/in/Inventories");
  EXPECT_EQ(second.user, "u-l20");
  EXPECT_EQ(second.password, "plain:p-l20");
  EXPECT_EQ(second.proxy, "px-l20");
  EXPECT_EQ(second.pattern, "*.wyi");
  EXPECT_EQ(std::filesystem::canonical(second.directory), std::filesystem::canonical(inbox_));
  EXPECT_EQ(Cwd(), before);
  for (const char* name : {"UploadLocation", "UploadUser", "UploadPassword", "UploadProxy"}) {
    EXPECT_EQ(machine_->Option(name), "") << name;
  }
  // The failed location stays tried for later file sets of this load.
  LkiServerManagerC* manager = LkiGetServerManager();
  ASSERT_EQ(manager->Tried().Count(), 1u);
  EXPECT_EQ(manager->Tried().At(0)->Name().ToStdString(), "l10");
  const std::string shown =
      FileNameC(StringC::FromUtf8(inbox_ + "/x")).GetDirectory().ToStdString();
  EXPECT_TRUE(log_.Has(kUplMsgUploadDirectory, "Upload directory is '" + shown + "'"));
  EXPECT_TRUE(log_.Has(kUplMsgWillAttempt, "Will attempt to upload file(s) '*.wyi'"));
}

TEST_F(FileSet, ReportsWhenEveryLocationFailsOrNoneIsConfigured) {
  struct Case {
    std::string registry;
    size_t attempts;
    int32_t status;
    uint32_t logged;
  } cases[] = {
      {Location("a", "1") + Location("b", "2"), 2, kUplAllServersFailed,
       static_cast<uint32_t>(kUplAllServersFailed)},
      {"", 0, kUplNoServers, static_cast<uint32_t>(kUplNoServers)},
      // On a distribution server only the first location is tried, and
      // the line says the others were passed over.
      {Location("a", "1") + Location("b", "2") + "[" + kProduct +
           "]\r\n\"QXHRInstallDir\"=\"C:\\\\dist\"\r\n\r\n",
       1, kUplAllServersFailed, kUplMsgDistributionServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    Start(c.registry);
    hooks_.transfers.clear();
    hooks_.answers = {kNetTransTransferFailed, kNetTransTransferFailed};
    log_.lines.clear();
    EXPECT_EQ(Upload(), c.status);
    EXPECT_EQ(hooks_.transfers.size(), c.attempts);
    EXPECT_GT(log_.Count(c.logged), 0) << log_.All();
    TearDown();
  }
}

// A run told to stop (or cancelled) during an attempt tries no other
// location and logs no line of every location having failed: the stop's
// own line is the last word.
TEST_F(FileSet, AStopDuringAnAttemptEndsTheSetWithoutTheAllFailedLine) {
  // One location (as most runs have): its failed attempt leaves none.
  Start(Location("a", "1"));
  hooks_.answers = {kNetTransTransferFailed};
  hooks_.onTransfer = [](const upltest::TransferT&) { StreamRegistryC::SetStopFlag(true); };
  const int32_t status = Upload();
  StreamRegistryC::SetStopFlag(false);
  EXPECT_LT(status, 0);
  EXPECT_NE(status, static_cast<int32_t>(kUplAllServersFailed));
  EXPECT_EQ(hooks_.transfers.size(), 1u);
  EXPECT_EQ(log_.Count(static_cast<uint32_t>(kUplAllServersFailed)), 0) << log_.All();
}

TEST_F(FileSet, SkipsLocationsWhosePriorityIsNoNumber) {
  Start(Location("octal8", "08") + Location("word", "soon") + Location("octal10", "010"));
  EXPECT_EQ(Upload(), 0);
  ASSERT_EQ(hooks_.transfers.size(), 1u);
  EXPECT_EQ(hooks_.transfers[0].location, "http://u-octal10@octal10.example/in/Inventories");
  // "08" sorts as 8 but is no number to the attempt loop: tried without an
  // attempt. The word sorts last and is never reached.
  ASSERT_EQ(LkiGetServerManager()->Tried().Count(), 1u);
  EXPECT_EQ(LkiGetServerManager()->Tried().At(0)->Name().ToStdString(), "octal8");
}

TEST_F(FileSet, TriesEachCredentialPairInTurn) {
  Start(Location("a", "1"));
  hooks_.credentials = {"first", "one", "second", "two"};
  hooks_.answers = {kNetTransConnectFailed, 0};
  machine_->SetOption("UploadCredFile", "creds.txt");
  EXPECT_EQ(Upload(), 0);
  ASSERT_EQ(hooks_.transfers.size(), 2u);
  EXPECT_EQ(hooks_.transfers[0].user, "first");
  EXPECT_EQ(hooks_.transfers[1].password, "two");
  EXPECT_TRUE(log_.Has(kUplMsgTryCredential,
                       "Try username/password 1 of 2 from the upload credentials file"));
  EXPECT_TRUE(log_.Has(kUplMsgTryCredential,
                       "Try username/password 2 of 2 from the upload credentials file"));

  hooks_.credentialStatus = kUplCredFileEmpty;
  hooks_.transfers.clear();
  EXPECT_EQ(Upload(), kUplCredFileEmpty);
  EXPECT_TRUE(hooks_.transfers.empty());
}

// A password goes only to the server its pair is for: at a location some
// pair names, only those pairs are tried; elsewhere the pairs that name no
// server (as every older file's pairs); where no pair is for it, the
// location's own user and password.
TEST_F(FileSet, APairIsTriedOnlyAtTheServerItIsFor) {
  struct CaseT {
    const char* name;
    std::vector<std::string> servers;  // of the pairs first/one, second/two, third/three
    std::vector<std::string> users;    // tried in turn
  };
  const CaseT cases[] = {
      {"named by scheme and host", {"ftp://a.example", "http://a.example", ""}, {"second"}},
      {"named by host", {"other.example", "a.example", "A.Example"}, {"second", "third"}},
      {"a port the location does not have", {"a.example:8080", "", ""}, {"second", "third"}},
      {"named for other servers only", {"ftp://a.example", "https://a.example", ""}, {"third"}},
      {"no pair for it", {"ftp://a.example", "https://a.example", "b.example"}, {"u-a"}},
      {"no pair names a server", {"", "", ""}, {"first", "second", "third"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Location("a", "1"));
    log_.lines.clear();
    hooks_.transfers.clear();
    hooks_.credentials = {"first", "one", "second", "two", "third", "three"};
    hooks_.credentialServers = c.servers;
    hooks_.answers = std::vector<int32_t>(c.users.size() - 1, kNetTransConnectFailed);
    machine_->SetOption("UploadCredFile", "creds.txt");
    EXPECT_EQ(Upload(), 0);
    std::vector<std::string> users;
    for (const upltest::TransferT& transfer : hooks_.transfers) users.push_back(transfer.user);
    EXPECT_EQ(users, c.users);
    EXPECT_EQ(log_.Count(kUplMsgCredNoPairFor), c.users[0] == "u-a" ? 1 : 0) << log_.All();
    TearDown();
  }
}

// A file of the set that left the upload folder unsent ends the set
// failed where that was found: another location or credential pair could
// only send the rest and call the set a success. The location itself did
// nothing wrong and is not counted as tried.
TEST_F(FileSet, AFileThatLeftTheFolderUnsentEndsTheSetFailed) {
  struct CaseT {
    const char* name;
    std::string registry;
    std::vector<std::string> credentials;
  };
  const CaseT cases[] = {
      {"two locations", Location("l10", "10") + Location("l20", "20"), {}},
      {"two credential pairs", Location("a", "1"), {"first", "one", "second", "two"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.registry);
    hooks_.transfers.clear();
    hooks_.credentials = c.credentials;
    if (!c.credentials.empty()) machine_->SetOption("UploadCredFile", "creds.txt");
    hooks_.answers = {kUplLocalFileGone, 0};
    EXPECT_EQ(Upload(), kUplLocalFileGone);
    EXPECT_EQ(hooks_.transfers.size(), 1u);
    EXPECT_EQ(LkiGetServerManager()->Tried().Count(), 0u);
    TearDown();
  }
}

TEST_F(FileSet, LogsAFailedDecryptionWithoutTheStoredText) {
  Start(Location("a", "1"));
  hooks_.decrypts = false;
  EXPECT_EQ(Upload(), 0);
  ASSERT_EQ(hooks_.transfers.size(), 1u);
  EXPECT_EQ(hooks_.transfers[0].password, "p-a");
  bool logged = false;
  for (const RecordingLogC::LineT& line : log_.lines) {
    if (line.code != kUplMsgDecryptFailed) continue;
    logged = true;
    EXPECT_EQ(line.text.find("p-a"), std::string::npos) << line.text;
  }
  EXPECT_TRUE(logged);
}

TEST_F(FileSet, UploadsToTheNamedLocationWithoutARule) {
  Start(Location("a", "1"));
  machine_->SetOption("UploadRule", "");
  machine_->SetOption("UploadLocation", "ftp://h/x");
  EXPECT_EQ(Upload(), 0);
  ASSERT_EQ(hooks_.transfers.size(), 1u);
  EXPECT_EQ(hooks_.transfers[0].location, "ftp://h/x");
}

// Each piece of an UploadLocation list is a location of its own: every
// attempt goes to that location's folder for the rule, a piece that names
// no server fails alone, and a shared folder's name becomes a file URL.
TEST_F(FileSet, EachPieceOfALocationListIsAnAttemptOfItsOwn) {
  struct Case {
    const char* list;
    std::vector<int32_t> answers;
    std::vector<std::string> locations;
    const char* refused;  // the piece logged as no URL, or ""
    int32_t status;
  } cases[] = {
      {"http://a/dead/;http://b/in/",
       {kNetTransConnectFailed, 0},
       {"http://a/dead/Inventories", "http://b/in/Inventories"},
       "",
       0},
      {"http://a/in/;http://b/in/", {0}, {"http://a/in/Inventories"}, "", 0},
      {"http:/nohost/in;;http://b/in", {0}, {"http://b/in/Inventories"}, "http:/nohost/in", 0},
      {"http:/nohost/in", {}, {}, "http:/nohost/in", kUplAllServersFailed},
      {"\\\\files\\inv\\in", {0}, {"file:////files/inv/in/Inventories"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Start("");
    machine_->SetOption("UploadLocation", c.list);
    hooks_.transfers.clear();
    hooks_.answers = c.answers;
    log_.lines.clear();
    UplUploaderC uploader;
    EXPECT_EQ(uploader.Run(), c.status);
    std::vector<std::string> locations;
    for (const upltest::TransferT& t : hooks_.transfers) locations.push_back(t.location);
    EXPECT_EQ(locations, c.locations);
    if (*c.refused != '\0') {
      EXPECT_TRUE(
          log_.Has(static_cast<uint32_t>(kUplLocationNotUrl),
                   "ERROR: Upload location '" + std::string(c.refused) + "' is not a valid URL"))
          << testing::PrintToString(log_.Codes());
    }
    TearDown();
  }
}

TEST_F(FileSet, AMissingSourceFolderUploadsNothing) {
  Start(Location("a", "1"));
  machine_->SetOption("SourceFile", machine_->Path() + "/gone/*.wyi");
  EXPECT_EQ(Upload(), 0);
  EXPECT_TRUE(hooks_.transfers.empty());
  EXPECT_GT(log_.Count(kUplMsgSourceNotAccessible), 0);
}

TEST_F(FileSet, ReportsEachStatusAndEveryErrorEntry) {
  Start("");
  struct Case {
    int32_t status;
    uint32_t message;
  } cases[] = {
      {0, kUplMsgSuccessful},
      {kNetTransProtocolNotSupported, kUplMsgProtocolUnsupported},
      {kNetTransSocketInterface, kUplMsgConnectionFailed},
      {kNetTransConnectFailed, kUplMsgConnectionFailed},
      {kNetTransRemoteDirectory, kUplMsgRemoteDirectoryInvalid},
      {kNetTransTransferFailed, kUplMsgLocalPutFailed},
      {kNetTransOptionValue, kUplMsgOptionNotSet},
      {kNetTransUnknownOption, kUplMsgOptionNotSet},
      {kNetTransForcedTermination, kUplMsgForcedTermination},
      {0x3D, kUplMsgUploaderError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    log_.lines.clear();
    UplUploaderC::ReportResult(c.status);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].code, c.message);
  }
  log_.lines.clear();
  (void)PostError(kNetTransConnectFailed, StatusDefaultText(kNetTransConnectFailed));
  UplUploaderC::ReportResult(0x3D);
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0].category, 'N');
  EXPECT_EQ(log_.lines[0].text,
            "Error 0xE0690098: Error while attempting to connect to remote host");
  EXPECT_EQ(log_.lines[1].text, "ERROR: Uploader returned error code 0x3D");
  EXPECT_EQ(getErrBuf(2)->Count(), 0);

  // A status whose own line would say what did not happen is told by the
  // attempt's cause: a connection that was made and asked for credentials
  // or refused them, a folder not made for want of them, libcurl's bare
  // number. A folder the server refused stays the Part's own case.
  const struct {
    int32_t status;
    int32_t posted;
    const char* text;  // posted, and then the cause
    const char* said;
  } told[] = {
      {kNetTransConnectFailed, kNetErrCredentialRefused,
       "The server refused the user name and password",
       "ERROR: Upload failed: The server refused the user name and password"},
      {kNetTransRemoteDirectory, static_cast<int32_t>(0xE0500197u),
       "Server http://127.0.0.1:3129/ answered 407 Proxy Authentication Required",
       "ERROR: Upload failed: Server http://127.0.0.1:3129/ answered 407 Proxy Authentication "
       "Required"},
      {kUplCurlTransferFailed, static_cast<int32_t>(0xE0500194u),
       "Server http://h/x/ answered 404 Not Found",
       "ERROR: Upload failed: Server http://h/x/ answered 404 Not Found"},
      {kNetTransRemoteDirectory, static_cast<int32_t>(0xE0500193u),
       "Server http://h/x/ answered 403 Forbidden", "ERROR: Remote directory is invalid"},
  };
  for (const auto& c : told) {
    SCOPED_TRACE(c.said);
    UplCauseBegin();
    UplCauseLocation("http://h/x/");
    log_.lines.clear();
    (void)PostError(static_cast<uint32_t>(c.posted), c.text);
    UplUploaderC::ReportResult(c.status);
    ASSERT_EQ(log_.lines.size(), 2u);
    EXPECT_EQ(log_.lines[1].text, c.said);
  }
}

TEST(UrlDirectoryPart, CutsTheLastComponent) {
  struct Case {
    const char* url;
    const char* directory;
  } cases[] = {
      {"http://h/in/Inventories/m42.wyi", "http://h/in/Inventories"},
      {"http://h/in/", "http://h"},
      {"file:///C:/drop/x", "file:///C:/drop"},
      {"C:\\x", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UplUrlDirectoryPart(StringC(c.url)).ToStdString(), c.directory);
  }
}

}  // namespace
