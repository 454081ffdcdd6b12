// The transfer session and the net-transfer calls: options, network
// preferences, folder creation, the space check, the open retries and the
// location forms, over local folders and directory stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrBufRollbackC.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/Globals.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/system/SystemInfo.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "os/registry/RegistryC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/WykNetTransFileC.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/LocalDirC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

std::vector<uint32_t> EntryCodes() {
  std::vector<uint32_t> codes;
  ErrBufI* buffer = getErrBuf(2);
  for (int32_t i = 0; i < buffer->Count(); ++i) codes.push_back(buffer->GetEntry(i)->GetCode());
  return codes;
}

// A local folder that records what the session asks of it and can fail
// its connection or claim little free space.
class RecordingDirC : public LocalDirC {
 public:
  // A connectError of 0 lets the connection succeed, and a freeSpace of 0 means the real figure is
  // used. The opening line is logged here, before any connection is tried.
  RecordingDirC(const URLC& url, std::vector<std::string>* log, int32_t connectError,
                int64_t freeSpace)
      : LocalDirC(url), log_(log), connectError_(connectError), freeSpace_(freeSpace) {
    // The server the session was opened on, as scheme://host:port.
    log_->push_back(std::string("open ") + url.Scheme() + "://" + url.Host() + ":" +
                    std::to_string(url.Port()));
  }
  // The base class is not asked: the result is either plain success or the posted error, so no row
  // depends on a real connection.
  int32_t Connect() override {
    log_->push_back("connect");
    if (connectError_ == 0) return 0;
    return static_cast<int32_t>(
        PostError(static_cast<uint32_t>(connectError_), "stand-in refusal"));
  }
  // The path is logged before the real test runs, so the log shows the question even when the
  // folder is missing.
  int32_t TestDirectory(const char* path) override {
    log_->push_back(std::string("test ") + path);
    return LocalDirC::TestDirectory(path);
  }
  int32_t MakeDirectory(const char* path) override {
    log_->push_back(std::string("make ") + path);
    return LocalDirC::MakeDirectory(path);
  }
  int64_t GetFreeSpace(const char* path) override {
    return freeSpace_ != 0 ? freeSpace_ : LocalDirC::GetFreeSpace(path);
  }

 private:
  // Borrowed from the transfer, which must outlive this folder.
  std::vector<std::string>* log_;
  int32_t connectError_;
  int64_t freeSpace_;
};

// Passes the log and the two settings on to the folder it makes; the rest of the session's
// behaviour is the real one.
class StandInSessionC : public WykNetTransFileC {
 public:
  StandInSessionC(const char* proxy, std::vector<std::string>* log, int32_t connectError,
                  int64_t freeSpace)
      : WykNetTransFileC(proxy), log_(log), connectError_(connectError), freeSpace_(freeSpace) {}

 protected:
  // The scheme is ignored and a local folder comes back even for http, so a test can name a host
  // that does not exist.
  NetDirC* MakeDirectory(const URLC& url, const char* /*scheme*/) override {
    return new RecordingDirC(url, log_, connectError_, freeSpace_);
  }

 private:
  std::vector<std::string>* log_;
  int32_t connectError_;
  int64_t freeSpace_;
};

class StandInTransferC : public wyk_NetTransferC {
 public:
  StandInTransferC(const std::string& location, int32_t connectError, int64_t freeSpace = 0)
      : wyk_NetTransferC(StringC(location.c_str(), "system-8")),
        connectError_(connectError),
        freeSpace_(freeSpace) {}
  std::vector<std::string> log;

 protected:
  // A session made for a later attempt receives the same log and the same refusal, which is what
  // lets the retry test count its attempts.
  WykNetTransFileC* MakeSession(const char* proxy) override {
    return new StandInSessionC(proxy, &log, connectError_, freeSpace_);
  }

 private:
  int32_t connectError_;
  int64_t freeSpace_;
};

