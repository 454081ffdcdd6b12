// MD5 against the RFC 1321 test suite, in one piece and in pieces that
// cross block boundaries, and the padding edge at 55/56/64 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/MD5C.h"

namespace {

std::string Hex(const std::string& data, size_t piece) {
  MD5C md5;
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    md5.Update(data.data() + at, static_cast<uint32_t>(n));
  }
  md5.Finish();
  char out[33];
  md5.GetHexDigest(out);
  return out;
}

TEST(MD5, Rfc1321SuiteInOneAndInPieces) {
  struct Case {
    std::string data;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
      {std::string("\0\x01\xff", 3), "ffbb8cd5a232b7d906904533e9609f48"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1000}, size_t{1}, size_t{7}, size_t{63}, size_t{64}}) {
      EXPECT_EQ(Hex(c.data, piece), c.hex) << c.data.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(MD5, InitStartsAgain) {
  MD5C md5;
  md5.Update("junk", 4);
  md5.Init();
  md5.Update("abc", 3);
  md5.Finish();
  uint8_t digest[16];
  md5.GetDigest(digest);
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
}

}  // namespace
