// FTP directories against pyftpdlib (tests/servers/pyftpd.py) and the
// scripted FTP server: folders made top-down, a stored file equal to its
// source, listings in both styles, tests of missing folders that leave no
// trace, absolute paths, refused stores and moves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/PostedForTest.h"
#include "os/status/StatusCodes.h"
#include "platform/listers/FileListSinkI.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/FTPDirC.h"
#include "uploader/net/ftp/FTPC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

using nettest::ServerFile;
using nettest::ServerPort;

// Entries as "d:name" and "f:name", in the order they came.
class SinkC : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override { return Add("f:", name); }
  int32_t AddDirectory(FileNameC* name) override { return Add("d:", name); }
  int32_t OnError(FileNameC*, int32_t) override { return kFileListGoOn; }
  std::vector<std::string> entries;

 private:
  int32_t Add(const char* kind, FileNameC* name) {
    entries.push_back(kind + name->GetName().ToStdString());
    delete name;
    return kFileListGoOn;
  }
};

std::vector<std::string> ScriptLog(const std::string& scenario) {
  std::istringstream in(ServerFile("ftpscript", scenario + ".log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

std::string Url(const std::string& kind, const std::string& port, const std::string& path) {
  return "ftp://127.0.0.1:" + std::to_string(ServerPort(kind, port)) + path;
}

class FtpDirTest : public nettest::NetTest {
 protected:
  std::string LocalFile(const std::string& bytes) { return tree_.WriteFile("local.wyi.gz", bytes); }
  TempTreeC tree_;
  RequestOptionsC options_;
};

// A location's path reaches the FTP commands decoded once, as libcurl
// decodes it: one leading "/" goes, an escaped slash makes it absolute, an
// escaped blank is a blank, and an escaped "%" stays a "%" (one folder on
// every carrier, never a second one of the escaped text).
TEST(FtpPathTest, ALocationsEscapesAreDecodedOnceAsLibcurlDecodesThem) {
  const struct {
    const char* location;
    const char* ftp;
  } cases[] = {
      {"ftp://h/in/sub", "in/sub"},
      {"ftp://h/in", "in"},
      {"ftp://h/%2Fabs/x", "/abs/x"},
      {"ftp://h/%2fabs", "/abs"},
      {"ftp://h//twice", "/twice"},
      {"ftp://h/in%20box", "in box"},
      {"ftps://h/a%252Fb/c", "a%2Fb/c"},
      {"ftp://h/%zz", "%zz"},
      {"ftp://h", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FtpPath(wyk_NetTransferC::RemotePath(URLC(c.location, nullptr)).c_str()), c.ftp)
        << c.location;
  }
}

TEST(FtpListLineTest, MsDosAndUnixLines) {
  const std::string longName(300, 'n');
  const struct {
    std::string line;
    bool ok;
    std::string name;
    bool directory;
  } cases[] = {
      {"12-24-19  10:15AM       <DIR>          Reports", true, "Reports", true},
      {"01-02-20  03:04PM                 1234 inventory one.wyi", true, "inventory one.wyi",
       false},
      {"drwxr-xr-x   2 owner group 4096 Jan  1  2019 sub dir", true, "sub dir", true},
      {"-rw-r--r--   1 owner group 1234 Jan  1  2019 a.wyi", true, "a.wyi", false},
      {"lrwxrwxrwx   1 owner group 5 Jan  1  2019 link -> a.wyi", true, "link -> a.wyi", false},
      {"total 12", false, "", false},
      {"-rw-r--r--   1 owner group 1 Jan  1  2019 " + longName, false, "", false},
      {"01-02-20  03:04PM  1 " + longName, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    std::string name;
    bool directory = false;
    ASSERT_EQ(ParseFtpListLine(c.line.c_str(), &name, &directory), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(directory, c.directory);
  }
}

// A look at a name in a folder's LIST output, fed as a data connection
// hands it out (in pieces of every size, split anywhere): the file of the
// name is found in either style of line, once its line ends or the
// listing does; a folder or a link of the name, a longer name, and a
// line longer than any entry's are not that file; and the scan stops
// reading at the file (Take answers false).
TEST(FtpListingScanTest, AFileOfTheNameIsFoundHoweverTheListingComes) {
  const std::string name = "pc1 at 20240501T200830 (Full).wyi.gz";
  const std::string unix = "-rw-r--r--   1 owner group 1234 Jan  1  2019 " + name;
  const std::string dos = "01-02-20  03:04PM                 1234 " + name;
  const struct {
    const char* what;
    std::string listing;
    bool found;
  } cases[] = {
      {"a Unix line", "total 1\r\n" + unix + "\r\n", true},
      {"an MS-DOS line", dos + "\r\n", true},
      {"the last line, without a line feed", "total 1\n" + unix, true},
      {"after a line longer than any entry", std::string(70000, 'x') + "\n" + unix + "\n", true},
      {"a folder of the name", "drwxr-xr-x   2 owner group 4096 Jan  1  2019 " + name + "\n",
       false},
      {"a link of the name", "lrwxrwxrwx   1 owner group 5 Jan  1  2019 " + name + " -> x\n",
       false},
      {"a longer name", unix + ".part\n", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, c.listing.size() + 1}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      FtpListingScanC scan(name);
      bool going = true;
      for (size_t at = 0; going && at < c.listing.size(); at += piece) {
        going = scan.Take(c.listing.data() + at, std::min(piece, c.listing.size() - at));
      }
      if (going) scan.End();
      EXPECT_EQ(scan.Found(), c.found);
      EXPECT_EQ(going, !(c.found && c.listing.ends_with("\n")));
    }
  }
}

TEST_F(FtpDirTest, UploadsIntoFoldersMadeTopDownAndListsThem) {
  const std::string password = ServerFile("pyftpd", "password");
  HTTPBasicAuthC basic("wyup", password.c_str());
  options_.authorisers.push_back(&basic);
  FTPDirC dir(Url("pyftpd", "ftp", "/in/sub/").c_str(), &options_);
  ASSERT_EQ(dir.Connect(), 0);
  EXPECT_STREQ(dir.BasePath(), "/");

  {
    PostedWatchC posted;
    EXPECT_NE(dir.TestDirectory("/in"), 0);
    EXPECT_TRUE(posted.Codes().empty());
    EXPECT_EQ(dir.Connection()->CurrentDirectory(), "/");
  }
  ASSERT_EQ(dir.MakeDirectory("/in"), 0);
  ASSERT_EQ(dir.MakeDirectory("/in/sub"), 0);
  EXPECT_EQ(dir.TestDirectory("/in/sub"), 0);

  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
  ASSERT_EQ(dir.CopyToRemote(LocalFile(bytes).c_str(), "/in/sub/m1.wyi.gz"), 0);
  EXPECT_EQ(ServerFile("pyftpd", "root/in/sub/m1.wyi.gz"), bytes);

  SinkC sink;
  ASSERT_EQ(dir.ListDirectory("/in/sub", &sink), 0);
  EXPECT_EQ(sink.entries, std::vector<std::string>{"f:m1.wyi.gz"});
  // The listing left the connection in its base folder: relative paths
  // still mean what they meant.
  ASSERT_EQ(dir.CopyToRemote(LocalFile("x").c_str(), "/in/sub/m2.wyi.gz"), 0);
  EXPECT_EQ(ServerFile("pyftpd", "root/in/sub/m2.wyi.gz"), "x");

  PostedWatchC posted;
  EXPECT_EQ(dir.MoveFile("/in/sub/m1.wyi.gz", "/in/m1.wyi.gz", true), kFtpErrMoveFile);
  EXPECT_EQ(dir.MoveDirectory("/in/sub", "/in/other", true), kFtpErrMoveDir);
  EXPECT_EQ(posted.Codes(), (std::vector<uint32_t>{static_cast<uint32_t>(kFtpErrMoveFile),
                                                   static_cast<uint32_t>(kFtpErrMoveDir)}));
  EXPECT_EQ(dir.DeleteFile("/in/sub/m1.wyi.gz", false), 0);
  EXPECT_EQ(dir.DeleteFile("/in/sub/m2.wyi.gz", false), 0);
  EXPECT_EQ(dir.RemoveDirectory("/in/sub", false), 0);
  EXPECT_NE(dir.TestDirectory("/in/sub"), 0);
  EXPECT_EQ(dir.Disconnect(), 0);
}

TEST_F(FtpDirTest, ListingsOfBothStylesAndAbsolutePaths) {
  FTPDirC dos(Url("ftpscript", "dos", "/").c_str(), &options_);
  ASSERT_EQ(dos.Connect(), 0);
  EXPECT_STREQ(dos.BasePath(), "/home/u");
  SinkC sink;
  ASSERT_EQ(dos.ListDirectory("/home/u", &sink), 0);
  EXPECT_EQ(sink.entries, (std::vector<std::string>{"d:Reports", "f:inventory one.wyi"}));

  // A missing folder: no entries and the connection back where it was; a
  // path that begins with two slashes (a location's decoded "%2F")
  // reaches an absolute folder, from which it comes back.
  PostedWatchC posted;
  EXPECT_NE(dos.TestDirectory("/abs"), 0);
  EXPECT_EQ(dos.TestDirectory("//abs"), 0);
  EXPECT_TRUE(posted.Codes().empty());
  EXPECT_EQ(dos.Connection()->CurrentDirectory(), "/home/u");
  ASSERT_EQ(dos.MakeDirectory("//abs/made"), 0);
  ASSERT_EQ(dos.CopyToRemote(LocalFile("abs").c_str(), "//abs/made/f.wyi.gz"), 0);
  std::string log;
  for (const std::string& line : ScriptLog("dos")) log += line + "\n";
  EXPECT_NE(log.find("CWD abs\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MKD /abs/made\n"), std::string::npos) << log;
  EXPECT_NE(log.find("STOR /abs/made/f.wyi.gz\n"), std::string::npos) << log;
  (void)dos.Disconnect();

  FTPDirC unix(Url("ftpscript", "unix", "/").c_str(), &options_);
  ASSERT_EQ(unix.Connect(), 0);
  SinkC unixSink;
  ASSERT_EQ(unix.ListDirectory("/home/u/", &unixSink), 0);
  EXPECT_EQ(unixSink.entries,
            (std::vector<std::string>{"d:.", "d:..", "d:sub dir", "f:a.wyi", "f:link -> a.wyi"}));
}

TEST_F(FtpDirTest, ARefusedStoreFailsTheCopyWithTheServersReply) {
  FTPDirC dir(Url("ftpscript", "refusestor", "/").c_str(), &options_);
  ASSERT_EQ(dir.Connect(), 0);
  PostedWatchC posted;
  EXPECT_EQ(dir.CopyToRemote(LocalFile("data").c_str(), "/x.wyi.gz"), kNetDirWriteRemoteFailed);
  const std::vector<uint32_t> codes = posted.Codes();
  ASSERT_EQ(codes.size(), 3u);
  // The server's own words first: the cause a failed upload's line names.
  EXPECT_EQ(codes[0], static_cast<uint32_t>(kFtpErrReplyCode));
  EXPECT_EQ(codes[1], static_cast<uint32_t>(kFtpErrTransferRefused));
  EXPECT_EQ(codes[2], static_cast<uint32_t>(kNetDirWriteRemoteFailed));
  EXPECT_NE(posted.LastText().find("x.wyi.gz"), std::string::npos) << posted.LastText();
}

// A retrieved file whose last bytes cannot be written (the close flushes
// them onto a full device) fails the retrieve and its name is removed:
// only the link to the device goes.
TEST_F(FtpDirTest, ARetrieveWhoseCloseFailsLeavesNoFile) {
  FTPDirC dir(Url("ftpscript", "unix", "/").c_str(), &options_);
  ASSERT_EQ(dir.Connect(), 0);
  struct Case {
    const char* name;
    const char* device;  // the local file is a link to it; null: a plain file
  } cases[] = {{"plain file", nullptr}, {"close fails", "/dev/full"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = tree_.Path("back.wyi.gz");
    if (c.device != nullptr) {
      ASSERT_EQ(symlink(c.device, local.c_str()), 0);
    }
    PostedWatchC posted;
    const int32_t code = dir.Retrieve("/x.wyi.gz", local.c_str());
    struct stat info {};
    if (c.device == nullptr) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(tree_.ReadFile("back.wyi.gz"), "retrieved bytes");
      ASSERT_EQ(unlink(local.c_str()), 0);
    } else {
      EXPECT_EQ(code, kNetDirWriteLocalFailed);
      EXPECT_NE(posted.LastText().find("back.wyi.gz"), std::string::npos) << posted.LastText();
      EXPECT_NE(lstat(local.c_str(), &info), 0) << "the retrieved name was left behind";
    }
  }
  (void)dir.Disconnect();
}

TEST_F(FtpDirTest, NoServerNoHost) {
  FTPDirC noHost("ftp:///x/", &options_);
  EXPECT_EQ(noHost.GetError(), kNetErrAddressUnresolved);
  // The port accepts and closes at once: the connection fails.
  FTPDirC closed(Url("ftpscript", "close", "/").c_str(), &options_);
  PostedWatchC posted;
  EXPECT_NE(closed.Connect(), 0);
  EXPECT_FALSE(posted.Codes().empty());
}

}  // namespace