// Only whole lines count, so "connect" is not found inside a line that merely holds the word.
size_t CountOf(const std::vector<std::string>& log, const std::string& word) {
  size_t n = 0;
  for (const std::string& line : log) n += line == word ? 1 : 0;
  return n;
}

TEST(TransferSession, SetOptChecksSizeAndCode) {
  ErrBufRollbackC rollback;
  WykNetTransFileC session(nullptr);
  // Code 0 sets the timeout and code 8 the rate, but only with four bytes: code 8 with two is
  // accepted and changes neither figure. An unknown code and a size of 0 fail with different
  // errors. Untouched, the timeout is 0 and the rate -1.
  struct CaseT {
    int32_t code;
    int32_t size;
    bool ok;
    uint32_t error;
    int32_t timeout;
    int32_t rate;
  } cases[] = {
      {0, 4, true, 0, 30, -1},          {4, 4, true, 0, 30, -1}, {8, 2, true, 0, 0, -1},
      {8, 4, true, 0, 0, 30},           {6, 1, true, 0, 0, -1},  {12, 4, false, 0xE069009C, 0, -1},
      {0, 0, false, 0xE069009B, 0, -1},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.code);
    // A new session for each row, so that a value set by one row cannot show up in the next.
    WykNetTransFileC fresh(nullptr);
    const int32_t value = 30;
    const size_t before = EntryCodes().size();
    EXPECT_EQ(fresh.SetOpt(c.code, &value, c.size), c.ok);
    std::vector<uint32_t> codes = EntryCodes();
    // The last entry counts only if the buffer grew; otherwise it would be an older error, and 0
    // stands for none.
    EXPECT_EQ(codes.size() > before ? codes.back() : 0u, c.error);
    EXPECT_EQ(fresh.Prefs()->GetTimeout(), c.timeout);
    EXPECT_EQ(fresh.Prefs()->GetMaxRate(), c.rate);
  }
  // A null value is refused even though code and size are valid.
  EXPECT_FALSE(session.SetOpt(0, nullptr, 4));
  // These texts are present without any Open and after a refused option, so they come with the
  // session itself.
  EXPECT_STREQ(session.Options()->userAgent.value_or("").c_str(), "Quillmark/11.4");
  EXPECT_STREQ(session.Options()->platform.value_or("").c_str(), "Windows x86");
}

TEST(TransferSession, ProxyTextGoesToItsOneParameter) {
  // An http or https address, in either case, fills both http_proxy and https_proxy with the text
  // unchanged. Another scheme goes to PROXY alone, and an empty text sets none of the three.
  struct CaseT {
    const char* proxy;
    const char* proxyParam;
    const char* httpsProxy;
  } cases[] = {
      {"http://proxy:3128", nullptr, "http://proxy:3128"},
      {"HTTPS://proxy:3128", nullptr, "HTTPS://proxy:3128"},
      {"socks4://gate:1080", "socks4://gate:1080", nullptr},
      {"", nullptr, nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.proxy);
    WykNetPrefsC prefs(c.proxy);
    const char* proxy = prefs.GetSetting("PROXY");
    // A missing setting is compared as the word "null", which keeps it apart from one that is set
    // but empty.
    EXPECT_EQ(proxy != nullptr ? std::string(proxy) : "null",
              c.proxyParam != nullptr ? c.proxyParam : "null");
    const char* https = prefs.GetSetting("https_proxy");
    EXPECT_EQ(https != nullptr ? std::string(https) : "null",
              c.httpsProxy != nullptr ? c.httpsProxy : "null");
    const char* http = prefs.GetSetting("http_proxy");
    // The https column serves here too, since both settings must hold the same text.
    EXPECT_EQ(http != nullptr ? std::string(http) : "null",
              c.httpsProxy != nullptr ? c.httpsProxy : "null");
  }
}

