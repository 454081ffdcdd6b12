// Remote directories on local and shared folders: path helpers, the
// copy loop's rate allowance, copies that never leave a partial file under
// the target's name, folders, moves, deletion and UNC shares of a machine
// folder.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/listers/FileListSinkI.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/DeliveryC.h"
#include "uploader/net/dirs/LocalDirC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(NetDirPaths, JoinParentAndLocalNames) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
    const char* parent;  // of joined
  } cases[] = {
      {"/in/Inventories", "a.wyi.gz", "/in/Inventories/a.wyi.gz", "/in/Inventories"},
      {"/in/", "a.wyi", "/in/a.wyi", "/in"},
      {"", "a.wyi", "/a.wyi", ""},
      {"C:/up", "x", "C:/up/x", "C:/up"},
  };
  for (const Case& c : cases) {
    const std::string joined = NetDirC::JoinPath(c.folder, c.name);
    EXPECT_EQ(joined, c.joined);
    EXPECT_EQ(NetDirC::ParentPath(joined.c_str()), c.parent);
  }
  EXPECT_EQ(NetDirC::ParentPath("plain"), "");

  struct Local {
    const char* path;
    const char* local;
  } locals[] = {{"/tmp/x/y/", "\\tmp\\x\\y"},
                {"//srv/share/in", "\\\\srv\\share\\in"},
                {"/", "\\"},
                {"C:/up//", "C:\\up"}};
  for (const Local& l : locals) EXPECT_EQ(NetDirLocalPath(l.path), l.local) << l.path;
}

int32_t g_rate = 0;
int32_t ReadRate(void*) { return g_rate; }

TEST(NetDirAllowanceTest, StepsOfTheRateWindow) {
  // Each step: the second it is asked at, the rate then, the bytes written
  // since the last step, and the allowance expected.
  struct Step {
    int32_t now;
    int32_t rate;
    uint32_t written;
    uint32_t allowance;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first block of a limited upload is the floor",
       {{100, 10000, 0, 512},
        {100, 10000, 512, 512},
        {100, 10000, 9000, 488},
        {100, 10000, 488, 1}}},
      {"a new second opens the window: 3/5 of what a second carried",
       // used is raised to 1*10000-2500 = 7500 (already 10000), window 2:
       // left 20000-10000, step 10000/2*3/5 = 3000.
       {{100, 10000, 0, 512}, {100, 10000, 10000, 1}, {101, 10000, 0, 3000}}},
      {"idle time does not pile up credit",
       // after 30 idle seconds: used raised to 7500, window 31 > 20: used
       // (40-31)*7500/20 = 3375, window 20; step 3375/20*3/5 = 100 -> 512.
       {{100, 10000, 0, 512}, {130, 10000, 0, 512}}},
      {"rate 0 disables transfers", {{100, 0, 0, 0}}},
      {"no limit", {{100, -1, 0, 0xFFFFFFFFu}, {105, -1, 123456, 0xFFFFFFFFu}}},
  };
  for (const Case& c : cases) {
    NetDirRateT state;
    for (const Step& s : c.steps) {
      state.used += s.written;
      g_rate = s.rate;
      EXPECT_EQ(NetDirAllowance(&state, s.now, ReadRate, nullptr), s.allowance) << c.name;
    }
  }
}

// A network interface with a rate limit of the test's choosing.
class RateNetIfC : public nettest::TestNetIfC {
 public:
  int32_t GetMaxRate() override { return rate; }
  int32_t rate = -1;
};

class LocalDir : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamRegistryC::SetRestartDelay(0);
    ASSERT_TRUE(StreamRegistryC::Initialise(50, &netIf_));
    errors_ = getErrBuf(2);
    ASSERT_NE(errors_, nullptr);
    mark_ = errors_->GetMark();
  }
  void TearDown() override {
    errors_->RecoverTo(mark_);
    StreamRegistryC::Terminate();
  }
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      codes.push_back(errors_->GetEntry(static_cast<uint32_t>(i))->GetCode());
    }
    return codes;
  }
  static std::string Url(const std::string& folder) { return "file://" + folder + "/"; }
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    return names;
  }

  RateNetIfC netIf_;
  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
  TempTreeC tree_{"wy-localdir"};
};

