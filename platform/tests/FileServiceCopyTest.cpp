// Copies with progress and cancel, renames on one and across file systems,
// and the moves and deletions left for the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileServiceC.h"
#include "platform/PendingFileOperations.h"
#include "platform/tests/FileTree.h"

namespace {

using Codes = std::vector<uint32_t>;

class FileServiceCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    errors_ = getErrBuf(2);
    mark_ = errors_->GetMark();
  }
  void TearDown() override { errors_->RecoverTo(mark_); }

  Codes PostedCodes() {
    Codes codes;
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      ErrEntryI* entry = errors_->GetEntry(static_cast<uint32_t>(i));
      if (entry != nullptr && entry->GetOccurrence() >= mark_) codes.push_back(entry->GetCode());
    }
    errors_->RecoverTo(mark_);
    return codes;
  }
  FileNameC N(const std::string& relative) const { return tree_.Name(relative); }
  int64_t ModificationTime(const std::string& relative) const {
    struct stat info {};
    return lstat(tree_.Path(relative).c_str(), &info) == 0 ? info.st_mtime : -1;
  }
  void Age(const std::string& relative, time_t seconds) const {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, tree_.Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  FileTreeC tree_;
  FlnFileServiceC service_{Platform().PathMapper(), tree_.Path("state/pending")};
  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
};

struct ProgressCallT {
  std::string from;
  int64_t total;
  int32_t fileCount;
  int64_t fileSize;
  int64_t copied;
};

struct ProgressLogT {
  std::vector<ProgressCallT> calls;
  size_t cancelAt = SIZE_MAX;  // the call that answers false
};

bool RecordProgress(FileNameC* from, FileNameC*, int64_t total, int32_t fileCount, int64_t fileSize,
                    int64_t copied, void* context) {
  auto* log = static_cast<ProgressLogT*>(context);
  log->calls.push_back(
      {from->GetBaseName(StringC()).ToStdString(), total, fileCount, fileSize, copied});
  return log->calls.size() - 1 != log->cancelAt;
}

TEST_F(FileServiceCopyTest, TreeCopyReportsOneTotalAndKeepsModesAndTimes) {
  tree_.MakeDirectory("from");
  tree_.MakeDirectory("from/sub");
  tree_.WriteFile("from/a", "12345");
  tree_.WriteFile("from/sub/b", std::string(200000, 'b'));
  tree_.WriteFile("from/sub/empty", "");
  chmod(tree_.Path("from/a").c_str(), 0640);
  chmod(tree_.Path("from/sub").c_str(), 0750);
  Age("from/a", 1000000000);

  ProgressLogT log;
  ASSERT_EQ(service_.Copy(N("from"), N("to"), &RecordProgress, &log), 0);
  EXPECT_EQ(tree_.ReadFile("to/a"), "12345");
  EXPECT_EQ(tree_.ReadFile("to/sub/b"), std::string(200000, 'b'));
  EXPECT_TRUE(tree_.Exists("to/sub/empty"));
  EXPECT_EQ(tree_.Mode("to/a"), 0640u);
  EXPECT_EQ(tree_.Mode("to/sub"), 0750u);
  EXPECT_EQ(ModificationTime("to/a"), 1000000000);

  ASSERT_FALSE(log.calls.empty());
  int64_t lastOfB = -1;
  for (const ProgressCallT& call : log.calls) {
    EXPECT_EQ(call.total, 200005) << call.from;
    EXPECT_EQ(call.fileCount, 3) << call.from;
    EXPECT_LE(call.copied, call.fileSize);
    if (call.from == "b") lastOfB = call.copied;
  }
  EXPECT_EQ(lastOfB, 200000) << "the last call of a file reports it whole";
  EXPECT_TRUE(PostedCodes().empty());

  // A single file is its own total, counted as one file.
  ProgressLogT single;
  ASSERT_EQ(service_.Copy(N("from/a"), N("one"), &RecordProgress, &single), 0);
  ASSERT_FALSE(single.calls.empty());
  EXPECT_EQ(single.calls.back().total, 5);
  EXPECT_EQ(single.calls.back().fileCount, 1);
}