TEST(TransferSession, FoldersAreTestedDeepestFirstAndMadeTopDown) {
  ErrBufRollbackC rollback;
  TempTreeC tree("wy-session");
  // Writing the source creates the tree's root as well, so the walk upwards will find an existing
  // folder there.
  const std::string source = tree.WriteFile("src/report.wyi", "inventory");
  StandInTransferC transfer("file://" + tree.Root() + "/", 0);
  ASSERT_EQ(transfer.Open(StringC(), StringC(), StringC(), 0, 0, 0), 0);
  std::vector<std::string>& log = transfer.log;
  // Drops what opening the session logged, leaving only the calls made by the copy.
  log.clear();
  ASSERT_TRUE(
      transfer.Session()->Copy((tree.Root() + "/a/b").c_str(), source.c_str(), "r.wyi", true));
  // The walk goes up from a/b until a folder exists, here the root, and then makes the missing
  // ones downwards. Making a/b before a would fail for want of its parent.
  const std::vector<std::string> expected = {
      "test " + tree.Root() + "/a/b", "test " + tree.Root() + "/a",   "test " + tree.Root(),
      "make " + tree.Root() + "/a",   "make " + tree.Root() + "/a/b",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(tree.ReadFile("a/b/r.wyi"), "inventory");
  // Known now: a second copy tests nothing.
  log.clear();
  ASSERT_TRUE(
      transfer.Session()->Copy((tree.Root() + "/a/b").c_str(), source.c_str(), "s.wyi", true));
  // An empty log also means that no folder was made a second time.
  EXPECT_EQ(log, std::vector<std::string>{});
}

TEST(TransferSession, TooLittleSpaceFailsBeforeWriting) {
  ErrBufRollbackC rollback;
  TempTreeC tree("wy-session");
  const std::string source = tree.WriteFile("src/report.wyi", "inventory");
  // The folder claims 4 free bytes, while the source "inventory" needs 9.
  StandInTransferC transfer("file://" + tree.Root() + "/out", 0, 4);
  ASSERT_EQ(transfer.Open(StringC(), StringC(), StringC(), 0, 0, 0), 0);
  // The last argument asks for the space check; the second call below turns it off with the same
  // folder and file.
  EXPECT_FALSE(
      transfer.Session()->Copy((tree.Root() + "/out").c_str(), source.c_str(), "r.wyi", true));
  EXPECT_EQ(EntryCodes().back(), 0xE06900A2u);
  // The refusal has to come before the remote file is created, so not even an empty one may be
  // left.
  EXPECT_FALSE(tree.Exists("out/r.wyi"));
  // Without the check the copy goes out.
  EXPECT_TRUE(
      transfer.Session()->Copy((tree.Root() + "/out").c_str(), source.c_str(), "r.wyi", false));
}

TEST(TransferSession, OpenRetriesKeepOnlyTheLastAttemptsErrors) {
  // Retries come on top of the first attempt, so 2 gives 3 connections. A negative count acts like
  // 0 and still makes one attempt.
  struct CaseT {
    int32_t retries;
    size_t attempts;
  } cases[] = {{2, 3}, {-5, 1}, {0, 1}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.retries);
    // Rollback and starting length are taken anew in each round, so a row does not count the
    // errors of the one before.
    ErrBufRollbackC rollback;
    const size_t before = EntryCodes().size();
    StandInTransferC transfer("http://upload.invalid/in", static_cast<int32_t>(0xE0500194));
    EXPECT_EQ(
        static_cast<uint32_t>(transfer.Open(StringC(), StringC(), StringC(), c.retries, 0, 0)),
        0xE0690098u);
    EXPECT_EQ(CountOf(transfer.log, "connect"), c.attempts);
    // The server URL names the scheme's port.
    EXPECT_EQ(transfer.log.front(), "open http://upload.invalid:80");
    std::vector<uint32_t> codes = EntryCodes();
    // Three attempts post the refusal three times, yet one copy is left, followed by the
    // transfer's own error. A caller therefore sees the same two entries however often it was
    // tried.
    EXPECT_EQ(std::vector<uint32_t>(codes.begin() + static_cast<long>(before), codes.end()),
              (std::vector<uint32_t>{0xE0500194u, 0xE0690098u}));
  }
}

