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
#include "platform/FileDigest.h"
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

}  // namespace