TEST_F(FileServiceCopyTest, CancelStopsTheCopyAndLeavesTheTargetAlone) {
  tree_.WriteFile("big", std::string(300000, 'n'));
  tree_.WriteFile("target", "previous");
  ProgressLogT log;
  log.cancelAt = 1;
  EXPECT_EQ(service_.Copy(N("big"), N("target"), &RecordProgress, &log),
            static_cast<int32_t>(0xE0CB0003));
  EXPECT_EQ(PostedCodes(), (Codes{0x800704D3u, 0xE0CB0003u}));
  EXPECT_EQ(log.calls.size(), 2u) << "a cancelled copy is not tried again";
  EXPECT_EQ(tree_.ReadFile("target"), "previous");

  // In a tree the first cancel ends the walk.
  tree_.MakeDirectory("from");
  tree_.WriteFile("from/1", "x");
  tree_.WriteFile("from/2", "y");
  ProgressLogT treeLog;
  treeLog.cancelAt = 0;
  EXPECT_EQ(service_.Copy(N("from"), N("to"), &RecordProgress, &treeLog),
            static_cast<int32_t>(0xE0CB0003));
  EXPECT_EQ(treeLog.calls.size(), 1u);
  PostedCodes();

  // Failures of another kind are posted the same way.
  EXPECT_EQ(service_.Copy(N("missing"), N("x"), nullptr, nullptr),
            static_cast<int32_t>(0xE0CB0003));
  EXPECT_EQ(PostedCodes(), (Codes{0x80070002u, 0xE0CB0003u}));
}

TEST_F(FileServiceCopyTest, CopyReplacesAnExistingFileWhole) {
  tree_.WriteFile("source", "new");
  tree_.WriteFile("target", "old and longer");
  chmod(tree_.Path("target").c_str(), 0444);
  ASSERT_EQ(service_.Copy(N("source"), N("target"), nullptr, nullptr), 0);
  EXPECT_EQ(tree_.ReadFile("target"), "new");
  EXPECT_EQ(PostedCodes(), Codes{});
  // Only the two files are left: no temporary file stayed behind.
  int32_t count = 0;
  EXPECT_EQ(service_.GetSize(N(""), &count), 6);
  EXPECT_EQ(count, 2);
}

TEST_F(FileServiceCopyTest, RenameOfOneFileDoesNothing) {
  tree_.WriteFile("f", "data");
  link(tree_.Path("f").c_str(), tree_.Path("g").c_str());
  EXPECT_EQ(service_.Rename(N("f"), N("g")), 0);
  EXPECT_TRUE(tree_.Exists("f"));
  EXPECT_EQ(service_.Rename(N("f"), N("./f")), 0);

  tree_.WriteFile("other", "other");
  ASSERT_EQ(service_.Rename(N("other"), N("f")), 0);
  EXPECT_EQ(tree_.ReadFile("f"), "other");
  EXPECT_FALSE(tree_.Exists("other"));

  tree_.WriteFile("locked", "keep");
  chmod(tree_.Path("locked").c_str(), 0444);
  EXPECT_EQ(service_.Rename(N("f"), N("locked")), static_cast<int32_t>(0x80070005));
  EXPECT_EQ(tree_.ReadFile("locked"), "keep");
  EXPECT_EQ(service_.Rename(N("missing"), N("x")), static_cast<int32_t>(0x80070002));
  EXPECT_TRUE(PostedCodes().empty()) << "Rename posts nothing";
}

int g_renames = 0;
int RenameAcrossDevices(const char*, const char*) {
  ++g_renames;
  errno = EXDEV;
  return -1;
}