TEST(TransferSession, WriteFileCopiesIntoTheLocationsFolder) {
  ErrBufRollbackC rollback;
  TempTreeC tree("wy-session");
  tree.WriteFile("src/report.wyi.gz", "gzip bytes");
  // The file's own text names the remote copy too: the driver works in the
  // source folder.
  char* previous = getcwd(nullptr, 0);
  // The file is named without a folder below, so it is looked up in the working directory.
  ASSERT_EQ(chdir(tree.Path("src").c_str()), 0);
  // The %20 is decoded, so the file ends up under "x y". Neither that folder nor "in" exists yet;
  // the write has to make both.
  wyk_NetTransferC transfer(StringC(("file://" + tree.Root() + "/x%20y/in").c_str(), "system-8"));
  ASSERT_EQ(transfer.Open(StringC(), StringC(), StringC(), 0, 0, 0), 0);
  EXPECT_EQ(transfer.WriteFile(StringC("report.wyi.gz")), 0);
  // Back to the old directory before the tree is read, and then the text allocated by getcwd is
  // freed.
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_EQ(tree.ReadFile("x y/in/report.wyi.gz"), "gzip bytes");
  // The remote copy is readable and writable by its owner alone.
  EXPECT_EQ(tree.Mode("x y/in/report.wyi.gz") & 0777, 0600u);
}

TEST(TransferSession, LocationForms) {
  // The normal form ends in a slash, added only where it is missing, and keeps its escapes. A
  // share written with backslashes becomes a file URL with four slashes. The remote path is
  // decoded and loses the slash before a drive letter, so "/C:/up%20load/" becomes "C:/up load/".
  // An empty location stays empty.
  struct CaseT {
    const char* location;
    const char* normal;
    const char* remotePath;
  } cases[] = {
      {"http://host/in", "http://host/in/", "/in/"},
      {"http://host/in/", "http://host/in/", "/in/"},
      {"\\\\srv\\share\\in", "file:////srv/share/in/", "//srv/share/in/"},
      {"file:///C:/up%20load", "file:///C:/up%20load/", "C:/up load/"},
      {"", "", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.location);
    wyk_NetTransferC transfer(StringC(c.location, "system-8"));
    char* normal = transfer.Location().ToSystem8();
    EXPECT_STREQ(normal, c.normal);
    URLC url(normal, nullptr);
    // The text is released only after the URL has been built from it and the comparison is done.
    transfer.Location().FreeSystem8(normal);
    // The path is taken from the normal form, not from the text as first given, so it carries the
    // added slash as well.
    const std::string path = wyk_NetTransferC::RemotePath(url);
    EXPECT_STREQ(path.c_str(), c.remotePath);
  }
}

TEST(TransferSession, UnknownSchemeIsNotSupported) {
  ErrBufRollbackC rollback;
  // Building the transfer raises no complaint about the scheme; the refusal comes from Open, and
  // the one retry allowed there does not change the code.
  wyk_NetTransferC transfer(StringC("gopher://host/in", "system-8"));
  EXPECT_EQ(static_cast<uint32_t>(transfer.Open(StringC(), StringC(), StringC(), 1, 0, 0)),
            0xE0690096u);
}