TEST_F(LocalDir, CopiesIntoNewFoldersAsPrivateFiles) {
  const std::string source = tree_.WriteFile("src/report.wyi.gz", std::string(100000, 'z') + "end");
  const std::string target = tree_.Path("x");
  LocalDirC dir(Url(target).c_str());
  ASSERT_EQ(dir.Connect(), 0);
  EXPECT_NE(dir.TestDirectory((target + "/in").c_str()), 0);
  EXPECT_TRUE(Codes().empty()) << "a folder test posts nothing";
  // Folders top-down, as the session creates them.
  for (const std::string& folder : {target, target + "/in", target + "/in/Inventories"}) {
    if (dir.Exists(folder.c_str()) != 0) {
      ASSERT_EQ(dir.MakeDirectory(folder.c_str()), 0);
    }
  }
  EXPECT_TRUE(dir.IsKnownDirectory((target + "/in/Inventories").c_str()));
  const std::string remote = target + "/in/Inventories/report.wyi.gz";
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), remote.c_str()), 0) << testing::PrintToString(Codes());
  EXPECT_EQ(tree_.ReadFile("x/in/Inventories/report.wyi.gz"), tree_.ReadFile("src/report.wyi.gz"));
  struct stat info {};
  ASSERT_EQ(stat(remote.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(target + "/in/Inventories"), std::vector<std::string>{"report.wyi.gz"});
  EXPECT_EQ(dir.GetSize(remote.c_str()), 100003);
  EXPECT_GT(dir.GetFreeSpace(remote.c_str()), 0);
}

TEST_F(LocalDir, AFailedCopyLeavesNothingUnderTheTargetName) {
  const std::string source = tree_.WriteFile("src/a.wyi", "new inventory");
  tree_.MakeDirectory("x");
  const std::string target = tree_.Path("x");
  LocalDirC dir(Url(target).c_str());
  struct Case {
    const char* name;
    const char* remote;
    int32_t rate;
    uint32_t cause;  // the entry before the operation's own
  } cases[] = {
      {"transfers disabled", "a.wyi", 0, static_cast<uint32_t>(kNetErrRateZero)},
      {"missing folder", "missing/a.wyi", -1, 0x80070002u},
  };
  for (const Case& c : cases) {
    errors_->RecoverTo(mark_);
    netIf_.rate = c.rate;
    const std::string remote = target + "/" + c.remote;
    EXPECT_EQ(dir.CopyToRemote(source.c_str(), remote.c_str()), kNetDirWriteRemoteFailed) << c.name;
    const std::vector<uint32_t> codes = Codes();
    ASSERT_GE(codes.size(), 2u) << c.name;
    EXPECT_EQ(codes[codes.size() - 2], c.cause) << c.name;
    EXPECT_EQ(codes.back(), static_cast<uint32_t>(kNetDirWriteRemoteFailed)) << c.name;
    EXPECT_FALSE(fs::exists(remote)) << c.name;
    EXPECT_TRUE(Entries(target).empty()) << c.name;
  }
  // An older file under the name survives a failed copy whole.
  tree_.WriteFile("x/a.wyi", "old inventory");
  netIf_.rate = 0;
  EXPECT_NE(dir.CopyToRemote(source.c_str(), (target + "/a.wyi").c_str()), 0);
  EXPECT_EQ(tree_.ReadFile("x/a.wyi"), "old inventory");
  EXPECT_EQ(Entries(target), std::vector<std::string>{"a.wyi"});

  errors_->RecoverTo(mark_);
  EXPECT_EQ(dir.CopyToRemote(tree_.Path("src/none").c_str(), (target + "/b").c_str()),
            kNetDirReadLocalFailed);
  EXPECT_EQ(Codes(),
            (std::vector<uint32_t>{0x80070002u, static_cast<uint32_t>(kNetDirReadLocalFailed)}));
}

