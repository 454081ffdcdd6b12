// WebDAV directories against Apache on loopback (folder tests that leave
// no errors, MKCOL, PUT, PROPFIND listing, GET, DELETE, refusals) and the
// scripted server (statuses that pass and fail, a MOVE's destination).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/status/StatusCodes.h"
#include "platform/listers/FileListSinkI.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/HTTPDirC.h"
#include "uploader/net/http/HTTPReason.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"

namespace {

class NamesSinkC : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override {
    names.push_back("file " + name->GetName().ToStdString());
    delete name;
    return kFileListGoOn;
  }
  int32_t AddDirectory(FileNameC* name) override {
    names.push_back("dir " + name->GetName().ToStdString());
    delete name;
    return kFileListGoOn;
  }
  int32_t OnError(FileNameC*, int32_t) override { return kFileListGoOn; }
  std::vector<std::string> names;
};

// The names a listing hands over, as the sink above shows them.
class NamesListedC final : public ListedNamesI {
 public:
  bool Listed(const std::string& name, bool folder) override {
    names.push_back((folder ? "dir " : "file ") + name);
    return stopAt.empty() || name != stopAt;
  }
  std::vector<std::string> names;
  std::string stopAt;
};

TEST(HTTPDirParse, MultistatusRepliesWithAnyPrefix) {
  const std::string body =
      "<D:response><D:href>/in/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
      "</D:resourcetype></D:prop></D:propstat></D:response>\n"
      "<D:response><D:href>/in/a%20b.wyi</D:href><D:propstat><D:prop><D:resourcetype/>"
      "</D:prop></D:propstat></D:response>\n"
      "<D:response><D:href> /in/sub/ \r\n</D:href><D:propstat><D:prop><D:resourcetype>"
      "<D:collection/></D:resourcetype></D:prop></D:propstat></D:response>\n"
      "<D:response><D:href>/elsewhere/x</D:href></D:response>\n";
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> names;
  } cases[] = {
      {"prefix D",
       "<?xml version=\"1.0\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n" + body + "</D:multistatus>",
       {"file a b.wyi", "dir sub"}},
      {"prefix lp1",
       "<?xml version=\"1.0\"?><lp1:multistatus xmlns:lp1=\"DAV:\">" +
           std::string("<lp1:response><lp1:href>/in</lp1:href></lp1:response>"
                       "<lp1:response><lp1:href>/in/f%C3%BCr.wyi</lp1:href></lp1:response>") +
           "</lp1:multistatus>",
       {"file f\xC3\xBCr.wyi"}},
      {"no namespace declaration: DAV",
       "<x><DAV:response><DAV:href>/in</DAV:href></DAV:response><DAV:response><DAV:href>/in/z"
       "</DAV:href></DAV:response></x>",
       {"file z"}},
      // The folder's own href escaped otherwise than its entries': hrefs
      // are compared decoded.
      {"hrefs escaped unalike",
       "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/in/a%20b/%7Eu/</D:href>"
       "</D:response><D:response><D:href>/in/a b/~u/raute%231.wyi</D:href></D:response>"
       "<D:response><D:href>/in/a%20b/%7eu/f%c3%bcr%3F1.wyi</D:href></D:response>"
       "<D:response><D:href>/in/a%2520b/~u/x</D:href></D:response></D:multistatus>",
       {"file raute#1.wyi", "file f\xC3\xBCr?1.wyi"}},
      {"no response end", "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/in", {}},
  };
  for (const Case& c : cases) {
    NamesSinkC sink;
    EXPECT_EQ(HTTPDirC::ParseMultistatus(c.reply, &sink), 0) << c.name;
    EXPECT_EQ(sink.names, c.names) << c.name;
    // The same, read as it comes in pieces of any size.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}}) {
      NamesListedC listed;
      MultistatusScanC scan(&listed);
      for (size_t at = 0; at < c.reply.size(); at += piece) {
        ASSERT_TRUE(scan.Take(c.reply.data() + at, std::min(piece, c.reply.size() - at)));
      }
      scan.End();
      EXPECT_EQ(listed.names, c.names) << c.name << ", pieces of " << piece;
    }
  }
}