TEST(TransferSession, SettingsComeFromRegistryStringsElseTheEnvironment) {
  TempMachineFolderC folder;
  // The registry used below belongs to the platform set up over this temporary folder, and both
  // last until the end of the test.
  ScopedPlatformC scope(folder.Path());
  RegistryI& registry = scope.Get().Registry();
  const StringC keyText = GetSectionRegistryKey(env_section::InstallationAgent);
  char* keyPath = keyText.ToSystem8();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(registry, HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The key path has to stay valid until the key has been created.
  keyText.FreeSystem8(keyPath);
  // Arrays rather than pointers, so that sizeof counts the text with its terminator, as registry
  // strings are stored.
  const char expand[] = "/registry/expand";
  const char flags[] = "registry-flags";
  ASSERT_EQ(RegSetValueExA(registry, key, "TraceFile", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const uint8_t*>(expand), sizeof expand),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(registry, key, "Trace", 0, REG_SZ,
                           reinterpret_cast<const uint8_t*>(flags), sizeof flags),
            ERROR_SUCCESS);
  registry.CloseKey(key);
  AllowEnvironmentLookups();
  // The environment name is WY followed by the setting in capitals. Both settings now have a value
  // in each source, and since the values differ, the result tells which source was used.
  setenv("WYTRACEFILE", "/environment/file", 1);
  setenv("WYTRACE", "environment-flags", 1);
  struct CaseT {
    const char* name;
    const char* value;  // null: unset
  } cases[] = {
      // An expandable string is not a string setting: the environment wins.
      {"TraceFile", "/environment/file"},
      {"Trace", "registry-flags"},
      {"NoSuchSetting", nullptr},
  };
  for (const CaseT& c : cases) {
    // A setting found in neither source gives null, not an empty text.
    const char* value = wyk_GetSetting(c.name);
    EXPECT_EQ(value != nullptr ? std::string(value) : "null", c.value != nullptr ? c.value : "null")
        << c.name;
  }
  unsetenv("WYTRACEFILE");
  unsetenv("WYTRACE");
}

// The kit's trace file is opened as the debug trace's: made new with its
// mark, never through a link planted at its name, and a file no run made
// (another account's) is left as it is, neither emptied nor added to.
TEST(TransferSession, KitTraceReportsBadFlagsInItsFile) {
  AllowEnvironmentLookups();
  TempTreeC tree("wy-kit-trace");
  // This text must survive unchanged: the link planted below leads to it, and following the link
  // would add to it or empty it.
  const std::string kept = tree.WriteFile("target.log", "kept\n");
  ASSERT_EQ(symlink(kept.c_str(), tree.Path("link.log").c_str()), 0);
  const std::string theirs = tree.WriteFile("theirs.log", "theirs\n");
  // The mark opens a newly made file even when the flags are good; the complaint about bad flags
  // comes after it.
  const std::string mark = "-- trace file of the inventory agent, added to by each run --\n";
  const std::string badFlags = "Error initializing trace flags \"G-1\"\n";
  // Neither "-" nor an unset name gives a file, and the same holds for the link and the foreign
  // file. In those last two rows the expected text is what the file held before.
  struct CaseT {
    std::string file;  // "" unset
    const char* flags;
    bool hasFile;
    std::string written;  // what a file name holds afterwards
  } cases[] = {
      {tree.Path("bad.log"), "G-1", true, mark + badFlags},
      {tree.Path("good.log"), "G", true, mark},
      {"-", "G-1", false, ""},
      {"", "G-1", false, ""},
      {tree.Path("link.log"), "G-1", false, "kept\n"},
      {theirs, "G-1", false, "theirs\n"},
  };
  // Another account's only where the test may give it away.
  const bool given = chown(theirs.c_str(), 65534, 65534) == 0;
  for (const CaseT& c : cases) {
    // Giving a file away normally needs privileges. Without them the file still belongs to this
    // account, so the row would not test what it is for and is left out.
    if (c.file == theirs && !given) continue;
    SCOPED_TRACE(c.file);
    if (c.file.empty()) {
      unsetenv("WYTRACEFILE");
    } else {
      setenv("WYTRACEFILE", c.file.c_str(), 1);
    }
    setenv("WYTRACE", c.flags, 1);
    {
      // The inner block ends the trace before the file is read, so that whatever it writes up to
      // its end is included.
      wyk_TraceC trace;
      EXPECT_EQ(trace.HasFile(), c.hasFile);
    }
    // Only rows with a real path have a file to compare; "-" and the empty name contain no slash.
    if (c.file.find('/') != std::string::npos) {
      EXPECT_EQ(ReadWholeFile(c.file), c.written);
    }
  }
  unsetenv("WYTRACEFILE");
  unsetenv("WYTRACE");
}

TEST(TransferSession, UploadsToApacheWithBasicDirectAndThroughTheProxy) {
  const int apache = nettest::ServerPort("apache", "http");
  const int proxy = nettest::ServerPort("tinyproxy", "proxy");
  // A port of 0 means there is no server to talk to, so the test stops here instead of failing in
  // each row.
  ASSERT_NE(apache, 0);
  ASSERT_NE(proxy, 0);
  TempTreeC tree("wy-session");
  // 70000 bytes are more than 16 bits can count: a length cut to 16 bits would leave 4464 bytes
  // and fail the comparison below.
  const std::string bytes(70000, 'z');
  tree.WriteFile("src/report.wyi.gz", bytes);
  struct CaseT {
    const char* name;
    const char* password;
    bool viaProxy;
    bool stored;
    uint32_t refusal;  // among the error entries; 0: none expected
  } cases[] = {
      {"direct", "s3cret pass", false, true, 0},
      {"through the proxy", "s3cret pass", true, true, 0},
      {"wrong password", "wrong", false, false, 0xE050001F},
  };
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.Path("src").c_str()), 0);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ErrBufRollbackC rollback;
    const size_t before = EntryCodes().size();
    // A tag of its own gives each row a new folder, so a file stored by an earlier row cannot make
    // a refused upload look successful.
    const std::string folder = "basic/" + nettest::Tag() + "/Inventories";
    const std::string proxyText =
        c.viaProxy ? "http://127.0.0.1:" + std::to_string(proxy) : std::string();
    {
      // The block ends the transfer before the server's files and the proxy's log are examined.
      wyk_NetTransferC transfer(StringC(
          ("http://127.0.0.1:" + std::to_string(apache) + "/" + folder).c_str(), "system-8"));
      ASSERT_EQ(transfer.Open(StringC("uploader"), StringC(c.password, "system-8"),
                              StringC(proxyText.c_str(), "system-8"), 0, 0, 10),
                0);
      const int32_t result = transfer.WriteFile(StringC("report.wyi.gz"));
      std::vector<uint32_t> codes = EntryCodes();
      // Removes the entries that were there before this row, so the stored case can demand an
      // empty list.
      codes.erase(codes.begin(), codes.begin() + static_cast<long>(before));
      if (c.stored) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(codes, std::vector<uint32_t>{});
      } else {
        EXPECT_NE(result, 0);
        // The refusal may stand anywhere among the new entries, because the layers above can add
        // their own after it.
        EXPECT_NE(std::find(codes.begin(), codes.end(), c.refusal), codes.end());
      }
    }
    // For a refused upload the expected content is empty, which means nothing was left under the
    // final name.
    EXPECT_EQ(nettest::ServerFile("apache", "htdocs/" + folder + "/report.wyi.gz"),
              c.stored ? bytes : "");
    if (c.viaProxy) {
      // The proxy is sent the full URL. The name in it starts with a dot and goes on after ".gz.",
      // so the bytes first travel under a temporary name, while the check above finds them under
      // the final one.
      EXPECT_NE(nettest::ServerFile("tinyproxy", "server.log")
                    .find("PUT http://127.0.0.1:" + std::to_string(apache) + "/" + folder +
                          "/.report.wyi.gz."),
                std::string::npos);
    }
  }
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