TEST_F(LocalDir, LimitedCopyStillDeliversEveryByte) {
  // 64 KB at 1 MB/s: the allowance cuts blocks below the buffer's size.
  netIf_.rate = 1 << 20;
  std::string bytes;
  for (int i = 0; i < 65536; ++i) bytes += static_cast<char>('a' + i % 26);
  const std::string source = tree_.WriteFile("src/a.wyi", bytes);
  tree_.MakeDirectory("x");
  LocalDirC dir(Url(tree_.Path("x")).c_str());
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), tree_.Path("x/a.wyi").c_str()), 0);
  EXPECT_EQ(tree_.ReadFile("x/a.wyi"), bytes);
}

// A stream that takes half of each block it is given (one byte at least),
// as a connection whose buffer is nearly full does.
class HalfTakingStreamC : public StreamC {
 public:
  explicit HalfTakingStreamC(std::string* received) : StreamC(nullptr), received_(received) {}
  int64_t read(void* /*buffer*/, int64_t /*length*/) override { return 0; }
  int64_t write(const void* buffer, int64_t length) override {
    const int64_t taken = length > 1 ? length / 2 : length;
    received_->append(static_cast<const char*>(buffer), static_cast<size_t>(taken));
    return taken;
  }
  bool Readable() override { return false; }
  bool Writable() override { return true; }

 private:
  std::string* received_;
};

// The copy loop driven by hand over a source of the test's choosing.
class CopyLoopDirC : public LocalDirC {
 public:
  using LocalDirC::LocalDirC;
  // Sends source (the directory closes it) into stream until the loop ends
  // the upload; false when it failed.
  bool SendAll(std::FILE* source, StreamC* stream) {
    localFile_ = source;
    stream_ = stream;
    while (stream_ != nullptr) {
      if (!SendBlocks()) return false;
    }
    return true;
  }
};

// What a stream does not take is read again from the source; a source that
// cannot step back (a pipe) fails the upload instead of leaving bytes out.
TEST_F(LocalDir, BytesAStreamDidNotTakeAreSentAgainOrTheUploadFails) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(i * 13 + i / 251);
  const std::string path = tree_.WriteFile("src/a.wyi", bytes);
  struct Case {
    const char* name;
    bool pipe;
  } cases[] = {{"regular file", false}, {"pipe", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* source = nullptr;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(ends[1]);
      source = fdopen(ends[0], "rb");
    } else {
      source = fopen(path.c_str(), "rb");
    }
    ASSERT_NE(source, nullptr);
    CopyLoopDirC dir(Url(tree_.Path("x")).c_str());
    std::string received;
    const bool sent = dir.SendAll(source, new HalfTakingStreamC(&received));
    if (c.pipe) {
      EXPECT_FALSE(sent);
      // The step back failed: a seek on a pipe.
      EXPECT_EQ(static_cast<uint32_t>(dir.GetError()), 0x80070084u);
    } else {
      EXPECT_TRUE(sent);
      EXPECT_EQ(dir.GetError(), 0);
      EXPECT_TRUE(received == bytes) << received.size();
    }
  }
}

// Collects what a listing hands over.
class NamesSinkC : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override {
    files.push_back(name->GetBaseName(StringC()).ToStdString());
    delete name;
    return kFileListGoOn;
  }
  int32_t AddDirectory(FileNameC* name) override {
    folders.push_back(name->GetBaseName(StringC()).ToStdString());
    delete name;
    return kFileListGoOn;
  }
  int32_t OnError(FileNameC*, int32_t) override { return kFileListGoOn; }
  std::vector<std::string> files, folders;
};

