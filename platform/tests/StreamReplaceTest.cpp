// A file written whole (open mode create-always) keeps its old content when
// the writer fails or drops the replacement, and leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/tests/PostedForTest.h"
#include "platform/FileSystemCalls.h"
#include "platform/streams/FileStreamC.h"
#include "platform/tests/FileTree.h"

namespace {

std::vector<std::string> Entries(const FileTreeC& tree) {
  std::vector<std::string> names;
  EXPECT_EQ(ListDirectoryNames(tree.Root(), &names), kErrorSuccess);
  return names;
}

TEST(StreamReplaceTest, DroppedReplacementKeepsTheOldFile) {
  FileTreeC tree;
  tree.WriteFile("inventory.wyi", "previous base");
  std::unique_ptr<FileStreamC> stream(
      OpenFileStream(tree.Name("inventory.wyi"), kOpenCreateAlways, kAccessWrite, 0, false));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->write("half", 4), 0);
  stream->DiscardOnClose();
  EXPECT_EQ(stream->Close(), 0);
  EXPECT_EQ(tree.ReadFile("inventory.wyi"), "previous base");
  EXPECT_EQ(Entries(tree), std::vector<std::string>{"inventory.wyi"});
}

// A replacement of several megabytes, whose first bytes start on their way
// to the disk while the rest is written, replaces the file whole on close;
// dropped after all its writes, it leaves the old file as it was.
TEST(StreamReplaceTest, ALongReplacementReplacesWholeOrNotAtAll) {
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "kept");
    FileTreeC tree;
    tree.WriteFile("inventory.wyi", "previous base");
    std::unique_ptr<FileStreamC> stream(
        OpenFileStream(tree.Name("inventory.wyi"), kOpenCreateAlways, kAccessWrite, 0, false));
    ASSERT_NE(stream, nullptr);
    std::string written;
    for (int block = 0; block < 50; ++block) {
      const std::string bytes(65536 - block, static_cast<char>('a' + block % 26));
      ASSERT_EQ(stream->write(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
      written += bytes;
    }
    if (dropped) stream->DiscardOnClose();
    EXPECT_EQ(stream->Close(), 0);
    EXPECT_TRUE(tree.ReadFile("inventory.wyi") == (dropped ? "previous base" : written));
    EXPECT_EQ(Entries(tree), std::vector<std::string>{"inventory.wyi"});
  }
}

// The file-size limit makes a write fail part-way, as a full disk does.
TEST(StreamReplaceTest, FailedWriteKeepsTheOldFile) {
  FileTreeC tree;
  tree.WriteFile("inventory.wyi", "previous base");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 16;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    PostedWatchC posted;
    FileStreamC* stream =
        OpenFileStream(tree.Name("inventory.wyi"), kOpenCreateAlways, kAccessWrite, 0, false);
    if (stream == nullptr) _exit(3);
    const std::string block(64, 'x');
    const bool writeFailed = stream->write(block.data(), 64) != 0;
    stream->Close();
    delete stream;
    _exit(writeFailed ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree.ReadFile("inventory.wyi"), "previous base");
  EXPECT_EQ(Entries(tree), std::vector<std::string>{"inventory.wyi"});
}

}  // namespace