// A listing read as it comes keeps one response at most: one far longer
// than any name's is skipped whole, and the names after it still come;
// a receiver that wants no more ends the reading.
TEST(HTTPDirParse, AListingReadAsItComesKeepsOneResponse) {
  const std::string head =
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/in/</D:href></D:response>";
  const std::string huge =
      "<D:response><D:href>/in/huge</D:href>" + std::string(200 * 1024, ' ') + "</D:response>";
  const std::string entries =
      "<D:response><D:href>/in/a</D:href></D:response>"
      "<D:response><D:href>/in/stop</D:href></D:response>"
      "<D:response><D:href>/in/b</D:href></D:response></D:multistatus>";
  NamesListedC listed;
  listed.stopAt = "stop";
  MultistatusScanC scan(&listed);
  const std::string reply = head + huge + entries;
  bool going = true;
  for (size_t at = 0; going && at < reply.size(); at += 4096) {
    going = scan.Take(reply.data() + at, std::min<size_t>(4096, reply.size() - at));
  }
  EXPECT_FALSE(going) << "the receiver wanted no more";
  EXPECT_EQ(listed.names, (std::vector<std::string>{"file a", "file stop"}));
}

// The reason a WebDAV server gives in a multistatus answer (a 207 to a
// store, a claim or a move): its first status that is no success, a 424
// (failed because another did) only where it names no other, with the
// standard phrase where it gives none; nothing where every status is a
// success or none is a status line (text that only looks like a tag, a
// tag cut short, a line that never ends).
TEST(HTTPReasonTest, AMultistatusSaysWhyItFailed) {
  const struct {
    const char* what;
    std::string body;
    std::string reason;
  } cases[] = {
      {"a locked folder, as Apache answers a store below it",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n"
       "<D:response>\n<D:href>/in/a.wyi</D:href>\n<D:status>HTTP/1.1 424 Failed Dependency"
       "</D:status>\n</D:response>\n<D:response>\n<D:href>/in/</D:href>\n"
       "<D:status>HTTP/1.1 423 Locked</D:status>\n</D:response>\n</D:multistatus>\n",
       "423 Locked"},
      {"a 424 alone", "<D:status>HTTP/1.1 424 Failed Dependency</D:status>",
       "424 Failed Dependency"},
      {"any prefix, no phrase", "<lp1:status>HTTP/1.1 507</lp1:status>",
       "507 Insufficient Storage"},
      {"no prefix", "<status>HTTP/1.0 403 Forbidden </status>", "403 Forbidden"},
      {"successes only", "<D:status>HTTP/1.1 200 OK</D:status><D:status>HTTP/1.1 201</D:status>",
       ""},
      {"an end tag only", "</D:status>HTTP/1.1 423 Locked<", ""},
      {"status> in text", "status>HTTP/1.1 423 Locked<", ""},
      {"cut short", "<D:status>HTTP/1.1 4", ""},
      {"a line that never ends", "<D:status>HTTP/1.1 423 " + std::string(1000, 'L') + "<", ""},
      {"no status line", "<D:status>423 Locked</D:status>", ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MultiStatusFailure(c.body), c.reason) << c.what;
}

class HTTPDir : public nettest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    errors_ = getErrBuf(2);
    ASSERT_NE(errors_, nullptr);
    mark_ = errors_->GetMark();
    apache_ = "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache", "http"));
    scripted_ = "http://127.0.0.1:" + std::to_string(nettest::ServerPort("scripted", "http"));
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tag_ = std::string("dav-") + info->name() + "-" + std::to_string(getpid());
  }
  void TearDown() override {
    errors_->RecoverTo(mark_);
    NetTest::TearDown();
  }
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      codes.push_back(errors_->GetEntry(static_cast<uint32_t>(i))->GetCode());
    }
    return codes;
  }
  std::string Stored(const std::string& path) {
    return nettest::ServerFile("apache", "htdocs/" + path);
  }

  RequestOptionsC options_;
  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
  std::string apache_, scripted_, tag_;
  TempTreeC tree_{"wy-httpdir"};
};