TEST_F(LocalDir, ListsMovesRetrievesAndDeletes) {
  tree_.WriteFile("x/a.wyi", "A");
  tree_.MakeDirectory("x/sub");
  LocalDirC dir(Url(tree_.Path("x")).c_str());
  NamesSinkC sink;
  ASSERT_EQ(dir.ListDirectory(tree_.Path("x").c_str(), &sink), 0);
  EXPECT_EQ(sink.files, std::vector<std::string>{"a.wyi"});
  EXPECT_EQ(sink.folders, std::vector<std::string>{"sub"});

  ASSERT_EQ(dir.MoveFile(tree_.Path("x/a.wyi").c_str(), tree_.Path("x/sub/b.wyi").c_str(), false),
            0);
  ASSERT_EQ(dir.MoveDirectory(tree_.Path("x/sub").c_str(), tree_.Path("x/moved").c_str(), false),
            0);
  EXPECT_TRUE(dir.IsKnownDirectory(tree_.Path("x/moved").c_str()));
  EXPECT_EQ(dir.Retrieve(tree_.Path("x/moved/b.wyi").c_str(), tree_.Path("back.wyi").c_str()), 0);
  EXPECT_EQ(tree_.ReadFile("back.wyi"), "A");

  // A read-only file is removed only with force.
  const std::string file = tree_.Path("x/moved/b.wyi");
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  EXPECT_EQ(dir.DeleteFile(file.c_str(), false), kNetDirRemoveFileFailed);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(dir.DeleteFile(file.c_str(), true), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(dir.RemoveDirectory(tree_.Path("x/moved").c_str(), false), 0);
  EXPECT_FALSE(dir.IsKnownDirectory(tree_.Path("x/moved").c_str()));
  EXPECT_EQ(dir.ChangeDirectory("/"), kNetErrUnsupportedOperation);
}

// A link another account made where an upload folder belongs (or on the
// way to it) would send root's inventory to a folder of that account's
// choosing: it is refused and named, nothing goes through it. Root's own
// links are followed; a link under the file's own name is replaced.
TEST_F(LocalDir, LinksOfOtherAccountsAreRefusedNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another account";
  const std::string source = tree_.WriteFile("src/a.wyi.gz", "inventory");
  struct CaseT {
    const char* name;
    const char* link;    // below the row's folder, pointing to its "victim"
    const char* remote;  // the file the upload writes, below the row's folder
    uid_t owner;
    const char* arrives;  // where the file is found after the upload, or ""
  };
  const CaseT cases[] = {
      {"another account's link in the upload folder's place", "x/Inventories",
       "x/Inventories/a.wyi.gz", 65534, ""},
      {"another account's link on the way", "x/in", "x/in/Inventories/a.wyi.gz", 65534, ""},
      {"root's own link", "x/Inventories", "x/Inventories/a.wyi.gz", 0, "victim/a.wyi.gz"},
      {"another account's link under the file's name", "x/a.wyi.gz", "x/a.wyi.gz", 65534,
       "x/a.wyi.gz"},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    errors_->RecoverTo(mark_);
    const std::string base = "row" + std::to_string(row++);
    tree_.MakeDirectory(base);
    tree_.MakeDirectory(base + "/x");
    tree_.MakeDirectory(base + "/victim");
    const std::string link = tree_.Path(base + "/" + c.link);
    ASSERT_EQ(symlink(tree_.Path(base + "/victim").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);

    // As the session goes: the folders top-down, then the copy.
    const std::string remote = tree_.Path(base + "/" + c.remote);
    LocalDirC dir(Url(tree_.Path(base)).c_str());
    const std::string folder = NetDirC::ParentPath(remote.c_str());
    std::vector<std::string> steps;
    for (size_t slash = folder.find('/', tree_.Path(base).size()); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
      steps.push_back(folder.substr(0, slash));
    }
    steps.push_back(folder);
    bool ok = true;
    for (const std::string& step : steps) {
      if (ok && dir.Exists(step.c_str()) != 0) ok = dir.MakeDirectory(step.c_str()) == 0;
    }
    if (ok) ok = dir.CopyToRemote(source.c_str(), remote.c_str()) == 0;
    if (*c.arrives == '\0') {
      EXPECT_FALSE(ok);
      const std::string told = "The symbolic link " + link +
                               " was made by another account (uid 65534); it is not followed";
      bool named = false;
      for (int32_t i = 0; i < errors_->Count(); ++i) {
        ErrEntryI* entry = errors_->GetEntry(static_cast<uint32_t>(i));
        named = named || (entry->GetCode() == static_cast<uint32_t>(kNetDirForeignLink) &&
                          entry->GetText().ToStdString() == told);
      }
      EXPECT_TRUE(named) << told << "\n" << testing::PrintToString(Codes());
    } else {
      EXPECT_TRUE(ok) << testing::PrintToString(Codes());
      EXPECT_EQ(tree_.ReadFile(base + "/" + c.arrives), "inventory");
      struct stat info {};
      ASSERT_EQ(lstat(tree_.Path(base + "/" + c.arrives).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
    }
    if (std::string(c.arrives) != "victim/a.wyi.gz") {
      EXPECT_TRUE(Entries(tree_.Path(base + "/victim")).empty());
    }
  }
}

// What the syncs of a delivery met: a plain file or a folder, and whether
// the file stood under its name by then.
struct SyncT {
  bool folder;
  bool named;
};
std::vector<SyncT> g_syncs;
std::string g_named;
int g_failSync = -1;  // the sync (from 0) that fails with EIO

int RecordSync(int fd) {
  struct stat info {};
  (void)fstat(fd, &info);
  g_syncs.push_back({S_ISDIR(info.st_mode), fs::exists(g_named)});
  if (static_cast<int>(g_syncs.size()) - 1 == g_failSync) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

// A copy into a local folder (often a share) counts only once its bytes
// and its name are on the disk: the file is synced before it takes its
// name, and the folder after. A failed sync (a share that lost its
// server) fails the delivery, so that the file stays queued; a file
// whose own sync failed never takes the name.
TEST_F(LocalDir, ADeliveryCountsOnlyOnceTheFileAndItsNameAreSynced) {
  const std::string source = tree_.WriteFile("src/pc1.wyi.gz", "gzipped inventory");
  tree_.MakeDirectory("x");
  const std::string folder = tree_.Path("x");
  g_named = folder + "/pc1.wyi.gz";
  SetLocalSync(&RecordSync);
  struct Case {
    int fail;
    int32_t status;
    bool named;
  } cases[] = {{-1, 0, true}, {0, kNetDirWriteRemoteFailed, false}, {1, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    fs::remove(g_named);
    g_syncs.clear();
    g_failSync = c.fail;
    LocalDirC dir(Url(folder).c_str());
    DeliveryC rules(&dir);
    const int32_t status = rules.Deliver(source, folder, "pc1.wyi.gz");
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status) << testing::PrintToString(Codes());
    } else {
      EXPECT_NE(status, 0) << testing::PrintToString(Codes());
    }
    EXPECT_EQ(fs::exists(g_named), c.named);
    if (c.fail < 0) {
      ASSERT_EQ(g_syncs.size(), 2u);
      EXPECT_TRUE(!g_syncs[0].folder && !g_syncs[0].named) << "the file, before its name";
      EXPECT_TRUE(g_syncs[1].folder && g_syncs[1].named) << "its folder, after the name";
    }
    std::vector<std::string> litter;
    for (const std::string& name : Entries(folder)) {
      if (name != "pc1.wyi.gz") litter.push_back(name);
    }
    EXPECT_EQ(litter, std::vector<std::string>{});
    errors_->RecoverTo(mark_);
  }
  SetLocalSync(nullptr);
}

TEST_F(LocalDir, UncLocationsReachTheMachineFoldersShare) {
  TempMachineFolderC machine;
  std::filesystem::create_directories(machine.Path() + "/unc/files/inv");
  ScopedPlatformC platform(machine.Path());
  const std::string source = tree_.WriteFile("src/pc1.wyi.gz", "gzipped inventory");
  LocalDirC dir("file:////files/inv/");
  ASSERT_EQ(dir.Exists("//files/inv"), 0);
  ASSERT_EQ(dir.MakeDirectory("//files/inv/in"), 0);
  ASSERT_EQ(dir.CopyToRemote(source.c_str(), "//files/inv/in/pc1.wyi.gz"), 0)
      << testing::PrintToString(Codes());
  std::ifstream in(machine.Path() + "/unc/files/inv/in/pc1.wyi.gz");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "gzipped inventory");
  EXPECT_NE(dir.TestDirectory("//otherhost/share"), 0);
}

}  // namespace
