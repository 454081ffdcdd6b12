// Whole-file digests: the same as the digest of the bytes in one piece, a
// missing file answers 1 and leaves the error buffer as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/ErrBufI.h"
#include "base/MD5C.h"
#include "common/Vrdcmn.h"
#include "platform/FileDigest.h"
#include "platform/tests/TempTree.h"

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
  TempTreeC tree;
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

}  // namespace