#ifndef NDEBUG
// The location is parsed once, where the attempt begins; the session, its
// directory and every request of the upload work on the parsed form.
TEST(TransferSession, OneUrlParsePerUploadAttempt) {
  const std::string ftpPassword = nettest::ServerFile("pyftpd", "password");
  const std::string tag = nettest::Tag();
  // The stored column joins the server's name and the folder with a colon, because the two servers
  // keep their files under different roots.
  struct CaseT {
    const char* name;
    std::string location;
    const char* user;
    std::string password;
    std::string stored;  // the file as the server keeps it
  } cases[] = {
      // Folders nobody made yet: no answer redirects to another URL.
      {"http",
       "http://127.0.0.1:" + std::to_string(nettest::ServerPort("apache", "http")) + "/parses-" +
           tag + "/in",
       "uploader", "s3cret pass", "apache:htdocs/parses-" + tag + "/in"},
      {"ftp",
       "ftp://127.0.0.1:" + std::to_string(nettest::ServerPort("pyftpd", "ftp")) + "/parses-" +
           tag + "/in",
       "wyup", ftpPassword, "pyftpd:root/parses-" + tag + "/in"},
  };
  TempTreeC tree("wy-parses");
  tree.WriteFile("src/report.wyi.gz", "the report");
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.Path("src").c_str()), 0);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ErrBufRollbackC rollback;
    // The counter runs on for the whole process, so only the difference across this row means
    // anything. It is read before the location is built, which puts that one parse inside the
    // measured span.
    const uint64_t before = URLC::ParseCount();
    {
      const NetLocationC location(StringC(c.location.c_str(), "system-8"));
      // The transfer receives the location object instead of its text; building the transfer from
      // text again would risk a second parse.
      wyk_NetTransferC transfer(location);
      ASSERT_EQ(transfer.Open(StringC(c.user, "system-8"), StringC(c.password.c_str(), "system-8"),
                              StringC(), 0, 0, 10),
                0);
      EXPECT_EQ(transfer.WriteFile(StringC("report.wyi.gz")), 0);
    }
    EXPECT_EQ(URLC::ParseCount() - before, 1u);
    // Only the first colon parts the two: "apache:htdocs/x" gives the server "apache" and the path
    // "htdocs/x".
    const size_t colon = c.stored.find(':');
    EXPECT_EQ(nettest::ServerFile(c.stored.substr(0, colon),
                                  c.stored.substr(colon + 1) + "/report.wyi.gz"),
              "the report");
  }
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}
#endif

}  // namespace