TEST_F(FileServiceCopyTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  service_.SetRenameCallForTest(&RenameAcrossDevices);
  tree_.WriteFile("file", "payload");
  chmod(tree_.Path("file").c_str(), 0604);
  Age("file", 1100000000);
  tree_.WriteFile("target", "replaced");
  g_renames = 0;
  ASSERT_EQ(service_.Rename(N("file"), N("target")), 0);
  EXPECT_EQ(g_renames, 1);
  EXPECT_FALSE(tree_.Exists("file"));
  EXPECT_EQ(tree_.ReadFile("target"), "payload");
  EXPECT_EQ(tree_.Mode("target"), 0604u);
  EXPECT_EQ(ModificationTime("target"), 1100000000);

  tree_.MakeDirectory("dir");
  tree_.MakeDirectory("dir/sub");
  tree_.WriteFile("dir/sub/f", "deep");
  symlink("sub/f", tree_.Path("dir/link").c_str());
  chmod(tree_.Path("dir/sub").c_str(), 0711);
  Age("dir/sub", 1200000000);
  ASSERT_EQ(service_.Rename(N("dir"), N("moved")), 0);
  EXPECT_FALSE(tree_.Exists("dir"));
  EXPECT_EQ(tree_.ReadFile("moved/sub/f"), "deep");
  EXPECT_EQ(tree_.Mode("moved/sub"), 0711u);
  EXPECT_EQ(ModificationTime("moved/sub"), 1200000000);
  struct stat link {};
  ASSERT_EQ(lstat(tree_.Path("moved/link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "a link moves as a link";

  // A failed copy leaves the source as it was and no half target.
  EXPECT_EQ(service_.Rename(N("missing"), N("elsewhere")), static_cast<int32_t>(0x80070002));
  tree_.MakeDirectory("full");
  tree_.WriteFile("full/x", "x");
  tree_.MakeDirectory("busy");
  tree_.WriteFile("busy/y", "y");
  EXPECT_EQ(service_.Rename(N("full"), N("busy")), static_cast<int32_t>(0x80070091));
  EXPECT_TRUE(tree_.Exists("full/x"));
  EXPECT_TRUE(tree_.Exists("busy/y"));
}

TEST_F(FileServiceCopyTest, MoveBetweenRealFileSystems) {
  struct stat shm {};
  struct stat tmp {};
  if (stat("/dev/shm", &shm) != 0 || stat(tree_.Root().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  FileTreeC other("/dev/shm");
  ASSERT_TRUE(other.Valid());
  other.WriteFile("f", "across");
  chmod(other.Path("f").c_str(), 0640);
  struct timespec times[2] = {{1300000000, 0}, {1300000000, 0}};
  utimensat(AT_FDCWD, other.Path("f").c_str(), times, 0);
  ASSERT_EQ(service_.Rename(other.Name("f"), N("arrived")), 0);
  EXPECT_FALSE(other.Exists("f"));
  EXPECT_EQ(tree_.ReadFile("arrived"), "across");
  EXPECT_EQ(tree_.Mode("arrived"), 0640u);
  EXPECT_EQ(ModificationTime("arrived"), 1300000000);
}

TEST_F(FileServiceCopyTest, RestartOperationsWaitForTheNextStart) {
  tree_.WriteFile("obsolete", "x");
  tree_.WriteFile("update", "new version");
  tree_.WriteFile("program", "old version");
  ASSERT_EQ(service_.DeleteAtReboot(N("obsolete")), 0);
  ASSERT_EQ(service_.MoveAtReboot(N("update"), N("program")), 0);
  EXPECT_TRUE(tree_.Exists("obsolete"));
  EXPECT_EQ(tree_.ReadFile("program"), "old version");
  EXPECT_EQ(tree_.Mode("state"), 0700u);
  EXPECT_EQ(tree_.Mode("state/pending"), 0600u);

  ASSERT_EQ(RunPendingFileOperations(tree_.Path("state/pending")), 0);
  EXPECT_FALSE(tree_.Exists("obsolete"));
  EXPECT_FALSE(tree_.Exists("update"));
  EXPECT_EQ(tree_.ReadFile("program"), "new version");
  EXPECT_FALSE(tree_.Exists("state/pending")) << "carried out once";
  EXPECT_EQ(RunPendingFileOperations(tree_.Path("state/pending")), 0) << "nothing pending";
}

TEST_F(FileServiceCopyTest, RestartMoveToAnotherDriveCopiesNow) {
  tree_.WriteFile("source", "payload");
  Age("source", 1000000000);
  tree_.WriteFile("target", "old");
  // The target named with a drive letter, the source without one: the move
  // crosses drives.
  FileNameC target(StringC::FromUtf8("C:" + tree_.Path("target")));
  ASSERT_EQ(service_.MoveAtReboot(N("source"), target), 0);
  EXPECT_TRUE(tree_.Exists("source")) << "nothing moves before the start";
  EXPECT_EQ(tree_.ReadFile("target"), "old");
  std::string copy;
  for (int32_t n = 0; n < 32768 && copy.empty(); ++n) {
    if (tree_.Exists("target." + std::to_string(n))) copy = "target." + std::to_string(n);
  }
  ASSERT_FALSE(copy.empty()) << "a copy waits beside the target";
  EXPECT_EQ(tree_.ReadFile(copy), "payload");
  EXPECT_EQ(ModificationTime(copy), 1000000000);

  ASSERT_EQ(RunPendingFileOperations(tree_.Path("state/pending")), 0);
  EXPECT_FALSE(tree_.Exists("source"));
  EXPECT_FALSE(tree_.Exists(copy));
  EXPECT_EQ(tree_.ReadFile("target"), "payload");
}

TEST_F(FileServiceCopyTest, PendingFileOpenToOthersIsRefused) {
  tree_.WriteFile("victim", "x");
  ASSERT_EQ(service_.DeleteAtReboot(N("victim")), 0);
  chmod(tree_.Path("state/pending").c_str(), 0644);
  EXPECT_EQ(RunPendingFileOperations(tree_.Path("state/pending")),
            static_cast<int32_t>(0x80070005));
  EXPECT_TRUE(tree_.Exists("victim"));
  EXPECT_EQ(service_.DeleteAtReboot(N("victim")), static_cast<int32_t>(0x80070005));
  EXPECT_EQ(PostedCodes(), Codes{0x80070005u});

  FlnFileServiceC nowhere(Platform().PathMapper(), tree_.Path("victim/pending"));
  EXPECT_EQ(nowhere.DeleteAtReboot(N("victim")), static_cast<int32_t>(0x80070003));
  PostedCodes();
}

}  // namespace