TEST_F(HTTPDir, CreatesTestsListsCopiesAndRemovesOnApache) {
  HTTPDirC dir((apache_ + "/" + tag_ + "/").c_str(), &options_);
  ASSERT_EQ(dir.GetError(), 0);
  const std::string folder = "/" + tag_;
  EXPECT_NE(dir.TestDirectory(folder.c_str()), 0);
  EXPECT_TRUE(Codes().empty()) << "a missing folder leaves no error entries";
  ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0) << testing::PrintToString(Codes());
  EXPECT_EQ(dir.TestDirectory(folder.c_str()), 0);
  EXPECT_EQ(dir.TestDirectory(""), 0);

  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i % 253);
  const std::string source = tree_.WriteFile("a b.wyi.gz", bytes);
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), (folder + "/a%20b.wyi.gz").c_str()), 0)
      << testing::PrintToString(Codes());
  EXPECT_EQ(Stored(tag_ + "/a b.wyi.gz"), bytes);
  ASSERT_EQ(dir.MakeDirectory((folder + "/sub").c_str()), 0);

  NamesSinkC sink;
  ASSERT_EQ(dir.ListDirectory(folder.c_str(), &sink), 0) << testing::PrintToString(Codes());
  std::sort(sink.names.begin(), sink.names.end());
  EXPECT_EQ(sink.names, (std::vector<std::string>{"dir sub", "file a b.wyi.gz"}));
  EXPECT_EQ(options_.depth, nullptr);

  const std::string back = tree_.Path("back.gz");
  ASSERT_EQ(dir.Retrieve((folder + "/a%20b.wyi.gz").c_str(), back.c_str()), 0);
  EXPECT_EQ(tree_.ReadFile("back.gz"), bytes);

  EXPECT_EQ(dir.DeleteFile((folder + "/a%20b.wyi.gz").c_str(), false), 0);
  EXPECT_EQ(Stored(tag_ + "/a b.wyi.gz"), "");
  EXPECT_EQ(dir.RemoveDirectory((folder + "/sub").c_str(), false), 0);
  EXPECT_FALSE(dir.IsKnownDirectory((folder + "/sub").c_str()));
}