// Sets up a machine with a given system version, opens a session on a local folder and examines
// which authorisers it collected and in what order.
TEST(TransferSession, AuthorisersFollowTheSystemsVersion) {
  // Basic, then NTLM on it; Negotiate only from NT 5.0 on.
  struct CaseT {
    int major;
    size_t count;
  };
  // The 10 shows that the version is compared as a number: as text, "10" would sort before "5" and
  // lose its third authoriser.
  for (const CaseT& c : {CaseT{4, 2}, CaseT{5, 3}, CaseT{10, 3}}) {
    SCOPED_TRACE(c.major);
    TempMachineFolderC folder;
    // The version is written before the platform is set up over the folder, and the session comes
    // after both, so it finds the version in place.
    folder.Write("machine.ini", "[os]\nmajor = " + std::to_string(c.major) + "\n");
    ScopedPlatformC scope(folder.Path());
    WykNetTransFileC session(nullptr);
    const std::string url = "file://" + folder.Path() + "/";
    (void)session.Open(url.c_str(), "user", "pass", "file");
    const std::vector<AuthoriserC*>& list = session.Options()->authorisers;
    // A fatal check, since the lines below index the list and a shorter one would be read past its
    // end.
    ASSERT_EQ(list.size(), c.count);
    EXPECT_NE(dynamic_cast<HTTPBasicAuthC*>(list[0]), nullptr);
    EXPECT_NE(dynamic_cast<NTLMAuthoriserC*>(list[1]), nullptr);
    if (c.count == 3) {
      EXPECT_NE(dynamic_cast<HTTPKerberosAuthoriserC*>(list[2]), nullptr);
    }
  }
}
