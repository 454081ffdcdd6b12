// Whole-file digests: the same as the digest of the bytes in one piece, a
// missing file answers 1 and leaves the error buffer as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/MD5C.h"
#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/process/ProcessStop.h"
#include "platform/FileDigest.h"
#include "platform/RegularFileC.h"
#include "platform/tests/FileTree.h"

namespace {

std::string DigestOf(const std::string& bytes) {
  MD5C md5;
  md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  md5.Finish();
  char hex[33];
  md5.GetHexDigest(hex);
  return hex;
}

TEST(FileDigest, FileReadInPiecesEqualsTheWholeAndMissingFilesLeaveNoError) {
  FileTreeC tree;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string big;
  for (int i = 0; i < 70000; ++i) big += static_cast<char>(i * 31 + (i >> 8));
  const Case cases[] = {{"empty", ""}, {"abc", "abc"}, {"big.bin", big}};
  for (const Case& c : cases) {
    std::string path = tree.Path(c.name);
    std::ofstream(path, std::ios::binary) << c.bytes;
    char hex[33];
    ASSERT_EQ(GetFileMD5Hex(path.c_str(), hex), 0) << c.name;
    EXPECT_EQ(std::string(hex), DigestOf(c.bytes)) << c.name;
  }

  ErrBufI* buffer = getErrBuf(2);
  int32_t before = buffer->Count();
  char hex[33];
  EXPECT_EQ(GetFileMD5Hex(tree.Path("missing").c_str(), hex), 1);
  EXPECT_EQ(buffer->Count(), before);
}

TEST(FileDigest, OnlyRegularFilesAreDigested) {
  // A device, FIFO, socket, folder or link fails at once, never blocking or
  // passing for an empty file, and leaves no error behind.
  FileTreeC tree;
  std::ofstream(tree.Path("target"), std::ios::binary) << "abc";
  ASSERT_EQ(symlink(tree.Path("target").c_str(), tree.Path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(tree.Path("fifo-with-writer").c_str(), 0600), 0);
  int reader = open(tree.Path("fifo-with-writer").c_str(), O_RDONLY | O_NONBLOCK);
  int writer = open(tree.Path("fifo-with-writer").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = tree.Path("socket");
  if (socketPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ErrBufI* buffer = getErrBuf(2);
  const std::string names[] = {
      "/dev/zero",       "/dev/null",   tree.Path("fifo"), tree.Path("fifo-with-writer"),
      tree.Path("link"), tree.Path(""), socketPath};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    int32_t before = buffer->Count();
    char hex[33];
    EXPECT_EQ(GetFileMD5Hex(name.c_str(), hex), 1);
    EXPECT_EQ(buffer->Count(), before);
  }
  char hex[33];
  EXPECT_EQ(GetFileMD5Hex(tree.Path("target").c_str(), hex), 0);
  EXPECT_EQ(std::string(hex), DigestOf("abc"));
  close(server);
  close(writer);
  close(reader);
}

// A file opened from its open folder by name: a regular file of that
// folder only (never a link, FIFO, folder, or a name leading elsewhere),
// and its digest, taken with the status of the open, is the one taken by
// descriptor.
TEST(FileDigest, FilesOpenedFromTheirFolderByName) {
  FileTreeC tree;
  ASSERT_EQ(mkdir(tree.Path("sub").c_str(), 0700), 0);
  std::ofstream(tree.Path("target"), std::ios::binary) << "abc";
  std::ofstream(tree.Path("sub/inner"), std::ios::binary) << "inner";
  ASSERT_EQ(symlink(tree.Path("target").c_str(), tree.Path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  const int folder = open(tree.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    int folder;
    const char* name;
    const char* bytes;  // null: refused
  };
  const Case cases[] = {
      {folder, "target", "abc"}, {folder, "link", nullptr},      {folder, "fifo", nullptr},
      {folder, "sub", nullptr},  {folder, "sub/inner", nullptr}, {folder, "", nullptr},
      {folder, "..", nullptr},   {folder, "missing", nullptr},   {-1, "target", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegularFileC file;
    ASSERT_EQ(file.OpenAt(c.folder, c.name), c.bytes != nullptr);
    FileDigestT digest;
    if (c.bytes == nullptr) {
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(DigestOpenFile(file, &digest), 1);
      continue;
    }
    EXPECT_EQ(file.Size(), static_cast<int64_t>(std::strlen(c.bytes)));
    ASSERT_EQ(DigestOpenFile(file, &digest), 0);
    FileDigestT byDescriptor;
    ASSERT_EQ(DigestOpenFile(file.Descriptor(), &byDescriptor), 0);
    EXPECT_EQ(std::string(digest.hex), DigestOf(c.bytes));
    EXPECT_EQ(std::string(digest.hex), std::string(byDescriptor.hex));
    EXPECT_EQ(digest.size, byDescriptor.size);
    EXPECT_EQ(digest.inode, byDescriptor.inode);
    EXPECT_EQ(digest.device, byDescriptor.device);
    EXPECT_EQ(digest.changeNanoseconds, byDescriptor.changeNanoseconds);
    EXPECT_EQ(digest.head.View(), std::string(c.bytes));
    EXPECT_FALSE(digest.changed);
  }
  close(folder);
}

// A file that grows or shrinks between its open and its read: the digest is
// of the bytes the open's size counts (of fewer when it shrank), said
// changed; one that stayed as it was is not, whatever piece its end falls
// in. The sizes straddle the 64 KiB pieces the file is read in.
TEST(FileDigest, AFileThatGrewOrShrankSinceItsOpenIsSaidChanged) {
  FileTreeC tree;
  struct Case {
    const char* name;
    size_t size;  // at the open
    long change;  // bytes added (or taken away) before the read
  };
  const Case cases[] = {
      {"empty, unchanged", 0, 0},
      {"empty, grown", 0, 10},
      {"small, unchanged", 3000, 0},
      {"small, grown by one", 3000, 1},
      {"small, shrunk", 3000, -1000},
      {"one piece, unchanged", 65536, 0},
      {"one piece, grown", 65536, 7},
      {"two pieces, grown", 131072, 65536},
      {"past a piece, unchanged", 65537, 0},
      {"past a piece, grown", 65537, 3},
      {"two pieces, shrunk", 131072, -65536},
  };
  const int folder = open(tree.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const Case& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.size + (c.change > 0 ? c.change : 0); ++i) {
      bytes += static_cast<char>(i * 7 + (i >> 9));
    }
    const std::string path = tree.Path("file");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, c.size);
    RegularFileC file;
    ASSERT_TRUE(file.OpenAt(folder, "file")) << c.name;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size + c.change)), 0) << c.name;
    if (c.change > 0) std::ofstream(path, std::ios::binary | std::ios::in) << bytes;
    FileDigestT digest;
    ASSERT_EQ(DigestOpenFile(file, &digest), 0) << c.name;
    const size_t digested = c.change < 0 ? c.size + c.change : c.size;
    EXPECT_EQ(digest.size, static_cast<int64_t>(digested)) << c.name;
    EXPECT_EQ(std::string(digest.hex), DigestOf(bytes.substr(0, digested))) << c.name;
    EXPECT_EQ(digest.head.View(), bytes.substr(0, std::min<size_t>(digested, 64))) << c.name;
    EXPECT_EQ(digest.changed, c.change != 0) << c.name;
  }
  close(folder);
}

// Once the process is told to stop (SIGINT or SIGTERM), a digest in hand
// ends before its next piece and fails, whatever the file's size, rather
// than reading on to the end.
TEST(FileDigest, ADigestEndsWhenTheProcessIsToldToStop) {
  FileTreeC tree;
  const std::string path = tree.Path("sparse.img");
  const off_t size = off_t{32} << 20;  // read whole: data or not, it is small
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  RegularFileC file;
  ASSERT_TRUE(file.Open(StringC(path.c_str(), "system-8")));
  FileDigestT digest;
  ASSERT_EQ(DigestOpenFile(file, &digest), 0);
  EXPECT_EQ(digest.size, size);

  RequestProcessStop(true);
  FileDigestT stopped;
  const int byFile = DigestOpenFile(file, &stopped);
  char hex[33];
  const int byName = GetFileMD5Hex(path.c_str(), hex);
  RequestProcessStop(false);
  EXPECT_EQ(byFile, 1);
  EXPECT_LT(stopped.size, size);
  EXPECT_EQ(byName, 1);
}

}  // namespace
