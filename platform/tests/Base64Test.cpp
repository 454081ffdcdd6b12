// Base64: the RFC 4648 vectors both ways, binary bytes, and the lenient
// decoding of padding, missing padding, white space and foreign characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"

namespace {

std::string Encode(const std::string& bytes) {
  std::unique_ptr<char[]> text(Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<uint32_t>(bytes.size())));
  // Building the string from the bare pointer relies on the encoder's terminating NUL; "<null>"
  // matches no expected text.
  return text != nullptr ? std::string(text.get()) : "<null>";
}

// Decodes from a buffer of exactly the text's size, so that a read past
// the terminator is caught by the sanitizers.
std::string Decode(const std::string& text) {
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.c_str(), text.size() + 1);
  // Starts at -1 so that a decoder that never sets the length cannot pass for one that returned 0
  // bytes.
  int length = -1;
  std::unique_ptr<uint8_t[]> bytes(Base64Decode(exact.get(), &length));
  if (bytes == nullptr) return "<null>";
  EXPECT_EQ(bytes[length], 0) << "terminator after the bytes";
  return std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length));
}

TEST(Base64Test, Rfc4648VectorsBothWays) {
  const struct {
    std::string bytes;
    std::string text;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\x10\0", 4), "AP8QAA=="},
      {std::string("\xFB\xEF\xBE", 3), "++++"},
      {std::string("\xFF\xFF\xFF", 3), "////"},
  };
  // The binary rows reach the last two alphabet characters: FB EF BE splits into four 6-bit groups
  // of 62, giving "++++", and FF FF FF into four of 63, giving "////".
  for (const auto& tc : kCases) {
    EXPECT_EQ(Encode(tc.bytes), tc.text);
    EXPECT_EQ(Decode(tc.text), tc.bytes) << tc.text;
  }
}

TEST(Base64Test, TextLengthMeansNulTerminatedAndNullMeansEmpty) {
  // With kBase64TextLength the encoder finds the length itself, stopping at the NUL after "fooba",
  // so "ignored" must not show up in the result.
  std::unique_ptr<char[]> text(
      Base64Encode(reinterpret_cast<const uint8_t*>("fooba\0ignored"), kBase64TextLength));
  EXPECT_STREQ(text.get(), "Zm9vYmE=");
  // A null pointer wins over the count of 5: the answer is an empty string, not a null result.
  std::unique_ptr<char[]> none(Base64Encode(nullptr, 5));
  EXPECT_STREQ(none.get(), "");

  int length = -1;
  std::unique_ptr<uint8_t[]> empty(Base64Decode(nullptr, &length));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(empty[0], 0);
  std::unique_ptr<uint8_t[]> noLength(Base64Decode("Zm9v", nullptr));
  // Comparing 4 bytes includes the terminator, the only mark of the end when no length is asked
  // for.
  EXPECT_EQ(std::memcmp(noLength.get(), "foo", 4), 0);
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The three sizes leave remainders 1, 0 and 2 when divided by 3, so each form of padding occurs.
  // For 256 bytes the text has (256 + 2) / 3 * 4 = 344 characters, for 255 and 254 it has 340.
  for (size_t cut : {256u, 255u, 254u}) {
    const std::string part = bytes.substr(0, cut);
    const std::string text = Encode(part);
    EXPECT_EQ(text.size(), (cut + 2) / 3 * 4);
    EXPECT_EQ(Decode(text), part);
  }
}

TEST(Base64Test, DecodingIsLenientGroupByGroup) {
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
  } kCases[] = {
      {"padding ends a group, not the text", "Zg==Zm9v", "ffoo"},
      {"one = in the middle", "Zm8=Zg==", "fof"},
      {"missing padding, two left", "Zg", "f"},
      {"missing padding, three left", "Zm9vZm8", "foofo"},
      {"one character left gives nothing", "Zm9vZ", "foo"},
      {"= first gives nothing", "=Zm9Zm9v", "foo"},
      {"= second gives nothing", "Z=m9Zm9v", "foo"},
      {"after = counts as 0", "Zm=vZm9v", "ffoo"},
      {"foreign characters count as 0", "Z*==", "d"},
      {"a zero byte is a byte", "AB=", std::string("\0", 1)},
      // The line break takes a place in its group: "Zm9v" then "\nZm9",
      // whose values 0, 25, 38, 61 give 01 99 BD, then "v" gives nothing.
      {"line break is a character of value 0", "Zm9v\nZm9v", std::string("foo\x01\x99\xBD", 6)},
      {"spaces too", "Zm9v Zg==", std::string("foo\x01\x98", 5)},
      {"empty", "", ""},
  };
  // In these rows the place of the first = in a group sets the bytes it yields: none when first or
  // second, one when third, two when fourth. In "Z*==" the values 25 and 0 give 0x64, "d". In
  // "spaces too" the second group is " Zg=", whose values 0, 25 and 32 give 01 98, and the = left
  // over gives nothing.
  for (const auto& tc : kCases) EXPECT_EQ(Decode(tc.text), tc.bytes) << tc.name;
}

}  // namespace