// A request whose answer its reader left (a look that found nothing, a
// size asked with HEAD) gives its connection back whole: the next
// requests to the server go over it (Apache keeps it open), not over one
// new connection each.
TEST_F(HTTPDir, ALookAndASizeLeaveTheConnectionForTheNextRequests) {
  HTTPDirC dir((apache_ + "/" + tag_ + "/").c_str(), &options_);
  ASSERT_EQ(dir.GetError(), 0);
  const std::string folder = "/" + tag_;
  ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0) << testing::PrintToString(Codes());
  const std::string source = tree_.WriteFile("s.wyi.gz", "the inventory");
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), (folder + "/s.wyi.gz").c_str()), 0);
  EXPECT_EQ(dir.Look(folder + "/missing.vsa", source), HeldE::kAbsent);
  EXPECT_EQ(dir.StoredSize(folder + "/s.wyi.gz"), 13);
  EXPECT_EQ(dir.Look(folder + "/s.wyi.gz", source), HeldE::kOurs);
  EXPECT_EQ(dir.StoredSize(folder + "/s.wyi.gz"), 13);
  EXPECT_EQ(dir.DeleteFile((folder + "/s.wyi.gz").c_str(), false), 0);
  // "client-port request status bytes", a line once each answer went.
  std::vector<std::string> ports;
  std::string lines;
  std::istringstream log(nettest::ServerFile("apache", "access.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(folder + "/") == std::string::npos) continue;
    lines += line + "\n";
    const std::string port = line.substr(0, line.find(' '));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  EXPECT_EQ(ports.size(), 1u) << lines;
}

// Without a rate limit the copy loop sends block after block while the
// connection takes them: files that fill the socket's buffer many times
// over, ending inside a block and on a block's edge, arrive whole.
TEST_F(HTTPDir, LargeUploadsArriveWhole) {
  HTTPDirC dir((apache_ + "/" + tag_ + "/").c_str(), &options_);
  const std::string folder = "/" + tag_;
  ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0) << testing::PrintToString(Codes());
  for (const size_t size : {(size_t{3} << 20) + 77, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    const std::string name = "big" + std::to_string(size) + ".wyi.gz";
    const std::string source = tree_.WriteFile(name, bytes);
    ASSERT_EQ(dir.CopyToRemote(source.c_str(), (folder + "/" + name).c_str()), 0)
        << testing::PrintToString(Codes());
    EXPECT_TRUE(Stored(tag_ + "/" + name) == bytes);
  }
}

TEST_F(HTTPDir, RefusalsAndStatusesBecomeTheOperationsErrors) {
  const std::string source = tree_.WriteFile("a.wyi", "inventory");
  struct Case {
    const char* name;
    std::string base;
    const char* target;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"403 from Apache",
       apache_ + "/forbidden/",
       "/forbidden/a.wyi",
       {0xE0500193, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      {"401 without credentials",
       apache_ + "/basic/",
       "/basic/a.wyi",
       {0xE0500191, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      {"205 is no success",
       scripted_ + "/",
       "/205",
       {0xE05000CD, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      // A store counts only where the server says it stored the file:
      // 202 (not yet done), 207 (the inner status may be 423 Locked) and
      // 304 are no such answer.
      {"304 is no store",
       scripted_ + "/",
       "/304",
       {0xE0500130, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      {"202 is no store",
       scripted_ + "/",
       "/202",
       {0xE05000CA, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      {"207 is no store",
       scripted_ + "/",
       "/207",
       {0xE05000CF, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
      {"404",
       scripted_ + "/",
       "/404",
       {0xE0500194, static_cast<uint32_t>(kNetDirWriteRemoteFailed)}},
  };
  for (const Case& c : cases) {
    errors_->RecoverTo(mark_);
    HTTPDirC dir(c.base.c_str(), nullptr);
    const int32_t code = dir.CopyToRemote(source.c_str(), c.target);
    EXPECT_EQ(code, c.codes.empty() ? 0 : static_cast<int32_t>(c.codes.back())) << c.name;
    EXPECT_EQ(Codes(), c.codes) << c.name;
  }
  EXPECT_EQ(HTTPDirC("http:///in/", nullptr).GetError(), kNetErrAddressUnresolved);
}

TEST_F(HTTPDir, AnsweredWithBasicTheUploadIsStored) {
  HTTPBasicAuthC basic("uploader", "s3cret pass");
  options_.authorisers.push_back(&basic);
  HTTPDirC dir((apache_ + "/basic/").c_str(), &options_);
  const std::string folder = "/basic/" + tag_;
  ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0) << testing::PrintToString(Codes());
  const std::string source = tree_.WriteFile("b.wyi", std::string(40000, 'b'));
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), (folder + "/b.wyi").c_str()), 0)
      << testing::PrintToString(Codes());
  EXPECT_EQ(Stored("basic/" + tag_ + "/b.wyi"), std::string(40000, 'b'));
  options_.authorisers.clear();
}

// A download whose bytes cannot all reach the local file fails and leaves
// nothing under the file's name: a write that fails during the body (a full
// disk), a close whose last buffered bytes fail, a reply file that cannot
// drop what the first response (the challenge) put in it. The local file is
// a link to the device that fails; only the link is removed.
TEST_F(HTTPDir, ADownloadThatDoesNotReachTheDiskWholeFailsAndLeavesNoFile) {
  const std::string small = "a short inventory";
  std::string large;
  for (int i = 0; i < 100000; ++i) large += static_cast<char>(i % 241);
  struct Case {
    const char* name;
    const char* folder;
    const std::string* bytes;
    const char* device;  // the local file is a link to it; null: a plain file
  } cases[] = {
      {"plain file after a challenge", "basic", &small, nullptr},
      {"close fails", "", &small, "/dev/full"},
      {"write fails", "", &large, "/dev/full"},
      {"cannot be truncated after a challenge", "basic", &small, "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_->RecoverTo(mark_);
    HTTPBasicAuthC basic("uploader", "s3cret pass");
    options_.authorisers = {&basic};
    HTTPDirC dir((apache_ + "/" + c.folder + "/").c_str(), &options_);
    const std::string folder = std::string(*c.folder != 0 ? "/" : "") + c.folder + "/" + tag_;
    if (dir.Exists(folder.c_str()) != 0) {
      ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0) << testing::PrintToString(Codes());
    }
    const std::string remote = folder + "/" + std::to_string(c.bytes->size()) + ".wyi.gz";
    ASSERT_EQ(dir.CopyToRemote(tree_.WriteFile("up.wyi.gz", *c.bytes).c_str(), remote.c_str()), 0)
        << testing::PrintToString(Codes());
    // The download meets the challenge anew: no connection or protection
    // space remembers the upload's.
    GetPersistentConnectionPool()->CloseAllConnections();
    options_.spaces.Clear();
    const std::string local = tree_.Path("down.wyi.gz");
    if (c.device != nullptr) {
      ASSERT_EQ(symlink(c.device, local.c_str()), 0);
    }
    const int32_t code = dir.Retrieve(remote.c_str(), local.c_str());
    struct stat info {};
    if (c.device == nullptr) {
      EXPECT_EQ(code, 0) << testing::PrintToString(Codes());
      EXPECT_EQ(tree_.ReadFile("down.wyi.gz"), *c.bytes);
      ASSERT_EQ(unlink(local.c_str()), 0);
    } else {
      EXPECT_EQ(code, kNetDirWriteLocalFailed);
      EXPECT_NE(lstat(local.c_str(), &info), 0) << "the download's name was left behind";
    }
    options_.authorisers.clear();
  }
}

// HTTPS to a server that admits only clients showing a certificate its CA
// signed: the user's default certificate (WY_TLS_CLIENT_CERT) opens it,
// one larger than the TLS stream's buffers too; without one the server
// ends the connection and nothing is stored.
TEST_F(HTTPDir, OverTlsTheClientCertificateOpensTheServer) {
  const std::string certs = std::string(WY_NET_SERVERS) + "/apache/certs/";
  nettest::ScopedEnvC env;
  env.Set("SSL_CERT_FILE", certs + "ca.pem");
  const int port = nettest::ServerPort("apache", "https_clientcert");
  ASSERT_NE(port, 0);
  const std::string base = "https://localhost:" + std::to_string(port) + "/";
  const std::string bytes(50000, 'c');
  const std::string source = tree_.WriteFile("c.wyi", bytes);
  struct Case {
    const char* file;  // null: no client certificate
    bool stored;
  } cases[] = {{"client.pem", true}, {"client-large.pem", true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no certificate");
    errors_->RecoverTo(mark_);
    if (c.file != nullptr) {
      env.Set("WY_TLS_CLIENT_CERT", certs + c.file);
    } else {
      env.Clear("WY_TLS_CLIENT_CERT");
    }
    const std::string name = tag_ + "-" + (c.file != nullptr ? c.file : "none") + ".wyi";
    {
      HTTPDirC dir(base.c_str(), &options_);
      const int32_t code = dir.CopyToRemote(source.c_str(), ("/" + name).c_str());
      if (c.stored) {
        EXPECT_EQ(code, 0) << testing::PrintToString(Codes());
      } else {
        EXPECT_NE(code, 0);
        const std::vector<uint32_t> codes = Codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<uint32_t>(kSecECertUnknown)),
                  codes.end())
            << testing::PrintToString(codes);
      }
    }
    EXPECT_TRUE(Stored(name) == (c.stored ? bytes : ""));
    // The next case opens a connection of its own.
    GetPersistentConnectionPool()->CloseAllConnections();
  }
}

TEST_F(HTTPDir, MoveDestinationCarriesNoUserOrPassword) {
  HTTPDirC dir(("http://mover:hidden-pw@127.0.0.1:" +
                std::to_string(nettest::ServerPort("scripted", "http")) + "/")
                   .c_str(),
               &options_);
  const std::string from = "/204?" + tag_;
  EXPECT_EQ(dir.MoveFile(from.c_str(), "/moved/x.wyi", true), 0) << testing::PrintToString(Codes());
  std::vector<std::string> headers;
  for (const nettest::RecordT& r : nettest::ScriptedRequests()) {
    if (r.line.find(tag_) != std::string::npos) headers = r.headers;
  }
  ASSERT_FALSE(headers.empty());
  std::string joined;
  for (const std::string& h : headers) joined += h + "\n";
  EXPECT_NE(joined.find("Destination: http://127.0.0.1:"), std::string::npos) << joined;
  EXPECT_NE(joined.find("/moved/x.wyi"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("hidden-pw"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("mover"), std::string::npos) << joined;
  EXPECT_NE(joined.find("Overwrite: T"), std::string::npos) << joined;
  EXPECT_EQ(options_.destination, nullptr);
}

// A kept connection that the server resets when the next request arrives
// (as one that dropped it while idle): the request goes out once more on a
// new connection, its body whole again. A reset on a new connection is the
// request's failure.
TEST_F(HTTPDir, AResetKeptConnectionIsOpenedAgainOnce) {
  HTTPDirC dir((scripted_ + "/").c_str(), &options_);
  const std::string source = tree_.WriteFile("r.wyi", std::string(3000, 'r'));
  struct Case {
    const char* name;
    const char* first;  // a request before the upload on the same connection
    const char* put;
    int32_t result;
    size_t connections;
  } cases[] = {
      // First, while the pool holds no connection.
      {"reset new connection", nullptr, "/reset", static_cast<int32_t>(kNetDirWriteRemoteFailed),
       1},
      {"reset kept connection", "/reset-next", "/put", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = nettest::Tag();
    if (c.first != nullptr) {
      ASSERT_EQ(dir.MakeDirectory((std::string(c.first) + "?" + tag).c_str()), 0);
    }
    EXPECT_EQ(dir.CopyToRemote(source.c_str(), (std::string(c.put) + "?" + tag).c_str()), c.result)
        << testing::PrintToString(Codes());
    std::set<int> connections;
    std::vector<int> bodies;
    for (const nettest::RecordT& r : nettest::RecordsWith(tag)) {
      connections.insert(r.conn);
      if (r.line.rfind("PUT ", 0) == 0) bodies.push_back(r.body);
    }
    EXPECT_EQ(connections.size(), c.connections);
    EXPECT_EQ(bodies, std::vector<int>(c.connections, 3000));
    errors_->RecoverTo(mark_);
  }
}

}  // namespace
